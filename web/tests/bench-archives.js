// The page over large archives, in headless Chromium and Firefox:
//
// - memory: an archive holding one entry of 1 GiB (a ZIP with it stored, a
//   ZIP with it deflated, a 7z with it in LZMA2), read by the page; the
//   browser's memory (the proportional set size of every process of the
//   browser, which is all this program started) at rest with the page
//   loaded, and at its highest while the entry is read (sampled every 50
//   ms), and the difference;
// - speed: a ZIP of 1,000 GIFs (the samples in turn), from giving it to the
//   page to its last row, beside zephin-export's time for it (the whole
//   run, from its start to its end).
//
// Each case runs in a fresh page; the medians of the runs are printed.
//
//   node tests/bench-archives.js [--site DIR] [--native DIR] [--runs N]
//                                [--browsers chromium,firefox]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launch } from './drivers.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
}
const site = path.resolve(option('--site', path.join(root, 'build/web/site')));
const native = path.resolve(option('--native', path.join(root, 'build/release/src')));
const runs = Number(option('--runs', 3));
const browsers = option('--browsers', 'chromium,firefox').split(',');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zephin-bench-archives-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const GiB = 1 << 30;

// The 1 GiB entry: a GIF's bytes, then zeros to 1 GiB.
const big = path.join(dir, 'big.gif');
{
  const head = fs.readFileSync(path.join(root, 'examples', 'mandel.gif'));
  fs.writeFileSync(big, head);
  fs.truncateSync(big, GiB);
}
execFileSync('zip', ['-q', '-0', '-j', path.join(dir, 'stored.zip'), big]);
execFileSync('zip', ['-q', '-6', '-j', path.join(dir, 'deflated.zip'), big]);
execFileSync('7z', ['a', '-bd', '-m0=LZMA2', '-mx=1', path.join(dir, 'lzma2.7z'), big], { stdio: 'ignore' });
fs.rmSync(big);

// The ZIP of 1,000 GIFs.
const samples = ['mandel.gif', 'lambdasin.gif', 'plasma.gif', 'sphere3d.gif'];
const gifs = path.join(dir, 'gifs');
fs.mkdirSync(gifs);
for (let i = 0; i < 1000; i++) {
  fs.copyFileSync(path.join(root, 'examples', samples[i % samples.length]), path.join(gifs, `${String(i).padStart(4, '0')}.gif`));
}
const thousand = path.join(dir, 'thousand.zip');
execFileSync('zip', ['-q', '-r', thousand, '.'], { cwd: gifs });

// Every process below this one: the browser and all of its own.
function descendants() {
  const parents = new Map();
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      parents.set(pid, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    } catch { /* ended meanwhile */ }
  }
  const found = new Set([String(process.pid)]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of parents) {
      if (!found.has(pid) && found.has(ppid)) {
        found.add(pid);
        grew = true;
      }
    }
  }
  found.delete(String(process.pid));
  return [...found];
}

// Their proportional set size, in bytes.
function browserMemory() {
  let total = 0;
  for (const pid of descendants()) {
    try {
      const m = /^Pss:\s+(\d+) kB$/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) total += Number(m[1]) * 1024;
    } catch { /* ended meanwhile */ }
  }
  return total;
}

async function openPage(browser) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(pathToFileURL(path.join(site, 'index.html')).href);
  await page.waitForSelector('html[data-ready="true"]', { timeout: 15000 });
  return page;
}

// Gives the page one file; resolves with the milliseconds to its last row.
async function read(page, file) {
  await page.evaluate(() => {
    window.benchDone = new Promise((resolve) => {
      let start = 0;
      document.addEventListener('change', () => { start = performance.now(); }, { capture: true, once: true });
      const progress = document.querySelector('#progress');
      new MutationObserver(() => {
        if (progress.dataset.read === '1') resolve(performance.now() - start);
      }).observe(progress, { attributes: true, attributeFilter: ['data-read'] });
    });
  });
  await page.setInputFiles('#pick-files', [file]);
  return page.evaluate(() => window.benchDone);
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const MiB = (bytes) => `${(bytes / 1048576).toFixed(0)} MiB`;

for (const name of browsers) {
  const browser = await launch(name);
  for (const archive of ['stored.zip', 'deflated.zip', 'lzma2.7z']) {
    const rest = [];
    const peak = [];
    const times = [];
    for (let run = 0; run < runs; run++) {
      const page = await openPage(browser);
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const atRest = browserMemory();
      let highest = atRest;
      const sampler = setInterval(() => { highest = Math.max(highest, browserMemory()); }, 50);
      times.push(await read(page, path.join(dir, archive)));
      clearInterval(sampler);
      highest = Math.max(highest, browserMemory());
      rest.push(atRest);
      peak.push(highest - atRest);
      await page.close();
    }
    console.log(`[${name}] ${archive} (one entry of 1 GiB): at rest ${MiB(median(rest))}, ` +
      `raised by ${MiB(median(peak))} at most (median of ${runs}; ${peak.map(MiB).join(', ')}), ` +
      `read in ${(median(times) / 1000).toFixed(1)} s`);
  }
  const pageTimes = [];
  for (let run = 0; run < runs; run++) {
    const page = await openPage(browser);
    pageTimes.push(await read(page, thousand));
    await page.close();
  }
  await browser.close();
  const nativeTimes = [];
  for (let run = 0; run < runs; run++) {
    const start = process.hrtime.bigint();
    execFileSync(path.join(native, 'zephin-export'), ['--', thousand], { stdio: 'ignore' });
    nativeTimes.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  console.log(`[${name}] a ZIP of 1,000 GIFs: the page ${median(pageTimes).toFixed(0)} ms ` +
    `(${pageTimes.map((t) => t.toFixed(0)).join(', ')}), zephin-export ${median(nativeTimes).toFixed(0)} ms ` +
    `(${nativeTimes.map((t) => t.toFixed(0)).join(', ')}): ratio ${(median(pageTimes) / median(nativeTimes)).toFixed(2)}`);
}
