// The few WASI calls the core's C library makes, answered by the page: no
// files, no clock, no environment. Whatever the module writes to standard
// output or standard error goes to the console; every call the page does
// not offer fails with ENOSYS, so that nothing the module does can reach
// beyond the page.
const WASI_ESUCCESS = 0;
const WASI_EBADF = 8;
const WASI_ENOSYS = 52;

class WasiExit extends Error {
  /** @param {number} code */
  constructor(code) {
    super(`the module ended with status ${code}`);
    this.code = code;
  }
}

// The import object for `module`: `page` holds the page's own functions,
// and memory() gives the instance's memory once it exists.
/**
 * @param {WebAssembly.Module} module
 * @param {Record<string, Function>} page
 * @param {() => WebAssembly.Memory} memory
 * @returns {WebAssembly.Imports}
 */
export function wasiImports(module, page, memory) {
  /** @type {Record<number, string>} */
  const lines = { 1: '', 2: '' };
  const view = () => new DataView(memory().buffer);
  /** @type {Record<string, (...args: number[]) => number>} */
  const calls = {
    fd_write(fd, iovs, count, written) {
      if (fd !== 1 && fd !== 2) return WASI_EBADF;
      const dv = view();
      const bytes = new Uint8Array(memory().buffer);
      let total = 0;
      for (let i = 0; i < count; i++) {
        const base = dv.getUint32(iovs + 8 * i, true);
        const length = dv.getUint32(iovs + 8 * i + 4, true);
        lines[fd] += new TextDecoder().decode(bytes.subarray(base, base + length));
        total += length;
      }
      let end;
      while ((end = lines[fd].indexOf('\n')) >= 0) {
        (fd === 1 ? console.log : console.warn)(lines[fd].slice(0, end));
        lines[fd] = lines[fd].slice(end + 1);
      }
      dv.setUint32(written, total, true);
      return WASI_ESUCCESS;
    },
    fd_close: () => WASI_EBADF,
    // No folder is opened to the module: the C library asks for them as it
    // starts, until the first descriptor that is none.
    fd_prestat_get: () => WASI_EBADF,
    fd_seek: () => WASI_EBADF,
    fd_fdstat_get: () => WASI_EBADF,
    environ_sizes_get(count, size) {
      view().setUint32(count, 0, true);
      view().setUint32(size, 0, true);
      return WASI_ESUCCESS;
    },
    environ_get: () => WASI_ESUCCESS,
    args_sizes_get(count, size) {
      view().setUint32(count, 0, true);
      view().setUint32(size, 0, true);
      return WASI_ESUCCESS;
    },
    args_get: () => WASI_ESUCCESS,
    proc_exit(code) {
      throw new WasiExit(code);
    },
  };
  /** @type {WebAssembly.Imports} */
  const imports = { page };
  for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
    if (from !== 'wasi_snapshot_preview1' || kind !== 'function') continue;
    imports[from] ??= {};
    imports[from][name] = calls[name] ?? (() => WASI_ENOSYS);
  }
  return imports;
}
