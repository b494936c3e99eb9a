// Files in: from the two pickers and from drops anywhere on the page. A
// file dropped is read as one given; a folder chosen or dropped is walked
// by the library's rule (its files in the walk's order, and only those a
// walk reads), asked of a worker. Owns the drop's veil and its depth.
import { $, field, progress } from './dom.js';

/** @typedef {{ file: File, name: string }} Given */

// A folder's entries, read to the end (each call gives a part of them).
/** @param {FileSystemDirectoryEntry} directory @returns {Promise<FileSystemEntry[]>} */
function entries(directory) {
  const reader = directory.createReader();
  /** @type {FileSystemEntry[]} */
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
/** @param {FileSystemEntry} entry @param {Given[]} out @param {string[]} refused */
async function walk(entry, out, refused) {
  const name = entry.fullPath.replace(/^\//, '');
  try {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => /** @type {FileSystemFileEntry} */ (entry).file(resolve, reject));
      out.push({ file, name });
    } else if (entry.isDirectory) {
      for (const e of await entries(/** @type {FileSystemDirectoryEntry} */ (entry))) await walk(e, out, refused);
    }
  } catch {
    refused.push(name);
  }
}

/**
 * Listens to the pickers and to drops.
 * @param {(files: Given[]) => void} take reads the files given
 * @param {(paths: string[]) => Promise<number[] | null>} order the walk's order of a folder's paths
 * @param {() => number} generation counts the clears: files of a folder cleared meanwhile are not taken
 */
export function listen(take, order, generation) {
  // Takes a folder's files once they are ordered, unless Clear came first.
  /** @param {Given[]} files */
  const takeFolder = (files) => {
    const since = generation();
    return order(files.map((f) => f.name)).then((walked) => {
      if (walked !== null && since === generation()) take(walked.map((i) => files[i]));
    });
  };

  field('#pick-files').addEventListener('change', (event) => {
    const input = /** @type {HTMLInputElement} */ (event.target);
    take([...input.files].map((file) => ({ file, name: file.name })));
    input.value = '';
  });

  field('#pick-folder').addEventListener('change', (event) => {
    const input = /** @type {HTMLInputElement} */ (event.target);
    const files = [...input.files].map((file) => ({ file, name: file.webkitRelativePath || file.name }));
    input.value = '';
    takeFolder(files);
  });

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
    /** @type {Array<[FileSystemEntry | null | undefined, File | null]>} */
    const found = items.map((item) => [item.webkitGetAsEntry?.(), item.getAsFile()]);
    // A file dropped is read as one given; a folder dropped as one chosen.
    const since = generation();
    /** @type {string[]} */
    const refused = [];
    for (const [entry, file] of found) {
      if (entry?.isDirectory) {
        /** @type {Given[]} */
        const inside = [];
        await walk(entry, inside, refused);
        if (since !== generation()) return;
        await takeFolder(inside);
      } else if (entry) {
        /** @type {Given[]} */
        const one = [];
        await walk(entry, one, refused);
        if (since !== generation()) return;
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
}
