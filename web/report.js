// The report beside a row's picture: zephin's five pages as the worker
// writes them, each label a focusable span whose title says what its key
// means (the module says where the labels stand and which key each one
// labels), and the keys that move through them. Owns the row whose report
// is open.
import { $, fault } from './dom.js';

/** @typedef {import('./store.js').Row} Row */
/** @typedef {import('./store.js').Store} Store */
/** @typedef {import('./pool.js').Pool} Pool */
/** @typedef {import('./pictures.js').Pictures} Pictures */
/** @typedef {import('./protocol.js').Meaning} Meaning */
/** @typedef {import('./protocol.js').ReportLabel} ReportLabel */

/**
 * What a key means, and its unit, as the field table gives them.
 * @param {Meaning | undefined} m
 */
export function explanation(m) {
  if (!m?.meaning) return '';
  return m.unit ? `${m.meaning} Unit: ${m.unit}.` : m.meaning;
}

// A NUL the report prints (an unset name, a Passes byte of 0) shows as
// nothing, as on FRACTINT's screen: not every browser can hold it.
/** @param {string} text */
const shown = (text) => text.replaceAll('\0', '');

/**
 * The report's text with each label a focusable span whose title is its
 * key's explanation.
 * @param {string} text
 * @param {ReportLabel[]} labels
 * @param {Record<string, Meaning>} meanings
 */
function labelled(text, labels, meanings) {
  /** @type {Array<string | HTMLElement>} */
  const parts = [];
  let done = 0;
  for (const { start, end, key } of labels) {
    const span = document.createElement('span');
    span.className = 'label';
    span.tabIndex = -1;  // reached from the report, by a click or a tap
    span.dataset.key = key;
    span.title = explanation(meanings[key]);
    span.textContent = shown(text.slice(start, end));
    parts.push(shown(text.slice(done, start)), span);
    done = end;
  }
  parts.push(shown(text.slice(done)));
  return parts;
}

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

export class Report {
  /**
   * @param {Store} store
   * @param {Pool} pool
   * @param {Pictures} pictures
   * @param {(entry: Row) => void} closed given the row whose report closed
   */
  constructor(store, pool, pictures, closed) {
    this.store = store;
    this.pool = pool;
    this.pictures = pictures;
    this.closed = closed;
    this.detail = $('#detail');
    this.box = $('#detail-report');
    /** @type {Row | null} */
    this.shown = null;  // the row whose report is open

    // A label focused (by the keyboard, or by a tap) says what it means below
    // the report, where a phone shows no title.
    this.box.addEventListener('focusin', (event) => {
      const span = /** @type {HTMLElement | null} */ (/** @type {Element} */ (event.target).closest?.('span.label'));
      const help = $('#label-help');
      if (!span || !help) return;
      help.textContent = `${span.textContent}: ${span.title}`;
      span.setAttribute('aria-describedby', 'label-help');
    });
    this.box.addEventListener('keydown', (event) => this.labelKeys(event));
    new ResizeObserver(fitReport).observe(this.box);
    $('#close-detail').addEventListener('click', () => this.close());
    this.detail.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') this.close();
    });
  }

  // The keys of the report: Enter or F2 on the report goes to its first
  // label; on a label the arrow keys go to the one before or after it, Home
  // and End to the first and the last, Escape back to the report (Escape on
  // the report itself closes it). Tab leaves the report from either.
  /** @param {KeyboardEvent} event */
  labelKeys(event) {
    const target = /** @type {HTMLElement} */ (event.target);
    const pre = /** @type {HTMLElement | null} */ (target.closest?.('pre[data-report]'));
    if (!pre || event.altKey || event.ctrlKey || event.metaKey) return;
    /** @type {HTMLElement[]} */
    const labels = [.../** @type {NodeListOf<HTMLElement>} */ (pre.querySelectorAll('span.label'))];
    if (labels.length === 0) return;
    const at = labels.indexOf(target);
    let to = -1;
    if (at < 0) {
      if (target === pre && (event.key === 'Enter' || event.key === 'F2')) to = 0;
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();  // back to the report, which stays open
      pre.focus();
      return;
    } else {
      /** @type {Record<string, number>} */
      const steps = { ArrowRight: at + 1, ArrowDown: at + 1, ArrowLeft: at - 1, ArrowUp: at - 1,
        Home: 0, End: labels.length - 1 };
      const step = steps[event.key];
      if (step !== undefined) to = Math.max(0, Math.min(labels.length - 1, step));
    }
    if (to < 0) return;
    event.preventDefault();
    labels[to].focus();
  }

  /** @param {Row} entry */
  open(entry) {
    this.shown?.tr?.removeAttribute('aria-current');
    this.shown = entry;
    entry.tr?.setAttribute('aria-current', 'true');
    $('#detail-title').textContent = entry.name;
    $('#detail-figure').replaceChildren(this.pictures.picture(entry, true));
    const report = this.box;
    report.replaceChildren();
    this.detail.hidden = false;
    /** @param {string} text @param {string} className */
    const note = (text, className) => {
      const p = document.createElement('p');
      p.className = className;
      p.textContent = text;
      report.append(p);
    };
    const { facts } = entry;
    // An ordinary Targa image is read, but holds no record to report.
    const bareTarga = facts.container === 'targa' && !entry.record;
    if (entry.state === 'failed') {
      note(`This file could not be read: ${facts.error}.`, 'reason');
    } else if (bareTarga) {
      note('This Targa image holds no FRACTINT record, so there is no report of it.', 'reason');
    } else {
      if (facts.truncated) note('This copy is cut short: the end of the file is missing.', 'note');
      if (!entry.record) {
        note('This GIF holds no FRACTINT record. What follows is how FRACTINT would read it: ' +
          'its defaults, as for a picture FRACTINT 11.00 drew with the PLASMA type.', 'note');
      }
      this.pool.request(entry.worker, { kind: 'report', index: entry.index }).then((answer) => {
        if (answer === null || this.shown !== entry) return;
        if (answer.text === null) fault(`the report of ${entry.name} could not be written`);
        else this.show(entry, answer.text, answer.labels, answer.meanings);
      });
    }
    this.detail.focus({ preventScroll: true });
    this.detail.scrollIntoView({ block: 'nearest' });
  }

  /**
   * @param {Row} entry
   * @param {string} text
   * @param {ReportLabel[]} labels
   * @param {Record<string, Meaning>} meanings
   */
  show(entry, text, labels, meanings) {
    const pre = document.createElement('pre');
    pre.dataset.report = entry.name;
    // The report is one stop of the Tab key, and scrolls with the arrow
    // keys; its labels are reached from it by the keys set out below.
    pre.tabIndex = 0;
    pre.setAttribute('aria-label', `The report of ${entry.name}`);
    pre.setAttribute('aria-describedby', 'report-keys');
    pre.setAttribute('aria-keyshortcuts', 'Enter F2');
    pre.append(...labelled(text, labels, meanings));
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
    this.box.append(pre, help, keys);
    fitReport();
  }

  close() {
    this.detail.hidden = true;
    const entry = this.shown;
    this.shown = null;
    if (!entry) return;
    entry.tr?.removeAttribute('aria-current');
    this.closed(entry);
  }

  // Forgets the report open, after a Clear.
  clear() {
    this.shown = null;
    this.detail.hidden = true;
  }
}
