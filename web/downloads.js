// The two downloads: each worker writes the export lines of the rows it
// read, and the page puts them together in the order the files were
// given, for the rows shown. Owns the one download on its way.

/** @typedef {import('./store.js').Row} Row */
/** @typedef {import('./store.js').Store} Store */
/** @typedef {import('./pool.js').Pool} Pool */
/** @typedef {import('./protocol.js').ExportFormat} ExportFormat */

export class Downloads {
  /**
   * @param {Store} store
   * @param {Pool} pool
   * @param {(message: string) => void} fault
   */
  constructor(store, pool, fault) {
    this.store = store;
    this.pool = pool;
    this.fault = fault;
    /** @type {object | null} the download on its way */
    this.exporting = null;
  }

  /**
   * Downloads the rows `picked` (in the order given), or with null every
   * row of the files given so far: each worker answers once it has read
   * its share, so their rows are all there by then.
   * @param {ExportFormat} format
   * @param {Row[] | null} picked
   */
  start(format, picked) {
    if (this.exporting) return;
    const token = {};
    this.exporting = token;
    const upTo = this.store.sources.length;
    const asked = [];
    for (let k = 0; k < this.pool.size; k++) {
      asked.push(this.pool.request(k, { kind: 'export', format, header: k === 0 && format === 'csv' }));
    }
    Promise.all(asked).then((answers) => {
      // An answer to a request that Clear made obsolete is dropped; so is
      // every answer once one worker could not write.
      if (this.exporting !== token) return;
      this.exporting = null;
      if (answers.some((a) => a === null || a.cancelled)) return;
      if (answers.some((a) => a.failed)) return this.fault('the export could not be written');
      // Each row's line from the worker that read it, in the order given.
      const parts = answers[0].header ? [answers[0].header] : [];
      for (const e of picked ?? this.store.rows.filter((r) => r.source < upTo)) {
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
    });
  }

  // A download on its way is given up: its answers, and those of the
  // files read before, are dropped when they come.
  clear() {
    this.exporting = null;
  }
}
