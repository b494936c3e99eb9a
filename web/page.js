// The page: takes files from the pickers and from drops, hands them to the
// reading workers, and lists a row for each as its JSON line comes back (an
// archive: a row for each image inside it, named as zephin-export names an
// archive's entry: the archive's file and the entry's path); a row opens
// the file's report beside its picture; the two buttons save the export
// lines the workers write for the rows shown, in the order the files were
// given. Every fact shown of a file comes from the core's own writers: the
// JSON line for the row, the report for the view and the time.
//
// Each part keeps its own state: the files and rows (store.js), the
// workers and their messages (pool.js, protocol.js), the list (list.js,
// columns.js), the pictures (pictures.js), the report (report.js), the
// files coming in (intake.js) and the downloads (downloads.js). This file
// puts them together.
import { $, field, fault } from './dom.js';
import { Downloads } from './downloads.js';
import { listen } from './intake.js';
import { List } from './list.js';
import { Pictures } from './pictures.js';
import { Pool } from './pool.js';
import { explanation, Report } from './report.js';
import { Store } from './store.js';

/** @typedef {import('./store.js').Row} Row */

// Reading is mostly waiting for the browser to fetch a file's bytes, so a
// few workers read side by side; each keeps the files it read.
const WORKERS = Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1));

// The key of the export whose meaning explains each column.
/** @type {Record<string, string>} */
const COLUMN_KEYS = { name: 'file', type: 'type_name', size: 'xdots', maxiter: 'maxiter',
  calc: 'calc_status_text', time: 'calctime', result: 'record' };

/**
 * Each column's name explains itself (on hover, and to a screen reader on
 * focus) with the field table's meaning and unit.
 * @param {Record<string, import('./protocol.js').Meaning>} meanings
 */
function explainColumns(meanings) {
  for (const th of /** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll('th[data-key]'))) {
    const text = explanation(meanings[COLUMN_KEYS[th.dataset.key]]);
    if (text) th.querySelector('button').title = text;
  }
}

function start() {
  const store = new Store();
  let ready = 0;
  // The page is ready once every worker is, and the columns are explained.
  const started = () => {
    if (++ready === WORKERS + 1) document.documentElement.dataset.ready = 'true';
  };
  /** @type {List} */
  let list = null;
  const wasm = Uint8Array.from(atob($('#core-module').textContent.trim()), (c) => c.charCodeAt(0));
  const pool = new Pool($('#worker-source').textContent, wasm, WORKERS, {
    ready(k) {
      if (k === 0) {
        pool.request(0, { kind: 'meanings', keys: Object.values(COLUMN_KEYS) }).then((answer) => {
          if (answer) explainColumns(answer.meanings);
          started();
        });
      }
      started();
    },
    rows({ rows }, k) {
      if (!store.take(rows, k)) return;
      // The choice of cut-short copies is offered once the lines say which are.
      if (store.truncated) /** @type {HTMLOptionElement} */ ($('#filter option[value="truncated"]')).hidden = false;
      list.refreshSoon();
    },
    fault,
  });
  const pictures = new Pictures(pool, store);
  const report = new Report(store, pool, pictures, (entry) => list.revealRow(entry));
  list = new List(store, pictures, (entry) => report.open(entry));
  const downloads = new Downloads(store, pool, fault);

  /** @param {Array<{ file: File, name: string }>} files */
  const take = (files) => {
    if (files.length === 0) return;
    const batch = store.give(files, field('#all-files').checked);
    // Each worker its share, in turn.
    for (let k = 0; k < WORKERS; k++) {
      const share = batch.filter((f) => f.id % WORKERS === k);
      if (share.length > 0) pool.send(k, { kind: 'files', files: share });
    }
    list.showProgress();
  };
  // The files of a folder that its walk reads (images and archives, every
  // file with "Every file"), in the walk's order: the library's rules, which
  // zephin-export follows, asked of a worker.
  /** @param {string[]} paths */
  const order = (paths) => pool.request(0, { kind: 'order', paths, allFiles: field('#all-files').checked })
    .then((answer) => answer?.order ?? null);
  listen(take, order, () => store.generation);

  for (const button of /** @type {NodeListOf<HTMLButtonElement>} */ (document.querySelectorAll('[data-export]'))) {
    button.addEventListener('click', () => {
      // The rows shown, in the order given; with nothing filtered, every row
      // of the files given so far.
      const picked = list.filtered() ? list.view.slice().sort((a, b) => a.id - b.id) : null;
      downloads.start(button.dataset.export === 'csv' ? 'csv' : 'jsonl', picked);
    });
  }

  $('#clear').addEventListener('click', () => {
    pool.clear();
    downloads.clear();
    store.clear();
    report.clear();
    list.clear();
  });

  // The keys of the report are said once a key is pressed (and always where
  // the pointer hovers: the style sheet's choice).
  addEventListener('keydown', () => { document.documentElement.dataset.keyboard = 'true'; }, { once: true, capture: true });
}

try {
  start();
} catch (error) {
  fault(`this browser could not start the page's reading worker (${error.message})`);
}
