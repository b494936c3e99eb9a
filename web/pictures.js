// The pictures of the rows: a GIF as the browser draws it, a Targa image
// drawn here (targa.js), an archive's entry read again by the worker that
// read it. Each row's picture URL is made once and kept with the row.
import { decodeTarga } from './targa.js';

/** @typedef {import('./store.js').Row} Row */
/** @typedef {import('./store.js').Store} Store */
/** @typedef {import('./pool.js').Pool} Pool */

// The browser reads a whole GIF to draw it: a larger one gets no picture;
// a Targa file is read whole to be drawn here.
const PICTURE_LIMIT = 64 * 1024 * 1024;

/** @param {string} text */
function placeholder(text) {
  const span = document.createElement('span');
  span.className = 'placeholder';
  span.textContent = text;
  return span;
}

export class Pictures {
  /** @param {Pool} pool @param {Store} store */
  constructor(pool, store) {
    this.pool = pool;
    this.store = store;
  }

  // An archive's entry, read again by a worker for its picture: only it and
  // the archives on the way to it. Its path as the row's line gives it: its
  // bytes, in hex, when they are not UTF-8.
  /** @param {Row} entry */
  extract(entry) {
    const hex = entry.facts.entry_bytes;
    const path = hex ? Uint8Array.from(hex.match(/../g), (h) => parseInt(h, 16)) : entry.entry;
    const { name } = this.store.sources[entry.source];
    return this.pool.request(entry.worker, {
      kind: 'extract', file: entry.file, name, entry: path, limit: PICTURE_LIMIT,
    }).then((answer) => answer ?? { bytes: null, large: false });
  }

  // The picture's bytes: a file as it is, an archive's entry read again; null
  // for none (an entry too large to draw says so).
  /** @param {Row} entry @returns {Promise<Blob | null>} */
  blob(entry) {
    if (entry.entry === null) return Promise.resolve(entry.file);
    const type = entry.facts.container === 'gif' ? 'image/gif' : 'application/octet-stream';
    return this.extract(entry).then(({ bytes, large }) => {
      if (large) entry.size = Infinity;
      return bytes ? new Blob([bytes], { type }) : null;
    });
  }

  // A Targa file's picture as a PNG's blob: URL; null when it has none.
  /** @param {Row} entry */
  async targa(entry) {
    const blob = await this.blob(entry);
    if (!blob) return null;
    const decoded = decodeTarga(new Uint8Array(await blob.arrayBuffer()));
    if (!decoded) return null;
    const canvas = document.createElement('canvas');
    canvas.width = decoded.width;
    canvas.height = decoded.height;
    const image = new ImageData(new Uint8ClampedArray(decoded.rgba.buffer), decoded.width, decoded.height);
    canvas.getContext('2d').putImageData(image, 0, 0);
    /** @type {Blob | null} */
    const png = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    return png ? URL.createObjectURL(png) : null;
  }

  // The picture's URL, made once a file: a GIF as it is, a Targa file drawn.
  /** @param {Row} entry */
  url(entry) {
    if (entry.size > PICTURE_LIMIT) return Promise.resolve(null);
    entry.url ??= entry.facts.container === 'gif'
      ? this.blob(entry).then((blob) => (blob ? URL.createObjectURL(blob) : null))
      : entry.facts.container === 'targa' ? this.targa(entry).catch(() => null)
        : Promise.resolve(null);
    return entry.url;
  }

  // The small picture of a row (large: the one beside the report).
  /** @param {Row} entry @param {boolean} large */
  picture(entry, large) {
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
    this.url(entry).then((url) => {
      if (url === null) return damaged();
      img.src = url;
      box.replaceWith(img);
    });
    return box;
  }
}
