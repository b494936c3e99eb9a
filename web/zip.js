// The page's ZIP walker: the entries of a ZIP file, read as zephin-export's
// libarchive (3.6) reads them, row for row. A classic script: in the worker
// it follows fflate's inlined bundle (the global `fflate`); under node it
// is required.
//
// zipItems(source) -> null (no ZIP archive) or a generator of items:
//   { entry, image, where }                  an image entry, its kept bytes
//   { entry, status, reason }                a row that failed (entry null:
//                                            the archive as a whole)
// `where` is the entry's place, hop by hop from the file through the
// archives it is nested in: { header, method, packed, size }, the offset of
// its local header in its archive, its method and sizes (null where an
// archive's sizes follow its data, read as it streams).
// source: { size, read(offset, count) -> Uint8Array }.
//
// All but zipItems stays inside the function below: the worker's script
// holds this one beside its own names.
var zipItems = (function () {
'use strict';

const zipInflate = (typeof fflate !== 'undefined' ? fflate : require('fflate')).Inflate;

// ------------------------------------------------------------ constants

const BLOCK = 1 << 20; // the source is read in blocks of this size
// Compressed bytes given to fflate at once: at most, and fewer where the
// data inflates much (up to 1032 times), so that what one piece inflates to
// stays near INFLATE_OUT.
const INFLATE_PIECE = 32768;
const INFLATE_OUT = 512 * 1024;
const HEAD_SIZE = 4096; // an entry's first bytes kept
const TAIL_SIZE = 256 * 1024; // an entry's last bytes kept
const HELD_SIZE = 8 << 20; // a nested archive up to this size is held whole
const NESTED_BLOCK = 65536; // a larger one reaches its reader in blocks of this size
const MAX_DEPTH = 8; // the file itself is 1
const NESTED_TOO_DEEP = 'an archive nested more than 8 deep is not read';
const ONLY_ZIP = 'only ZIP archives are read in the page, not this kind of archive';
const UNRECOGNIZED = 'Unrecognized archive format';
const NO_REASON = 'the archive could not be read'; // libarchive failed without a text

const ENCRYPTED = 1 << 0;
const LENGTH_AT_END = 1 << 3;
const STRONG_ENCRYPTED = 1 << 6;
const UTF8_NAME = 1 << 11;
const IFMT = 0o170000;
const IFREG = 0o100000;
const IFDIR = 0o040000;
const IFLNK = 0o120000;
const IFIFO = 0o010000;

// libarchive's names of the ZIP compression methods.
const METHOD_NAMES = new Map([
  [0, 'uncompressed'], [1, 'shrinking'], [2, 'reduced-1'], [3, 'reduced-2'], [4, 'reduced-3'],
  [5, 'reduced-4'], [6, 'imploded'], [7, 'reserved'], [8, 'deflation'], [9, 'deflation-64-bit'],
  [10, 'ibm-terse'], [11, 'reserved'], [12, 'bzip'], [13, 'reserved'], [14, 'lzma'],
  [15, 'reserved'], [16, 'reserved'], [17, 'reserved'], [18, 'ibm-terse-new'],
  [19, 'ibm-lz777'], [93, 'zstd'], [95, 'xz'], [96, 'jpeg'], [97, 'wav-pack'], [98, 'ppmd-1'],
  [99, 'aes'],
]);
// Methods libarchive decompresses and the page cannot.
const NATIVE_ONLY_METHODS = new Map([[12, 'bzip2'], [14, 'LZMA'], [93, 'Zstandard'], [95, 'xz'], [98, 'PPMd']]);

// The endings of the archives zephin-export reads inside archives.
const ARCHIVE_ENDINGS = [
  '.zip', '.7z', '.tar', '.tar.gz', '.tar.bz2', '.tar.xz', '.tar.lzma', '.tar.zst', '.tar.lz',
  '.tar.z', '.tgz', '.taz', '.tbz', '.tbz2', '.txz', '.tlz', '.tzst', '.lzh', '.lha', '.rar',
  '.cab', '.iso', '.cpio',
];

// ------------------------------------------------------------ small helpers

const u16 = (b, at) => b[at] | (b[at + 1] << 8);
const u32 = (b, at) => (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0;
const u64 = (b, at) => u32(b, at) + u32(b, at + 4) * 4294967296;
const sig = (b, at, c, d) => b[at] === 0x50 && b[at + 1] === 0x4b && b[at + 2] === c && b[at + 3] === d;

const CRC_TABLE = (() => {
  const t = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  return t;
})();
// The running CRC-32, kept inverted between calls (start with 0xffffffff).
function crcAdd(crc, bytes) {
  for (let i = 0; i < bytes.length; i++) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return crc;
}
const crcOf = (bytes) => (crcAdd(-1, bytes) ^ -1) >>> 0;

function endsWithFolded(bytes, ending) {
  if (bytes.length < ending.length) return false;
  const from = bytes.length - ending.length;
  for (let i = 0; i < ending.length; i++) {
    let c = bytes[from + i];
    if (c >= 0x41 && c <= 0x5a) c += 0x20;
    if (c !== ending.charCodeAt(i)) return false;
  }
  return true;
}
const isArchiveName = (b) => ARCHIVE_ENDINGS.some((e) => endsWithFolded(b, e));
const isImageName = (b) => endsWithFolded(b, '.gif') || endsWithFolded(b, '.tga');
// Whether bytes are UTF-8 as the C library decodes it (no overlong form,
// no surrogate, nothing above U+10FFFF).
const strictUtf8 = new TextDecoder('utf-8', { fatal: true });
function isUtf8(b) {
  if (b.every((c) => c < 0x80)) return true;
  try {
    strictUtf8.decode(b);
    return true;
  } catch {
    return false;
  }
}
// A name as libarchive keeps it: a C string, ending at a NUL byte.
const cString = (b) => {
  const nul = b.indexOf(0);
  return nul < 0 ? b : b.subarray(0, nul);
};

function concat(parts, total) {
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) out.set(p, at), (at += p.length);
  return out;
}

// A failure of libarchive's: its text, and whether the archive is given up
// (ARCHIVE_FATAL) or the next entry is read (ARCHIVE_WARN, ARCHIVE_FAILED).
const failure = (reason, fatal) => ({ reason, fatal });

// ------------------------------------------------------------ byte sources

// The file given, read in blocks; the last two blocks stay.
class BlockFile {
  constructor(source) {
    this.source = source;
    this.size = source.size;
    this.cache = [];
  }
  block(index) {
    for (const c of this.cache) if (c.index === index) return c.bytes;
    const bytes = this.source.read(index * BLOCK, Math.min(BLOCK, this.size - index * BLOCK));
    this.cache.unshift({ index, bytes });
    if (this.cache.length > 2) this.cache.pop();
    return bytes;
  }
  // Up to n bytes at offset (fewer only at the end); within one block a view.
  bytes(offset, n) {
    n = Math.max(0, Math.min(n, this.size - offset));
    const first = Math.floor(offset / BLOCK);
    const last = Math.floor((offset + n - 1) / BLOCK);
    if (n === 0) return new Uint8Array(0);
    if (first === last) {
      const b = this.block(first);
      return b.subarray(offset - first * BLOCK, offset - first * BLOCK + n);
    }
    const out = new Uint8Array(n);
    for (let at = 0; at < n;) {
      const i = Math.floor((offset + at) / BLOCK);
      const b = this.block(i);
      const from = offset + at - i * BLOCK;
      const part = b.subarray(from, Math.min(b.length, from + n - at));
      if (part.length === 0) return out.subarray(0, at);
      out.set(part, at);
      at += part.length;
    }
    return out;
  }
}

// A nested archive held in memory.
class HeldFile {
  constructor(bytes) {
    this.data = bytes;
    this.size = bytes.length;
  }
  bytes(offset, n) {
    return this.data.subarray(Math.min(offset, this.size), Math.min(offset + n, this.size));
  }
}

// A forward reader over a random-access file, from an offset.
class FileStream {
  constructor(file, offset) {
    this.file = file;
    this.pos = offset;
  }
  peek(n) {
    return this.file.bytes(this.pos, n);
  }
  // Up to max bytes at the position (a view of a block), advanced past them.
  take(max) {
    const inBlock = BLOCK - (this.pos % BLOCK);
    const b = this.file.bytes(this.pos, Math.min(max, inBlock));
    this.pos += b.length;
    return b;
  }
  // Advances n bytes; the count advanced (fewer at the end).
  skip(n) {
    const k = Math.max(0, Math.min(n, this.file.size - this.pos));
    this.pos += k;
    return k;
  }
  chunk() {
    return BLOCK - (this.pos % BLOCK);
  }
  get failed() {
    return null;
  }
}

// A forward reader over bytes that come in pieces, as an outer entry's
// data: a nested archive too large to hold. They come in whole blocks, as
// zephin-export's reader asks libarchive for them: a failure of the outer
// entry loses the block it happened in.
class PieceStream {
  constructor(pieces) {
    this.pieces = pieces; // a generator of Uint8Array; its return value a failure or null
    this.pending = null; // what is left of the last piece
    this.buf = new Uint8Array(0);
    this.pos = 0; // the bytes taken so far
    this.done = false;
    this.failed = null; // the outer entry's failure
  }
  // The next block, shorter only at the end; null at the end or on failure.
  block() {
    const parts = [];
    let got = 0;
    while (got < NESTED_BLOCK) {
      let piece = this.pending;
      this.pending = null;
      if (!piece) {
        const r = this.pieces.next();
        if (r.done) {
          this.done = true;
          if (r.value) {
            this.failed = r.value;
            return null;
          }
          break;
        }
        piece = r.value;
      }
      const part = piece.subarray(0, NESTED_BLOCK - got);
      if (part.length < piece.length) this.pending = piece.subarray(part.length);
      parts.push(part);
      got += part.length;
    }
    return got ? concat(parts, got) : null;
  }
  fill(n) {
    while (this.buf.length < n && !this.done) {
      const b = this.block();
      if (b) this.buf = this.buf.length ? concat([this.buf, b], this.buf.length + b.length) : b;
    }
  }
  peek(n) {
    this.fill(n);
    return this.buf.subarray(0, n);
  }
  take(max) {
    this.fill(1);
    const b = this.buf.subarray(0, max);
    this.buf = this.buf.subarray(b.length);
    this.pos += b.length;
    return b;
  }
  chunk() {
    return BLOCK;
  }
  skip(n) {
    let k = 0;
    while (k < n) {
      const b = this.take(Math.min(n - k, BLOCK));
      if (!b.length) break;
      k += b.length;
    }
    return k;
  }
}

// ------------------------------------------------------------ kept bytes

// An entry's bytes as they stream through: its first HEAD_SIZE and last
// TAIL_SIZE bytes (a ring) are kept, as zephin-export keeps them.
class Kept {
  constructor() {
    this.head = new Uint8Array(HEAD_SIZE);
    this.tail = new Uint8Array(TAIL_SIZE);
    this.clear();
  }
  clear() {
    this.size = 0;
    this.headLen = 0;
    this.missed = false;
  }
  add(bytes) {
    if (!bytes.length) return;
    if (this.headLen < HEAD_SIZE && this.size === this.headLen) {
      const n = Math.min(bytes.length, HEAD_SIZE - this.headLen);
      this.head.set(bytes.subarray(0, n), this.headLen);
      this.headLen += n;
    }
    this.addToTail(bytes);
  }
  addToTail(bytes) {
    if (bytes.length > TAIL_SIZE) {
      this.size += bytes.length - TAIL_SIZE;
      bytes = bytes.subarray(bytes.length - TAIL_SIZE);
    }
    while (bytes.length) {
      const at = this.size % TAIL_SIZE;
      const n = Math.min(bytes.length, TAIL_SIZE - at);
      this.tail.set(bytes.subarray(0, n), at);
      this.size += n;
      bytes = bytes.subarray(n);
    }
  }
  // Zeros the entry's size says are there, past the bytes it gave.
  addZeros(count) {
    if (this.headLen < HEAD_SIZE && this.size === this.headLen) {
      const n = Math.min(count, HEAD_SIZE - this.headLen);
      this.head.fill(0, this.headLen, this.headLen + n);
      this.headLen += n;
    }
    if (count > TAIL_SIZE) this.size += count - TAIL_SIZE, (count = TAIL_SIZE);
    this.addToTail(new Uint8Array(count));
  }
  read(offset, count) {
    if (offset >= this.size) return new Uint8Array(0);
    count = Math.min(count, this.size - offset);
    const tailStart = this.size - Math.min(this.size, TAIL_SIZE);
    if (this.headLen < tailStart && offset < tailStart && offset + count > this.headLen) {
      this.missed = true;
      return null;
    }
    const out = new Uint8Array(count);
    for (let done = 0; done < count;) {
      const at = offset + done;
      if (at < this.headLen) {
        const n = Math.min(count - done, this.headLen - at);
        out.set(this.head.subarray(at, at + n), done);
        done += n;
      } else {
        const ring = at % TAIL_SIZE;
        const n = Math.min(count - done, TAIL_SIZE - ring);
        out.set(this.tail.subarray(ring, ring + n), done);
        done += n;
      }
    }
    return out;
  }
}

// ------------------------------------------------------------ entries

// An entry's extra fields. `local`: of its local header, where the path of
// Info-ZIP's Unicode path field counts. A failure of libarchive's, or null.
function readExtra(x, e, local) {
  // Fewer than 4 bytes: zeros (some archivers pad so) pass.
  if (x.length < 4 && x.some((c) => c !== 0))
    return failure(`Too-small extra data: Need at least 4 bytes, but only found ${x.length} bytes`, true);
  for (let at = 0; at + 4 <= x.length;) {
    const id = u16(x, at);
    let size = u16(x, at + 2);
    at += 4;
    if (at + size > x.length)
      return failure(`Extra data overflow: Need ${size} bytes but only found ${x.length - at} bytes`, true);
    let p = at;
    if (id === 0x0001) {
      // ZIP64: the 64-bit values of the fields that hold 0xffffffff.
      e.zip64 = true;
      for (const [field, what] of [['usize', 'uncompressed size'], ['csize', 'compressed size'],
        ['offset', 'local header offset']]) {
        if (e[field] !== 0xffffffff) continue;
        if (size < 8 || u32(x, p + 4) > 0x7fffffff) return failure(`Malformed 64-bit ${what}`, true);
        e[field] = u64(x, p);
        p += 8;
        size -= 8;
      }
    } else if (id === 0x5455 && size === 0) {
      return failure('Incomplete extended time field', true);
    } else if (id === 0x9901 && size < 6) {
      return failure('Incomplete AES field', true);
    } else if (id === 0x9901) {
      if (x[p + 2] === 0x41 && x[p + 3] === 0x45) e.aesStrength = x[p + 4];
    } else if (id === 0x6c78 && size >= 1) {
      // libarchive's own field: the central directory's attributes, in the
      // local header.
      const bitmap = x[p];
      let q = p + 1, left = size - 1;
      for (let last = bitmap; last & 0x80 && left >= 1; q++, left--) last = x[q];
      if (bitmap & 1 && left >= 2) e.system = u16(x, q) >> 8, (q += 2), (left -= 2);
      if (bitmap & 2 && left >= 2) q += 2, (left -= 2);
      if (bitmap & 4 && left >= 4) e.mode = modeOf(e.system, u32(x, q));
    } else if (id === 0x7075 && local && size >= 5) {
      // Info-ZIP's Unicode path, taken when its CRC is the name's. One that
      // is not UTF-8 cannot be converted to zephin-export's UTF-8 locale:
      // the entry is left without a path.
      if (e.path === null || crcOf(e.path) === u32(x, p + 1)) {
        const path = cString(x.slice(p + 5, p + size));
        e.path = isUtf8(path) ? path : null;
      }
    }
    at += u16(x, at - 2);
  }
  return null;
}

// The file type and permissions, from the external attributes.
function modeOf(system, external) {
  if (system === 3) return external >>> 16;
  if (system === 0) return external & 0x10 ? IFDIR | 0o775 : IFREG | 0o664;
  return 0;
}

// The local header at the stream's position: the entry, or a failure.
// `cd` is the entry's record in the central directory, when it was read.
function readLocalHeader(st, cd) {
  const header = st.pos;
  const h = st.peek(30);
  if (h.length < 30) return failure('Truncated ZIP file header', true);
  if (!sig(h, 0, 3, 4)) return failure('Damaged Zip archive', true);
  const e = {
    system: h[5], flags: u16(h, 6), method: h[8], crc: u32(h, 14), csize: u32(h, 18),
    usize: u32(h, 22), mode: cd ? cd.mode : 0, zip64: false, offset: 0, aesStrength: 0, header,
  };
  const n = u16(h, 26), m = u16(h, 28);
  st.skip(30);
  const name = st.peek(n).slice();
  if (name.length < n) return failure('Truncated ZIP file header', true);
  st.skip(n);
  // A name marked UTF-8 is converted to the locale, UTF-8 for
  // zephin-export's archives: one that is not UTF-8 fails, and the entry
  // has no path. Any other name is its bytes.
  const path = cString(name);
  e.path = e.flags & UTF8_NAME && !isUtf8(path) ? null : path;
  const extra = st.peek(m).slice();
  if (extra.length < m) return failure('Truncated ZIP file header', true);
  const bad = readExtra(extra, e, true);
  if (bad) return bad;
  st.skip(m);
  if ((e.mode & IFMT) === IFIFO) e.mode = (e.mode & ~IFMT) | IFREG;
  if (e.mode === 0) e.mode = 0o664;
  // A DOS archiver's backslashes, in a name without a slash.
  if (e.system === 0 && e.path && isUtf8(e.path) && !e.path.includes(0x2f) && e.path.includes(0x5c))
    e.path = e.path.map((c) => (c === 0x5c ? 0x2f : c));
  if ((e.mode & IFMT) !== IFDIR) {
    if (e.path && e.path.length && e.path[e.path.length - 1] === 0x2f) e.mode = (e.mode & ~IFMT) | IFDIR | 0o111;
    else if ((e.mode & IFMT) === 0) e.mode |= IFREG;
  }
  if (cd) {
    // The central directory's sizes hold; the local header's are checked
    // against them (libarchive only warns, and zephin-export goes on).
    e.flags &= ~LENGTH_AT_END;
    if (e.crc === 0) e.crc = cd.crc;
    if (e.csize === 0 || e.csize === 0xffffffff) e.csize = cd.csize;
    if (e.usize === 0 || e.usize === 0xffffffff) e.usize = cd.usize;
  }
  if ((e.mode & IFMT) === IFLNK) {
    // A symlink's target is its data.
    if (st.peek(e.csize).length < e.csize) return failure('Truncated Zip file', true);
    st.skip(e.csize);
    e.csize = e.usize = 0;
    e.sizeSet = true;
  } else {
    e.sizeSet = !(e.flags & LENGTH_AT_END) || (e.usize > 0 && e.usize !== 0xffffffff);
  }
  e.remaining = e.csize;
  e.end = !(e.flags & LENGTH_AT_END) && e.remaining < 1;
  e.checks = true;
  return { entry: e };
}

// The checks libarchive makes at the end of an entry's data.
function endChecks(e, run) {
  if (!e.checks) return null;
  if (e.csize !== run.cread)
    return failure(`ZIP compressed data is wrong size (read ${run.cread}, expected ${e.csize})`, false);
  if (e.usize % 4294967296 !== run.uread % 4294967296)
    return failure(`ZIP uncompressed data is wrong size (read ${run.uread}, expected ${e.usize})`, false);
  const crc = (run.crc ^ -1) >>> 0;
  if (crc !== e.crc) return failure(`ZIP bad CRC: 0x${crc.toString(16)} should be 0x${e.crc.toString(16)}`, false);
  return null;
}

// Encryption: the page has no passphrase to give, as zephin-export has none.
// What libarchive reads of the entry's encryption header first, and the
// failure it ends in.
const STRONG_ALGORITHMS = [0x6601, 0x6602, 0x6603, 0x6609, 0x660e, 0x660f, 0x6610, 0x6702, 0x6720, 0x6721, 0x6801];
function encrypted(st, e) {
  const truncated = failure('Truncated ZIP file data', true);
  const corrupted = failure('Corrupted ZIP file data', true);
  if (e.flags & STRONG_ENCRYPTED) {
    // PKWARE's strong encryption: its decryption header, which libarchive
    // reads and cannot go on from.
    let p = st.peek(2);
    if (p.length < 2) return truncated;
    const iv = u16(p, 0);
    st.skip(2);
    if (st.peek(iv).length < iv) return truncated;
    st.skip(iv);
    p = st.peek(14);
    if (p.length < 14) return truncated;
    const remaining = u32(p, 0);
    if (remaining < 16 || remaining > 1 << 18) return corrupted;
    if (u16(p, 4) !== 3) return failure(`Unsupported encryption format version: ${u16(p, 4)}`, false);
    if (!STRONG_ALGORITHMS.includes(u16(p, 6))) return failure(`Unknown encryption algorithm: ${u16(p, 6)}`, false);
    // No flags value passes libarchive's test of them.
    return failure(`Unknown encryption flag: ${u16(p, 10)}`, false);
  }
  if (e.method === 99) {
    // WinZip's AES: a salt and a password check before the data.
    if (e.aesStrength < 1 || e.aesStrength > 3) return corrupted;
    const salt = e.aesStrength * 4 + 4;
    if (st.peek(salt + 2).length < salt + 2) return truncated;
  } else {
    if (!(e.flags & LENGTH_AT_END) && e.remaining < 12)
      return failure(`Truncated Zip encrypted body: only ${e.remaining} bytes available`, true);
    if (st.peek(12).length < 12) return truncated;
  }
  return failure('Passphrase required for this entry', false);
}

// An entry's data, decompressed: yields its pieces, returns a failure or
// null. What it read is counted in `e`, for the skip to the next entry.
function* entryData(st, e) {
  if (e.end) return null;
  if (e.flags & ENCRYPTED) return encrypted(st, e);
  const run = { cread: 0, uread: 0, crc: -1, failure: null };
  const give = (b) => {
    run.uread += b.length;
    run.crc = crcAdd(run.crc, b);
  };
  if (e.method === 0 && !(e.flags & LENGTH_AT_END)) {
    while (e.remaining > 0) {
      const b = st.take(Math.min(e.remaining, BLOCK));
      if (!b.length) return failure('Truncated ZIP file data', true);
      e.remaining -= b.length;
      run.cread += b.length;
      give(b);
      yield b;
    }
    e.end = true;
    return endChecks(e, run);
  }
  if (e.method === 0) {
    // The data ends at a descriptor that follows a PK\7\8 signature and
    // holds the CRC of the bytes before it.
    for (;;) {
      const w = st.peek(BLOCK);
      if (w.length < 24) return failure('Truncated ZIP file data', true);
      if (sig(w, 0, 7, 8) && u32(w, 4) === (run.crc ^ -1) >>> 0) {
        e.crc = u32(w, 4);
        e.csize = e.zip64 ? u64(w, 8) : u32(w, 8);
        e.usize = e.zip64 ? u64(w, 16) : u32(w, 12);
        st.skip(e.zip64 ? 24 : 16);
        e.end = true;
        return endChecks(e, run);
      }
      let j = 1;
      while (j < w.length - 4 && !sig(w, j, 7, 8)) j++;
      const b = st.take(j).slice();
      run.cread += b.length;
      give(b);
      yield b;
    }
  }
  if (e.method !== 8) {
    const other = NATIVE_ONLY_METHODS.get(e.method);
    if (other) return failure(`the page reads stored and deflated entries, not ${other} ones`, false);
    return failure(`Unsupported ZIP compression method (${e.method}: ${METHOD_NAMES.get(e.method) || '??'})`, false);
  }
  const known = !(e.flags & LENGTH_AT_END);
  let out = [];
  const inflater = new zipInflate((chunk) => {
    if (chunk.length) out.push(chunk);
  });
  // fflate's window and output buffer (o, grown as it needs): one of an
  // entry before, so that small entries do not each allocate their own.
  if (windows.length) inflater.o = windows.pop();
  try {
    yield* inflated(st, e, known, inflater, run, give, () => {
      const pieces = out;
      out = [];
      return pieces;
    });
  } finally {
    windows.push(new Uint8Array(inflater.o.buffer));
  }
  return run.failure;
}

// fflate's buffers free for the next deflated entry.
const windows = [];

function* inflated(st, e, known, inflater, run, give, taken) {
  let piece = INFLATE_PIECE;
  for (;;) {
    const want = Math.min(known ? e.remaining : Infinity, st.chunk(), piece);
    const b = want > 0 ? st.peek(want) : new Uint8Array(0);
    // zlib's Z_BUF_ERROR: the compressed bytes end before the stream;
    // where the bytes could not be read, libarchive says so first.
    if (!b.length)
      return (run.failure = failure(st.failed ? 'Truncated ZIP file body' : 'ZIP decompression failed (-5)', true));
    try {
      inflater.push(b, false);
    } catch {
      // zlib's Z_DATA_ERROR.
      return (run.failure = failure('ZIP decompression failed (-3)', true));
    }
    // fflate's state (0.8): s.f the last block begun, s.l null between
    // blocks; p the bytes not yet used, the first one in part when s.p > 0.
    const ended = inflater.s.f && !inflater.s.l;
    const used = ended ? Math.max(0, b.length - (inflater.p.length - (inflater.s.p ? 1 : 0))) : b.length;
    st.skip(used);
    e.remaining -= used;
    run.cread += used;
    const pieces = taken();
    const before = run.uread;
    for (const p of pieces) give(p);
    const ratio = (run.uread - before) / Math.max(1, used);
    piece = Math.max(512, Math.min(INFLATE_PIECE, Math.floor(INFLATE_OUT / Math.max(1, ratio))));
    if (ended) {
      e.end = true;
      if (!known) {
        const d = st.peek(24);
        if (d.length < 24) return (run.failure = failure('Truncated ZIP end-of-file record', true));
        const at = sig(d, 0, 7, 8) ? 4 : 0;
        e.crc = u32(d, at);
        e.csize = e.zip64 ? u64(d, at + 4) : u32(d, at + 4);
        e.usize = e.zip64 ? u64(d, at + 12) : u32(d, at + 8);
        st.skip(at + (e.zip64 ? 20 : 12));
      }
      run.failure = endChecks(e, run);
      if (run.failure) return;
      for (const p of pieces) yield p;
      return;
    }
    for (const p of pieces) yield p;
  }
}

// ------------------------------------------------------------ the two readers

// The end of the central directory, as libarchive's seeking reader bids
// for it: the last signature in the file's last 16 KiB (not at the
// window's very start), sound. The directory's recorded offset and where
// its search begins (its size before its end), or null.
function centralDirectoryAt(file) {
  if (file.size <= 0) return null;
  const tail = Math.min(16384, file.size);
  const base = file.size - tail;
  const t = file.bytes(base, tail);
  for (let i = tail - 22; i > 0; i--) {
    if (!sig(t, i, 5, 6)) continue;
    let at = null;
    const disk = u16(t, i + 4);
    if (disk === 0 && u16(t, i + 6) === disk && u16(t, i + 10) === u16(t, i + 8) &&
      u32(t, i + 16) + u32(t, i + 12) <= base + i)
      at = { recorded: u32(t, i + 16), from: base + i - u32(t, i + 12) };
    if (i >= 20 && sig(t, i - 20, 6, 7)) {
      const l = t.subarray(i - 20, i);
      if (u32(l, 4) === 0 && u32(l, 16) === 1) {
        const where = u64(l, 8);
        const r = file.bytes(where, 56);
        const size = r.length === 56 ? u64(r, 4) + 12 : 0;
        if (size >= 56 && size <= 16384) {
          const z = file.bytes(where, size);
          if (z.length === size && u32(z, 16) === 0 && u32(z, 20) === 0 && u64(z, 24) === u64(z, 32))
            at = { recorded: u64(z, 48), from: u64(z, 48) };
        }
      }
    }
    return at;
  }
  return null;
}

// libarchive's streaming reader bids on the first four bytes.
function streamingBid(first) {
  if (first.length < 4 || first[0] !== 0x50 || first[1] !== 0x4b) return false;
  const [c, d] = [first[2], first[3]];
  return (c === 1 && d === 2) || (c === 3 && d === 4) || (c === 5 && d === 6) || (c === 6 && d === 6) ||
    (c === 7 && d === 8) || (c === 0x30 && d === 0x30);
}

// The seeking reader: the central directory's entries in the order of
// their local headers.
class SeekingReader {
  constructor(file, directoryAt) {
    this.file = file;
    this.directoryAt = directoryAt;
    this.entries = null;
  }
  readDirectory() {
    const file = this.file;
    // The directory is looked for from its size before its end, and may
    // begin elsewhere than its recorded offset (bytes before the archive):
    // the first signature from there on, the offsets moved by as much.
    let pos = this.directoryAt.from;
    for (;;) {
      const w = file.bytes(pos, BLOCK);
      if (w.length < 20) return failure(NO_REASON, true);
      let i = 0;
      while (i < w.length - 4 && !(sig(w, i, 1, 2) || sig(w, i, 5, 6) || sig(w, i, 6, 6))) i++;
      pos += i;
      if (i < w.length - 4) break;
    }
    const correction = pos - this.directoryAt.recorded;
    const byOffset = new Map();
    for (;;) {
      const p = file.bytes(pos, 46);
      if (p.length < 4) return failure(NO_REASON, true);
      if (sig(p, 0, 6, 6) || sig(p, 0, 5, 6)) break;
      if (!sig(p, 0, 1, 2)) return failure('Invalid central directory signature', true);
      if (p.length < 46) return failure(NO_REASON, true);
      const n = u16(p, 28), m = u16(p, 30), k = u16(p, 32);
      const cd = {
        system: p[5], flags: u16(p, 8), crc: u32(p, 16), csize: u32(p, 20), usize: u32(p, 24),
        offset: u32(p, 42) + correction, mode: modeOf(p[5], u32(p, 38)), zip64: false,
      };
      const x = file.bytes(pos + 46, n + m);
      if (x.length < n + m) return failure('Truncated ZIP file header', true);
      const bad = readExtra(x.subarray(n), cd, false);
      if (bad) return bad;
      // One entry an offset, the first the directory names there.
      if (!byOffset.has(cd.offset)) byOffset.set(cd.offset, cd);
      // Passing over the name, extra field and comment past the end fails
      // with this text, the next record's read without one of its own.
      const there = file.size - (pos + 46);
      if (n + m + k > there)
        return failure(`Truncated input file (needed ${n + m + k} bytes, only ${there} available)`, true);
      pos += 46 + n + m + k;
    }
    this.entries = [...byOffset.values()].sort((a, b) => a.offset - b.offset);
    this.next = 0;
    return null;
  }
  // The next entry: { entry }, { eof }, or a failure.
  header() {
    if (!this.entries) {
      const bad = this.readDirectory();
      if (bad) return bad;
    }
    if (this.next >= this.entries.length) return { eof: true };
    const cd = this.entries[this.next++];
    this.stream = new FileStream(this.file, cd.offset);
    return readLocalHeader(this.stream, cd);
  }
  data(e) {
    return entryData(this.stream, e);
  }
}

// The streaming reader: local header after local header, up to the central
// directory.
class StreamingReader {
  constructor(stream) {
    this.stream = stream;
    this.current = null;
  }
  // What is left of the entry before, passed over as libarchive skips it.
  skip() {
    const e = this.current;
    const st = this.stream;
    if (!e || e.end) return null;
    if (!(e.flags & LENGTH_AT_END) || e.csize > 0) {
      const k = st.skip(e.remaining);
      // Where the outer entry failed, libarchive counts no byte as there.
      const there = st.failed ? 0 : k;
      if (k < e.remaining) return failure(`Truncated input file (needed ${e.remaining} bytes, only ${there} available)`, true);
      return null;
    }
    if (e.flags & ENCRYPTED) {
      const bad = encrypted(st, e);
      return bad.fatal ? bad : null; // no passphrase: the next header is looked for from here
    }
    if (e.method === 8) {
      e.checks = false;
      const gen = e.gen || entryData(st, e);
      let r;
      while (!(r = gen.next()).done);
      return r.value && r.value.fatal ? r.value : null;
    }
    for (;;) {
      const w = st.peek(BLOCK);
      if (w.length < 16) return failure('Truncated ZIP file data', true);
      let j = 0;
      while (j <= w.length - 16 && !sig(w, j, 7, 8)) j++;
      if (j <= w.length - 16) {
        st.skip(j + (e.zip64 ? 24 : 16));
        return null;
      }
      st.skip(j);
    }
  }
  header() {
    const passed = this.skip();
    this.current = null;
    if (passed) return passed;
    const st = this.stream;
    for (;;) {
      const w = st.peek(st.chunk());
      if (w.length < 4) return failure(st.failed ? st.failed.reason : NO_REASON, true);
      let i = 0;
      for (; i + 4 <= w.length; i++) {
        if (w[i] !== 0x50 || w[i + 1] !== 0x4b) continue;
        if (w[i + 2] === 3 && w[i + 3] === 4) {
          st.skip(i);
          const h = readLocalHeader(st, null);
          if (h.entry) this.current = h.entry;
          return h;
        }
        if ((w[i + 2] === 1 && w[i + 3] === 2) || (w[i + 2] === 5 && w[i + 3] === 6) ||
          (w[i + 2] === 6 && w[i + 3] === 6))
          return { eof: true };
      }
      st.skip(i);
    }
  }
  data(e) {
    e.gen = entryData(this.stream, e);
    return e.gen;
  }
}

// ------------------------------------------------------------ other archives

// The signatures of the formats zephin-export's libarchive reads besides
// ZIP (and of the compressions it undoes): the page reads none of them.
function otherArchive(b) {
  const at = (offset, text) => text.split('').every((c, i) => b[offset + i] === c.charCodeAt(0));
  const bytes = (offset, list) => list.every((c, i) => b[offset + i] === c);
  if (at(257, 'ustar')) return true; // tar
  if (b.length >= 512) {
    // An old tar header: its checksum field holds the sum of its bytes.
    let sum = 0;
    for (let i = 0; i < 512; i++) sum += i >= 148 && i < 156 ? 32 : b[i];
    const field = parseInt(String.fromCharCode(...b.subarray(148, 156)).replace(/[\0 ]/g, ''), 8);
    if (field === sum && b[0] !== 0) return true;
  }
  return bytes(0, [0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c]) || // 7z
    bytes(0, [0x1f, 0x8b]) || bytes(0, [0x1f, 0x9d]) || at(0, 'BZh') || // gzip, compress, bzip2
    bytes(0, [0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00]) || bytes(0, [0x28, 0xb5, 0x2f, 0xfd]) || // xz, zstd
    bytes(0, [0x5d, 0x00, 0x00]) || bytes(0, [0x04, 0x22, 0x4d, 0x18]) || at(0, 'LZIP') || // lzma, lz4, lzip
    at(0, 'Rar!\x1a\x07') || at(0, 'MSCF') || at(0, 'xar!') || at(32769, 'CD001') || // rar, cab, xar, iso
    at(0, '070707') || at(0, '070701') || at(0, '070702') || bytes(0, [0xc7, 0x71]) || // cpio
    bytes(0, [0x71, 0xc7]) || (at(2, '-lh') && b[6] === 0x2d) || at(0, 'begin '); // lha, uuencode
}

// ------------------------------------------------------------ the walk

function nameOf(prefix, path) {
  return concat([prefix, path], prefix.length + path.length);
}

// An entry's hop, once its data was read (or as far as it is known).
function hopOf(e) {
  const known = e.end || !(e.flags & LENGTH_AT_END);
  return { header: e.header, method: e.method, packed: known ? e.csize : null, size: known ? e.usize : null };
}

const failedRow = (entry, status, reason) => ({ entry, status, reason });

// An image entry streamed through its kept bytes.
function* readImage(reader, e, name, kept, hops) {
  kept.clear();
  const gen = reader.data(e);
  let r;
  while (!(r = gen.next()).done) kept.add(r.value);
  if (r.value) {
    yield failedRow(name, 'read_error', r.value.reason);
    return r.value.fatal ? 'stop' : 'go';
  }
  if (e.sizeSet && e.usize > kept.size) kept.addZeros(e.usize - kept.size);
  yield { entry: name, image: kept, where: [...hops, hopOf(e)] };
  return 'go';
}

// An archive entry that is an archive: held whole when it is small, else
// read as it is decompressed.
function* readNested(reader, e, name, depth, kept, hops) {
  if (depth > MAX_DEPTH) {
    yield failedRow(name, 'not_decodable', NESTED_TOO_DEEP);
    return 'go';
  }
  const gen = reader.data(e);
  let inner = null;
  let first;
  let pieces = null;
  if (e.sizeSet && e.usize <= HELD_SIZE) {
    // As many bytes as the header says (the data may say otherwise).
    const size = e.usize;
    const parts = [];
    let got = 0;
    while (got < size) {
      const r = gen.next();
      if (r.done) {
        if (r.value) {
          yield failedRow(name, 'read_error', r.value.reason);
          return 'stop';
        }
        break;
      }
      const part = r.value.subarray(0, size - got);
      parts.push(part.slice());
      got += part.length;
    }
    const held = new HeldFile(concat(parts, got));
    const at = centralDirectoryAt(held);
    first = held.bytes(0, 32774);
    if (at) inner = new SeekingReader(held, at);
    else if (streamingBid(first)) inner = new StreamingReader(new FileStream(held, 0));
  } else {
    pieces = new PieceStream(gen);
    first = pieces.peek(32774);
    if (streamingBid(first)) inner = new StreamingReader(pieces);
  }
  if (!inner) {
    if (pieces && pieces.failed) {
      yield failedRow(name, 'read_error', pieces.failed.reason);
      return 'stop';
    }
    yield failedRow(name, 'not_decodable', otherArchive(first) ? ONLY_ZIP : UNRECOGNIZED);
    return 'go';
  }
  const slash = nameOf(name, [0x2f]);
  yield* walk(inner, slash, depth, kept, [...hops, hopOf(e)]);
  return pieces && pieces.failed ? 'stop' : 'go';
}

// Every entry of an archive. `prefix` is the path of the archive entry it
// is, with a slash, or empty for the file.
function* walk(reader, prefix, depth, kept, hops) {
  for (;;) {
    const h = reader.header();
    if (h.eof) return 'go';
    if (!h.entry) {
      yield failedRow(prefix.length ? prefix.slice(0, prefix.length - 1) : null, 'read_error', h.reason);
      return 'stop';
    }
    const e = h.entry;
    if ((e.mode & IFMT) !== IFREG) continue;
    const path = e.path || new Uint8Array(0);
    let next = 'go';
    const name = nameOf(prefix, path);
    if (isArchiveName(path)) next = yield* readNested(reader, e, name, depth + 1, kept, hops);
    else if (isImageName(path)) next = yield* readImage(reader, e, name, kept, hops);
    if (next === 'stop') return 'stop';
  }
}

function zipItems(source) {
  const file = new BlockFile(source);
  let reader;
  try {
    const at = centralDirectoryAt(file);
    if (at) reader = new SeekingReader(file, at);
    else if (streamingBid(file.bytes(0, 4))) reader = new StreamingReader(new FileStream(file, 0));
    // Another kind of archive, which zephin-export reads and the page does
    // not, is one row that says so; anything else is no archive.
    else if (otherArchive(file.bytes(0, 32774))) {
      return (function* () {
        yield failedRow(null, 'not_decodable', ONLY_ZIP);
      })();
    } else return null;
  } catch (error) {
    if (error.reason === undefined) throw error;
    return (function* () {
      yield failedRow(null, 'read_error', error.reason);
    })();
  }
  return (function* () {
    try {
      yield* walk(reader, new Uint8Array(0), 1, new Kept(), []);
    } catch (error) {
      if (error.reason === undefined) throw error;
      yield failedRow(null, 'read_error', error.reason);
    }
  })();
}

return zipItems;
})();

if (typeof module !== 'undefined') module.exports = { zipItems };
