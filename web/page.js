// The page: takes files from the pickers and from drops, hands them to the
// reading workers, and lists a row for each as its JSON line comes back (an
// archive: a row for each image inside it, named as zephin-export names an
// archive's entry: the archive's file and the entry's path); a
// row opens the file's report beside its picture; the two buttons save
// the export lines the workers write for the rows shown, in the order the
// files were given. Every fact shown of a file comes from the core's own
// writers: the JSON line for the row, the report for the view.
//
// The list holds only the rows on screen (and a few around them) in the
// document, so that thousands of files sort, filter and scroll at once.
'use strict';

const $ = (selector) => document.querySelector(selector);
const table = $('#files');
const tbody = $('#files tbody');
const progress = $('#progress');
const search = $('#search');
const filter = $('#filter');
const detail = $('#detail');

const sources = [];    // the files given, in order: {id, name, file, rows, done}
const rows = [];       // in the order given: {id, source, name, file, entry, worker, index, facts, sort, tr}
let view = [];         // the rows shown, in the order shown
let viewInOrder = true; // view is the rows read so far, all of them, in the order given
let given = 0;         // files handed to the workers
let read = 0;          // files whose rows are all there
let archives = 0;      // files read that were archives
let unread = 0;        // rows of files (or entries) that could not be read
let sortKey = null;
let sortDirection = 1;
let shown = -1;        // the row whose report is open
let generation = 0;    // counts the clears: rows of files cleared are dropped

// ------------------------------------------------------------ the workers

// Reading is mostly waiting for the browser to fetch a file's bytes, so a
// few workers read side by side; each keeps the files it read.
const WORKERS = Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1));

function startWorkers() {
  const source = $('#worker-source').textContent;
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  const text = $('#core-module').textContent.trim();
  const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const module = WebAssembly.compile(bytes);
  module.catch((error) => fault(`this browser could not load the WebAssembly module (${error.message})`));
  const pool = [];
  for (let k = 0; k < WORKERS; k++) {
    const worker = new Worker(url);
    module.then((m) => worker.postMessage({ kind: 'start', module: m }), () => {});
    worker.onmessage = ({ data }) => handlers[data.kind](data, k);
    worker.onerror = (event) => fault(event.message);
    pool.push(sender(worker));
  }
  URL.revokeObjectURL(url);
  return pool;
}

// The browser hands a File to a worker for the first time slowly (half a
// millisecond each, on this thread): 10,000 files in one message would
// keep the page still for seconds before the first row. So files go in
// parts of FILES_A_PART, a part a task, the workers in turn; an export
// waits behind the files given before it, and Clear drops what was not
// sent yet (an export among it too: Clear gives it up). Any other message
// goes at once.
const FILES_A_PART = 64;
const outboxes = [];  // by worker: the messages waiting, in order
let pumping = false;
let turn = 0;         // the worker whose message goes next
const pump = new MessageChannel();
pump.port1.onmessage = () => {
  pumping = false;
  for (let n = 0; n < outboxes.length; n++) {
    const box = outboxes[(turn + n) % outboxes.length];
    if (box.length === 0) continue;
    box.worker.postMessage(box.shift());
    turn = (turn + n + 1) % outboxes.length;
    break;
  }
  if (outboxes.some((box) => box.length > 0)) pumpSoon();
};
function pumpSoon() {
  if (pumping) return;
  pumping = true;
  pump.port2.postMessage(null);
}

function sender(worker) {
  const box = [];
  box.worker = worker;
  outboxes.push(box);
  return {
    postMessage(message) {
      if (message.kind === 'clear') box.length = 0;
      if (message.kind === 'files') {
        for (let i = 0; i < message.files.length; i += FILES_A_PART) {
          box.push({ ...message, files: message.files.slice(i, i + FILES_A_PART) });
        }
      } else if (message.kind === 'export' && box.length > 0) {
        box.push(message);
      } else {
        worker.postMessage(message);
        return;
      }
      pumpSoon();
    },
  };
}

let ready = 0;
let nextSource = 0;         // the first file given whose rows are not all shown
let requests = 0;           // counts the export requests made
let exporting = null;       // the one on its way: {serial, format, ids, answers}

// The page is ready once every worker is, and the columns are explained.
function started() {
  if (++ready === WORKERS + 1) document.documentElement.dataset.ready = 'true';
}

// The key of the export whose meaning explains each column.
const COLUMN_KEYS = { name: 'file', type: 'type_name', size: 'xdots', maxiter: 'maxiter',
  calc: 'calc_status_text', time: 'calctime', result: 'record' };

// The key of the export each label of the report shows, by the label as
// the report prints it. Two labels stand in two sections for two keys:
// there the section's heading comes first ("Heading: Label"); a page
// without a heading is the section "".
const LABEL_KEYS = {
  'File Name': 'file', 'FRACTINT Ver': 'release', 'Creating System': 'creating_system_name',
  'Read_info ver': 'info_version', 'Resume Ext Blk': 'has_resume_block',
  'Form/IFS/L Ext Blk': 'has_name_block', 'Ranges Ext Blk': 'has_ranges_block',
  'Type #': 'type', 'Type desc': 'type_name', 'Videomodeax': 'videomodeax',
  'Videomodebx': 'videomodebx', 'Videomodecx': 'videomodecx', 'Videomodedx': 'videomodedx',
  'IFSName': 'ifs_name', 'FormName': 'formula_name', 'LName': 'lsystem_name', 'Info_id': 'info_id',
  'Xdots': 'xdots', 'Ydots': 'ydots', 'Colors': 'colors', 'Dotmode': 'dotmode',
  'Aspect Ratio': 'aspect_ratio', 'Aspectratio': 'aspect_ratio', '3d': 'flag_3d',
  'Calc_status': 'calc_status', 'Calctime': 'calctime',
  'Continuous Potential': 'potential_flag', 'Max Color': 'potential_0', 'Slope': 'potential_1',
  'Continuous Potential: Bailout': 'potential_2', '16-bit Values': 'values_16bit',
  'Targa-16 Format': 'is_targa', 'Double Wide GIF Format': 'is_targa',
  'Xmin': 'xmin', 'Xmax': 'xmax', 'Ymin': 'ymin', 'Ymax': 'ymax', 'X3rd': 'x3rd', 'Y3rd': 'y3rd',
  'Param[0] (creal)': 'param_0', 'Param[1] (cimag)': 'param_1', 'Param[2]': 'param_2',
  'Param[3]': 'param_3', 'Invert': 'invert', 'Radius': 'inversion_0', 'X Center': 'inversion_1',
  'Y Center': 'inversion_2',
  'Inside': 'inside', 'Outside': 'outside', 'Maxiter': 'maxiter', 'Bailout': 'bailout',
  'Rflag': 'rflag', 'Rseed': 'rseed', 'Decomp[0]': 'decomp_0', 'Decomp[1]': 'decomp_1',
  'Float': 'float_flag', 'Passes (1/2/g/b/t)': 'passes', 'Trigndx[0]': 'trigndx_0',
  'Trigndx[1]': 'trigndx_1', 'Trigndx[2]': 'trigndx_2', 'Trigndx[3]': 'trigndx_3',
  'Finattract': 'finattract', 'Biomorph': 'biomorph', 'Initorbit.x': 'initorbit_0',
  'Initorbit.y': 'initorbit_1', 'Useinitorbit': 'useinitorbit', 'Periodicity': 'periodicity',
  'Distest': 'distest', 'Distestwidth': 'distestwidth', 'Rotate_lo': 'rotate_lo',
  'Rotate_hi': 'rotate_hi', 'Logmap': 'logmap', 'Fillcolor': 'fillcolor', 'Symmetry': 'symmetry',
  'Previewfactor': 'previewfactor', 'Sphere': 'params_3d_0', 'Filltype': 'params_3d_8',
  'Glassestype': 'glassestype', 'Eyeseparation': 'eyeseparation', 'Xadjust': 'xadjust',
  'Red_crop_left': 'red_crop_left', 'Red_crop_right': 'red_crop_right',
  'Blue_crop_left': 'blue_crop_left', 'Blue_crop_right': 'blue_crop_right',
  'Red_bright': 'red_bright', 'Blue_bright': 'blue_bright',
  'Xrot': 'params_3d_1', 'Yrot': 'params_3d_2', 'Zrot': 'params_3d_3', 'Xscale': 'params_3d_4',
  'Yscale': 'params_3d_5', 'Phi1': 'params_3d_1', 'Phi2': 'params_3d_2', 'Theta1': 'params_3d_3',
  'Theta2': 'params_3d_4', '3D Parameters: Radius': 'params_3d_5', 'Rough': 'params_3d_6',
  'Waterline': 'params_3d_7', 'Persp Dist': 'params_3d_9', 'X-shift': 'params_3d_10',
  'Y-shift': 'params_3d_11', 'Xtrans': 'xtrans', 'Ytrans': 'ytrans',
  'Transparent[0]': 'transparent_0', 'Transparent[1]': 'transparent_1', 'Randomize': 'randomize',
  'Xlight': 'params_3d_12', 'Ylight': 'params_3d_13', 'Zlight': 'params_3d_14',
  'Lightavg': 'params_3d_15', 'Ambient': 'ambient', 'Haze': 'haze',
};

// What each key means, and its unit, as the field table gives them.
let explained = {};
const explanation = (key) => {
  const m = explained[key];
  if (!m?.meaning) return '';
  return m.unit ? `${m.meaning} Unit: ${m.unit}.` : m.meaning;
};

const handlers = {
  ready(data, k) {
    if (k === 0) {
      const keys = new Set([...Object.values(COLUMN_KEYS), ...Object.values(LABEL_KEYS)]);
      workers[0].postMessage({ kind: 'meanings', keys: [...keys] });
    }
    started();
  },
  // Each column's name explains itself (on hover, and to a screen reader
  // on focus) with the field table's meaning and unit; then the page is ready.
  meanings({ meanings }) {
    explained = meanings;
    for (const th of document.querySelectorAll('th[data-key]')) {
      const text = explanation(COLUMN_KEYS[th.dataset.key]);
      if (text) th.querySelector('button').title = text;
    }
    started();
  },
  rows({ rows: done }, k) {
    // The rows go in in the order the files were given, an archive's in
    // the order of its entries.
    for (const r of done) {
      if (r.generation !== generation) continue;
      const source = sources[r.id];
      if (r.json !== undefined) source.rows.push({ ...r, worker: k });
      if (r.done) source.done = true;
      if (r.archive) source.archive = true;
    }
    let added = 0;
    for (; nextSource < sources.length; nextSource++) {
      const source = sources[nextSource];
      for (const r of source.rows.splice(0)) {
        takeFacts(source, r);
        added++;
      }
      if (!source.done) break;
      read++;
      if (source.archive) archives++;
      added++;
    }
    if (added === 0) return;
    refreshSoon();
  },
  report({ index, text }, k) {
    const entry = rows[shown];
    if (!entry || entry.worker !== k || entry.index !== index) return;
    if (text === null) fault(`the report of ${entry.name} could not be written`);
    else showReport(entry, text);
  },
  export(answer, k) {
    // An answer to a request that Clear or a newer request made obsolete
    // is dropped; so is every answer once one worker could not write.
    if (!exporting || answer.serial !== exporting.serial) return;
    if (answer.cancelled) {
      exporting = null;
      return;
    }
    exporting.answers[k] = answer;
    if (exporting.answers.filter(Boolean).length < WORKERS) return;
    const { format, picked, upTo, answers } = exporting;
    exporting = null;
    if (answers.some((a) => a.failed)) return fault('the export could not be written');
    // Each row's line from the worker that read it, in the order given.
    const parts = answers[0].header ? [answers[0].header] : [];
    for (const e of picked ?? rows.filter((r) => r.source < upTo)) {
      const { bytes, ends } = answers[e.worker];
      parts.push(bytes.subarray(e.index === 0 ? 0 : ends[e.index - 1], ends[e.index]));
    }
    const type = format === 'csv' ? 'text/csv' : 'application/x-ndjson';
    const url = URL.createObjectURL(new Blob(parts, { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = format === 'csv' ? 'zephin.csv' : 'zephin.jsonl';
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  },
  extracted({ serial, bytes, large }) {
    const resolve = extracting.get(serial);
    extracting.delete(serial);
    resolve?.({ bytes, large });
  },
  order({ serial, order }) {
    const resolve = ordering.get(serial);
    ordering.delete(serial);
    resolve?.(order);
  },
  fault({ message }) {
    fault(message);
  },
};

function fault(message) {
  progress.textContent = `Something went wrong in this page: ${message}`;
  document.documentElement.dataset.fault = message;
}

let workers = [];
try {
  workers = startWorkers();
} catch (error) {
  fault(`this browser could not start the page's reading worker (${error.message})`);
}

// ------------------------------------------------------------ files in

function take(files) {
  if (files.length === 0) return;
  const batch = [];
  const allFiles = $('#all-files').checked;
  for (const { file, name } of files) {
    const id = sources.length;
    sources.push({ id, name, parts: name.split('/'), file, rows: [], done: false, archive: false });
    batch.push({ id, file, name, generation, allFiles });
  }
  given += batch.length;
  // Each worker its share, in turn.
  for (let k = 0; k < WORKERS; k++) {
    const share = batch.filter((f) => f.id % WORKERS === k);
    if (share.length > 0) workers[k].postMessage({ kind: 'files', files: share });
  }
  showProgress();
}

// Paths compare name by name, as a walk through sorted folders meets them.
function comparePaths(a, b) {
  const pa = a.parts;
  const pb = b.parts;
  for (let i = 0; i < Math.min(pa.length, pb.length); i++) {
    if (pa[i] !== pb[i]) return pa[i] < pb[i] ? -1 : 1;
  }
  return pa.length - pb.length;
}

// The files of a folder that its walk reads (images and archives, every
// file with "Every file"), in the walk's order: the library's rules, which
// zephin-export follows, asked of a worker.
let orderings = 0;
const ordering = new Map();  // serial -> resolve
function walkOrder(files) {
  const serial = ++orderings;
  const allFiles = $('#all-files').checked;
  return new Promise((resolve) => {
    ordering.set(serial, resolve);
    workers[0].postMessage({ kind: 'order', serial, paths: files.map((f) => f.name), allFiles });
  }).then((order) => order.map((i) => files[i]));
}

// Takes a folder's files once they are ordered, unless Clear came first.
function takeFolder(files) {
  const since = generation;
  return walkOrder(files).then((walked) => {
    if (since === generation) take(walked);
  });
}

$('#pick-files').addEventListener('change', (event) => {
  take([...event.target.files].map((file) => ({ file, name: file.name })));
  event.target.value = '';
});

$('#pick-folder').addEventListener('change', (event) => {
  const files = [...event.target.files].map((file) => ({ file, name: file.webkitRelativePath || file.name }));
  event.target.value = '';
  takeFolder(files);
});

// A folder's entries, read to the end (each call gives a part of them).
function entries(directory) {
  const reader = directory.createReader();
  const all = [];
  return new Promise((resolve, reject) => {
    const more = () =>
      reader.readEntries((part) => {
        if (part.length === 0) return resolve(all);
        all.push(...part);
        more();
      }, reject);
    more();
  });
}

// The files under `entry`, in no order; an entry the browser cannot open
// goes to `refused`.
async function walk(entry, out, refused) {
  const name = entry.fullPath.replace(/^\//, '');
  try {
    if (entry.isFile) {
      out.push({ file: await new Promise((resolve, reject) => entry.file(resolve, reject)), name });
    } else if (entry.isDirectory) {
      for (const e of await entries(entry)) await walk(e, out, refused);
    }
  } catch {
    refused.push(name);
  }
}

const veil = $('#drop-veil');
let dragDepth = 0;
document.addEventListener('dragenter', (event) => {
  if (![...event.dataTransfer.types].includes('Files')) return;
  event.preventDefault();
  dragDepth++;
  veil.hidden = false;
});
document.addEventListener('dragleave', () => {
  if (--dragDepth <= 0) {
    dragDepth = 0;
    veil.hidden = true;
  }
});
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', async (event) => {
  event.preventDefault();
  dragDepth = 0;
  veil.hidden = true;
  // The entries are taken before the first wait: the list empties after it.
  const items = [...event.dataTransfer.items].filter((item) => item.kind === 'file');
  const found = items.map((item) => [item.webkitGetAsEntry?.(), item.getAsFile()]);
  // A file dropped is read as one given; a folder dropped as one chosen.
  const since = generation;
  const refused = [];
  for (const [entry, file] of found) {
    if (entry?.isDirectory) {
      const inside = [];
      await walk(entry, inside, refused);
      if (since !== generation) return;
      await takeFolder(inside);
    } else if (entry) {
      const one = [];
      await walk(entry, one, refused);
      if (since !== generation) return;
      take(one);
    } else if (file) {
      take([{ file, name: file.name }]);
    }
  }
  if (refused.length > 0) {
    const list = refused.slice(0, 5).join(', ') + (refused.length > 5 ? ', ...' : '');
    progress.textContent += `; the browser could not open ${refused.length} dropped: ${list}`;
  }
});

// ------------------------------------------------------------ a row's facts

// Hundredths of a second as hours, minutes, seconds and hundredths, each
// part as the report has it: the division truncates, so a negative time
// carries its sign into every part that is not zero.
function duration(hundredths) {
  const h = Math.trunc(hundredths / 360000);
  const m = Math.trunc((hundredths % 360000) / 6000);
  const s = Math.trunc((hundredths % 6000) / 100);
  const c = hundredths % 100;
  const two = (n) => String(n).padStart(2, '0');
  return `${h}:${two(m)}:${two(s)}.${two(c)}`;
}

// The record state a row shows and the filters choose by.
function recordState(facts) {
  if (facts.status !== 'ok') return 'failed';
  return facts.record === 'found' ? 'found' : 'none';
}

// The row of one file given, or of one entry of an archive given.
function takeFacts(source, r) {
  const facts = JSON.parse(r.json);
  const inside = facts.entry !== null;
  const entry = {
    id: rows.length, source: source.id, file: source.file, facts,
    name: inside ? `${source.name} \u203a ${facts.entry}` : source.name,
    entry: inside ? facts.entry : null,
    parts: inside ? [...source.parts, ...facts.entry.split('/')] : source.parts,
    worker: r.worker, index: r.index,
    // An entry's bytes are read again for its picture (its size is known then).
    size: inside ? 0 : source.file.size,
    url: null, tr: null,
  };
  rows.push(entry);
  entry.state = recordState(facts);
  if (entry.state === 'failed') unread++;
  // Without a record only the image's own facts are known (the rest is null).
  const known = entry.state === 'found';
  const ok = facts.status === 'ok';
  entry.cells = {
    type: known ? facts.type_name ?? String(facts.type) : '',
    size: ok ? `${facts.xdots} \u00d7 ${facts.ydots}` : '',
    maxiter: known ? String(facts.maxiter) : '',
    calc: known ? facts.calc_status_text ?? String(facts.calc_status) : '',
    time: known ? duration(facts.calctime) : '',
    result: ok ? entry.state + (facts.truncated ? ', cut short' : '') : `failed: ${facts.error}`,
  };
  entry.sort = {
    name: entry.name,
    type: known ? facts.type_name ?? '' : '',
    size: ok ? facts.xdots * facts.ydots : -1,
    maxiter: known ? facts.maxiter : -Infinity,
    calc: known ? facts.calc_status_text ?? '' : '',
    time: known ? facts.calctime : -Infinity,
    result: ok ? entry.state : `~${facts.status}`,
  };
  entry.text = `${entry.name} ${entry.sort.type}`.toLowerCase();
  // The choice of cut-short copies is offered once the lines say which are.
  if ('truncated' in facts) $('#filter option[value="truncated"]').hidden = false;
}

// ------------------------------------------------------------ pictures

// The browser reads a whole GIF to draw it: a larger one gets no picture;
// a Targa file is read whole to be drawn here.
const PICTURE_LIMIT = 64 * 1024 * 1024;

function placeholder(text) {
  const span = document.createElement('span');
  span.className = 'placeholder';
  span.textContent = text;
  return span;
}

// An archive's entry, read again by a worker for its picture: only it and
// the archives on the way to it. Its path as the row's line gives it: its
// bytes, in hex, when they are not UTF-8.
let extractions = 0;
const extracting = new Map();  // serial -> resolve
function extract(entry) {
  const serial = ++extractions;
  const hex = entry.facts.entry_bytes;
  const path = hex ? Uint8Array.from(hex.match(/../g), (h) => parseInt(h, 16)) : entry.entry;
  const { name } = sources[entry.source];
  return new Promise((resolve) => {
    extracting.set(serial, resolve);
    workers[entry.worker].postMessage({
      kind: 'extract', serial, file: entry.file, name, entry: path, limit: PICTURE_LIMIT,
    });
  });
}

// The picture's bytes: a file as it is, an archive's entry read again; null
// for none (an entry too large to draw says so).
function pictureBlob(entry) {
  if (entry.entry === null) return Promise.resolve(entry.file);
  const type = entry.facts.container === 'gif' ? 'image/gif' : 'application/octet-stream';
  return extract(entry).then(({ bytes, large }) => {
    if (large) entry.size = Infinity;
    return bytes ? new Blob([bytes], { type }) : null;
  });
}

// A Targa file's picture as a PNG's blob: URL; null when it has none.
async function targaPicture(entry) {
  const blob = await pictureBlob(entry);
  if (!blob) return null;
  const decoded = decodeTarga(new Uint8Array(await blob.arrayBuffer()));
  if (!decoded) return null;
  const canvas = document.createElement('canvas');
  canvas.width = decoded.width;
  canvas.height = decoded.height;
  const image = new ImageData(new Uint8ClampedArray(decoded.rgba.buffer), decoded.width, decoded.height);
  canvas.getContext('2d').putImageData(image, 0, 0);
  const png = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  return png ? URL.createObjectURL(png) : null;
}

// The picture's URL, made once a file: a GIF as it is, a Targa file drawn.
function pictureUrl(entry) {
  if (entry.size > PICTURE_LIMIT) return Promise.resolve(null);
  entry.url ??= entry.facts.container === 'gif'
    ? pictureBlob(entry).then((blob) => (blob ? URL.createObjectURL(blob) : null))
    : entry.facts.container === 'targa' ? targaPicture(entry).catch(() => null)
    : Promise.resolve(null);
  return entry.url;
}

// The small picture of a row (large: the one beside the report).
function picture(entry, large) {
  const box = placeholder('');
  const { container } = entry.facts;
  if (container !== 'gif' && container !== 'targa') {
    box.textContent = large ? 'No picture' : 'none';
    return box;
  }
  if (entry.size > PICTURE_LIMIT) {
    box.textContent = large ? 'Too large to draw here' : 'large';
    return box;
  }
  const img = document.createElement('img');
  img.alt = large ? `The picture of ${entry.name}` : '';
  img.decoding = 'async';
  if (large) img.className = 'large';
  // Whichever stands in the row (also a row off screen) gives way.
  const damaged = () => {
    const p = entry.size > PICTURE_LIMIT
      ? placeholder(large ? 'Too large to draw here' : 'large')
      : placeholder(large ? 'The picture could not be drawn' : 'damaged');
    (img.parentNode ? img : box).replaceWith(p);
  };
  // A GIF whose picture is damaged still has its record.
  img.addEventListener('error', damaged);
  pictureUrl(entry).then((url) => {
    if (url === null) return damaged();
    img.src = url;
    box.replaceWith(img);
  });
  return box;
}

// ------------------------------------------------------------ the list

// The rows shown: those the search and the filter keep, sorted when a
// column is chosen; in the order given otherwise.
function refresh() {
  const words = search.value.trim().toLowerCase().split(/\s+/).filter(Boolean);
  const want = filter.value;
  const keep = (e) => e.facts && (want === '' || (want === 'truncated' ? e.facts.truncated === true : e.state === want)) &&
    words.every((w) => e.text.includes(w));
  // Nothing filtered: every row read so far, in the order given.
  viewInOrder = words.length === 0 && want === '';
  view = viewInOrder ? rows.slice() : rows.filter(keep);
  if (sortKey) sortView();
  measureColumns();
  render();
  showProgress();
}

// Rows come in many small batches while a large folder is read: the list
// is made again once a frame at most. With nothing filtered or sorted and
// the screen already full of rows, new rows come below it: then only the
// space they take and the count change.
let refreshing = false;
function refreshSoon() {
  if (refreshing) return;
  refreshing = true;
  requestAnimationFrame(() => {
    refreshing = false;
    // Rows that widen a column are drawn again.
    const widened = measureColumns();
    if (!widened && viewInOrder && !sortKey && filter.value === '' && search.value.trim() === '' &&
        rowHeight > 0 && drawn[1] < view.length) {
      for (let id = view.length; id < rows.length; id++) view.push(rows[id]);
      table.setAttribute('aria-rowcount', String(view.length + 1));
      after.firstChild.style.height = `${(view.length - drawn[1]) * rowHeight}px`;
      showProgress();
      return;
    }
    refresh();
  });
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

// Descending reverses the whole order, ties too.
function sortView() {
  const key = sortKey;
  const numbers = typeof view[0]?.sort[key] === 'number';
  view.sort((a, b) => {
    const x = a.sort[key];
    const y = b.sort[key];
    const order = numbers ? (x === y ? 0 : x < y ? -1 : 1) : collator.compare(x, y);
    return (order || comparePaths(a, b)) * sortDirection;
  });
}

for (const th of document.querySelectorAll('th[data-key]')) {
  th.querySelector('button').addEventListener('click', () => {
    const key = th.dataset.key;
    sortDirection = sortKey === key ? -sortDirection : 1;
    sortKey = key;
    for (const other of document.querySelectorAll('th[data-key]')) other.removeAttribute('aria-sort');
    th.setAttribute('aria-sort', sortDirection > 0 ? 'ascending' : 'descending');
    refresh();
  });
}

search.addEventListener('input', refresh);
filter.addEventListener('change', refresh);

// A cell's text is in a span of its own, which shows the whole of a value
// cut short over the cells beside it.
function cell(tr, text, className) {
  const td = document.createElement('td');
  if (className) td.className = className;
  const value = document.createElement('span');
  value.className = 'value';
  value.textContent = text;
  td.append(value);
  tr.append(td);
  return td;
}

function makeRow(entry) {
  const tr = document.createElement('tr');
  tr.className = 'row';
  tr.tabIndex = 0;
  tr.dataset.file = sources[entry.source].name;
  if (entry.entry !== null) tr.dataset.entry = entry.entry;
  tr.dataset.status = entry.facts.status;
  tr.dataset.record = entry.state === 'failed' ? '' : entry.state;
  tr.dataset.id = String(entry.id);
  const c = entry.cells;
  const thumb = document.createElement('td');
  thumb.className = 'thumb';
  thumb.append(picture(entry, false));
  tr.append(thumb);
  cell(tr, entry.name, 'name').title = entry.name;
  cell(tr, c.type, 'type');
  cell(tr, c.size, 'num size');
  cell(tr, c.maxiter, 'num maxiter');
  cell(tr, c.calc, 'calc');
  cell(tr, c.time, 'num time');
  cell(tr, c.result, `result result-${entry.state}`).title = c.result;
  return tr;
}

const OVERSCAN = 8;     // rows kept beyond each edge of the screen
let rowHeight = 0;      // measured from the first row drawn
const before = document.createElement('tr');
const after = document.createElement('tr');
for (const spacer of [before, after]) {
  spacer.className = 'spacer';
  spacer.setAttribute('aria-hidden', 'true');
  spacer.append(document.createElement('td'));
  spacer.firstChild.colSpan = 8;
}
const noMatch = document.createElement('tr');
noMatch.className = 'no-match';
noMatch.append(document.createElement('td'));
noMatch.firstChild.colSpan = 8;

let drawn = [0, 0];     // the positions in view of the rows in the document

// Puts the rows on screen into the document, and spacers for the others.
function render() {
  table.setAttribute('aria-rowcount', String(view.length + 1));
  if (view.length === 0) {
    drawn = [0, 0];
    const filtering = read > 0;
    noMatch.firstChild.textContent = filtering ? 'No file matches the search and the filter.' : '';
    tbody.replaceChildren(...(filtering ? [noMatch] : []));
    return;
  }
  const height = rowHeight || 48;
  const top = tbody.getBoundingClientRect().top;
  const first = Math.max(0, Math.floor(-top / height) - OVERSCAN);
  // None when the list begins farther below the screen than OVERSCAN rows
  // (a phone's open report above it).
  const last = Math.max(0, Math.min(view.length, Math.ceil((innerHeight - top) / height) + OVERSCAN));
  const start = Math.min(first, Math.max(0, last - 1));
  const focused = document.activeElement?.closest?.('tbody tr.row');
  const trs = [];
  for (let p = start; p < last; p++) {
    const e = view[p];
    e.tr ??= makeRow(e);
    e.tr.setAttribute('aria-rowindex', String(p + 2));
    trs.push(e.tr);
  }
  before.firstChild.style.height = `${start * height}px`;
  after.firstChild.style.height = `${(view.length - last) * height}px`;
  before.hidden = start === 0;
  after.hidden = last === view.length;
  // Rows that stay are left in place: a row that has the focus keeps it.
  const keep = new Set(trs);
  for (const child of [...tbody.children]) {
    if (child !== before && child !== after && !keep.has(child)) child.remove();
  }
  if (tbody.firstChild !== before) tbody.prepend(before);
  let cursor = before;
  for (const tr of trs) {
    if (cursor.nextSibling !== tr) cursor.after(tr);
    cursor = tr;
  }
  if (cursor.nextSibling !== after) cursor.after(after);
  drawn = [start, last];
  markCut(trs);
  if (focused?.isConnected && document.activeElement !== focused) focused.focus({ preventScroll: true });
  // Rows are of one height; the first one drawn says which.
  if (trs.length === 0) return;
  const measured = trs[0].getBoundingClientRect().height;
  if (measured > 0 && Math.abs(measured - height) > 0.5) {
    rowHeight = measured;
    render();
  }
}

// The column names stay just below what stays on top of them, whatever its
// height: the whole toolbar, or on a phone the search and the filter alone.
const bars = [$('.toolbar'), $('.find')];
const barsSeen = new ResizeObserver(() => {
  const bar = bars.find((el) => el.getClientRects().length > 0 && getComputedStyle(el).position === 'sticky');
  document.documentElement.style.setProperty('--toolbar-height', `${bar?.offsetHeight ?? 0}px`);
});
for (const bar of bars) barsSeen.observe(bar);

// ------------------------------------------------------------ column widths

// Each column of values is as wide as its widest value and its name with
// the sort arrow, so that no value is cut; a calc status may take two
// lines. The name takes what is left, in two lines at most; where that is
// more than NAME_ROOM, the rest goes to the calc status on one line, then
// to the reasons. A name or a reason cut short shows whole while its row
// is hovered or focused.
const NAME_ROOM = 20 * 16;
const MEASURED = ['type', 'size', 'maxiter', 'calc', 'time', 'result'];
const widest = {};         // by column: the widest value in CSS px; 'calc2' in two lines, 'reason' apart
let measuredUpTo = 0;      // the rows measured: rows[0, measuredUpTo)
const pen = document.createElement('canvas').getContext('2d');
const penWidths = new Map();  // by font and text

function fontOf(element) {
  const c = getComputedStyle(element);
  return `${c.fontStyle} ${c.fontWeight} ${c.fontSize} ${c.fontFamily}`;
}

function textWidth(text, font) {
  const key = `${font}\n${text}`;
  let width = penWidths.get(key);
  if (width === undefined) {
    pen.font = font;
    width = pen.measureText(text).width;
    penWidths.set(key, width);
  }
  return width;
}

// The width `text` needs in two lines, broken at a space.
function twoLines(text, font) {
  let best = textWidth(text, font);
  for (let at = text.indexOf(' '); at >= 0; at = text.indexOf(' ', at + 1)) {
    best = Math.min(best, Math.max(textWidth(text.slice(0, at), font), textWidth(text.slice(at + 1), font)));
  }
  return best;
}

// Measures the rows read since the last call; sets the widths when one
// grew. Gives whether they changed.
function measureColumns() {
  if (measuredUpTo >= rows.length) return false;
  const font = fontOf(table);
  let grown = false;
  const grow = (slot, width) => {
    if (width <= (widest[slot] ?? 0)) return;
    widest[slot] = width;
    grown = true;
  };
  for (; measuredUpTo < rows.length; measuredUpTo++) {
    const { cells, state } = rows[measuredUpTo];
    for (const key of MEASURED) {
      grow(key === 'result' && state === 'failed' ? 'reason' : key, textWidth(cells[key], font));
    }
    grow('calc2', twoLines(cells.calc, font));
  }
  if (grown) setWidths();
  return grown;
}

function setWidths() {
  const head = table.tHead.rows[0];
  const pad = (el) => {
    const c = getComputedStyle(el);
    return parseFloat(c.paddingLeft) + parseFloat(c.paddingRight) + 1;
  };
  const cellPad = pad(head.cells[1]);
  const width = {};
  for (const key of MEASURED) {
    const button = head.querySelector(`th[data-key="${key}"] button`);
    const name = textWidth(`${button.textContent} \u25BC`, fontOf(button)) + pad(button);
    width[key] = Math.ceil(Math.max(key === 'calc' ? widest.calc2 ?? 0 : widest[key] ?? 0, name) + cellPad);
  }
  const others = MEASURED.reduce((sum, key) => sum + width[key], head.cells[0].offsetWidth);
  let room = Math.max(0, table.clientWidth - others - NAME_ROOM);
  const more = (key, wanted) => {
    const taken = Math.max(0, Math.min(room, Math.ceil(wanted + cellPad) - width[key]));
    width[key] += taken;
    room -= taken;
  };
  more('calc', widest.calc ?? 0);
  more('result', widest.reason ?? 0);
  for (const key of MEASURED) table.style.setProperty(`--width-${key}`, `${width[key]}px`);
}

function forgetWidths() {
  measuredUpTo = 0;
  for (const key of Object.keys(widest)) delete widest[key];
  for (const key of MEASURED) table.style.removeProperty(`--width-${key}`);
}

// Notes the names and reasons that are cut short in the rows drawn, each
// measured as it is drawn in its cell (not as shown whole on hover).
function markCut(trs) {
  const tds = trs.flatMap((tr) => [...tr.querySelectorAll('td.name, td.result')]);
  for (const td of tds) td.classList.remove('cut');
  const cut = tds.map((td) => td.scrollWidth > td.clientWidth || td.firstChild.scrollHeight > td.firstChild.clientHeight + 1);
  tds.forEach((td, i) => td.classList.toggle('cut', cut[i]));
}

let scheduled = false;
function renderSoon() {
  if (scheduled) return;
  scheduled = true;
  requestAnimationFrame(() => {
    scheduled = false;
    render();
  });
}
addEventListener('scroll', renderSoon, { passive: true });
addEventListener('resize', () => {
  rowHeight = 0;
  if (measuredUpTo > 0) setWidths();
  renderSoon();
});

// Scrolls so that the row at position p of the view is on screen, below
// what stays on top, and gives it the focus.
function reveal(p) {
  if (p < 0 || p >= view.length) return;
  const height = rowHeight || 48;
  // The column names stick as a whole on a phone, cell by cell otherwise.
  const covered = Math.max(table.tHead.getBoundingClientRect().bottom,
    table.tHead.rows[0].cells[1].getBoundingClientRect().bottom);
  const y = tbody.getBoundingClientRect().top + p * height;
  if (y < covered) scrollBy(0, y - covered);
  else if (y + height > innerHeight) scrollBy(0, y + height - innerHeight);
  render();
  view[p].tr.focus({ preventScroll: true });
}

// The count of what was read, as numbers are written in English text.
const number = new Intl.NumberFormat('en-US');
const counted = (n, one, many) => `${number.format(n)} ${n === 1 ? one : many}`;

// What the count says: the files read and those that could not be; an
// archive's entries are rows, and the archives are named only when rows
// came from them; while files are read, how far it has come.
function countText(filtered) {
  if (given === 0) return 'No files yet';
  const what = archives === 0 ? ['file', 'files'] : ['row', 'rows'];
  if (filtered) {
    return `${number.format(view.length)} of ${counted(rows.length, ...what)}` +
      (read < given ? `; reading ${number.format(read)} of ${number.format(given)}` : '');
  }
  if (read < given) {
    return `Reading: ${number.format(read)} of ${counted(given, 'file', 'files')}` +
      (rows.length !== read ? `; ${counted(rows.length, 'row', 'rows')}` : '');
  }
  const failed = unread === 0 ? '' : `, ${number.format(unread)} could not be read`;
  if (archives > 0) {
    const files = read - archives;
    return `${counted(rows.length, 'row', 'rows')} from ${counted(archives, 'archive', 'archives')}` +
      (files > 0 ? ` and ${counted(files, 'file', 'files')}` : '') + failed;
  }
  if (unread === rows.length) return `${counted(unread, 'file', 'files')} could not be read`;
  return `${counted(rows.length - unread, 'file', 'files')} read${failed}`;
}

function showProgress() {
  $('#empty').hidden = given > 0;
  const filtered = search.value.trim() !== '' || filter.value !== '';
  progress.textContent = countText(filtered);
  progress.dataset.read = String(read);
  progress.dataset.given = String(given);
  progress.dataset.rows = String(rows.length);
  progress.dataset.shown = String(filtered ? view.length : rows.length);
  // The downloads hold the rows shown: every file given when nothing is filtered.
  for (const b of document.querySelectorAll('[data-export]')) {
    const what = b.dataset.export === 'csv' ? 'CSV' : 'JSON Lines';
    const n = view.length;
    b.textContent = filtered ? `Download ${counted(n, 'row', 'rows')} as ${what}` : `Download ${what}`;
    b.disabled = given === 0 || (filtered && n === 0);
  }
  $('#clear').disabled = given === 0;
}

// ------------------------------------------------------------ the report

function open(entry) {
  if (shown >= 0 && rows[shown]?.tr) rows[shown].tr.removeAttribute('aria-current');
  shown = entry.id;
  entry.tr?.setAttribute('aria-current', 'true');
  $('#detail-title').textContent = entry.name;
  $('#detail-figure').replaceChildren(picture(entry, true));
  const report = $('#detail-report');
  report.replaceChildren();
  detail.hidden = false;
  const note = (text, className) => {
    const p = document.createElement('p');
    p.className = className;
    p.textContent = text;
    report.append(p);
  };
  const { facts } = entry;
  // An ordinary Targa image is read, but holds no record to report.
  const bareTarga = facts.container === 'targa' && facts.record === 'none';
  if (facts.status !== 'ok') {
    note(`This file could not be read: ${facts.error}.`, 'reason');
  } else if (bareTarga) {
    note('This Targa image holds no FRACTINT record, so there is no report of it.', 'reason');
  } else {
    if (facts.truncated) note('This copy is cut short: the end of the file is missing.', 'note');
    if (facts.record !== 'found') {
      note('This GIF holds no FRACTINT record. What follows is how FRACTINT would read it: ' +
        'its defaults, as for a picture FRACTINT 11.00 drew with the PLASMA type.', 'note');
    }
    workers[entry.worker].postMessage({ kind: 'report', index: entry.index });
  }
  detail.focus({ preventScroll: true });
  detail.scrollIntoView({ block: 'nearest' });
}

function showReport(entry, text) {
  const pre = document.createElement('pre');
  pre.dataset.report = entry.name;
  // The report is one stop of the Tab key, and scrolls with the arrow
  // keys; its labels are reached from it by the keys set out below.
  pre.tabIndex = 0;
  pre.setAttribute('aria-label', `The report of ${entry.name}`);
  pre.setAttribute('aria-describedby', 'report-keys');
  pre.setAttribute('aria-keyshortcuts', 'Enter F2');
  // A NUL the report prints (an unset name, a Passes byte of 0) shows as
  // nothing, as on FRACTINT's screen: not every browser can hold it.
  pre.append(...labelled(text.replaceAll('\0', '')));
  const keys = document.createElement('p');
  keys.id = 'report-keys';
  keys.className = 'report-keys';
  keys.textContent = 'Keys: in the report, Enter (or F2) goes to its first label; ' +
    'the arrow keys go from label to label, Home and End to the first and the last; ' +
    'Escape goes back to the report.';
  const help = document.createElement('p');
  help.id = 'label-help';
  help.className = 'label-help';
  help.setAttribute('aria-live', 'polite');
  help.textContent = 'Choose a label of the report for what it means.';
  $('#detail-report').append(pre, help, keys);
  fitReport();
}

// The longest label of LABEL_KEYS that `text` begins with.
const LABELS = [...new Set(Object.keys(LABEL_KEYS).map((k) => k.split(': ').pop()))]
  .sort((a, b) => b.length - a.length);
const labelAt = (text) => LABELS.find((l) => text.startsWith(l)) ?? null;

// The report's text with each label a focusable span whose title is its
// key's explanation. Labels begin a line, or follow a table's "|    ".
function labelled(text) {
  const parts = [];
  let plain = '';
  let section = '';
  let previous = '';
  const label = (name) => {
    const key = LABEL_KEYS[`${section}: ${name}`] ?? LABEL_KEYS[name];
    const span = document.createElement('span');
    span.className = 'label';
    span.tabIndex = -1;  // reached from the report, by a click or a tap
    span.dataset.key = key;
    span.title = explanation(key);
    span.textContent = name;
    parts.push(plain, span);
    plain = '';
  };
  const lines = text.split('\n');
  for (const [n, line] of lines.entries()) {
    // A heading is the line above a rule of '='; a page's table of two
    // columns begins a section of its own unless a heading names it.
    if (/^ *=+$/.test(lines[n + 1] ?? '') && !line.startsWith('Parameter ')) section = line.trim();
    else if (line.startsWith('Parameter ') && !/^ *=+$/.test(previous)) section = '';
    previous = line;
    let rest = line;
    while (rest.length > 0) {
      const name = labelAt(rest);
      if (name) {
        label(name);
        rest = rest.slice(name.length);
      }
      const bar = rest.indexOf('|    ');
      if (bar < 0) break;
      plain += rest.slice(0, bar + 5);
      rest = rest.slice(bar + 5);
    }
    plain += rest + (n + 1 < lines.length ? '\n' : '');
  }
  parts.push(plain);
  return parts;
}

// A label focused (by the keyboard, or by a tap) says what it means below
// the report, where a phone shows no title.
$('#detail-report').addEventListener('focusin', (event) => {
  const span = event.target.closest?.('span.label');
  const help = $('#label-help');
  if (!span || !help) return;
  help.textContent = `${span.textContent}: ${span.title}`;
  span.setAttribute('aria-describedby', 'label-help');
});

// The keys of the report: Enter or F2 on the report goes to its first
// label; on a label the arrow keys go to the one before or after it, Home
// and End to the first and the last, Escape back to the report (Escape on
// the report itself closes it). Tab leaves the report from either.
$('#detail-report').addEventListener('keydown', (event) => {
  const pre = event.target.closest?.('pre[data-report]');
  if (!pre || event.altKey || event.ctrlKey || event.metaKey) return;
  const labels = [...pre.querySelectorAll('span.label')];
  if (labels.length === 0) return;
  const at = labels.indexOf(event.target);
  let to = -1;
  if (at < 0) {
    if (event.target === pre && (event.key === 'Enter' || event.key === 'F2')) to = 0;
  } else if (event.key === 'Escape') {
    event.preventDefault();
    event.stopPropagation();  // back to the report, which stays open
    pre.focus();
    return;
  } else {
    const step = { ArrowRight: at + 1, ArrowDown: at + 1, ArrowLeft: at - 1, ArrowUp: at - 1,
      Home: 0, End: labels.length - 1 }[event.key];
    if (step !== undefined) to = Math.max(0, Math.min(labels.length - 1, step));
  }
  if (to < 0) return;
  event.preventDefault();
  labels[to].focus();
});

// The report's 80 columns fit the width of its box: the font is made as
// large as the style sheet says, or smaller where 80 of its characters
// would not fit (each browser's monospace font has its own width), but
// never below REPORT_SMALLEST: there the report scrolls sideways in its box.
const REPORT_SMALLEST = 12;
function fitReport() {
  const pre = $('#detail-report pre');
  if (!pre) return;
  pre.style.fontSize = '';
  const probe = document.createElement('span');
  probe.textContent = '0'.repeat(80);
  probe.style.visibility = 'hidden';
  pre.prepend(probe);
  const style = getComputedStyle(pre);
  const room = pre.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  const needed = probe.getBoundingClientRect().width;
  probe.remove();
  if (needed > room && room > 0) {
    const fitting = parseFloat(style.fontSize) * room / needed * 0.995;
    pre.style.fontSize = `${Math.max(REPORT_SMALLEST, fitting)}px`;
  }
}
new ResizeObserver(fitReport).observe($('#detail-report'));

function close() {
  detail.hidden = true;
  const entry = rows[shown];
  shown = -1;
  if (!entry) return;
  entry.tr?.removeAttribute('aria-current');
  const p = view.indexOf(entry);
  if (p >= 0) reveal(p);
}

function rowEntry(tr) {
  return tr?.dataset.id !== undefined ? rows[Number(tr.dataset.id)] : null;
}

tbody.addEventListener('click', (event) => {
  const entry = rowEntry(event.target.closest('tr.row'));
  if (entry) open(entry);
});

tbody.addEventListener('keydown', (event) => {
  const entry = rowEntry(event.target.closest('tr.row'));
  if (!entry) return;
  const p = view.indexOf(entry);
  const page = Math.max(1, Math.floor(innerHeight / (rowHeight || 48)) - 2);
  const to = { ArrowDown: p + 1, ArrowUp: p - 1, PageDown: p + page, PageUp: p - page,
    Home: 0, End: view.length - 1 }[event.key];
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    open(entry);
  } else if (to !== undefined) {
    event.preventDefault();
    reveal(Math.max(0, Math.min(view.length - 1, to)));
  }
});

$('#close-detail').addEventListener('click', close);
// The keys of the report are said once a key is pressed (and always where
// the pointer hovers: the style sheet's choice).
addEventListener('keydown', () => { document.documentElement.dataset.keyboard = 'true'; }, { once: true, capture: true });
detail.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') close();
});

// ------------------------------------------------------------ downloads and clearing

for (const button of document.querySelectorAll('[data-export]')) {
  button.addEventListener('click', () => {
    if (exporting) return;
    const filtered = search.value.trim() !== '' || filter.value !== '';
    // The rows shown, in the order given; with nothing filtered, every row
    // of the files given so far: each worker answers once it has read its
    // share, so their rows are all there by then.
    const picked = filtered ? view.slice().sort((a, b) => a.id - b.id) : null;
    const format = button.dataset.export;
    exporting = { serial: ++requests, format, picked, upTo: sources.length, answers: new Array(WORKERS) };
    workers.forEach((w, k) => w.postMessage({ kind: 'export', serial: exporting.serial, format,
      header: k === 0 && format === 'csv' }));
  });
}

$('#clear').addEventListener('click', () => {
  // A download on its way is given up: its answers, and those of the
  // files read before, are dropped when they come.
  for (const w of workers) w.postMessage({ kind: 'clear' });
  generation++;
  exporting = null;
  nextSource = 0;
  for (const e of rows) e.url?.then((url) => url && URL.revokeObjectURL(url));
  sources.length = 0;
  rows.length = 0;
  archives = 0;
  unread = 0;
  forgetWidths();
  view = [];
  given = 0;
  read = 0;
  shown = -1;
  detail.hidden = true;
  render();
  showProgress();
});
