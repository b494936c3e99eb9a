// The page's libarchive (web/deps/build, WebAssembly) against Debian's own
// libarchive13: archive-list.cpp, built both ways, lists every archive that
// archive-cases.py and zip-cases.py make (ZIP of every method, 7z, tar under
// every filter, cpio, ISO 9660, LHA, RAR 4 and 5, damaged and cut ones),
// and the two listings must be the same byte for byte.
//
//   node libarchive.cjs --wasm build/web/src/web/archive-list.wasm --native archive-list
//
// The WebAssembly listing reads its archive through page.read_at, answered
// here from the file as the page answers it from a File. Ends with
// "libarchive: N passed, N failed"; exits non-zero when any failed.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  if (at < 0 || at + 1 >= args.length) throw new Error(`libarchive.cjs needs ${name} PATH`);
  return path.resolve(args[at + 1]);
};
const wasmFile = option('--wasm');
const nativeProgram = option('--native');
const root = path.resolve(__dirname, '../..');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zephin-libarchive-'));
const cases = path.join(scratch, 'cases');
const zips = path.join(scratch, 'zips');
execFileSync('python3', [path.join(__dirname, 'archive-cases.py'), cases, path.join(root, 'examples')]);
execFileSync('python3', [path.join(__dirname, 'zip-cases.py'), zips, path.join(root, 'examples')]);

const lister = new WebAssembly.Module(fs.readFileSync(wasmFile));

class Exit extends Error {
  constructor(code) {
    super(`exit ${code}`);
    this.code = code;
  }
}

// Runs the WebAssembly listing over `file`: its standard output, and the
// largest its memory grew.
function wasmListing(file) {
  const fd = fs.openSync(file, 'r');
  const size = fs.fstatSync(fd).size;
  const argv = ['archive-list', String(size)].map((a) => Buffer.from(a + '\0'));
  let memory;
  const out = [];
  const err = [];
  const view = () => new DataView(memory.buffer);
  const wasi = {
    args_sizes_get(count, bytes) {
      view().setUint32(count, argv.length, true);
      view().setUint32(bytes, argv.reduce((n, a) => n + a.length, 0), true);
      return 0;
    },
    args_get(pointers, buffer) {
      for (const a of argv) {
        view().setUint32(pointers, buffer, true);
        new Uint8Array(memory.buffer, buffer, a.length).set(a);
        pointers += 4;
        buffer += a.length;
      }
      return 0;
    },
    environ_sizes_get(count, bytes) {
      view().setUint32(count, 0, true);
      view().setUint32(bytes, 0, true);
      return 0;
    },
    environ_get: () => 0,
    fd_write(fd, iovs, count, written) {
      let total = 0;
      for (let i = 0; i < count; i++) {
        const base = view().getUint32(iovs + 8 * i, true);
        const length = view().getUint32(iovs + 8 * i + 4, true);
        (fd === 1 ? out : err).push(Buffer.from(memory.buffer.slice(base, base + length)));
        total += length;
      }
      view().setUint32(written, total, true);
      return 0;
    },
    proc_exit(code) {
      throw new Exit(code);
    },
  };
  const imports = {
    page: {
      read_at(dst, count, offset) {
        try {
          return fs.readSync(fd, new Uint8Array(memory.buffer, dst, count), 0, count, offset);
        } catch {
          return -1;
        }
      },
    },
    wasi_snapshot_preview1: {},
  };
  for (const { module: from, name } of WebAssembly.Module.imports(lister))
    if (from === 'wasi_snapshot_preview1') imports[from][name] = wasi[name] ?? (() => 52);
  const instance = new WebAssembly.Instance(lister, imports);
  memory = instance.exports.memory;
  let code = 0;
  try {
    instance.exports._start();
  } catch (e) {
    if (!(e instanceof Exit)) throw e;
    code = e.code;
  } finally {
    fs.closeSync(fd);
  }
  if (code !== 0) throw new Error(`${file}: the listing ended with ${code}: ${Buffer.concat(err)}`);
  return { text: Buffer.concat(out).toString('latin1'), memory: memory.buffer.byteLength };
}

const files = [];
for (const dir of [cases, zips])
  for (const name of fs.readdirSync(dir).sort()) files.push(path.join(dir, name));

let passed = 0;
let failed = 0;
let entries = 0;
let largest = 0;
for (const file of files) {
  const name = path.relative(scratch, file);
  const native = execFileSync(nativeProgram, [file], {
    env: { ...process.env, TZ: 'UTC' },
    maxBuffer: 1 << 26,
  }).toString('latin1');
  let wasm;
  try {
    wasm = wasmListing(file);
  } catch (e) {
    console.log(`FAIL ${name}: ${e.message}`);
    failed++;
    continue;
  }
  largest = Math.max(largest, wasm.memory);
  if (wasm.text === native) {
    passed++;
    entries += (native.match(/^entry: /gm) || []).length;
    continue;
  }
  failed++;
  const a = native.split('\n');
  const b = wasm.text.split('\n');
  const at = a.findIndex((line, i) => line !== b[i]);
  console.log(`FAIL ${name}: line ${at + 1} differs`);
  console.log(`  native: ${a[at]}`);
  console.log(`  wasm:   ${b[at]}`);
}
fs.rmSync(scratch, { recursive: true, force: true });
console.log(`libarchive: ${files.length} archives, ${entries} entries listed alike; ` +
            `the WebAssembly memory at most ${(largest / 1048576).toFixed(1)} MiB`);
console.log(`libarchive: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
