// The files given and the rows read of them: owns both lists, the counts
// of what was read, and the generation that Clear counts (rows of files
// cleared are dropped when they come).

/** @typedef {import('./protocol.js').KeptRow} KeptRow */
/** @typedef {import('./protocol.js').FileDone} FileDone */

/**
 * A file given: its place, its name and the rows read of it, waiting to
 * be listed in the order given.
 * @typedef {{ id: number, name: string, parts: string[], file: File,
 *   rows: Array<KeptRow & { worker: number }>, done: boolean, archive: boolean }} Source
 */

/**
 * A row of the list: a file given, or an entry of an archive given.
 * @typedef {{
 *   id: number, source: number, file: File, facts: Record<string, any>, name: string,
 *   entry: string | null, parts: string[], worker: number, index: number, size: number,
 *   state: 'found' | 'none' | 'failed', record: boolean,
 *   cells: Record<string, string>, sort: Record<string, string | number>, text: string,
 *   url: Promise<string | null> | null, tr: HTMLTableRowElement | null,
 * }} Row
 */

// Paths compare name by name, as a walk through sorted folders meets them.
/** @param {{ parts: string[] }} a @param {{ parts: string[] }} b */
export function comparePaths(a, b) {
  const pa = a.parts;
  const pb = b.parts;
  for (let i = 0; i < Math.min(pa.length, pb.length); i++) {
    if (pa[i] !== pb[i]) return pa[i] < pb[i] ? -1 : 1;
  }
  return pa.length - pb.length;
}

export class Store {
  constructor() {
    /** @type {Source[]} */
    this.sources = [];  // the files given, in order
    /** @type {Row[]} */
    this.rows = [];     // in the order given
    this.given = 0;     // files handed to the workers
    this.read = 0;      // files whose rows are all there
    this.archives = 0;  // files read that were archives
    this.unread = 0;    // rows of files (or entries) that could not be read
    this.generation = 0;
    this.nextSource = 0;  // the first file given whose rows are not all listed
    this.truncated = false;  // the lines say which copies are cut short
  }

  /**
   * Adds the files given; gives them as the workers are to read them.
   * @param {Array<{ file: File, name: string }>} files
   * @param {boolean} allFiles
   */
  give(files, allFiles) {
    const batch = [];
    for (const { file, name } of files) {
      const id = this.sources.length;
      this.sources.push({ id, name, parts: name.split('/'), file, rows: [], done: false, archive: false });
      batch.push({ id, file, name, generation: this.generation, allFiles });
    }
    this.given += batch.length;
    return batch;
  }

  /**
   * Takes the rows worker `k` read; lists them in the order the files were
   * given, an archive's in the order of its entries. Gives whether any
   * row or file was done.
   * @param {Array<KeptRow | FileDone>} done
   * @param {number} k
   */
  take(done, k) {
    for (const r of done) {
      if (r.generation !== this.generation) continue;
      const source = this.sources[r.id];
      if ('done' in r) {
        source.done = true;
        source.archive = r.archive;
      } else {
        source.rows.push({ ...r, worker: k });
      }
    }
    let added = 0;
    for (; this.nextSource < this.sources.length; this.nextSource++) {
      const source = this.sources[this.nextSource];
      for (const r of source.rows.splice(0)) {
        this.listRow(source, r);
        added++;
      }
      if (!source.done) break;
      this.read++;
      if (source.archive) this.archives++;
      added++;
    }
    return added > 0;
  }

  /**
   * The row of one file given, or of one entry of an archive given.
   * @param {Source} source
   * @param {KeptRow & { worker: number }} r
   */
  listRow(source, r) {
    const facts = JSON.parse(r.json);
    const inside = facts.entry !== null;
    // The module says whether the file was read and holds a record.
    const state = !r.read ? 'failed' : r.record ? 'found' : 'none';
    if (state === 'failed') this.unread++;
    // Without a record only the image's own facts are known (the rest is null).
    const known = state === 'found';
    const name = inside ? `${source.name} \u203a ${facts.entry}` : source.name;
    /** @type {Row} */
    const row = {
      id: this.rows.length, source: source.id, file: source.file, facts, name,
      entry: inside ? facts.entry : null,
      parts: inside ? [...source.parts, ...facts.entry.split('/')] : source.parts,
      worker: r.worker, index: r.index,
      // An entry's bytes are read again for its picture (its size is known then).
      size: inside ? 0 : source.file.size,
      state, record: r.record,
      cells: {
        type: known ? facts.type_name ?? String(facts.type) : '',
        size: r.read ? `${facts.xdots} \u00d7 ${facts.ydots}` : '',
        maxiter: known ? String(facts.maxiter) : '',
        calc: known ? facts.calc_status_text ?? String(facts.calc_status) : '',
        // The report's own text of the time.
        time: known ? r.time : '',
        result: r.read ? state + (facts.truncated ? ', cut short' : '') : `failed: ${facts.error}`,
      },
      sort: {
        name,
        type: known ? facts.type_name ?? '' : '',
        size: r.read ? facts.xdots * facts.ydots : -1,
        maxiter: known ? facts.maxiter : -Infinity,
        calc: known ? facts.calc_status_text ?? '' : '',
        time: known ? facts.calctime : -Infinity,
        result: r.read ? state : `~${facts.status}`,
      },
      text: '', url: null, tr: null,
    };
    row.text = `${name} ${row.sort.type}`.toLowerCase();
    if ('truncated' in facts) this.truncated = true;
    this.rows.push(row);
  }

  clear() {
    this.generation++;
    this.nextSource = 0;
    for (const e of this.rows) e.url?.then((url) => url && URL.revokeObjectURL(url));
    this.sources.length = 0;
    this.rows.length = 0;
    this.archives = 0;
    this.unread = 0;
    this.given = 0;
    this.read = 0;
  }
}
