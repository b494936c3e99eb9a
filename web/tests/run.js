// Browser tests of the web page, in headless Chromium driven by Playwright:
// the page is given the samples and hundreds of damaged and odd files, and
// each row, each report and both downloads are held against what the
// native programs, zephin and zephin-export, write for the same files.
//
//   node tests/run.js --site DIR --native DIR [--screenshot FILE]
//
// DIR of --site holds index.html; DIR of --native holds zephin and
// zephin-export. Prints a line a test and "web: N passed, N failed".
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { makeCorpus, folderFiles } from './corpus.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
}
const site = path.resolve(option('--site', path.join(root, 'build/web/site')));
const native = path.resolve(option('--native', path.join(root, 'build/release/src')));
const screenshot = option('--screenshot', null);

// ------------------------------------------------------------ the native programs

const corpus = fs.mkdtempSync(path.join(os.tmpdir(), 'zephin-web-'));
process.on('exit', () => fs.rmSync(corpus, { recursive: true, force: true }));
const names = makeCorpus(path.join(root, 'examples'), corpus);

function runNative(program, args) {
  try {
    return execFileSync(path.join(native, program), args, { cwd: corpus, stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 1 << 28 });
  } catch (error) {
    if (error.stdout) return error.stdout;  // a file that failed: status 1
    throw error;
  }
}

const nativeJson = runNative('zephin-export', ['--', ...names]);
const nativeCsv = runNative('zephin-export', ['--format=csv', '--', ...names]);
const nativeFacts = nativeJson.toString('utf8').trimEnd().split('\n').map((l) => JSON.parse(l));

// What the page shows of zephin's output: everything before the farewell,
// as UTF-8, a NUL shown as nothing.
const farewell = '\nThank You For Using ZEPHIN\n';
function nativeReport(name) {
  const text = runNative('zephin', [name, '\\N']).toString('utf8');
  if (!text.endsWith(farewell)) throw new Error(`zephin ${name}: no farewell line`);
  return text.slice(0, -farewell.length).replaceAll('\0', '');
}

// ------------------------------------------------------------ the page

// The site as a static server gives it, on a port of its own.
function serve(dir) {
  const types = { '.html': 'text/html; charset=utf-8', '.png': 'image/png' };
  const server = http.createServer((req, res) => {
    const file = path.join(dir, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    const target = file.endsWith(path.sep) ? path.join(file, 'index.html') : file;
    if (!target.startsWith(dir) || !fs.existsSync(target) || fs.statSync(target).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': types[path.extname(target)] ?? 'application/octet-stream' });
    fs.createReadStream(target).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium' });
const server = await serve(site);
const siteUrl = `http://127.0.0.1:${server.address().port}/`;

// A fresh page, loaded and ready; `requests` collects every request it
// makes after that.
async function openPage(url = siteUrl, viewport = { width: 1280, height: 900 }) {
  const context = await browser.newContext({ viewport, acceptDownloads: true });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await page.goto(url);
  await page.waitForSelector('html[data-ready="true"]', { timeout: 15000 });
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  return { page, context, requests, problems };
}

async function give(page, list, input = '#pick-files') {
  const before = Number(await page.getAttribute('#progress', 'data-given') ?? 0);
  await page.setInputFiles(input, list);
  const total = before + (input === '#pick-files' ? list.length : folderFiles.length);
  await page.waitForFunction((n) => document.querySelector('#progress').dataset.read === String(n),
    total, { timeout: 60000 });
}

const rowsOf = (page) => page.$$eval('tbody tr', (trs) => trs.map((tr) => ({
  file: tr.dataset.file,
  status: tr.dataset.status,
  record: tr.dataset.record,
  hidden: tr.hidden,
  thumb: tr.querySelector('td.thumb img')?.src.slice(0, 5) ?? tr.querySelector('td.thumb').textContent,
  cells: [...tr.cells].map((td) => td.textContent),
})));

async function download(page, format) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(`[data-export="${format}"]`)]);
  return fs.readFileSync(await file.path());
}

async function reportOf(page, name) {
  await page.click(`tbody tr[data-file="${quoted(name)}"]`);
  return page.textContent(`pre[data-report="${quoted(name)}"]`);
}

// A name inside a quoted attribute selector.
function quoted(name) {
  return name.replace(/["\\]/g, (c) => `\\${c}`);
}

// ------------------------------------------------------------ the tests

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

function equal(actual, expected, what) {
  if (JSON.stringify(actual) === JSON.stringify(expected)) return;
  if (Array.isArray(actual) && Array.isArray(expected)) {
    let at = 0;
    while (JSON.stringify(actual[at]) === JSON.stringify(expected[at])) at++;
    throw new Error(`${what}: item ${at} of ${actual.length} (expected ${expected.length}):\n` +
      `  got      ${JSON.stringify(actual[at])}\n  expected ${JSON.stringify(expected[at])}`);
  }
  throw new Error(`${what}:\n  got      ${JSON.stringify(actual)}\n  expected ${JSON.stringify(expected)}`);
}

function sameBytes(actual, expected, what) {
  if (Buffer.compare(actual, expected) === 0) return;
  let at = 0;
  while (at < actual.length && actual[at] === expected[at]) at++;
  throw new Error(`${what}: differs at byte ${at} (${actual.length} against ${expected.length} bytes):\n` +
    `  got      ${JSON.stringify(actual.subarray(Math.max(0, at - 60), at + 60).toString())}\n` +
    `  expected ${JSON.stringify(expected.subarray(Math.max(0, at - 60), at + 60).toString())}`);
}

const topPaths = names.filter((n) => !n.includes('/')).map((n) => path.join(corpus, n));
let shared = null;  // one page holding the whole corpus, for the tests that read it
async function corpusPage() {
  if (!shared) {
    shared = await openPage();
    await give(shared.page, topPaths);
    await give(shared.page, path.join(corpus, 'folder'), '#pick-folder');
  }
  return shared;
}

test('the samples and odd files get the rows the formats call for', async () => {
  const { page } = await openPage();
  const few = ['mandel.gif', 'plasma.gif', 'julia.tga', 'empty.gif', 'header only.gif',
    'not a picture.txt', 'cut-17-julia.tga'];
  await give(page, few.map((n) => path.join(corpus, n)));
  // The small pictures come as the rows near the screen.
  // The small pictures come as the rows near the screen; one that cannot
  // be drawn gives way to a placeholder.
  await page.waitForFunction(() => [...document.querySelectorAll('td.thumb')]
    .every((td) => td.firstChild && (td.firstChild.tagName !== 'IMG' || td.firstChild.naturalWidth > 0)));
  const rows = (await rowsOf(page)).map((r) => [r.file, r.status, r.record, r.thumb]);
  equal(rows, [
    ['mandel.gif', 'ok', 'found', 'blob:'],
    ['plasma.gif', 'ok', 'none', 'blob:'],
    ['julia.tga', 'ok', 'found', 'Targa'],
    ['empty.gif', 'not_decodable', '', 'none'],
    ['header only.gif', 'ok', 'none', 'damaged'],
    ['not a picture.txt', 'not_decodable', '', 'none'],
    ['cut-17-julia.tga', 'not_decodable', '', 'none'],
  ], 'rows');
  const mandel = (await rowsOf(page))[0].cells.slice(1);
  equal(mandel, ['mandel.gif', 'FORMULA', '320 \u00d7 240', '255', 'Image Completed', '0:00:02.73', 'found'],
    'the cells of mandel.gif');
});

test('every file of the corpus gets its row, status and record as zephin-export says', async () => {
  const { page } = await corpusPage();
  const rows = await rowsOf(page);
  equal(rows.map((r) => r.file), names, 'the names, in the order given');
  equal(rows.map((r) => r.status), nativeFacts.map((f) => f.status), 'the status words');
  equal(rows.map((r) => r.record),
    nativeFacts.map((f) => (f.status !== 'ok' ? '' : f.record === 'found' ? 'found' : 'none')),
    'the record words');
  const statuses = new Set(rows.map((r) => r.status));
  equal([...statuses].sort(), ['not_decodable', 'ok'], 'the statuses the corpus reaches');
});

test("each file's report is zephin's five pages for the same name", async () => {
  const { page } = await corpusPage();
  let compared = 0;
  for (const [i, name] of names.entries()) {
    if (nativeFacts[i].status !== 'ok') continue;
    // An ordinary Targa image without a record is read, but zephin refuses it.
    if (nativeFacts[i].container === 'targa' && nativeFacts[i].record === 'none') continue;
    // zephin adds ".gif" to a name without a dot: it would report another file.
    if (!path.basename(name).includes('.')) continue;
    const shown = await reportOf(page, name);
    if (shown !== nativeReport(name)) {
      equal(shown.split('\n'), nativeReport(name).split('\n'), `the report of ${name}`);
    }
    compared++;
  }
  if (compared < 150) throw new Error(`only ${compared} reports compared`);
});

test('a file that failed shows its reason and no report', async () => {
  const { page } = await corpusPage();
  await page.click('tbody tr[data-file="empty.gif"]');
  const reason = await page.textContent('#detail-report');
  equal(reason, 'This file could not be read: not a GIF or FRACTINT Targa file.', 'the reason');
  equal(await page.$$eval('pre[data-report]', (p) => p.length), 0, 'reports shown');
});

test('the JSON Lines download is zephin-export\'s bytes', async () => {
  const { page } = await corpusPage();
  sameBytes(await download(page, 'jsonl'), nativeJson, 'JSON Lines');
});

test('the CSV download is zephin-export --format=csv\'s bytes', async () => {
  const { page } = await corpusPage();
  sameBytes(await download(page, 'csv'), nativeCsv, 'CSV');
});

test('the search box narrows the rows by name or type', async () => {
  const { page } = await corpusPage();
  const visible = async (query) => {
    await page.fill('#search', query);
    return (await rowsOf(page)).filter((r) => !r.hidden).map((r) => r.file);
  };
  const byFacts = (keep) => names.filter((n, i) => keep(n, nativeFacts[i]));
  equal(await visible('julia'), byFacts((n, f) => /julia/i.test(n) || /julia/i.test(f.type_name ?? '')),
    'julia: by name and by type');
  equal(await visible('LAMBDATRIGFP'), byFacts((n, f) => f.type_name === 'LAMBDATRIGFP'),
    'a type alone');
  equal(await visible('ünïcödé'), ['ünïcödé — 漢字.gif'], 'a name outside ASCII');
  equal(await visible('no such thing'), [], 'nothing matches');
  equal((await visible('')).length, names.length, 'an empty box shows every row');
});

test('a click on a column sorts the rows, a second click reverses them', async () => {
  const { page } = await corpusPage();
  const order = async () => (await rowsOf(page)).map((r) => r.file);
  const maxiter = (n) => {
    const f = nativeFacts[names.indexOf(n)];
    // A file without a record has no maxiter: it sorts with the failures.
    return f.status === 'ok' && f.record === 'found' ? f.maxiter : -Infinity;
  };
  await page.click('th[data-key="maxiter"] button');
  const up = (await order()).map(maxiter);
  equal(up, [...up].sort((a, b) => a - b), 'maxiter ascending');
  equal(await page.getAttribute('th[data-key="maxiter"]', 'aria-sort'), 'ascending', 'aria-sort');
  await page.click('th[data-key="maxiter"] button');
  const down = (await order()).map(maxiter);
  equal(down, [...up].sort((a, b) => b - a), 'maxiter descending');
  await page.click('th[data-key="name"] button');
  const first = (await order()).slice(0, 3);
  equal(first, ['comma, "quoted" and \\ back.gif', 'cut-1-julia.tga', 'cut-1-lambdasin.gif'], 'by name');
  // The downloads keep the order the files were given in.
  sameBytes(await download(page, 'jsonl'), nativeJson, 'JSON Lines after sorting');
});

test('the keyboard opens a report and closes it again', async () => {
  const { page } = await corpusPage();
  await page.fill('#search', '');
  await page.focus('tbody tr[data-file="plasma.gif"]');
  await page.keyboard.press('ArrowDown');
  const next = await page.evaluate(() => document.activeElement.dataset.file);
  await page.keyboard.press('Enter');
  await page.waitForSelector(`pre[data-report="${quoted(next)}"]`);
  await page.keyboard.press('Escape');
  equal(await page.isHidden('#detail'), true, 'the report closed');
  equal(await page.evaluate(() => document.activeElement.dataset.file), next, 'focus back on the row');
});

test('a folder from the picker is read with the names inside it', async () => {
  const { page } = await openPage();
  await give(page, path.join(corpus, 'folder'), '#pick-folder');
  equal((await rowsOf(page)).map((r) => r.file), folderFiles, 'the folder\'s files');
  equal(await reportOf(page, 'folder/inner.gif'), nativeReport('folder/inner.gif'), 'a report inside a folder');
});

test('files dropped on the page are read', async () => {
  const { page } = await openPage();
  const gif = fs.readFileSync(path.join(corpus, 'mandel.gif')).toString('base64');
  await page.evaluate((b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([bytes], 'dropped.gif'));
    dt.items.add(new File(['not a picture'], 'dropped.txt'));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, gif);
  await page.waitForFunction(() => document.querySelector('#progress').dataset.read === '2');
  equal((await rowsOf(page)).map((r) => [r.file, r.status]),
    [['dropped.gif', 'ok'], ['dropped.txt', 'not_decodable']], 'the dropped files');
});

test('a download asked for while files are read holds them all; Clear forgets them', async () => {
  const { page } = await openPage();
  const top = names.filter((n) => !n.includes('/'));
  await page.setInputFiles('#pick-files', topPaths);
  const early = await download(page, 'jsonl');
  if (Number(await page.getAttribute('#progress', 'data-read')) !== top.length) throw new Error('not all read');
  sameBytes(early, runNative('zephin-export', ['--', ...top]), 'JSON Lines asked for while reading');
  await page.click('#clear');
  equal(await page.$$eval('tbody tr', (trs) => trs.length), 0, 'rows after Clear');
  await give(page, ['plasma.gif', 'julia.tga'].map((n) => path.join(corpus, n)));
  sameBytes(await download(page, 'csv'), runNative('zephin-export', ['--format=csv', 'plasma.gif', 'julia.tga']),
    'CSV after Clear');
});

test('a file changed after it was chosen is a read error, in its row and in the export', async () => {
  const { page } = await openPage();
  const changing = path.join(corpus, 'changing.gif');
  fs.copyFileSync(path.join(corpus, 'mandel.gif'), changing);
  // The browser refuses to read a chosen file that has changed since; the
  // files before it keep the worker busy while this one changes.
  await page.setInputFiles('#pick-files', [...topPaths, changing]);
  fs.appendFileSync(changing, 'more');
  const total = topPaths.length + 1;
  await page.waitForFunction((n) => document.querySelector('#progress').dataset.read === String(n),
    total, { timeout: 60000 });
  const last = (await rowsOf(page)).at(-1);
  equal([last.file, last.status, last.record, last.cells.at(-1)],
    ['changing.gif', 'read_error', '', 'failed: I/O error'], 'the row');
  const lines = (await download(page, 'jsonl')).toString().trimEnd().split('\n');
  equal(lines.at(-1), '{"file":"changing.gif","entry":null,"status":"read_error","error":"I/O error"}', 'its line');
  fs.rmSync(changing);
});

test('no request leaves the page after it has loaded', async () => {
  const { requests, problems } = await corpusPage();
  const away = requests.filter((u) => !u.startsWith('blob:'));
  equal(away, [], 'requests after load');
  equal(problems, [], 'script errors');
});

test('the page works opened from a folder, and the site stays under 2 MiB', async () => {
  const { page, requests } = await openPage(pathToFileURL(path.join(site, 'index.html')).href);
  await give(page, ['mandel.gif', 'julia.tga'].map((n) => path.join(corpus, n)));
  equal((await rowsOf(page)).map((r) => r.status), ['ok', 'ok'], 'statuses from file://');
  equal(requests.filter((u) => !u.startsWith('blob:')), [], 'requests after load');
  const size = fs.readdirSync(site).reduce((sum, f) => sum + fs.statSync(path.join(site, f)).size, 0);
  if (size >= 2 * 1024 * 1024) throw new Error(`the site is ${size} bytes`);
});

test('a phone-sized screen shows the report without the page scrolling sideways', async () => {
  const { page } = await openPage(siteUrl, { width: 390, height: 844 });
  await give(page, ['mandel.gif'].map((n) => path.join(corpus, n)));
  await page.click('tbody tr[data-file="mandel.gif"]');
  await page.waitForSelector('pre[data-report="mandel.gif"]');
  const wide = await page.evaluate(() => document.documentElement.scrollWidth);
  if (wide > 390) throw new Error(`the page is ${wide} pixels wide`);
});

if (screenshot) {
  test('screenshot of the samples', async () => {
    const { page } = await openPage(siteUrl, { width: 1280, height: 1320 });
    await give(page, ['mandel.gif', 'lambdasin.gif', 'plasma.gif', 'sphere3d.gif', 'julia.tga', 'cut-17-julia.tga']
      .map((n) => path.join(corpus, n)));
    await page.click('tbody tr[data-file="mandel.gif"]');
    await page.waitForSelector('pre[data-report="mandel.gif"]');
    await page.screenshot({ path: screenshot, fullPage: false });
  });
}

// ------------------------------------------------------------ running them

let passed = 0;
let failed = 0;
for (const { name, fn } of tests) {
  try {
    await fn();
    passed++;
    console.log(`ok    ${name}`);
  } catch (error) {
    failed++;
    console.log(`FAIL  ${name}\n      ${String(error.message).replaceAll('\n', '\n      ')}`);
  }
}
await browser.close();
server.close();
console.log(`web: ${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
