// The list of rows: the rows shown (those the search and the filter keep,
// sorted when a column is chosen, in the order given otherwise), the count
// above them, and the keys that move through them. It holds only the rows
// on screen (and a few around them) in the document, so that thousands of
// files sort, filter and scroll at once. Owns the view, the sort, and what
// is drawn.
import { $, field, progress } from './dom.js';
import { Columns } from './columns.js';
import { comparePaths } from './store.js';

/** @typedef {import('./store.js').Row} Row */
/** @typedef {import('./store.js').Store} Store */
/** @typedef {import('./pictures.js').Pictures} Pictures */

const OVERSCAN = 8;     // rows kept beyond each edge of the screen

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

// The count of what was read, as numbers are written in English text.
const number = new Intl.NumberFormat('en-US');
/** @param {number} n @param {string} one @param {string} many */
const counted = (n, one, many) => `${number.format(n)} ${n === 1 ? one : many}`;

/**
 * What the count says: the files read and those that could not be; an
 * archive's entries are rows, and the archives are named only when rows
 * came from them; while files are read, how far it has come.
 * @param {Store} store
 * @param {number} shown the rows shown
 * @param {boolean} filtered
 */
export function countText(store, shown, filtered) {
  const { given, read, archives, unread } = store;
  const rows = store.rows.length;
  if (given === 0) return 'No files yet';
  /** @type {[string, string]} */
  const what = archives === 0 ? ['file', 'files'] : ['row', 'rows'];
  if (filtered) {
    return `${number.format(shown)} of ${counted(rows, ...what)}` +
      (read < given ? `; reading ${number.format(read)} of ${number.format(given)}` : '');
  }
  if (read < given) {
    return `Reading: ${number.format(read)} of ${counted(given, 'file', 'files')}` +
      (rows !== read ? `; ${counted(rows, 'row', 'rows')}` : '');
  }
  const failed = unread === 0 ? '' : `, ${number.format(unread)} could not be read`;
  if (archives > 0) {
    const files = read - archives;
    return `${counted(rows, 'row', 'rows')} from ${counted(archives, 'archive', 'archives')}` +
      (files > 0 ? ` and ${counted(files, 'file', 'files')}` : '') + failed;
  }
  if (unread === rows) return `${counted(unread, 'file', 'files')} could not be read`;
  return `${counted(rows - unread, 'file', 'files')} read${failed}`;
}

/** @param {string} className */
function spacerRow(className) {
  const tr = document.createElement('tr');
  tr.className = className;
  tr.append(document.createElement('td'));
  /** @type {HTMLTableCellElement} */ (tr.firstChild).colSpan = 8;
  return tr;
}

// A cell's text is in a span of its own, which shows the whole of a value
// cut short over the cells beside it.
/** @param {HTMLTableRowElement} tr @param {string} text @param {string} className */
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

// Notes the names and reasons that are cut short in the rows drawn, each
// measured as it is drawn in its cell (not as shown whole on hover).
/** @param {HTMLTableRowElement[]} trs */
function markCut(trs) {
  /** @type {HTMLElement[]} */
  const tds = trs.flatMap((tr) => [.../** @type {NodeListOf<HTMLElement>} */ (tr.querySelectorAll('td.name, td.result'))]);
  for (const td of tds) td.classList.remove('cut');
  const cut = tds.map((td) => {
    const value = /** @type {HTMLElement} */ (td.firstChild);
    return td.scrollWidth > td.clientWidth || value.scrollHeight > value.clientHeight + 1;
  });
  tds.forEach((td, i) => td.classList.toggle('cut', cut[i]));
}

export class List {
  /**
   * @param {Store} store
   * @param {Pictures} pictures
   * @param {(entry: Row) => void} open opens a row's report
   */
  constructor(store, pictures, open) {
    this.store = store;
    this.pictures = pictures;
    this.table = /** @type {HTMLTableElement} */ ($('#files'));
    this.tbody = this.table.tBodies[0];
    this.search = field('#search');
    this.filter = field('#filter');
    this.columns = new Columns(this.table);
    /** @type {Row[]} */
    this.view = [];           // the rows shown, in the order shown
    this.viewInOrder = true;  // view is the rows read so far, all of them, in the order given
    /** @type {string | null} */
    this.sortKey = null;
    this.sortDirection = 1;
    this.rowHeight = 0;       // measured from the first row drawn
    this.drawn = [0, 0];      // the positions in view of the rows in the document
    this.before = spacerRow('spacer');
    this.after = spacerRow('spacer');
    for (const spacer of [this.before, this.after]) spacer.setAttribute('aria-hidden', 'true');
    this.noMatch = spacerRow('no-match');
    this.refreshing = false;
    this.scheduled = false;

    for (const th of this.table.querySelectorAll('th[data-key]')) {
      th.querySelector('button').addEventListener('click', () => this.sortBy(th));
    }
    this.search.addEventListener('input', () => this.refresh());
    this.filter.addEventListener('change', () => this.refresh());
    addEventListener('scroll', () => this.renderSoon(), { passive: true });
    addEventListener('resize', () => {
      this.rowHeight = 0;
      this.columns.resized();
      this.renderSoon();
    });

    // The column names stay just below what stays on top of them, whatever its
    // height: the whole toolbar, or on a phone the search and the filter alone.
    const bars = [$('.toolbar'), $('.find')];
    const barsSeen = new ResizeObserver(() => {
      const bar = bars.find((el) => el.getClientRects().length > 0 && getComputedStyle(el).position === 'sticky');
      document.documentElement.style.setProperty('--toolbar-height', `${bar?.offsetHeight ?? 0}px`);
    });
    for (const bar of bars) barsSeen.observe(bar);

    this.tbody.addEventListener('click', (event) => {
      const entry = this.rowEntry(/** @type {Element} */ (event.target).closest('tr.row'));
      if (entry) open(entry);
    });
    this.tbody.addEventListener('keydown', (event) => {
      const entry = this.rowEntry(/** @type {Element} */ (event.target).closest('tr.row'));
      if (!entry) return;
      const { view } = this;
      const p = view.indexOf(entry);
      const page = Math.max(1, Math.floor(innerHeight / (this.rowHeight || 48)) - 2);
      /** @type {Record<string, number>} */
      const moves = { ArrowDown: p + 1, ArrowUp: p - 1, PageDown: p + page, PageUp: p - page, Home: 0, End: view.length - 1 };
      const to = moves[event.key];
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        open(entry);
      } else if (to !== undefined) {
        event.preventDefault();
        this.reveal(Math.max(0, Math.min(view.length - 1, to)));
      }
    });
  }

  /** @param {Element | null} tr */
  rowEntry(tr) {
    const id = tr instanceof HTMLElement ? tr.dataset.id : undefined;
    return id !== undefined ? this.store.rows[Number(id)] : null;
  }

  filtered() {
    return this.search.value.trim() !== '' || this.filter.value !== '';
  }

  // The rows shown: those the search and the filter keep, sorted when a
  // column is chosen; in the order given otherwise.
  refresh() {
    const { rows } = this.store;
    const words = this.search.value.trim().toLowerCase().split(/\s+/).filter(Boolean);
    const want = this.filter.value;
    /** @param {Row} e */
    const keep = (e) => e.facts && (want === '' || (want === 'truncated' ? e.facts.truncated === true : e.state === want)) &&
      words.every((w) => e.text.includes(w));
    // Nothing filtered: every row read so far, in the order given.
    this.viewInOrder = words.length === 0 && want === '';
    this.view = this.viewInOrder ? rows.slice() : rows.filter(keep);
    if (this.sortKey) this.sortView();
    this.columns.measure(rows);
    this.render();
    this.showProgress();
  }

  // Rows come in many small batches while a large folder is read: the list
  // is made again once a frame at most. With nothing filtered or sorted and
  // the screen already full of rows, new rows come below it: then only the
  // space they take and the count change.
  refreshSoon() {
    if (this.refreshing) return;
    this.refreshing = true;
    requestAnimationFrame(() => {
      this.refreshing = false;
      const { rows } = this.store;
      const { view } = this;
      // Rows that widen a column are drawn again.
      const widened = this.columns.measure(rows);
      if (!widened && this.viewInOrder && !this.sortKey && !this.filtered() &&
          this.rowHeight > 0 && this.drawn[1] < view.length) {
        for (let id = view.length; id < rows.length; id++) view.push(rows[id]);
        this.table.setAttribute('aria-rowcount', String(view.length + 1));
        /** @type {HTMLElement} */ (this.after.firstChild).style.height = `${(view.length - this.drawn[1]) * this.rowHeight}px`;
        this.showProgress();
        return;
      }
      this.refresh();
    });
  }

  // Descending reverses the whole order, ties too.
  sortView() {
    const key = this.sortKey;
    const direction = this.sortDirection;
    const numbers = typeof this.view[0]?.sort[key] === 'number';
    this.view.sort((a, b) => {
      const x = a.sort[key];
      const y = b.sort[key];
      const order = numbers ? (x === y ? 0 : x < y ? -1 : 1) : collator.compare(String(x), String(y));
      return (order || comparePaths(a, b)) * direction;
    });
  }

  /** @param {Element} th */
  sortBy(th) {
    const key = /** @type {HTMLElement} */ (th).dataset.key;
    this.sortDirection = this.sortKey === key ? -this.sortDirection : 1;
    this.sortKey = key;
    for (const other of this.table.querySelectorAll('th[data-key]')) other.removeAttribute('aria-sort');
    th.setAttribute('aria-sort', this.sortDirection > 0 ? 'ascending' : 'descending');
    this.refresh();
  }

  /** @param {Row} entry */
  makeRow(entry) {
    const tr = document.createElement('tr');
    tr.className = 'row';
    tr.tabIndex = 0;
    tr.dataset.file = this.store.sources[entry.source].name;
    if (entry.entry !== null) tr.dataset.entry = entry.entry;
    tr.dataset.status = entry.facts.status;
    tr.dataset.record = entry.state === 'failed' ? '' : entry.state;
    tr.dataset.id = String(entry.id);
    const c = entry.cells;
    const thumb = document.createElement('td');
    thumb.className = 'thumb';
    thumb.append(this.pictures.picture(entry, false));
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

  // Puts the rows on screen into the document, and spacers for the others.
  render() {
    const { view, table, tbody, before, after } = this;
    table.setAttribute('aria-rowcount', String(view.length + 1));
    if (view.length === 0) {
      this.drawn = [0, 0];
      const filtering = this.store.read > 0;
      this.noMatch.firstChild.textContent = filtering ? 'No file matches the search and the filter.' : '';
      tbody.replaceChildren(...(filtering ? [this.noMatch] : []));
      return;
    }
    const height = this.rowHeight || 48;
    const top = tbody.getBoundingClientRect().top;
    const first = Math.max(0, Math.floor(-top / height) - OVERSCAN);
    // None when the list begins farther below the screen than OVERSCAN rows
    // (a phone's open report above it).
    const last = Math.max(0, Math.min(view.length, Math.ceil((innerHeight - top) / height) + OVERSCAN));
    const start = Math.min(first, Math.max(0, last - 1));
    const focused = /** @type {HTMLElement | null} */ (document.activeElement?.closest?.('tbody tr.row'));
    /** @type {HTMLTableRowElement[]} */
    const trs = [];
    for (let p = start; p < last; p++) {
      const e = view[p];
      e.tr ??= this.makeRow(e);
      e.tr.setAttribute('aria-rowindex', String(p + 2));
      trs.push(e.tr);
    }
    /** @type {HTMLElement} */ (before.firstChild).style.height = `${start * height}px`;
    /** @type {HTMLElement} */ (after.firstChild).style.height = `${(view.length - last) * height}px`;
    before.hidden = start === 0;
    after.hidden = last === view.length;
    // Rows that stay are left in place: a row that has the focus keeps it.
    const keep = new Set(trs);
    for (const child of [...tbody.children]) {
      if (child !== before && child !== after && !keep.has(/** @type {HTMLTableRowElement} */ (child))) child.remove();
    }
    if (tbody.firstChild !== before) tbody.prepend(before);
    /** @type {HTMLTableRowElement} */
    let cursor = before;
    for (const tr of trs) {
      if (cursor.nextSibling !== tr) cursor.after(tr);
      cursor = tr;
    }
    if (cursor.nextSibling !== after) cursor.after(after);
    this.drawn = [start, last];
    markCut(trs);
    if (focused?.isConnected && document.activeElement !== focused) focused.focus({ preventScroll: true });
    // Rows are of one height; the first one drawn says which.
    if (trs.length === 0) return;
    const measured = trs[0].getBoundingClientRect().height;
    if (measured > 0 && Math.abs(measured - height) > 0.5) {
      this.rowHeight = measured;
      this.render();
    }
  }

  renderSoon() {
    if (this.scheduled) return;
    this.scheduled = true;
    requestAnimationFrame(() => {
      this.scheduled = false;
      this.render();
    });
  }

  // Scrolls so that the row at position p of the view is on screen, below
  // what stays on top, and gives it the focus.
  /** @param {number} p */
  reveal(p) {
    const { view, table } = this;
    if (p < 0 || p >= view.length) return;
    const height = this.rowHeight || 48;
    // The column names stick as a whole on a phone, cell by cell otherwise.
    const covered = Math.max(table.tHead.getBoundingClientRect().bottom,
      table.tHead.rows[0].cells[1].getBoundingClientRect().bottom);
    const y = this.tbody.getBoundingClientRect().top + p * height;
    if (y < covered) scrollBy(0, y - covered);
    else if (y + height > innerHeight) scrollBy(0, y + height - innerHeight);
    this.render();
    view[p].tr.focus({ preventScroll: true });
  }

  // Reveals `entry` where it is shown.
  /** @param {Row} entry */
  revealRow(entry) {
    const p = this.view.indexOf(entry);
    if (p >= 0) this.reveal(p);
  }

  showProgress() {
    const { store } = this;
    $('#empty').hidden = store.given > 0;
    const filtered = this.filtered();
    const n = this.view.length;
    progress.textContent = countText(store, n, filtered);
    progress.dataset.read = String(store.read);
    progress.dataset.given = String(store.given);
    progress.dataset.rows = String(store.rows.length);
    progress.dataset.shown = String(filtered ? n : store.rows.length);
    // The downloads hold the rows shown: every file given when nothing is filtered.
    for (const b of /** @type {NodeListOf<HTMLButtonElement>} */ (document.querySelectorAll('[data-export]'))) {
      const what = b.dataset.export === 'csv' ? 'CSV' : 'JSON Lines';
      b.textContent = filtered ? `Download ${counted(n, 'row', 'rows')} as ${what}` : `Download ${what}`;
      b.disabled = store.given === 0 || (filtered && n === 0);
    }
    /** @type {HTMLButtonElement} */ ($('#clear')).disabled = store.given === 0;
  }

  // Forgets every row, after a Clear.
  clear() {
    this.columns.forget();
    this.view = [];
    this.render();
    this.showProgress();
  }
}
