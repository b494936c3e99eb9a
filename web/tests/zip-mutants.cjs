// The page's ZIP walker on damaged archives: thousands of copies of a few
// ZIP files, each with bytes changed, cut, or put in, walked to their end.
// Every copy must end (no hang), raise nothing, and give only well-formed
// items: an entry's path as bytes (or null for the archive as a whole), an
// image with its size and windows that read, or a failure with a status
// and a reason.
//   node web/tests/zip-mutants.cjs [COUNT]
// Prints the copy it is on before walking it ("copy N"), then "ok N" for
// the copies walked, or "bad N: what" for the first that failed, and exits
// non-zero then; a hang is seen by the caller as a timeout after a "copy".
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const root = path.resolve(__dirname, '../..');
const { zipItems } = require('./zip-load.cjs');

const count = Number(process.argv[2] ?? 3000);

// The archives the copies are made of: stored and deflated images, a data
// descriptor after each entry (as a zip written to a pipe has), a nested
// ZIP, a folder and a text file, made by python3's zipfile.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zip-mutants-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
execFileSync('python3', ['-c', `
import io, sys, zipfile
examples, out = sys.argv[1], sys.argv[2]
def read(name):
    return open(examples + '/' + name, 'rb').read()
inner = io.BytesIO()
with zipfile.ZipFile(inner, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('sub/a.gif', read('mandel.gif'))
with zipfile.ZipFile(out + '/plain.zip', 'w') as z:
    z.writestr('mandel.gif', read('mandel.gif'), zipfile.ZIP_STORED)
    z.writestr('julia.tga', read('julia.tga'), zipfile.ZIP_DEFLATED)
    z.writestr('dir/', b'')
    z.writestr('note.txt', b'text', zipfile.ZIP_DEFLATED)
    z.writestr('inner.zip', inner.getvalue(), zipfile.ZIP_STORED)
class Pipe(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def write(self, b): self.data += b; return len(b)
pipe = Pipe()
with zipfile.ZipFile(pipe, 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('lambdasin.gif', 'w') as f: f.write(read('lambdasin.gif'))
    with z.open('plasma.gif', 'w') as f: f.write(read('plasma.gif'))
open(out + '/streamed.zip', 'wb').write(bytes(pipe.data))
`, path.join(root, 'examples'), scratch]);
const bases = ['plain.zip', 'streamed.zip'].map((n) => new Uint8Array(fs.readFileSync(path.join(scratch, n))));

// A small generator of numbers, the same run after run.
let state = 0x9e3779b9;
function random(n) {
  state ^= state << 13;
  state ^= state >>> 17;
  state ^= state << 5;
  return (state >>> 0) % n;
}

// A copy with a damage: bytes changed (often in the headers, where the
// sizes and offsets are), a cut, bytes put in or taken out.
function mutant(base) {
  let b = base.slice();
  const damages = 1 + random(4);
  for (let d = 0; d < damages; d++) {
    const kind = random(6);
    const at = random(b.length);
    if (kind <= 2) {
      const width = 1 + random(4);
      for (let i = 0; i < width && at + i < b.length; i++) {
        b[at + i] = random(3) === 0 ? 0xff : random(256);
      }
    } else if (kind === 3) {
      b = b.subarray(0, at);
    } else if (kind === 4) {
      const more = new Uint8Array(1 + random(64)).map(() => random(256));
      b = Uint8Array.from([...b.subarray(0, at), ...more, ...b.subarray(at)]);
    } else {
      b = Uint8Array.from([...b.subarray(0, at), ...b.subarray(Math.min(b.length, at + 1 + random(64)))]);
    }
    if (b.length === 0) break;
  }
  return b;
}

const STATUSES = new Set(['read_error', 'not_decodable']);

function check(item, k) {
  const bad = (what) => {
    throw new Error(`item ${k}: ${what}`);
  };
  if (!(item.entry === null || item.entry instanceof Uint8Array)) bad('an entry that is no bytes');
  if (item.image) {
    const { image } = item;
    if (!Number.isSafeInteger(image.size) || image.size < 0) bad(`a size of ${image.size}`);
    // What the core asks for: the header, and the end.
    for (const [offset, n] of [[0, 1024], [Math.max(0, image.size - 1024), 1024], [image.size, 16]]) {
      const got = image.read(offset, n);
      if (got !== null && (!(got instanceof Uint8Array) || got.length !== Math.max(0, Math.min(n, image.size - offset)))) {
        bad(`a read of ${n} at ${offset} of ${image.size} gave ${got?.length}`);
      }
    }
  } else {
    if (!STATUSES.has(item.status)) bad(`a status of ${item.status}`);
    if (typeof item.reason !== 'string' || item.reason === '') bad('no reason');
  }
}

for (let n = 0; n < count; n++) {
  const bytes = mutant(bases[n % bases.length]);
  console.log(`copy ${n}`);
  const source = { size: bytes.length, read: (offset, k) => bytes.subarray(offset, offset + k) };
  try {
    const items = zipItems(source);
    let k = 0;
    for (const item of items ?? []) {
      check(item, k);
      if (++k > 100000) throw new Error('more than 100,000 items');
    }
  } catch (error) {
    const file = path.join(os.tmpdir(), `zip-mutant-${n}.zip`);
    fs.writeFileSync(file, bytes);
    console.log(`bad ${n}: ${error.stack || error} (the copy: ${file})`);
    process.exit(1);
  }
}
console.log(`ok ${count}`);
