// The page's ZIP walker (web/zip.js) held to zephin-export on the same
// files: the ZIP files zip-cases.py makes, each read by both.
//   node web/tests/zip-walk.cjs [--native DIR]
// DIR holds zephin-export (default build/release/src). Prints a line a case
// and "zip-walk: N passed, N failed".
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const zlib = require('zlib');

const root = path.resolve(__dirname, '../..');
const at = process.argv.indexOf('--native');
const native = path.resolve(at > 0 ? process.argv[at + 1] : path.join(root, 'build/release/src'));
const { zipItems } = require('./zip-load.cjs');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zip-walk-'));
execFileSync('python3', [path.join(__dirname, 'zip-cases.py'), scratch, path.join(root, 'examples')]);

const HEAD = 4096;
const TAIL = 262144;
const hex = (b) => Buffer.from(b).toString('hex');

// The file as the page's worker gives it: read in pieces, never whole.
function fileSource(file) {
  const fd = fs.openSync(file, 'r');
  return {
    size: fs.fstatSync(fd).size,
    read(offset, count) {
      const b = Buffer.alloc(count);
      const n = fs.readSync(fd, b, 0, count, offset);
      return new Uint8Array(b.buffer, b.byteOffset, n);
    },
    close: () => fs.closeSync(fd),
  };
}

// An entry's bytes from its place in the file, hop by hop (null where a
// hop's sizes are not known or its bytes are not all there).
function extract(file, where) {
  let container = fs.readFileSync(file);
  for (const hop of where) {
    if (hop.packed === null) return null;
    const h = container.subarray(hop.header, hop.header + 30);
    if (h.readUInt32LE(0) !== 0x04034b50) throw new Error(`no local header at ${hop.header}`);
    const start = hop.header + 30 + h.readUInt16LE(26) + h.readUInt16LE(28);
    const packed = container.subarray(start, start + hop.packed);
    if (packed.length < hop.packed) return null; // a cut copy
    container = hop.method === 0 ? packed : zlib.inflateRawSync(packed);
    if (container.length !== hop.size) throw new Error(`${container.length} bytes where the hop says ${hop.size}`);
  }
  return container;
}

// zephin-export's rows: the entry's bytes (from entry_bytes where the path
// is not UTF-8), status and error.
function nativeRows(name) {
  let out;
  try {
    out = execFileSync(path.join(native, 'zephin-export'), ['--quiet', '--fields=file,entry,entry_bytes,status,error', name],
      { cwd: scratch, maxBuffer: 1 << 28 });
  } catch (error) {
    out = error.stdout; // exit status 1: some row failed
  }
  return String(out).split('\n').filter(Boolean).map((line) => {
    const row = JSON.parse(line);
    const entry = row.entry === null ? null : row.entry_bytes ?? hex(Buffer.from(row.entry, 'utf8'));
    return { file: row.file, entry, status: row.status, error: row.error };
  });
}

// The walker's items, with each image's kept head and tail read back
// while the walk waits.
function pageItems(name) {
  const source = fileSource(path.join(scratch, name));
  const items = zipItems(source);
  if (items === null) return null;
  const rows = [];
  for (const item of items) {
    const entry = item.entry === null ? null : hex(item.entry);
    if (item.image) {
      const { size } = item.image;
      const head = item.image.read(0, HEAD);
      const tailFrom = Math.max(0, size - TAIL);
      const tail = item.image.read(tailFrom, TAIL);
      rows.push({ entry, image: { size, head, tail, tailFrom, missed: item.image.missed }, where: item.where });
    } else {
      rows.push({ entry, status: item.status, error: item.reason });
    }
  }
  source.close();
  return rows;
}

const mandel = fs.readFileSync(path.join(root, 'examples/mandel.gif'));
const plasma = fs.readFileSync(path.join(root, 'examples/plasma.gif'));
const julia = fs.readFileSync(path.join(root, 'examples/julia.tga'));
const lambdasin = fs.readFileSync(path.join(root, 'examples/lambdasin.gif'));
const S = (text) => hex(Buffer.from(text, 'latin1'));

// The cases. `page`: rows where the page knowingly differs from
// zephin-export, by zephin-export's entry: the page's own row in its place
// (a list: its rows; null: none). `bytes`: an entry's bytes where python does not unpack it
// under that name (`all`: every entry's).
const ONLY_ZIP = 'only ZIP archives are read in the page, not this kind of archive';
const cases = [
  { name: 'plain', what: 'stored, deflated, Targa, folders, symlink, FIFO, DOS folder' },
  { name: 'reordered', what: 'local headers in another order than the central directory' },
  {
    name: 'names', what: 'names without and with the UTF-8 flag, Unicode path fields, backslashes',
    bytes: { all: mandel },
  },
  { name: 'encrypted', what: 'traditional PKWARE encryption, then a plain entry' },
  { name: 'bad-crc', what: 'a bad CRC, the next entry read' },
  { name: 'sizes', what: 'sizes that do not match', bytes: { [S('cd-size.gif')]: plasma } },
  { name: 'bad-deflate', what: 'a damaged deflate stream stops the archive' },
  { name: 'cut-header', what: 'a copy cut in a local header' },
  { name: 'cut-name', what: 'a copy cut in a name' },
  { name: 'cut-stored', what: 'a copy cut in a stored entry' },
  { name: 'cut-deflated', what: 'a copy cut in a deflated entry' },
  { name: 'cut-directory', what: 'a copy cut in the central directory' },
  { name: 'cut-before-directory', what: 'a copy cut before the central directory' },
  { name: 'descriptors', what: 'data descriptors after each entry' },
  { name: 'descriptors-cut', what: 'data descriptors, read without a central directory' },
  { name: 'empty', what: 'no entries' },
  { name: 'only-folder', what: 'a folder only' },
  { name: 'zip64', what: 'ZIP64 records' },
  { name: 'zip64-cut', what: 'ZIP64 records, without a central directory' },
  { name: 'zip64-descriptors', what: 'ZIP64 records and data descriptors' },
  { name: 'zip64-descriptors-cut', what: 'ZIP64 data descriptors, without a central directory' },
  { name: 'directory-moved', what: 'a central directory after its recorded offset' },
  { name: 'deflate-slack', what: 'a deflate stream shorter than its compressed size', bytes: { all: mandel } },
  {
    name: 'methods', what: 'bzip2, LZMA, PPMd and xz, which only zephin-export reads, and Deflate64',
    page: {
      [S('bzip2.gif')]: { status: 'read_error', error: 'the page reads stored and deflated entries, not bzip2 ones' },
      [S('lzma.gif')]: { status: 'read_error', error: 'the page reads stored and deflated entries, not LZMA ones' },
      [S('ppmd.gif')]: { status: 'read_error', error: 'the page reads stored and deflated entries, not PPMd ones' },
      [S('xz.gif')]: { status: 'read_error', error: 'the page reads stored and deflated entries, not xz ones' },
    },
  },
  { name: 'large-entry', what: 'entries larger than the kept head and tail' },
  {
    name: 'nested', what: 'nested archives: held, large and streamed, no archive, a tar, cut',
    page: {
      [S('inner.tar/locked.gif')]: { entry: S('inner.tar'), status: 'not_decodable', error: ONLY_ZIP },
    },
    bytes: { [S('cut.zip/sub/a.gif')]: mandel, [S('cut.zip/b.tga')]: julia },
  },
  { name: 'nested-deep', what: 'archives nested nine deep' },
  { name: 'nested-cut-outer', what: 'a nested archive in a cut copy' },
  { name: 'aes', what: 'AES encryption, then a plain entry' },
  { name: 'encrypted-cut', what: 'encrypted entries with descriptors, without a central directory' },
  { name: 'plain-cut', what: 'symlink and folders without a central directory, as regular entries' },
  { name: 'cut-passed-over', what: 'a copy cut in an entry passed over', bytes: { [S('a.gif')]: mandel } },
  { name: 'bsdtar', what: 'libarchive\'s own archive, with a symlink and a folder' },
  { name: 'bsdtar-cut', what: 'libarchive\'s own archive, without a central directory' },
  { name: 'unknown-methods', what: 'methods libarchive does not read' },
  { name: 'prefixed', what: 'bytes before the archive' },
  { name: 'long-comment', what: 'the end of the central directory farther back than 16 KiB' },
  {
    name: 'unlisted-window-start', what: 'the central directory\'s end where the search for it begins',
    bytes: { [S('unlisted.gif')]: plasma },
  },
  { name: 'unlisted-window-second', what: 'the central directory\'s end a byte after that' },
  ...['overflow', 'short', 'zeros', 'time'].flatMap((kind) => {
    const bytes = { [S('before.gif')]: plasma, [S('odd.gif')]: mandel, [S('after.gif')]: lambdasin };
    return [
      { name: `extra-${kind}`, what: `an extra field (${kind})`, bytes },
      { name: `extra-${kind}-cut`, what: `an extra field (${kind}), without a central directory`, bytes },
    ];
  }),
  { name: 'nul-names', what: 'names that hold a NUL byte', bytes: { [S('c.gif')]: plasma, [S('after.gif')]: lambdasin } },
  { name: 'directory-comment', what: 'a directory record\'s comment past the end of the file' },
  { name: 'strong-encrypted', what: 'strong encryption, its decryption header read', bytes: { [S('after.gif')]: plasma } },
  { name: 'strong-encrypted-cut', what: 'strong encryption, without a central directory', bytes: { [S('after.gif')]: plasma } },
  { name: 'nested-stream-cut', what: 'a streamed nested archive cut in its first block', bytes: { [S('a.gif')]: mandel } },
  {
    name: 'nested-stream-one-byte', what: 'a nested archive whose header says 1 byte, its data more',
    bytes: { [S('a.gif')]: mandel, [S('after.gif')]: plasma },
  },
  { name: 'directory-size-zero', what: 'a central directory whose size is given as 0' },
  { name: 'directory-size-short', what: 'a central directory whose size is given short' },
  { name: 'duplicate-record', what: 'two directory records of one local header' },
  { name: 'bad-deflate-1', what: 'a deflate stream damaged at its start' },
  { name: 'bad-deflate-2', what: 'a deflate stream damaged after 200 bytes' },
  { name: 'bad-deflate-3', what: 'a deflate stream damaged after 1000 bytes' },
  { name: 'bad-deflate-4', what: 'a deflate stream damaged after 5000 bytes' },
  {
    name: 'inflate-unchecked-1', what: 'deflate damage zlib finds and fflate does not: the stream runs out',
    page: { [S('broken.gif')]: { status: 'read_error', error: 'ZIP decompression failed (-5)' } },
  },
  {
    name: 'inflate-unchecked-2', what: 'deflate damage zlib finds and fflate does not: the stream ends early',
    page: {
      [S('broken.gif')]: [
        { status: 'read_error', error: 'ZIP compressed data is wrong size (read 9706, expected 19381)' },
        { entry: S('after.gif'), status: 'ok', error: undefined },
      ],
    },
    bytes: { [S('after.gif')]: mandel },
  },
  {
    name: 'nested-bad-crc', what: 'held nested archives with a bad CRC, stored and deflated',
    bytes: { [S('stored.zip/sub/a.gif')]: mandel, [S('stored.zip/b.tga')]: julia },
  },
  {
    name: 'nested-large-cut', what: 'a large nested archive in a cut copy',
    bytes: { [S('before.gif')]: plasma, [S('big.zip/first.gif')]: plasma },
  },
  { name: 'nested-large-damaged', what: 'a large nested archive, its deflate stream damaged' },
  { name: 'thousand', what: 'a thousand entries', timed: true },
];

function check(c) {
  const file = `${c.name}.zip`;
  const unpacked = JSON.parse(fs.readFileSync(path.join(scratch, 'unpacked', `${c.name}.json`), 'utf8'));
  let want = nativeRows(file);
  const started = process.hrtime.bigint();
  const got = pageItems(file);
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  if (c.timed) console.log(`      ${c.name}: ${got.length} items walked in ${ms.toFixed(0)} ms`);
  if (got === null) throw new Error('the walker took it for no ZIP archive');
  for (const row of want) if (row.file !== file) throw new Error(`zephin-export named the file ${row.file}`);
  // The page's own rows where it differs.
  if (c.page) {
    for (const entry of Object.keys(c.page))
      if (!want.some((row) => row.entry === entry)) throw new Error(`zephin-export has no row ${entry}`);
    want = want.flatMap((row) => {
      if (!(row.entry in c.page)) return [row];
      const own = c.page[row.entry];
      return own === null ? [] : [own].flat().map((r) => ({ ...row, ...r }));
    });
  }
  const problems = [];
  let extracted = 0;
  const n = Math.max(want.length, got.length);
  for (let i = 0; i < n; i++) {
    const w = want[i], g = got[i];
    const label = `row ${i + 1}`;
    if (!w || !g) {
      problems.push(`${label}: ${w ? 'missing' : 'extra'} ${JSON.stringify(w || { entry: g.entry, status: g.status, error: g.error })}`);
      continue;
    }
    if (w.entry !== g.entry) {
      problems.push(`${label}: entry ${g.entry} where zephin-export has ${w.entry}`);
      continue;
    }
    if (g.image) {
      // An image: zephin-export's row came from the core, not from the archive.
      if (w.status === 'read_error') problems.push(`${label}: an image where zephin-export says ${w.error}`);
      const given = c.bytes && (c.bytes.all || c.bytes[w.entry]);
      const real = given || (unpacked[w.entry] && fs.readFileSync(unpacked[w.entry]));
      if (!real) {
        problems.push(`${label}: python did not unpack ${w.entry}`);
        continue;
      }
      const { size, head, tail, tailFrom, missed } = g.image;
      if (size !== real.length) problems.push(`${label}: size ${size}, the entry has ${real.length} bytes`);
      if (!head || hex(head) !== hex(real.subarray(0, HEAD))) problems.push(`${label}: the kept head differs`);
      if (!tail || hex(tail) !== hex(real.subarray(tailFrom))) problems.push(`${label}: the kept tail differs`);
      if (missed) problems.push(`${label}: a read of the head or the tail missed`);
      try {
        const whole = extract(path.join(scratch, file), g.where);
        if (whole && !whole.equals(real)) problems.push(`${label}: the bytes at its place differ`);
        if (whole) extracted++;
      } catch (error) {
        problems.push(`${label}: its place: ${error.message}`);
      }
    } else if (w.status !== g.status || w.error !== g.error) {
      problems.push(`${label} (${Buffer.from(g.entry || '', 'hex')}): ${g.status} "${g.error}" where zephin-export has ${w.status} "${w.error}"`);
    }
  }
  if (problems.length) throw new Error(problems.join('\n'));
  const images = got.filter((g) => g.image).length;
  if (extracted < images) console.log(`      ${c.name}: ${images - extracted} of ${images} images not found again by their place`);
}

// The kept bytes of one large entry: a read between the head and the tail
// misses, as zephin-export's does.
function checkMiss() {
  const items = zipItems(fileSource(path.join(scratch, 'large-entry.zip')));
  const { image } = items.next().value;
  if (image.size <= HEAD + TAIL) throw new Error(`the large entry has only ${image.size} bytes`);
  if (image.read(HEAD - 10, 20) !== null || image.missed !== true)
    throw new Error('a read across the end of the head did not miss');
  if (image.read(image.size, 10).length !== 0) throw new Error('a read at the end was not empty');
  if (image.read(image.size - 5, 10).length !== 5) throw new Error('a read over the end was not cut to it');
}

// A file that is no ZIP archive, and a source that fails.
function checkNoZipAndReadError() {
  const bytes = fs.readFileSync(path.join(root, 'examples/mandel.gif'));
  const memory = { size: bytes.length, read: (o, n) => bytes.subarray(o, o + n) };
  if (zipItems(memory) !== null) throw new Error('a GIF was taken for a ZIP archive');
  // An archive of another kind, which the page does not read, says so.
  const tar = execFileSync('tar', ['-c', '-C', path.join(root, 'examples'), 'mandel.gif']);
  const other = [...zipItems({ size: tar.length, read: (o, n) => tar.subarray(o, o + n) })];
  const only = [{ entry: null, status: 'not_decodable', reason: 'only ZIP archives are read in the page, not this kind of archive' }];
  if (JSON.stringify(other) !== JSON.stringify(only)) throw new Error(`a tar file: ${JSON.stringify(other)}`);
  // The central directory is in the last block, the entries before it.
  const zip = fs.readFileSync(path.join(scratch, 'thousand.zip'));
  const failing = {
    size: zip.length,
    read(o, n) {
      if (o + n < zip.length - (1 << 20)) {
        const error = new Error('unreadable');
        error.reason = 'the file could not be read';
        throw error;
      }
      return zip.subarray(o, o + n);
    },
  };
  const rows = [...zipItems(failing)];
  const want = [{ entry: null, status: 'read_error', reason: 'the file could not be read' }];
  if (JSON.stringify(rows) !== JSON.stringify(want)) throw new Error(`rows ${JSON.stringify(rows)}`);
}

// Thousands of damaged copies, walked in a process of their own so that a
// hang ends in a timeout that names the copy.
function checkMutants() {
  let out = '';
  try {
    out = execFileSync('node', [path.join(__dirname, 'zip-mutants.cjs'), '2000'],
      { encoding: 'utf8', timeout: 180000, maxBuffer: 1 << 26 });
  } catch (error) {
    const said = String(error.stdout ?? '').trimEnd().split('\n');
    throw new Error(error.signal ? `a hang at ${said.at(-1)}` : said.at(-1));
  }
  if (!out.trimEnd().endsWith('ok 2000')) throw new Error(out.trimEnd().split('\n').at(-1));
}

let passed = 0;
let failed = 0;
const run = (title, fn) => {
  try {
    fn();
    passed++;
    console.log(`ok    zip: ${title}`);
  } catch (error) {
    failed++;
    console.log(`FAIL  zip: ${title}\n      ${String(error.stack || error.message).replaceAll('\n', '\n      ')}`);
  }
};
for (const c of cases) run(`${c.name}.zip, ${c.what}`, () => check(c));
run('reads between the kept head and tail miss', checkMiss);
run('no ZIP archive, another kind of archive, and a file that cannot be read', checkNoZipAndReadError);
run('2,000 damaged copies end, raise nothing and give well-formed items', checkMutants);
fs.rmSync(scratch, { recursive: true, force: true });
console.log(`zip-walk: ${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
