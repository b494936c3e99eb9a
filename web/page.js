// The page: takes files from the pickers and from drops, hands them to the
// reading workers, and shows a row for each as its JSON line comes back; a
// row opens the file's report beside its picture; the two buttons save
// the export lines the workers write, in the order the files were given.
// Every fact shown of a file comes from the core's own writers: the JSON
// line for the row, the report for the view.
'use strict';

const $ = (selector) => document.querySelector(selector);
const tbody = $('#files tbody');
const progress = $('#progress');
const search = $('#search');
const detail = $('#detail');

const rows = [];       // by the order given: {id, name, file, worker, index, facts, row}
let given = 0;         // files handed to the workers
let read = 0;          // files whose row is there
let sortKey = null;
let sortDirection = 1;
let shown = -1;        // the row whose report is open
let exporting = null;  // the format whose download is on its way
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
    pool.push(worker);
  }
  URL.revokeObjectURL(url);
  return pool;
}

let ready = 0;
const pending = new Map();  // rows read ahead of an earlier file, by id
let nextRow = 0;            // the id of the next row to show
let exports = [];           // the workers' answers to the export asked for
let exportUpTo = 0;         // the files given when it was asked for

const handlers = {
  ready() {
    if (++ready === WORKERS) document.documentElement.dataset.ready = 'true';
  },
  rows({ rows: done }, k) {
    // The rows go in in the order the files were given.
    for (const r of done) {
      if (r.generation !== generation) continue;
      rows[r.id].worker = k;
      rows[r.id].index = r.index;
      pending.set(r.id, r);
    }
    const fragment = document.createDocumentFragment();
    let added = 0;
    while (pending.has(nextRow)) {
      const r = pending.get(nextRow);
      pending.delete(nextRow);
      fragment.append(makeRow(rows[nextRow], r));
      nextRow++;
      added++;
    }
    if (added === 0) return;
    tbody.append(fragment);
    read += added;
    if (sortKey) sortRows();
    applySearch();
    showProgress();
  },
  report({ index, text }, k) {
    const entry = rows[shown];
    if (!entry || entry.worker !== k || entry.index !== index) return;
    if (text === null) fault(`the report of ${entry.name} could not be written`);
    else showReport(entry, text);
  },
  export(answer, k) {
    exports[k] = answer;
    if (exports.filter(Boolean).length < WORKERS) return;
    const answers = exports;
    exports = [];
    const format = exporting;
    exporting = null;
    if (answers.some((a) => a.failed)) return fault('the export could not be written');
    // Each file's line from the worker that read it, in the order given.
    const parts = answers[0].header ? [answers[0].header] : [];
    for (const e of rows.slice(0, exportUpTo)) {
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
  cleared() {},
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
  for (const { file, name } of files) {
    const id = rows.length;
    rows.push({ id, name, file, url: null, row: null, facts: null });
    batch.push({ id, file, name, generation });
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
  const pa = a.name.split('/');
  const pb = b.name.split('/');
  for (let i = 0; i < Math.min(pa.length, pb.length); i++) {
    if (pa[i] !== pb[i]) return pa[i] < pb[i] ? -1 : 1;
  }
  return pa.length - pb.length;
}

$('#pick-files').addEventListener('change', (event) => {
  take([...event.target.files].map((file) => ({ file, name: file.name })));
  event.target.value = '';
});

$('#pick-folder').addEventListener('change', (event) => {
  const files = [...event.target.files].map((file) => ({
    file,
    name: file.webkitRelativePath || file.name,
  }));
  take(files.sort(comparePaths));
  event.target.value = '';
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

// The files under `entry`, in name order folder by folder; an entry the
// browser cannot open goes to `refused`.
async function walk(entry, out, refused) {
  const name = entry.fullPath.replace(/^\//, '');
  try {
    if (entry.isFile) {
      out.push({ file: await new Promise((resolve, reject) => entry.file(resolve, reject)), name });
    } else if (entry.isDirectory) {
      const inside = await entries(entry);
      inside.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
      for (const e of inside) await walk(e, out, refused);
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
  const files = [];
  const refused = [];
  for (const [entry, file] of found) {
    if (entry) await walk(entry, files, refused);
    else if (file) files.push({ file, name: file.name });
  }
  take(files);
  if (refused.length > 0) {
    const list = refused.slice(0, 5).join(', ') + (refused.length > 5 ? ', ...' : '');
    progress.textContent += `; the browser could not open ${refused.length} dropped: ${list}`;
  }
});

// ------------------------------------------------------------ rows

// Hundredths of a second as hours, minutes and seconds.
function duration(hundredths) {
  const h = Math.floor(hundredths / 360000);
  const m = Math.floor(hundredths / 6000) % 60;
  const s = Math.floor(hundredths / 100) % 60;
  const c = hundredths % 100;
  const two = (n) => String(n).padStart(2, '0');
  return `${h}:${two(m)}:${two(s)}.${two(c)}`;
}

function cell(tr, text, className) {
  const td = document.createElement('td');
  if (className) td.className = className;
  td.textContent = text;
  tr.append(td);
  return td;
}

function placeholder(text) {
  const span = document.createElement('span');
  span.className = 'placeholder';
  span.textContent = text;
  return span;
}

// The browser reads a whole GIF to draw it: a larger one gets no picture.
const PICTURE_LIMIT = 64 * 1024 * 1024;

function picture(entry, className) {
  if (entry.facts.container === 'gif' && entry.file.size <= PICTURE_LIMIT) {
    entry.url ??= URL.createObjectURL(entry.file);
    const img = document.createElement('img');
    img.src = entry.url;
    img.alt = className ? `The picture of ${entry.name}` : '';
    img.decoding = 'async';
    if (className) img.className = className;
    // A GIF whose picture is damaged still has its record.
    img.addEventListener('error', () => img.replaceWith(placeholder(className ? 'The picture could not be drawn' : 'damaged')));
    return img;
  }
  if (className) {
    return placeholder(entry.facts.container === 'targa' ? 'A Targa image: this page draws no picture of it'
      : entry.facts.container === 'gif' ? 'Too large to draw here' : 'No picture');
  }
  return placeholder(entry.facts.container === 'targa' ? 'Targa'
    : entry.facts.container === 'gif' ? 'large' : 'none');
}

// A row's small picture is made when the row comes near the screen: a
// thousand pictures at once would keep the page busy drawing.
const pictures = new IntersectionObserver((seen) => {
  for (const { target, isIntersecting } of seen) {
    if (!isIntersecting) continue;
    pictures.unobserve(target);
    const entry = rows[Number(target.dataset.id)];
    if (entry?.row === target) target.cells[0].append(picture(entry));
  }
}, { rootMargin: '400px 0px' });

function makeRow(entry, done) {
  const facts = JSON.parse(done.json);
  entry.facts = facts;
  const ok = facts.status === 'ok';
  const record = ok ? (facts.record === 'found' ? 'found' : 'none') : '';
  const tr = document.createElement('tr');
  tr.tabIndex = 0;
  tr.dataset.file = entry.name;
  tr.dataset.status = facts.status;
  tr.dataset.record = record;
  tr.dataset.id = String(entry.id);
  cell(tr, '', 'thumb');
  pictures.observe(tr);
  cell(tr, entry.name, 'name');
  // Without a record only the image's own facts are known (the rest is null).
  const known = record === 'found';
  cell(tr, known ? facts.type_name ?? String(facts.type) : '');
  cell(tr, ok ? `${facts.xdots} \u00d7 ${facts.ydots}` : '', 'num');
  cell(tr, known ? String(facts.maxiter) : '', 'num');
  cell(tr, known ? facts.calc_status_text ?? String(facts.calc_status) : '');
  cell(tr, known ? duration(facts.calctime) : '', 'num');
  const result = ok ? record : `failed: ${facts.error}`;
  cell(tr, result, `result-${ok ? record : 'failed'}`);
  entry.row = tr;
  entry.sort = {
    name: entry.name,
    type: known ? facts.type_name ?? '' : '',
    size: ok ? facts.xdots * facts.ydots : -1,
    maxiter: known ? facts.maxiter : -Infinity,
    calc: known ? facts.calc_status_text ?? '' : '',
    time: known ? facts.calctime : -1,
    result: ok ? record : `~${facts.status}`,
  };
  return tr;
}

function showProgress() {
  $('#empty').hidden = given > 0;
  const done = read === given;
  progress.textContent = given === 0 ? 'No files yet'
    : done ? `${read} ${read === 1 ? 'file' : 'files'} read`
    : `Reading: ${read} of ${given} files`;
  progress.dataset.read = String(read);
  progress.dataset.given = String(given);
  for (const b of document.querySelectorAll('[data-export], #clear')) b.disabled = given === 0;
}

// ------------------------------------------------------------ sort and search

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function sortRows() {
  const done = rows.filter((e) => e.row);
  done.sort((a, b) => {
    const x = a.sort[sortKey];
    const y = b.sort[sortKey];
    const order = typeof x === 'number' ? x - y : collator.compare(x, y);
    return order * sortDirection || comparePaths(a, b) * sortDirection;
  });
  tbody.append(...done.map((e) => e.row));
}

for (const th of document.querySelectorAll('th[data-key]')) {
  th.querySelector('button').addEventListener('click', () => {
    const key = th.dataset.key;
    sortDirection = sortKey === key ? -sortDirection : 1;
    sortKey = key;
    for (const other of document.querySelectorAll('th[data-key]')) other.removeAttribute('aria-sort');
    th.setAttribute('aria-sort', sortDirection > 0 ? 'ascending' : 'descending');
    sortRows();
  });
}

function applySearch() {
  const words = search.value.trim().toLowerCase().split(/\s+/).filter(Boolean);
  for (const e of rows) {
    if (!e.row) continue;
    const text = `${e.name} ${e.sort.type}`.toLowerCase();
    e.row.hidden = !words.every((w) => text.includes(w));
  }
}
search.addEventListener('input', applySearch);

// ------------------------------------------------------------ the report

function open(entry) {
  const id = entry.id;
  if (shown >= 0 && rows[shown].row) rows[shown].row.removeAttribute('aria-current');
  shown = id;
  entry.row.setAttribute('aria-current', 'true');
  $('#detail-title').textContent = entry.name;
  const figure = $('#detail-figure');
  figure.replaceChildren(picture(entry, 'large'));
  $('#detail-report').replaceChildren();
  detail.hidden = false;
  // An ordinary Targa image is read, but holds no record to report.
  const bareTarga = entry.facts.container === 'targa' && entry.facts.record === 'none';
  if (entry.facts.status === 'ok' && !bareTarga) {
    workers[entry.worker].postMessage({ kind: 'report', index: entry.index });
  } else {
    const p = document.createElement('p');
    p.className = 'reason';
    p.textContent = bareTarga ? 'This Targa image holds no FRACTINT record, so there is no report of it.'
      : `This file could not be read: ${entry.facts.error}.`;
    $('#detail-report').append(p);
  }
  detail.focus({ preventScroll: true });
  detail.scrollIntoView({ block: 'nearest' });
}

function showReport(entry, text) {
  const pre = document.createElement('pre');
  pre.dataset.report = entry.name;
  pre.tabIndex = 0;  // scrolls with the keys too
  pre.setAttribute('aria-label', `The report of ${entry.name}`);
  // A NUL the report prints (an unset name) shows as nothing.
  pre.textContent = text.replaceAll('\0', '');
  $('#detail-report').replaceChildren(pre);
}

function close() {
  detail.hidden = true;
  const entry = rows[shown];
  if (entry?.row) {
    entry.row.removeAttribute('aria-current');
    entry.row.focus();
  }
  shown = -1;
}

function rowEntry(tr) {
  return tr?.dataset.id !== undefined ? rows[Number(tr.dataset.id)] : null;
}

tbody.addEventListener('click', (event) => {
  const entry = rowEntry(event.target.closest('tr'));
  if (entry) open(entry);
});

tbody.addEventListener('keydown', (event) => {
  const tr = event.target.closest('tr');
  if (!tr) return;
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    open(rowEntry(tr));
  } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
    event.preventDefault();
    let next = tr;
    do next = event.key === 'ArrowDown' ? next.nextElementSibling : next.previousElementSibling;
    while (next && next.hidden);
    next?.focus();
  }
});

$('#close-detail').addEventListener('click', close);
detail.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') close();
});

// ------------------------------------------------------------ downloads and clearing

for (const button of document.querySelectorAll('[data-export]')) {
  button.addEventListener('click', () => {
    if (exporting) return;
    // The files given so far: each worker answers once it has read its share.
    exporting = button.dataset.export;
    exportUpTo = given;
    workers.forEach((w, k) => w.postMessage({ kind: 'export', format: exporting, header: k === 0 && exporting === 'csv' }));
  });
}

$('#clear').addEventListener('click', () => {
  for (const w of workers) w.postMessage({ kind: 'clear' });
  generation++;
  pending.clear();
  nextRow = 0;
  exports = [];
  exporting = null;
  for (const e of rows) if (e.url) URL.revokeObjectURL(e.url);
  rows.length = 0;
  given = 0;
  read = 0;
  shown = -1;
  detail.hidden = true;
  pictures.disconnect();
  tbody.replaceChildren();
  showProgress();
});
