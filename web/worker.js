// A reading worker: runs the core's module, reads each File through it
// (only the bytes the core asks for, in blocks of 1 MiB or more, by
// Blob.slice and FileReaderSync), and answers the page with each row's JSON
// line, a row's report and where its labels stand, the export lines of the
// rows it has read, the order in which a folder's files are read, or an
// entry's bytes for its picture. A file is read as zephin-export reads a
// file named to it, by the library's scanner: an image, or an archive of
// any kind (a row for each image inside it, archives inside it too). The
// page runs a few of them side by side: most of a file's time is the
// browser fetching its bytes. Jobs run in the order they came, except that
// a report is answered between stretches of reading, so a click never
// waits for a large folder. The messages are those of protocol.js.
import { toPage } from './protocol.js';
import { wasiImports } from './wasi.js';

/** @typedef {import('./protocol.js').ToWorker} ToWorker */
/** @typedef {import('./protocol.js').FileJob} FileJob */
/** @typedef {import('./protocol.js').KeptRow} KeptRow */
/** @typedef {import('./protocol.js').FileDone} FileDone */
/** @typedef {import('./protocol.js').ExportMessage} ExportMessage */
/** @typedef {import('./protocol.js').ExtractMessage} ExtractMessage */
/** @typedef {import('./protocol.js').ExportAnswer} ExportAnswer */
/** @typedef {import('./protocol.js').Meaning} Meaning */
/** @typedef {import('./protocol.js').ReportLabel} ReportLabel */

/**
 * The module's exports (src/web/module.cpp).
 * @typedef {{
 *   memory: WebAssembly.Memory, _initialize(): void,
 *   name_buffer(size: number): number, paths_buffer(size: number): number,
 *   scan_open(size: number, allFiles: number, share: number, shares: number): number,
 *   scan_next(): number, scan_close(): void, row_place(index: number): number,
 *   row_ends(index: number): number,
 *   in_archive(index: number): number, row_read(index: number): number,
 *   row_record(index: number): number, write_time(index: number): number,
 *   name_kind(allFiles: number): number, sort_paths(count: number): number,
 *   entries_bytes(size: number, count: number, limit: number, same: number): number,
 *   entry_table(): number, write_report(index: number): number,
 *   report_labels(index: number): number, label_table(): number, label_key(at: number): number,
 *   write_lines(format: number): number, line_ends(): number, write_csv_header(): number,
 *   output_data(): number, output_length(): number,
 *   key_meaning(): number, key_unit(): number, clear(): void,
 * }} Exports
 */

/** @typedef {FileJob & { kind: 'file', rows?: Generator<KeptRow | FileDone> }} FileTask */
/** @typedef {{ kind: 'export', serial: number, format: 'jsonl' | 'csv', header: boolean }} ExportTask */
/** @typedef {ExtractMessage & { asked: number }} PictureTask */

// How long one stretch of reading may keep reports waiting.
const STRETCH_MS = 25;

// A list scrolled asks for many entries of one archive at once: they are
// read in one pass of it, this many at most; while a file is read, the
// first of them waits this long, so that they come in few passes.
const PICTURES_A_PASS = 32;
const PICTURES_WAIT_MS = 200;

// zephin.h's ZEPHIN_NAME_PASSED_OVER (a name a folder's walk does not
// read) and ZEPHIN_NAME_ARCHIVE.
const NAME_PASSED_OVER = 0;
const NAME_ARCHIVE = 2;

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/**
 * The module and the file it reads now: owns the instance, the Blob its
 * reader reads, and the count of the rows it kept.
 */
class Core {
  /** @param {WebAssembly.Module} module */
  constructor(module) {
    this.slices = new FileReaderSync();
    /** @type {Blob | null} */
    this.current = null;
    this.next = 0;  // the index the module gives the next row kept
    /** @type {WebAssembly.Memory | null} */
    let memory = null;
    const imports = wasiImports(module, { read_at: (dst, count, offset) => this.readAt(dst, count, offset) },
      () => memory);
    const instance = new WebAssembly.Instance(module, imports);
    /** @type {Exports} */
    this.x = /** @type {any} */ (instance.exports);
    memory = this.x.memory;
    this.x._initialize();
  }

  // The module's reader: -1 when the browser could not read the file, -2
  // when it is gone.
  /** @param {number} dst @param {number} count @param {number} offset */
  readAt(dst, count, offset) {
    let bytes;
    try {
      bytes = new Uint8Array(this.slices.readAsArrayBuffer(this.current.slice(offset, offset + (count >>> 0))));
    } catch (error) {
      return error.name === 'NotFoundError' ? -2 : -1;
    }
    this.bytes(dst, bytes.byteLength).set(bytes);
    return bytes.byteLength;
  }

  // A view of `length` bytes of the module's memory at `at`.
  /** @param {number} at @param {number} length */
  bytes(at, length) {
    return new Uint8Array(this.x.memory.buffer, at >>> 0, length);
  }

  // `count` numbers of 32 bits at `at` (a copy: the memory may move).
  /** @param {number} at @param {number} count */
  words(at, count) {
    return new Uint32Array(this.x.memory.buffer, at >>> 0, count).slice();
  }

  // The module's last output as bytes (a copy).
  output() {
    return this.bytes(this.x.output_data(), this.x.output_length() >>> 0).slice();
  }

  // A NUL-terminated text of the module's at `at`; null for none (0).
  /** @param {number} at */
  text(at) {
    if (at === 0) return null;
    const bytes = new Uint8Array(this.x.memory.buffer, at >>> 0);
    return decoder.decode(bytes.subarray(0, bytes.indexOf(0)));
  }

  // Writes `bytes` into the module's buffer that `room(length)` makes.
  /** @param {(size: number) => number} room @param {Uint8Array} bytes */
  put(room, bytes) {
    this.bytes(room(bytes.length), bytes.length).set(bytes);
  }

  // Writes `paths` (strings or bytes) into the module's paths buffer, each
  // ended by a NUL.
  /** @param {Array<string | Uint8Array>} paths */
  putPaths(paths) {
    const bytes = paths.map((p) => (typeof p === 'string' ? encoder.encode(p) : p));
    const total = bytes.reduce((n, b) => n + b.length + 1, 0);
    let at = this.x.paths_buffer(total) >>> 0;
    for (const b of bytes) {
      this.bytes(at, b.length).set(b);
      at += b.length + 1;
    }
  }

  // The row the module kept last, at `index`: its line, whether it was
  // read and holds a record, and the report's text of its time.
  /** @param {FileJob} job @param {number} index @returns {KeptRow} */
  kept(job, index) {
    // Only a memory stream that could not grow fails here.
    if (index < 0) throw new Error(`no memory left to write the line of ${job.name}`);
    if (index !== this.next) throw new Error('the module lost count of the files');
    this.next++;
    const json = decoder.decode(this.output());
    const record = this.x.row_record(index) === 1;
    const time = record && this.x.write_time(index) === 1 ? decoder.decode(this.output()) : '';
    return {
      id: job.id, generation: job.generation, index, place: this.x.row_place(index),
      ends: this.x.row_ends(index) === 1, json,
      read: this.x.row_read(index) === 1, record, time,
    };
  }

  // The rows of one file given, one at a time, as the library's scanner
  // makes them: the file's own, or, for an archive, one for each image
  // inside it and for each entry that could not be read; a last { done }
  // follows.
  /** @param {FileJob} job @returns {Generator<KeptRow | FileDone>} */
  *fileRows(job) {
    this.put(this.x.name_buffer, encoder.encode(job.name));
    this.current = job.file;
    if (this.x.scan_open(job.file.size, job.allFiles ? 1 : 0, job.share, job.shares) !== 0) {
      throw new Error(`no memory left to read ${job.name}`);
    }
    let archive = false;
    try {
      for (;;) {
        // Another job (an entry's bytes) may have read between two rows.
        this.current = job.file;
        const index = this.x.scan_next();
        this.current = null;
        if (index === -1) break;
        if (index === -2) throw new Error(`no memory left to read ${job.name}`);
        archive ||= this.x.in_archive(index) === 1;
        yield this.kept(job, index);
      }
    } finally {
      this.current = null;
      this.x.scan_close();
    }
    yield { id: job.id, generation: job.generation, done: true, archive };
  }

  // Whether each name (a file's, or a path in a folder chosen) is an
  // archive's by the library's rule for names: the files whose entries the
  // workers share.
  /** @param {string[]} names */
  archiveNames(names) {
    return names.map((name) => this.nameKind(name, false) === NAME_ARCHIVE);
  }

  // How the library's rule for names reads the last name of `path`: one of
  // zephin.h's ZEPHIN_NAME_ kinds.
  /** @param {string} path @param {boolean} allFiles */
  nameKind(path, allFiles) {
    this.put(this.x.name_buffer, encoder.encode(path.slice(path.lastIndexOf('/') + 1)));
    return this.x.name_kind(allFiles ? 1 : 0);
  }

  // The paths of a folder chosen that its walk reads (by the library's rule
  // for a name found in a folder), in the walk's order: their indexes.
  /** @param {string[]} paths @param {boolean} allFiles */
  folderOrder(paths, allFiles) {
    const keep = [];
    for (let i = 0; i < paths.length; i++) {
      if (this.nameKind(paths[i], allFiles) !== NAME_PASSED_OVER) keep.push(i);
    }
    this.putPaths(keep.map((i) => paths[i]));
    const order = this.x.sort_paths(keep.length) >>> 0;
    if (keep.length > 0 && order === 0) throw new Error('no memory left to order the folder');
    return [...this.words(order, keep.length)].map((k) => keep[k]);
  }

  // The report of row `index` (null for none) and its labels: where each
  // stands in the text, and the key it labels.
  /** @param {number} index */
  report(index) {
    if (this.x.write_report(index) !== 1) return { text: null, labels: [] };
    const bytes = this.output();
    const count = this.x.report_labels(index);
    if (count < 0) throw new Error('no memory left for the labels of the report');
    const table = this.words(this.x.label_table(), 2 * count);
    /** @type {ReportLabel[]} */
    const labels = [];
    let text = '';
    let done = 0;
    // Byte offsets as string offsets: the text is decoded a stretch at a time.
    for (let i = 0; i < count; i++) {
      const at = table[2 * i];
      const length = table[2 * i + 1];
      text += decoder.decode(bytes.subarray(done, at));
      const label = decoder.decode(bytes.subarray(at, at + length));
      labels.push({ start: text.length, end: text.length + label.length, key: this.text(this.x.label_key(i)) });
      text += label;
      done = at + length;
    }
    text += decoder.decode(bytes.subarray(done));
    return { text, labels };
  }

  // What each key means and its unit, from the library's field table.
  /** @param {Iterable<string>} keys */
  meanings(keys) {
    /** @type {Record<string, Meaning>} */
    const meanings = {};
    for (const key of keys) {
      this.put(this.x.name_buffer, encoder.encode(key));
      meanings[key] = { meaning: this.text(this.x.key_meaning()), unit: this.text(this.x.key_unit()) };
    }
    return meanings;
  }

  // Every row's line in the order read, and where each ends; with the CSV
  // header when asked for it.
  /** @param {ExportTask} job @returns {ExportAnswer} */
  exportLines(job) {
    const format = job.format === 'csv' ? 1 : 0;
    /** @type {ExportAnswer} */
    const failed = { kind: 'export', serial: job.serial, failed: true };
    let header = null;
    if (job.header) {
      if (this.x.write_csv_header() !== 0) return failed;
      header = this.output();
    }
    if (this.x.write_lines(format) !== 0) return failed;
    const bytes = this.output();
    const ends = this.words(this.x.line_ends(), this.next);
    return { kind: 'export', serial: job.serial, header, bytes, ends };
  }

  clear() {
    this.current = null;
    this.x.clear();
    this.next = 0;
  }
}

/**
 * The work asked for and not done yet: owns the queue of files and
 * exports, the pictures asked for, and the loop that works through them a
 * stretch at a time.
 */
class Jobs {
  /** @param {Core} core */
  constructor(core) {
    this.core = core;
    /** @type {Array<FileTask | ExportTask>} */
    this.queue = [];  // files and exports still to do, in order
    // The pictures asked for of archives' entries, not read yet.
    /** @type {PictureTask[]} */
    this.pictures = [];
    /** @type {PictureTask | null} */
    this.lastPictures = null;  // the archive whose pictures were read last
    this.picturedLast = false;  // the last stretch was a pass of pictures
    this.running = false;
    // The next stretch starts as soon as the messages that came during this
    // one are answered: by a message to itself, since a timer would wait 4 ms
    // a stretch, and longer on a busy machine.
    this.loop = new MessageChannel();
    this.loop.port1.onmessage = () => this.run();
  }

  soon() {
    this.loop.port2.postMessage(null);
  }

  schedule() {
    if (this.running) return;
    this.running = true;
    this.soon();
  }

  run() {
    try {
      this.work();
    } catch (error) {
      fault(error);
    }
  }

  // Reads the picture asked for last (the row just opened, the rows on
  // screen now), and the others asked for of the same archive, newest first,
  // in one pass: answers each with its bytes, with none (not there, or could
  // not be read), or with large (more than its limit).
  readPictures() {
    const { core } = this;
    const first = this.pictures[this.pictures.length - 1];
    /** @type {PictureTask[]} */
    const batch = [];
    for (let i = this.pictures.length - 1; i >= 0 && batch.length < PICTURES_A_PASS; i--) {
      const p = this.pictures[i];
      // A File comes as a copy of its own in each message: the page's id
      // of the file given says which are one.
      if (p.source === first.source) batch.push(...this.pictures.splice(i, 1));
    }
    /** @type {Array<{ bytes: Uint8Array<ArrayBuffer> | null, large: boolean }>} */
    const answers = batch.map(() => ({ bytes: null, large: false }));
    try {
      core.put(core.x.name_buffer, encoder.encode(first.name));
      core.putPaths(batch.map((p) => p.entry));
      core.current = first.file;
      const last = this.lastPictures;
      const same = last !== null && last.source === first.source;
      this.lastPictures = first;
      const status = core.x.entries_bytes(first.file.size, batch.length, first.limit, same ? 1 : 0);
      core.current = null;
      if (status === 0) {
        const bytes = core.output();
        const table = core.words(core.x.entry_table(), 3 * batch.length);
        batch.forEach((p, i) => {
          if (table[3 * i] === 0) answers[i].bytes = bytes.slice(table[3 * i + 1], table[3 * i + 1] + table[3 * i + 2]);
          else answers[i].large = table[3 * i] === 1;
        });
      }
    } catch {
      // could not be read: no pictures
    } finally {
      core.current = null;
    }
    batch.forEach((p, i) => {
      const { bytes, large } = answers[i];
      toPage(self, { kind: 'extracted', serial: p.serial, bytes, large }, bytes ? [bytes.buffer] : []);
    });
  }

  work() {
    this.running = false;
    const started = performance.now();
    /** @type {Array<KeptRow | FileDone>} */
    const rows = [];
    // After a stretch of pictures, a stretch of reading.
    const afterPictures = this.picturedLast;
    this.picturedLast = false;
    const { queue, pictures } = this;
    while (queue.length > 0 || pictures.length > 0) {
      // The pictures of the rows on screen (what is looked at), after a
      // download asked for once its rows are read; while a file is read, once
      // the first of them has waited PICTURES_WAIT_MS, so that they come in
      // few passes, and every other stretch, so that the reading goes on.
      const head = queue[0];
      const reading = head?.kind === 'file' && head.rows !== undefined;
      if (pictures.length > 0 && !(head?.kind === 'export' && rows.length === 0) &&
          (!reading || (!afterPictures && performance.now() - pictures[0].asked >= PICTURES_WAIT_MS))) {
        // One pass a stretch: a report asked for meanwhile is answered next.
        this.readPictures();
        this.picturedLast = true;
        break;
      }
      if (head.kind === 'export') {
        if (rows.length > 0) break;  // the rows first, then the export
        queue.shift();
        const message = this.core.exportLines(head);
        const parts = [message.header, message.bytes, message.ends].filter(Boolean);
        toPage(self, message, parts.map((a) => a.buffer));
        continue;
      }
      head.rows ??= this.core.fileRows(head);
      let row;
      try {
        row = head.rows.next().value;
      } catch (error) {
        queue.shift();  // the rest is not kept waiting behind it
        throw error;
      }
      if (!row) throw new Error(`the rows of ${head.name} ended without their end`);
      if ('done' in row) queue.shift();
      rows.push(row);
      if (performance.now() - started > STRETCH_MS) break;
    }
    if (rows.length > 0) toPage(self, { kind: 'rows', rows });
    if (queue.length > 0 || pictures.length > 0) {
      this.running = true;
      this.soon();
    }
  }

  // Forgets the work not done; an export still queued is answered all the
  // same: cancelled, as is every picture asked for.
  clear() {
    for (const job of this.queue) {
      if (job.kind === 'export') toPage(self, { kind: 'export', serial: job.serial, cancelled: true });
    }
    this.queue.length = 0;
    for (const p of this.pictures.splice(0)) {
      toPage(self, { kind: 'extracted', serial: p.serial, bytes: null, large: false });
    }
    this.lastPictures = null;
    this.core.clear();
  }
}

/** @param {unknown} error */
function fault(error) {
  const message = error instanceof Error ? error.message : String(error);
  toPage(self, { kind: 'fault', message });
}

/**
 * The worker's one piece of state: the jobs over the module, once the
 * page has sent the module; until then, the messages that came before it
 * (files given while the module was compiled), answered once it is there.
 * @type {{ jobs: Jobs | null, early: ToWorker[] }}
 */
const state = { jobs: null, early: [] };

/** @param {ToWorker} data */
function answer(data) {
  if (data.kind === 'start') {
    state.jobs = new Jobs(new Core(data.module));
    toPage(self, { kind: 'ready' });
    for (const message of state.early.splice(0)) answer(message);
    return;
  }
  const { jobs } = state;
  if (jobs === null) {
    state.early.push(data);
    return;
  }
  const { core } = jobs;
  switch (data.kind) {
    case 'files':
      for (const f of data.files) jobs.queue.push({ kind: 'file', ...f });
      jobs.schedule();
      break;
    case 'export':
      jobs.queue.push({ kind: 'export', serial: data.serial, format: data.format, header: data.header });
      jobs.schedule();
      break;
    case 'extract':
      jobs.pictures.push({ ...data, asked: performance.now() });
      jobs.schedule();
      break;
    case 'order':
      toPage(self, { kind: 'order', serial: data.serial, order: core.folderOrder(data.paths, data.allFiles) });
      break;
    case 'report': {
      // The library's UTF-8 form: the record's code page 437 bytes as
      // their characters, the name's UTF-8 as it is; with what each of its
      // labels' keys means.
      const { text, labels } = core.report(data.index);
      const meanings = core.meanings(new Set(labels.map((l) => l.key)));
      toPage(self, { kind: 'report', serial: data.serial, text, labels, meanings });
      break;
    }
    case 'meanings':
      toPage(self, { kind: 'meanings', serial: data.serial, meanings: core.meanings(data.keys) });
      break;
    case 'kinds':
      toPage(self, { kind: 'kinds', serial: data.serial, archive: core.archiveNames(data.names) });
      break;
    case 'clear':
      jobs.clear();
      break;
  }
}

self.onmessage = (/** @type {MessageEvent<ToWorker>} */ { data }) => {
  try {
    answer(data);
  } catch (error) {
    fault(error);
  }
};
