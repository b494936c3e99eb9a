// A reading worker: runs the core's module, reads each File through it
// (only the bytes the core asks for, by Blob.slice and FileReaderSync),
// and answers the page with each file's JSON line, a file's report, or
// the export lines of the files it has read. A file that is no image but
// a ZIP archive gives a row for each image inside it instead, read as
// zephin-export reads an archive (zip.js). The page runs a few of them
// side by side: most of a file's time is the browser fetching its bytes.
// Jobs run in the order they came, except that a report is answered
// between stretches of reading, so a click never waits for a large folder.
'use strict';

let core = null;     // the module's exports
let current = null;  // what is being read: a Blob, or the kept bytes of an entry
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
// when it is gone, -3 for bytes of an entry that were not kept.
function readAt(dst, count, offset) {
  let bytes;
  if (current instanceof Blob) {
    try {
      bytes = new Uint8Array(slices.readAsArrayBuffer(current.slice(offset, offset + (count >>> 0))));
    } catch (error) {
      return error.name === 'NotFoundError' ? -2 : -1;
    }
  } else {
    bytes = current.read(offset, count >>> 0);
    if (bytes === null) return -3;
  }
  new Uint8Array(core.memory.buffer, dst >>> 0, bytes.byteLength).set(bytes);
  return bytes.byteLength;
}

// A File as zip.js reads an archive: its bytes by slices.
function blobSource(blob) {
  return {
    size: blob.size,
    read(offset, count) {
      try {
        return new Uint8Array(slices.readAsArrayBuffer(blob.slice(offset, offset + count)));
      } catch (error) {
        const failure = new Error(error.message);
        failure.reason = error.name === 'NotFoundError' ? 'No such file or directory' : 'I/O error';
        throw failure;
      }
    },
  };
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

// The module's codes of the statuses (zephin.h's).
const STATUS = { not_found: 1, cannot_open: 2, not_decodable: 3, read_error: 4 };

// The row of what the module kept last, at `index`.
function kept(job, index, extra) {
  // Only a memory stream that could not grow fails here.
  if (index < 0) throw new Error(`no memory left to write the line of ${job.name}`);
  if (index !== next) throw new Error('the module lost count of the files');
  next++;
  return { id: job.id, generation: job.generation, index, json: decoder.decode(output()), ...extra };
}

// The rows of one file given, one at a time: the file's own, or, for a
// ZIP archive (a file that is no image, as zephin-export tries it), one
// for each image inside it and for each entry that could not be read;
// the last one says so (done), or a last { done } follows.
function* fileRows(job) {
  const name = encoder.encode(job.name);
  put(core.name_buffer, name);
  current = job.file;
  const index = core.read_file(job.file.size);
  current = null;
  const items = index >= 0 && core.status_of(index) === STATUS.not_decodable ? zipItems(blobSource(job.file)) : null;
  if (items === null) {
    yield kept(job, index, { done: true });
    return;
  }
  core.drop_last();
  for (const item of items) {
    put(core.name_buffer, name);
    if (item.entry !== null) put(core.entry_buffer, item.entry);
    let at;
    if (item.image) {
      current = item.image;
      at = core.read_file(item.image.size);
      current = null;
    } else {
      put(core.reason_buffer, encoder.encode(item.reason));
      at = core.fail_file(STATUS[item.status]);
    }
    yield kept(job, at, item.image ? { size: item.image.size, where: item.where } : {});
  }
  yield { id: job.id, generation: job.generation, done: true, archive: true };
}

// An entry's whole bytes, for its picture: inflated again from its place
// in the archive, hop by hop through the archives it is nested in (each
// hop: where its local header begins, its method, its packed and its
// unpacked size). Null when the bytes are not what they were.
function extractEntry(blob, where) {
  let container = blobSource(blob);
  let bytes = null;
  for (const hop of where) {
    // A nested archive read as a stream did not say its sizes.
    if (hop.packed === null || hop.size === null) return null;
    const head = container.read(hop.header, 30);
    if (head.length < 30 || head[0] !== 0x50 || head[1] !== 0x4b || head[2] !== 3 || head[3] !== 4) return null;
    const start = hop.header + 30 + (head[26] | head[27] << 8) + (head[28] | head[29] << 8);
    const packed = container.read(start, hop.packed);
    if (packed.length < hop.packed) return null;
    if (hop.method === 0) bytes = packed.slice();
    else if (hop.method === 8) bytes = fflate.inflateSync(packed, { out: new Uint8Array(hop.size) });
    else return null;
    if (bytes.length !== hop.size) return null;
    const inner = bytes;
    container = { size: inner.length, read: (offset, count) => inner.subarray(offset, offset + count) };
  }
  return bytes;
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
  while (queue.length > 0) {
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
  if (queue.length > 0) {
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
      case 'extract': {
        let bytes = null;
        try {
          bytes = extractEntry(data.file, data.where);
        } catch {
          bytes = null;  // damaged on the way: no picture
        }
        postMessage({ kind: 'extracted', serial: data.serial, bytes }, bytes ? [bytes.buffer] : []);
        break;
      }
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
        current = null;
        core.clear();
        next = 0;
        break;
    }
  } catch (error) {
    postMessage({ kind: 'fault', message: String(error && error.message || error) });
  }
};
