// A reading worker: runs the core's module, reads each File through it
// (only the bytes the core asks for, in blocks of 1 MiB or more, by
// Blob.slice and FileReaderSync), and answers the page with each row's JSON
// line, a row's report, the export lines of the rows it has read, the
// order in which a folder's files are read, or an entry's bytes for its
// picture. A file is read as zephin-export reads a file named to it, by the
// library's scanner: an image, or an archive of any kind (a row for each
// image inside it, archives inside it too). The page runs a few of them
// side by side: most of a file's time is the browser fetching its bytes.
// Jobs run in the order they came, except that a report is answered
// between stretches of reading, so a click never waits for a large folder.
'use strict';

let core = null;     // the module's exports
let current = null;  // the Blob being read
const slices = new FileReaderSync();
const queue = [];    // files and exports still to do, in order
let next = 0;        // the index the module gives the next file read
let running = false;

// How long one stretch of reading may keep reports waiting.
const STRETCH_MS = 25;

// The next stretch starts as soon as the messages that came during this
// one are answered: by a message to itself, since a timer would wait 4 ms
// a stretch, and longer on a busy machine.
const loop = new MessageChannel();
loop.port1.onmessage = () => run();
const soon = () => loop.port2.postMessage(null);

// The module's reader: -1 when the browser could not read the file, -2
// when it is gone.
function readAt(dst, count, offset) {
  let bytes;
  try {
    bytes = new Uint8Array(slices.readAsArrayBuffer(current.slice(offset, offset + (count >>> 0))));
  } catch (error) {
    return error.name === 'NotFoundError' ? -2 : -1;
  }
  new Uint8Array(core.memory.buffer, dst >>> 0, bytes.byteLength).set(bytes);
  return bytes.byteLength;
}

// The module's last output as bytes (a copy: the memory may move).
function output() {
  const start = core.output_data() >>> 0;
  const length = core.output_length() >>> 0;
  return new Uint8Array(core.memory.buffer, start, length).slice();
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// Writes `bytes` into the module's buffer that `room(length)` makes.
function put(room, bytes) {
  const at = room(bytes.length) >>> 0;
  new Uint8Array(core.memory.buffer, at, bytes.length).set(bytes);
}

// zephin.h's ZEPHIN_NAME_PASSED_OVER: a name a folder's walk does not read.
const NAME_PASSED_OVER = 0;

// The row of what the module kept last, at `index`.
function kept(job, index, extra) {
  // Only a memory stream that could not grow fails here.
  if (index < 0) throw new Error(`no memory left to write the line of ${job.name}`);
  if (index !== next) throw new Error('the module lost count of the files');
  next++;
  return { id: job.id, generation: job.generation, index, json: decoder.decode(output()), ...extra };
}

// The rows of one file given, one at a time, as the library's scanner
// makes them: the file's own, or, for an archive, one for each image inside
// it and for each entry that could not be read; a last { done } follows.
function* fileRows(job) {
  put(core.name_buffer, encoder.encode(job.name));
  current = job.file;
  if (core.scan_open(job.file.size, job.allFiles ? 1 : 0) !== 0) {
    throw new Error(`no memory left to read ${job.name}`);
  }
  let archive = false;
  try {
    for (;;) {
      // Another job (an entry's bytes) may have read between two rows.
      current = job.file;
      const index = core.scan_next();
      current = null;
      if (index === -1) break;
      if (index === -2) throw new Error(`no memory left to read ${job.name}`);
      const inside = core.in_archive(index) === 1;
      archive ||= inside;
      yield kept(job, index, {});
    }
  } finally {
    current = null;
    core.scan_close();
  }
  yield { id: job.id, generation: job.generation, done: true, archive };
}

// The pictures asked for of archives' entries, not read yet: { serial,
// file, name (the archive's as given), entry (its path as its row names it,
// inside nested archives too: a string, or its bytes), limit }.
const pictures = [];
// A list scrolled asks for many entries of one archive at once: they are
// read in one pass of it, this many at most.
const PICTURES_A_PASS = 32;
let lastPictures = null;  // the archive whose pictures were read last
const PICTURES_WAIT_MS = 200;
let picturedLast = false;  // the last stretch was a pass of pictures

// Writes `paths` (strings or bytes) into the module's paths buffer, each
// ended by a NUL.
function putPaths(paths) {
  const bytes = paths.map((p) => (typeof p === 'string' ? encoder.encode(p) : p));
  const total = bytes.reduce((n, b) => n + b.length + 1, 0);
  let at = core.paths_buffer(total) >>> 0;
  for (const b of bytes) {
    new Uint8Array(core.memory.buffer, at, b.length).set(b);
    at += b.length + 1;
  }
}

// Reads the picture asked for last (the row just opened, the rows on
// screen now), and the others asked for of the same archive, newest first,
// in one pass: answers each with its bytes, with none (not there, or could
// not be read), or with large (more than its limit).
function readPictures() {
  const first = pictures[pictures.length - 1];
  const batch = [];
  for (let i = pictures.length - 1; i >= 0 && batch.length < PICTURES_A_PASS; i--) {
    const p = pictures[i];
    if (p.file === first.file && p.name === first.name) batch.push(...pictures.splice(i, 1));
  }
  const answers = batch.map(() => ({ bytes: null, large: false }));
  try {
    put(core.name_buffer, encoder.encode(first.name));
    putPaths(batch.map((p) => p.entry));
    current = first.file;
    const same = lastPictures !== null && lastPictures.file === first.file && lastPictures.name === first.name;
    lastPictures = first;
    const status = core.entries_bytes(first.file.size, batch.length, first.limit, same ? 1 : 0);
    current = null;
    if (status === 0) {
      const bytes = output();
      const table = new Uint32Array(core.memory.buffer, core.entry_table() >>> 0, 3 * batch.length).slice();
      batch.forEach((p, i) => {
        if (table[3 * i] === 0) answers[i].bytes = bytes.slice(table[3 * i + 1], table[3 * i + 1] + table[3 * i + 2]);
        else answers[i].large = table[3 * i] === 1;
      });
    }
  } catch {
    // could not be read: no pictures
  } finally {
    current = null;
  }
  batch.forEach((p, i) => {
    const { bytes, large } = answers[i];
    postMessage({ kind: 'extracted', serial: p.serial, bytes, large }, bytes ? [bytes.buffer] : []);
  });
}

// The paths of a folder chosen that its walk reads (by the library's rule
// for a name found in a folder), in the walk's order: their indexes.
function folderOrder(paths, allFiles) {
  const keep = [];
  for (let i = 0; i < paths.length; i++) {
    const base = paths[i].slice(paths[i].lastIndexOf('/') + 1);
    put(core.name_buffer, encoder.encode(base));
    if (core.name_kind(allFiles ? 1 : 0) !== NAME_PASSED_OVER) keep.push(i);
  }
  putPaths(keep.map((i) => paths[i]));
  const order = core.sort_paths(keep.length) >>> 0;
  if (keep.length > 0 && order === 0) throw new Error('no memory left to order the folder');
  return [...new Uint32Array(core.memory.buffer, order, keep.length)].map((k) => keep[k]);
}

function run() {
  try {
    work();
  } catch (error) {
    postMessage({ kind: 'fault', message: String(error && error.message || error) });
  }
}

// Every file's line in the order read, and where each ends; with the CSV
// header when asked for it.
// Every answer names the request it answers.
function exportLines(job) {
  const format = job.format === 'csv' ? 1 : 0;
  const failed = { kind: 'export', serial: job.serial, failed: true };
  let header = null;
  if (job.header) {
    if (core.write_csv_header() !== 0) return failed;
    header = output();
  }
  if (core.write_lines(format) !== 0) return failed;
  const bytes = output();
  const ends = new Uint32Array(core.memory.buffer, core.line_ends() >>> 0, next).slice();
  return { kind: 'export', serial: job.serial, format: job.format, header, bytes, ends };
}

function work() {
  running = false;
  const started = performance.now();
  const rows = [];
  // After a stretch of pictures, a stretch of reading.
  const afterPictures = picturedLast;
  picturedLast = false;
  while (queue.length > 0 || pictures.length > 0) {
    // The pictures of the rows on screen (what is looked at), after a
    // download asked for once its rows are read; while a file is read, once
    // the first of them has waited PICTURES_WAIT_MS, so that they come in
    // few passes, and every other stretch, so that the reading goes on.
    const reading = queue[0]?.kind === 'file' && queue[0].rows !== undefined;
    if (pictures.length > 0 && !(queue[0]?.kind === 'export' && rows.length === 0) &&
        (!reading || (!afterPictures && performance.now() - pictures[0].asked >= PICTURES_WAIT_MS))) {
      // One pass a stretch: a report asked for meanwhile is answered next.
      readPictures();
      picturedLast = true;
      break;
    }
    const job = queue[0];
    if (job.kind === 'export') {
      if (rows.length > 0) break;  // the rows first, then the export
      queue.shift();
      const message = exportLines(job);
      const parts = [message.header, message.bytes, message.ends].filter(Boolean);
      postMessage(message, parts.map((a) => a.buffer));
      continue;
    }
    job.rows ??= fileRows(job);
    let row;
    try {
      row = job.rows.next().value;
    } catch (error) {
      queue.shift();  // the rest is not kept waiting behind it
      throw error;
    }
    if (row.done) queue.shift();
    rows.push(row);
    if (performance.now() - started > STRETCH_MS) break;
  }
  if (rows.length > 0) postMessage({ kind: 'rows', rows });
  if (queue.length > 0 || pictures.length > 0) {
    running = true;
    soon();
  }
}

function schedule() {
  if (!running) {
    running = true;
    soon();
  }
}

function start(module) {
  let memory = null;
  const imports = wasiImports(module, { read_at: readAt }, () => memory);
  const instance = new WebAssembly.Instance(module, imports);
  core = instance.exports;
  memory = core.memory;
  core._initialize();
  postMessage({ kind: 'ready' });
}

onmessage = ({ data }) => {
  try {
    switch (data.kind) {
      case 'start':
        start(data.module);
        break;
      case 'files':
        for (const f of data.files) queue.push({ kind: 'file', ...f });
        schedule();
        break;
      case 'export':
        queue.push({ kind: 'export', serial: data.serial, format: data.format, header: data.header });
        schedule();
        break;
      case 'extract':
        pictures.push({ ...data, asked: performance.now() });
        schedule();
        break;
      case 'order':
        postMessage({ kind: 'order', serial: data.serial, order: folderOrder(data.paths, data.allFiles) });
        break;
      case 'report': {
        // The library's UTF-8 form: the record's code page 437 bytes as
        // their characters, the name's UTF-8 as it is.
        const has = core.write_report(data.index);
        const text = has === 1 ? decoder.decode(output()) : null;
        postMessage({ kind: 'report', index: data.index, text });
        break;
      }
      case 'meanings': {
        // What each key means and its unit, from the library's field table.
        const meanings = {};
        const text = (at) => {
          if (at === 0) return null;
          const bytes = new Uint8Array(core.memory.buffer, at);
          return decoder.decode(bytes.subarray(0, bytes.indexOf(0)));
        };
        for (const key of data.keys) {
          const name = encoder.encode(key);
          const at = core.name_buffer(name.length) >>> 0;
          new Uint8Array(core.memory.buffer, at, name.length).set(name);
          meanings[key] = { meaning: text(core.key_meaning() >>> 0), unit: text(core.key_unit() >>> 0) };
        }
        postMessage({ kind: 'meanings', meanings });
        break;
      }
      case 'clear':
        // An export still queued is answered all the same: cancelled.
        for (const job of queue) {
          if (job.kind === 'export') postMessage({ kind: 'export', serial: job.serial, cancelled: true });
        }
        queue.length = 0;
        for (const p of pictures.splice(0)) postMessage({ kind: 'extracted', serial: p.serial, bytes: null, large: false });
        lastPictures = null;
        current = null;
        core.clear();
        next = 0;
        break;
    }
  } catch (error) {
    postMessage({ kind: 'fault', message: String(error && error.message || error) });
  }
};
