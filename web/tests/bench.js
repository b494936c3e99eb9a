// The web page's speed: the time from giving the page 1,000 files (the
// file input's change event) to the last row, in headless Chromium. The
// files are the five samples in turn, under names of their own. Each run
// is a fresh page; the median and the spread of the runs are printed.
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
const count = Number(option('--files', 1000));
const runs = Number(option('--runs', 7));

const samples = ['mandel.gif', 'lambdasin.gif', 'plasma.gif', 'sphere3d.gif', 'julia.tga'];
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zephin-web-bench-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const files = [];
for (let i = 0; i < count; i++) {
  const sample = samples[i % samples.length];
  const file = path.join(dir, `${String(i).padStart(4, '0')}-${sample}`);
  fs.copyFileSync(path.join(root, 'examples', sample), file);
  files.push(file);
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium' });
const times = [];
for (let run = 0; run < runs; run++) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(pathToFileURL(path.join(site, 'index.html')).href);
  await page.waitForSelector('html[data-ready="true"]');
  // Capturing on the document: before the page's own change handler.
  await page.evaluate((n) => {
    window.benchDone = new Promise((resolve) => {
      let start = 0;
      document.addEventListener('change', () => { start = performance.now(); }, { capture: true });
      const progress = document.querySelector('#progress');
      new MutationObserver(() => {
        if (progress.dataset.read === String(n)) resolve(performance.now() - start);
      }).observe(progress, { attributes: true, attributeFilter: ['data-read'] });
    });
  }, count);
  await page.setInputFiles('#pick-files', files);
  const ms = await page.evaluate(() => window.benchDone);
  const rows = await page.$$eval('tbody tr', (trs) => trs.length);
  if (rows !== count) throw new Error(`${rows} rows for ${count} files`);
  times.push(ms);
  await page.close();
}
await browser.close();

times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(`${count} files, ${runs} runs: median ${median.toFixed(0)} ms ` +
  `(${(median / count).toFixed(3)} ms a file), fastest ${times[0].toFixed(0)} ms, ` +
  `slowest ${times.at(-1).toFixed(0)} ms`);
