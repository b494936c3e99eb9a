// The web page's speed in headless Chromium, on 10,000 files (the five
// samples in turn, under names of their own):
//
// - reading: the time from giving the page the files (the file input's
//   change event) to the last row, beside the time a bare worker loop
//   takes to slice and read the same byte windows of the same files with
//   as many workers, handed the files as the page hands them (the floor
//   in a browser: the core asks for the first KiB of each file and, of a
//   GIF, the last KiB); the ratio of the two, run by run;
// - the first row: the time from giving the page the files to the first
//   row in the list;
// - sorting: the time from a click on a column's name to the frame that
//   shows the rows in their new order.
//
// Each run is a fresh page; the median and the spread of the runs are
// printed.
//
//   node tests/bench.js [--site DIR] [--files N] [--runs N]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
}
const site = path.resolve(option('--site', path.join(root, 'build/web/site')));
const count = Number(option('--files', 10000));
const runs = Number(option('--runs', 5));

const samples = ['mandel.gif', 'lambdasin.gif', 'plasma.gif', 'sphere3d.gif', 'julia.tga'];
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zephin-web-bench-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const files = [];
for (let i = 0; i < count; i++) {
  const sample = samples[i % samples.length];
  const file = path.join(dir, `${String(i).padStart(5, '0')}-${sample}`);
  fs.copyFileSync(path.join(root, 'examples', sample), file);
  files.push(file);
}

// The bare loop: each worker reads its share of the files (every n-th, as
// the page shares them out, and in parts of as many files, handed over a
// part a task and the workers in turn, as the page hands them) window by
// window, and says when it has read as many as it was told.
const bareWorker = `
const slices = new FileReaderSync();
let read = 0;
onmessage = ({ data: { files, total } }) => {
  for (const file of files) {
    slices.readAsArrayBuffer(file.slice(0, 1024));
    if (!file.name.endsWith('.tga')) slices.readAsArrayBuffer(file.slice(Math.max(0, file.size - 1024), file.size));
  }
  read += files.length;
  if (read === total) postMessage(read);
};`;

async function bare(page) {
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.id = 'bare';
    input.hidden = true;
    document.body.append(input);
  });
  await page.setInputFiles('#bare', files);
  return page.evaluate(({ source, part }) => {
    const all = [...document.querySelector('#bare').files];
    const n = Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1));
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    const start = performance.now();
    const done = [];
    const parts = [];
    for (let k = 0; k < n; k++) {
      const worker = new Worker(url);
      done.push(new Promise((resolve) => { worker.onmessage = resolve; }));
      const share = all.filter((f, i) => i % n === k);
      for (let i = 0; i < share.length; i += part) {
        parts.push({ worker, k, at: i, files: share.slice(i, i + part), total: share.length });
      }
    }
    // The workers in turn, a part a task.
    parts.sort((a, b) => a.at - b.at || a.k - b.k);
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const { worker, files: some, total } = parts.shift();
      worker.postMessage({ files: some, total });
      if (parts.length > 0) channel.port2.postMessage(null);
    };
    channel.port2.postMessage(null);
    return Promise.all(done).then(() => performance.now() - start);
  }, { source: bareWorker, part: 64 });  // the page's FILES_A_PART
}

async function reading(page) {
  // Capturing on the document: before the page's own change handler.
  await page.evaluate((n) => {
    window.benchDone = new Promise((resolve) => {
      let start = 0;
      let first = 0;
      document.addEventListener('change', () => { start = performance.now(); }, { capture: true, once: true });
      const progress = document.querySelector('#progress');
      new MutationObserver(() => {
        if (!first && document.querySelector('tbody tr.row')) first = performance.now() - start;
      }).observe(document.querySelector('tbody'), { childList: true });
      new MutationObserver(() => {
        if (progress.dataset.read === String(n)) resolve({ ms: performance.now() - start, first });
      }).observe(progress, { attributes: true, attributeFilter: ['data-read'] });
    });
  }, count);
  await page.setInputFiles('#pick-files', files);
  return page.evaluate(() => window.benchDone);
}

// From the click to the next frame: the rows are in their new order by then.
async function sorting(page, key) {
  return page.evaluate((k) => new Promise((resolve) => {
    const button = document.querySelector(`th[data-key="${k}"] button`);
    const start = performance.now();
    button.click();
    requestAnimationFrame(() => resolve(performance.now() - start));
  }), key);
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium' });
const times = { page: [], bare: [], ratio: [], first: [], sort: [] };
for (let run = 0; run < runs; run++) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(pathToFileURL(path.join(site, 'index.html')).href);
  await page.waitForSelector('html[data-ready="true"]');
  // The bare loop first and the page second in even runs, the other way
  // round in odd ones, so that neither always finds the files cached.
  let floor = run % 2 === 0 ? await bare(page) : 0;
  const { ms, first } = await reading(page);
  if (run % 2 === 1) floor = await bare(page);
  const rows = await page.$eval('#progress', (p) => Number(p.dataset.read));
  if (rows !== count) throw new Error(`${rows} rows for ${count} files`);
  times.page.push(ms);
  times.bare.push(floor);
  times.ratio.push(ms / floor);
  times.first.push(first);
  for (const key of ['maxiter', 'name', 'type', 'maxiter', 'maxiter', 'name']) times.sort.push(await sorting(page, key));
  await page.close();
}
await browser.close();

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const spread = (list) => `${Math.min(...list).toFixed(0)} to ${Math.max(...list).toFixed(0)}`;
console.log(`${count} files, ${runs} runs`);
console.log(`reading, the page: median ${median(times.page).toFixed(0)} ms (${(median(times.page) / count).toFixed(3)} ms a file), ${spread(times.page)} ms`);
console.log(`reading, the bare loop: median ${median(times.bare).toFixed(0)} ms, ${spread(times.bare)} ms`);
console.log(`ratio page / bare loop: median ${median(times.ratio).toFixed(2)} (${Math.min(...times.ratio).toFixed(2)} to ${Math.max(...times.ratio).toFixed(2)})`);
console.log(`the first row, the page: median ${median(times.first).toFixed(0)} ms, ${spread(times.first)} ms`);
console.log(`sorting ${count} rows by a column: median ${median(times.sort).toFixed(1)} ms, ${spread(times.sort)} ms`);
