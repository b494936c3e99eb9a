// Browser tests of the web page, in headless Chromium and Firefox (see
// drivers.js):
// the page is given the samples and hundreds of damaged and odd files, and
// each row, each report and both downloads are held against what the
// native programs, zephin and zephin-export, write for the same files.
//
//   node tests/run.js --site DIR --native DIR [--out DIR] [--screenshot FILE]
//                     [--browsers chromium,firefox] [--only 'A|B']
//
// DIR of --site holds index.html; DIR of --native holds zephin and
// zephin-export; the screenshots of each screen the page is made for go
// to screens/ in DIR of --out (build/web-test unless given), and FILE of
// --screenshot gets a copy of the one the README shows. Prints a line a
// test and "web: N passed, N failed".
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launch } from './drivers.js';
import { makeCorpus, folderFiles } from './corpus.js';
import { targaFiles } from './targa-files.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
}
const site = path.resolve(option('--site', path.join(root, 'build/web/site')));
const native = path.resolve(option('--native', path.join(root, 'build/release/src')));
// The README's screenshot: the laptop's, light, in Chromium, with a report open.
const screenshot = option('--screenshot', null);
// Where the tests write what they make: the screenshots, in screens/.
const outDir = path.resolve(option('--out', path.join(root, 'build/web-test')));
fs.rmSync(path.join(outDir, 'screens'), { recursive: true, force: true });
fs.mkdirSync(path.join(outDir, 'screens'), { recursive: true });
// --only 'A|B': runs only the tests whose names hold A or B.
const only = option('--only', null);

// ------------------------------------------------------------ the native programs

const corpus = fs.mkdtempSync(path.join(os.tmpdir(), 'zephin-web-'));
process.on('exit', () => fs.rmSync(corpus, { recursive: true, force: true }));
const allNames = makeCorpus(path.join(root, 'examples'), corpus);
// The corpus as one browser is given it: a browser whose driver cannot
// choose a folder gets the files outside it only.
let names = allNames;

function runNative(program, args, cwd = corpus) {
  try {
    return execFileSync(path.join(native, program), args, { cwd, stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 1 << 28 });
  } catch (error) {
    if (error.stdout) return error.stdout;  // a file that failed: status 1
    throw error;
  }
}

let nativeJson;
let nativeCsv;
let nativeFacts;
function useCorpus(list) {
  names = list;
  nativeJson = runNative('zephin-export', ['--', ...names]);
  nativeCsv = runNative('zephin-export', ['--format=csv', '--', ...names]);
  nativeFacts = nativeJson.toString('utf8').trimEnd().split('\n').map((l) => JSON.parse(l));
}

// The characters code page 437 gives the bytes 0x80 to 0xFF, as FRACTINT's
// screen showed them.
const cp437 = [...'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0'];

// Bytes as text: a UTF-8 character (a name) as itself, any other byte as
// code page 437 has it.
function asScreen(bytes) {
  const strict = new TextDecoder('utf-8', { fatal: true });
  let text = '';
  for (let i = 0; i < bytes.length;) {
    let taken = 0;
    for (let n = 1; n <= 4 && !taken && i + n <= bytes.length; n++) {
      try {
        const c = strict.decode(bytes.subarray(i, i + n));
        if ([...c].length === 1) {
          text += c;
          taken = n;
        }
      } catch { /* not a whole character yet */ }
    }
    if (!taken) {
      text += cp437[bytes[i] - 0x80];
      taken = 1;
    }
    i += taken;
  }
  return text;
}

// What the page shows of zephin's output: everything before the farewell,
// a NUL shown as nothing.
const farewell = '\nThank You For Using ZEPHIN\n';
function nativeReport(name) {
  const text = asScreen(runNative('zephin', [name, '\\N']));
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

let browser = null;  // the browser the tests run in now
const server = await serve(site);
const siteUrl = `http://127.0.0.1:${server.address().port}/`;

// A fresh page, loaded and ready; `requests` collects every request it
// makes after that.
const opened = [];   // the pages a test opened, closed after it
async function openPage(url = siteUrl, viewport = { width: 1280, height: 900 }, options = {}) {
  const page = await browser.newPage({ viewport, ...options });
  opened.push(page);
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await page.goto(url);
  await page.waitForSelector('html[data-ready="true"]', { timeout: 15000 });
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  return { page, requests, problems };
}

async function give(page, list, input = '#pick-files') {
  const before = Number(await page.getAttribute('#progress', 'data-given') ?? 0);
  await page.setInputFiles(input, list);
  const total = before + (input === '#pick-files' ? list.length : folderFiles.length);
  await page.waitForFunction((n) => document.querySelector('#progress').dataset.read === String(n),
    total, { timeout: 60000 });
}

// Every row of the list, in the order shown: the list keeps only the rows
// on screen in the document, so the page is scrolled through to its end.
const rowsOf = (page) => page.evaluate(async () => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const count = Number(document.querySelector('#files').getAttribute('aria-rowcount')) - 1;
  const found = new Map();
  scrollTo(0, 0);
  await frame();
  for (let guard = 0; found.size < count && guard < 10000; guard++) {
    for (const tr of document.querySelectorAll('tbody tr.row')) {
      found.set(Number(tr.getAttribute('aria-rowindex')), {
        file: tr.dataset.file,
        entry: tr.dataset.entry ?? null,
        status: tr.dataset.status,
        record: tr.dataset.record,
        thumb: tr.querySelector('td.thumb img')?.src.slice(0, 5) ?? tr.querySelector('td.thumb').textContent,
        cells: [...tr.cells].map((td) => td.textContent),
      });
    }
    if (found.size >= count) break;
    scrollBy(0, innerHeight / 2);
    await frame();
  }
  scrollTo(0, 0);
  await frame();
  return [...found.entries()].sort((a, b) => a[0] - b[0]).map(([, r]) => r);
});

// Scrolls the list to the row of `name`, which is at position `at` of
// the rows shown (found by going through them when not given), and gives
// its element.
async function rowOf(page, name, at) {
  at ??= (await rowsOf(page)).findIndex((r) => r.file === name);
  await page.evaluate(async (p) => {
    const first = document.querySelector('tbody tr.row');
    const height = first.getBoundingClientRect().height;
    const top = document.querySelector('tbody').getBoundingClientRect().top + scrollY;
    scrollTo(0, top + p * height - innerHeight / 2);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  }, at);
  return page.waitForSelector(`tbody tr[data-file="${quoted(name)}"]`, { timeout: 5000 });
}

function download(page, format) {
  return page.download(() => page.click(`[data-export="${format}"]`));
}

// The report of `name` once it is shown: the worker writes it after the
// row is chosen.
async function shownReport(page, name) {
  const selector = `pre[data-report="${quoted(name)}"]`;
  await page.waitForSelector(selector, { timeout: 10000 });
  return page.textContent(selector);
}

// The report shown for `name`, at position `at` of the rows shown (the
// order given, unless sorted or filtered).
async function reportOf(page, name, at = names.indexOf(name)) {
  await (await rowOf(page, name, at)).click();
  return shownReport(page, name);
}

// A name inside a quoted attribute selector.
function quoted(name) {
  return name.replace(/["\\]/g, (c) => `\\${c}`);
}

// ------------------------------------------------------------ the tests

const tests = [];
const test = (name, fn, needs = {}) => tests.push({ name, fn, needs });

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

const topPaths = allNames.filter((n) => !n.includes('/')).map((n) => path.join(corpus, n));
let shared = null;  // one page holding the whole corpus, for the tests that read it
async function corpusPage() {
  if (!shared) {
    shared = await openPage();
    opened.pop();
    await give(shared.page, topPaths);
    if (browser.folders) await give(shared.page, path.join(corpus, 'folder'), '#pick-folder');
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
    .every((td) => td.firstChild && (td.firstChild.tagName === 'IMG' ? td.firstChild.naturalWidth > 0
      : td.firstChild.textContent !== '')));
  const rows = (await rowsOf(page)).map((r) => [r.file, r.status, r.record, r.thumb]);
  equal(rows, [
    ['mandel.gif', 'ok', 'found', 'blob:'],
    ['plasma.gif', 'ok', 'none', 'blob:'],
    ['julia.tga', 'ok', 'found', 'blob:'],
    ['empty.gif', 'not_decodable', '', 'none'],
    ['header only.gif', 'ok', 'none', 'damaged'],
    ['not a picture.txt', 'not_decodable', '', 'none'],
    ['cut-17-julia.tga', 'not_decodable', '', 'none'],
  ], 'rows');
  const mandel = (await rowsOf(page))[0].cells.slice(1);
  equal(mandel, ['mandel.gif', 'FORMULA', '320 \u00d7 240', '255', 'Image Completed', '0:00:02.73', 'found'],
    'the cells of mandel.gif');
  // A GIF without a record has its picture's size, and nothing of a record.
  equal((await rowsOf(page))[1].cells.slice(1), ['plasma.gif', '', '320 \u00d7 200', '', '', '', 'none'],
    'the cells of plasma.gif');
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
  const rows = await rowsOf(page);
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
    // The row's calc time is the report's (the page writes it itself).
    const [, time] = shown.match(/\nCalctime +(\S+)\n/);
    if (nativeFacts[i].record === 'found') equal(rows[i].cells[6], time, `the calc time of ${name}`);
    compared++;
  }
  if (compared < 150) throw new Error(`only ${compared} reports compared`);
});

test('a file that failed shows its reason and no report', async () => {
  const { page } = await corpusPage();
  await (await rowOf(page, 'empty.gif', names.indexOf('empty.gif'))).click();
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
    return (await rowsOf(page)).map((r) => r.file);
  };
  const byFacts = (keep) => names.filter((n, i) => keep(n, nativeFacts[i]));
  equal(await visible('julia'), byFacts((n, f) => /julia/i.test(n) || /julia/i.test(f.type_name ?? '')),
    'julia: by name and by type');
  equal(await visible('LAMBDATRIGFP'), byFacts((n, f) => f.type_name === 'LAMBDATRIGFP'),
    'a type alone');
  equal(await visible('ünïcödé'), ['ünïcödé — 漢字.gif'], 'a name outside ASCII');
  equal(await visible('no such thing'), [], 'nothing matches');
  equal(await page.textContent('tbody'), 'No file matches the search and the filter.', 'the word for it');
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
  await (await rowOf(page, 'plasma.gif')).focus();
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
  equal(await reportOf(page, 'folder/inner.gif', 2), nativeReport('folder/inner.gif'), 'a report inside a folder');
}, { folders: true });

// A folder whose paths sort differently by bytes (the library's order, the
// one zephin-export walks in), by name ("a" before "a-b"), and by UTF-16
// (U+FF01 after the surrogates of U+1F600).
const ORDER_TREE = ['a.gif', 'a/x.gif', 'a-b.gif', '\uff01.gif', '\u{1f600}.gif'];
const ORDER_WALKED = ['t/a-b.gif', 't/a.gif', 't/a/x.gif', 't/\uff01.gif', 't/\u{1f600}.gif'];

test("a folder chosen comes in the walk's order: paths in byte order", async () => {
  const { page } = await openPage();
  const tree = path.join(corpus, 'order', 't');
  for (const name of ORDER_TREE) {
    fs.mkdirSync(path.dirname(path.join(tree, name)), { recursive: true });
    fs.copyFileSync(path.join(corpus, 'mandel.gif'), path.join(tree, name));
  }
  await page.setInputFiles('#pick-folder', tree);
  await page.waitForFunction((n) => document.querySelector('#progress').dataset.read === String(n),
    ORDER_TREE.length, { timeout: 20000 });
  equal((await rowsOf(page)).map((r) => r.file), ORDER_WALKED, 'the rows');
  fs.rmSync(path.dirname(tree), { recursive: true });
}, { folders: true });

test("a folder dropped comes in the walk's order, whatever order the browser lists it in", async () => {
  const { page } = await openPage();
  const gif = fs.readFileSync(path.join(corpus, 'mandel.gif')).toString('base64');
  // The browser's entries of a dropped folder, listed backwards, each
  // folder's in two parts as readEntries may give them.
  await page.evaluate(([b64, names]) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const file = (fullPath) => ({ isFile: true, isDirectory: false, fullPath,
      file: (done) => done(new File([bytes], fullPath.slice(fullPath.lastIndexOf('/') + 1))) });
    const folder = (fullPath, inside) => ({ isFile: false, isDirectory: true, fullPath,
      createReader() {
        const parts = [inside.slice(0, 1), inside.slice(1), []];
        return { readEntries: (done) => setTimeout(() => done(parts.shift() ?? []), 0) };
      } });
    const tree = {};
    for (const name of names) {
      const [first, rest] = name.includes('/') ? name.split('/') : [name, null];
      if (rest === null) tree[first] = file(`/t/${first}`);
      else tree[first] ??= folder(`/t/${first}`, [file(`/t/${first}/${rest}`)]);
    }
    const top = folder('/t', Object.values(tree).reverse());
    const event = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: {
      types: ['Files'], items: [{ kind: 'file', webkitGetAsEntry: () => top, getAsFile: () => null }] } });
    document.body.dispatchEvent(event);
  }, [gif, ORDER_TREE]);
  await page.waitForFunction((n) => document.querySelector('#progress').dataset.read === String(n),
    ORDER_TREE.length, { timeout: 20000 });
  equal((await rowsOf(page)).map((r) => r.file), ORDER_WALKED, 'the rows');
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
  // The download comes once every file is read; the count follows in the
  // page's next frame.
  await page.waitForFunction((n) => document.querySelector('#progress').dataset.read === String(n),
    top.length, { timeout: 5000 });
  sameBytes(early, runNative('zephin-export', ['--', ...top]), 'JSON Lines asked for while reading');
  await page.click('#clear');
  equal(await page.$$eval('tbody tr', (trs) => trs.length), 0, 'rows after Clear');
  await give(page, ['plasma.gif', 'julia.tga'].map((n) => path.join(corpus, n)));
  sameBytes(await download(page, 'csv'), runNative('zephin-export', ['--format=csv', 'plasma.gif', 'julia.tga']),
    'CSV after Clear');
});

test('a file changed after it was chosen: Chromium refuses it (a read error), Firefox reads it as it was chosen', async () => {
  const { page } = await openPage();
  const changing = path.join(corpus, 'changing.gif');
  fs.copyFileSync(path.join(corpus, 'mandel.gif'), changing);
  const unchanged = runNative('zephin-export', ['changing.gif']).toString().trimEnd();
  // Chosen in a file input of the test's own, changed, and only then
  // dropped on the page: the page cannot have read it before the change.
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'test-pick';
    input.hidden = true;
    document.body.append(input);
  });
  await page.setInputFiles('#test-pick', [changing]);
  fs.appendFileSync(changing, 'more');
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(document.querySelector('#test-pick').files[0]);
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => document.querySelector('#progress').dataset.read === '1');
  const last = (await rowsOf(page)).at(-1);
  const lines = (await download(page, 'jsonl')).toString().trimEnd().split('\n');
  if (browser.name === 'chromium') {
    equal([last.file, last.status, last.record, last.cells.at(-1)],
      ['changing.gif', 'read_error', '', 'failed: I/O error'], 'the row');
    equal(lines.at(-1), '{"file":"changing.gif","entry":null,"status":"read_error","error":"I/O error"}', 'its line');
  } else {
    // Firefox reads the bytes there now, up to the size the file had when chosen.
    equal([last.file, last.status, last.record], ['changing.gif', 'ok', 'found'], 'the row');
    equal(lines.at(-1), unchanged, 'its line');
  }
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


// Hard links to the samples under names of their own, in a folder of
// the corpus: as many files as a large collection, at no cost on disk.
function manyFiles(folder, count, name = (i, s) => `${String(i).padStart(5, '0')}-${s}`) {
  const samples = ['mandel.gif', 'lambdasin.gif', 'plasma.gif', 'sphere3d.gif', 'julia.tga'];
  fs.mkdirSync(path.join(corpus, folder), { recursive: true });
  const list = [];
  for (let i = 0; i < count; i++) {
    const s = samples[i % samples.length];
    const file = path.join(corpus, folder, name(i, s));
    if (!fs.existsSync(file)) fs.linkSync(path.join(corpus, s), file);
    list.push(file);
  }
  return list;
}

// Gives the page four files, one for each worker the page may have (the
// files go to the workers in turn), and waits until they are read: by then
// each worker has answered every message the page sent it before. Gives
// their names.
async function everyWorkerRead(page) {
  const list = ['mandel.gif', 'plasma.gif', 'julia.tga', 'lambdasin.gif'];
  await give(page, list.map((n) => path.join(corpus, n)));
  return list;
}

test('Download, Clear, other files, Download: in 40 rounds each download holds its own files, none starts by itself', async () => {
  const { page, problems } = await openPage();
  const newFiles = manyFiles('race-new', 40, (i, s) => `new${i}-${s}`);
  const expectedNew = runNative('zephin-export', newFiles.map((f) => path.basename(f)), path.join(corpus, 'race-new'));
  for (let round = 0; round < 40; round++) {
    const oldFiles = manyFiles('race-old', 2, (i, s) => `old${round}-${i}-${s}`);
    await give(page, oldFiles);
    const before = await page.downloadsMade();
    // Clear comes 0 to 7 ms after Download, in the same task: the workers
    // may have answered by then, but the page sees their answers after it.
    await page.evaluate((ms) => {
      document.querySelector('[data-export="jsonl"]').click();
      const until = performance.now() + ms;
      while (performance.now() < until);
      document.querySelector('#clear').click();
    }, round % 8);
    await give(page, newFiles);
    const early = await page.downloadsMade();
    equal(early, before, `round ${round}: downloads that started by themselves`);
    await page.click('[data-export="jsonl"]');
    await page.waitForFunction((n) => window.testDownloads.length > n, early);
    sameBytes(await page.downloadMade(early), expectedNew, `round ${round}: the download after Clear`);
    await page.click('#clear');
  }
  const settled = await page.downloadsMade();
  // Each worker answers in order: once every one has read a file given
  // after the last Clear, any answer of an earlier request has come.
  await everyWorkerRead(page);
  equal(await page.downloadsMade(), settled, 'downloads after the last round');
  equal(problems, [], 'page errors');
});

test('10,000 files: only the rows on screen are in the document, a column sorts them all, Home and End reach both ends', async () => {
  const { page, problems } = await openPage();
  const files = manyFiles('many', 10000);
  await page.setInputFiles('#pick-files', files);
  await page.waitForFunction(() => document.querySelector('#progress').dataset.read === '10000', null, { timeout: 120000 });
  equal(await page.textContent('#progress'), '10,000 files read', 'the count');
  const inDocument = await page.$$eval('tbody tr.row', (trs) => trs.length);
  if (inDocument > 60) throw new Error(`${inDocument} rows in the document`);
  await page.click('th[data-key="maxiter"] button');
  await page.click('th[data-key="maxiter"] button');
  // Descending: the largest maxiter first, ties in descending path order.
  // mandel.gif, sphere3d.gif and julia.tga have maxiter 255, lambdasin.gif 150, plasma.gif none.
  const firstRows = await page.$$eval('tbody tr.row', (trs) => trs.slice(0, 4).map((tr) => [tr.dataset.file, tr.cells[4].textContent]));
  equal(firstRows, [['09999-julia.tga', '255'], ['09998-sphere3d.gif', '255'], ['09995-mandel.gif', '255'],
    ['09994-julia.tga', '255']], 'the first rows, descending');
  const firstRow = firstRows[0];
  await page.focus('tbody tr.row');
  await page.keyboard.press('End');
  equal(await page.evaluate(() => [document.activeElement.getAttribute('aria-rowindex'), document.activeElement.dataset.file]),
    ['10001', '00002-plasma.gif'], 'End: the last row, a file without a record, the lowest path of its kind');
  await page.keyboard.press('Home');
  equal(await page.evaluate(() => document.activeElement.dataset.file), firstRow[0], 'Home: the first row');
  equal(problems, [], 'page errors');
});

test('3,000 files: the first rows come while the rest are read; Clear while reading leaves no row', async () => {
  const { page, problems } = await openPage();
  const files = manyFiles('many', 3000);
  // The count read when the first row appeared.
  await page.evaluate(() => {
    window.firstRowAt = new Promise((resolve) => {
      const seen = new MutationObserver(() => {
        if (document.querySelector('tbody tr.row')) {
          seen.disconnect();
          resolve(Number(document.querySelector('#progress').dataset.read));
        }
      });
      seen.observe(document.querySelector('tbody'), { childList: true });
    });
  });
  await page.setInputFiles('#pick-files', files);
  const at = await page.evaluate(() => window.firstRowAt);
  if (!(at < 1500)) throw new Error(`the first row came when ${at} of 3000 files were read`);
  await page.waitForFunction(() => Number(document.querySelector('#progress').dataset.read) >= 100);
  await page.click('#clear');
  equal([await page.$$eval('tbody tr', (trs) => trs.length), await page.textContent('#progress')],
    [0, 'No files yet'], 'rows and count after Clear');
  // The workers' queues were emptied too: new files are read at once, and
  // once every worker has read one, no row of the files cleared came after.
  const next = await everyWorkerRead(page);
  equal((await rowsOf(page)).map((r) => r.file), next, 'the rows of the next files');
  equal(problems, [], 'page errors');
});

test('the filter shows found, none, cut-short or failed rows, counts them, says when none match, and the downloads hold the rows shown', async () => {
  const { page } = await corpusPage();
  await page.fill('#search', '');
  const state = (f) => (f.status !== 'ok' ? 'failed' : f.record === 'found' ? 'found' : 'none');
  const cases = [
    ['found', ''],
    ['none', ''],
    ['failed', ''],
    ['found', 'julia'],
    ['failed', 'no such name'],
    ['truncated', ''],
  ];
  for (const [choice, words] of cases) {
    await page.selectOption('#filter', choice);
    await page.fill('#search', words);
    const keep = (f) => (choice === 'truncated' ? f.truncated === true : state(f) === choice);
    const want = names.filter((n, i) => keep(nativeFacts[i]) && n.toLowerCase().includes(words));
    if (choice === 'truncated' && want.length < 10) throw new Error(`only ${want.length} cut-short copies in the corpus`);
    const what = `${choice} "${words}"`;
    // The rows as shown (sorted by an earlier test); the download keeps the order given.
    equal((await rowsOf(page)).map((r) => r.file).sort(), [...want].sort(), `${what}: the rows`);
    equal(await page.textContent('#progress'), `${want.length} of ${names.length} files`, `${what}: the count`);
    const label = `Download ${want.length} ${want.length === 1 ? 'row' : 'rows'} as CSV`;
    equal(await page.textContent('[data-export="csv"]'), label, `${what}: the button`);
    if (want.length === 0) {
      equal(await page.textContent('tbody'), 'No file matches the search and the filter.', `${what}: the word for it`);
      equal(await page.isDisabled('[data-export="csv"]'), true, `${what}: nothing to download`);
      continue;
    }
    sameBytes(await download(page, 'csv'), runNative('zephin-export', ['--format=csv', '--', ...want]), `${what}: CSV`);
  }
  await page.selectOption('#filter', '');
  await page.fill('#search', '');
  const unread = nativeFacts.filter((f) => f.status !== 'ok').length;
  equal([await page.textContent('#progress'), await page.textContent('[data-export="jsonl"]')],
    [`${names.length - unread} files read, ${unread} could not be read`, 'Download JSON Lines'], 'no filter');
});

test('each column explains itself with the meaning and unit zephin-export(1) gives its key', async () => {
  const { page } = await openPage();
  const titles = await page.$$eval('th[data-key] button', (bs) => bs.map((b) => [b.textContent, b.title]));
  equal(titles.filter(([name]) => ['Maxiter', 'Record'].includes(name)), [
    ['Maxiter', 'The iteration limit. Unit: iterations.'],
    ['Record', 'Whether the file holds FRACTINT\'s parameter record; with none, every value that would come from the record is null. ' +
      'A record cut short by the end of the file is found, truncated is true, and each value it lacks is null: the fields stored past the end, ' +
      'the words and flags made from them, the 3D values when flag_3d is past it, and from layout 4 on the extension blocks and the names.'],
  ], 'two of them');
  equal(titles.filter(([, title]) => title === '').map(([name]) => name), [], 'columns without one');
});

test('sorting descending reverses ties too: the same type in descending path order', async () => {
  const { page } = await openPage();
  await give(page, ['mandel.gif', 'UPPER CASE.GIF', 'no extension', 'GIF87a.gif'].map((n) => path.join(corpus, n)));
  await page.click('th[data-key="type"] button');
  equal((await rowsOf(page)).map((r) => r.file), ['GIF87a.gif', 'UPPER CASE.GIF', 'mandel.gif', 'no extension'], 'ascending');
  await page.click('th[data-key="type"] button');
  equal((await rowsOf(page)).map((r) => r.file), ['no extension', 'mandel.gif', 'UPPER CASE.GIF', 'GIF87a.gif'], 'descending');
});

test('a record byte above 0x7F shows as code page 437 has it, a NUL as nothing; a time of 1 h 15 min as 1:15:00.00', async () => {
  const { page } = await openPage();
  // Passes (record byte 200) and Calctime (bytes 214 to 217, hundredths).
  const cases = [
    ['passes-e9.gif', 0xe9, 450000, '1:15:00.00', 'Calctime          1:15:00.00', '\u0398'],
    // Not every browser's text can hold a NUL: the page shows it as nothing.
    ['passes-00.gif', 0x00, -61, '0:00:00.-61', 'Calctime          0:00:00.-61', ''],
  ];
  const files = cases.map(([name, passes, time]) => {
    const gif = fs.readFileSync(path.join(corpus, 'mandel.gif'));
    const record = gif.indexOf('Fractal\0');
    gif[record + 200] = passes;
    gif.writeInt32LE(time, record + 214);
    fs.writeFileSync(path.join(corpus, name), gif);
    return path.join(corpus, name);
  });
  await give(page, files);
  const rows = await rowsOf(page);
  for (const [at, [name, , , time, line, shown]] of cases.entries()) {
    equal(rows[at].cells[6], time, `${name}: the calc time in the row`);
    const report = await reportOf(page, name, at);
    const lines = report.split('\n').filter((l) => /Passes|Calctime/.test(l));
    equal(lines, [line,
      `Float                     No           |    Passes (1/2/g/b/t)         ${shown}`], `${name}: the report`);
  }
  sameBytes(await download(page, 'jsonl'), runNative('zephin-export', cases.map(([name]) => name)), 'JSON Lines');
  for (const f of files) fs.rmSync(f);
});

test('a GIF without a record says so above its report', async () => {
  const { page } = await openPage();
  await give(page, ['plasma.gif', 'mandel.gif'].map((n) => path.join(corpus, n)));
  await reportOf(page, 'plasma.gif', 0);
  equal(await page.$$eval('#detail-report .note', (ps) => ps.map((p) => p.textContent)),
    ['This GIF holds no FRACTINT record. What follows is how FRACTINT would read it: its defaults, ' +
      'as for a picture FRACTINT 11.00 drew with the PLASMA type.'], 'plasma.gif');
  await reportOf(page, 'mandel.gif', 1);
  equal(await page.$$eval('#detail-report .note', (ps) => ps.length), 0, 'mandel.gif has its record');
});

test('a cut-short copy says so in its row and above its report, with or without its record', async () => {
  const { page } = await openPage();
  const gif = fs.readFileSync(path.join(corpus, 'mandel.gif'));
  const cases = [
    // Only the trailer is missing: the record is there.
    ['cut-trailer.gif', gif.subarray(0, gif.length - 1), 'found, cut short',
      ['This copy is cut short: the end of the file is missing.']],
    // Cut in its picture: the record, at the end, is gone with it.
    ['cut-half.gif', gif.subarray(0, gif.length >> 1), 'none, cut short',
      ['This copy is cut short: the end of the file is missing.',
        'This GIF holds no FRACTINT record. What follows is how FRACTINT would read it: its defaults, ' +
        'as for a picture FRACTINT 11.00 drew with the PLASMA type.']],
  ];
  const files = cases.map(([name, bytes]) => {
    fs.writeFileSync(path.join(corpus, name), bytes);
    return path.join(corpus, name);
  });
  await give(page, [...files, path.join(corpus, 'mandel.gif')]);
  const rows = await rowsOf(page);
  for (const [at, [name, , result, notes]] of cases.entries()) {
    equal(rows[at].cells[7], result, `${name}: the row`);
    await reportOf(page, name, at);
    equal(await page.$$eval('#detail-report .note', (ps) => ps.map((p) => p.textContent)), notes, `${name}: the panel`);
  }
  equal(rows[2].cells[7], 'found', 'mandel.gif: the row of a whole copy');
  await reportOf(page, 'mandel.gif', 2);
  equal(await page.$$eval('#detail-report .note', (ps) => ps.length), 0, 'mandel.gif: no note');
  for (const f of files) fs.rmSync(f);
});

test('every label of the five pages explains itself with its key\'s meaning, on hover, focus and tap', async () => {
  const { page } = await openPage();
  // Copies of mandel.gif that take the report through each of its forms
  // (offsets in the record: type 10, potential[0] 86, sphere 126, fill
  // type 142, glasses 180, initorbit 201, 16-bit values 242, 3D flag 252).
  const edit = (source, name, changes) => {
    const bytes = fs.readFileSync(path.join(corpus, source));
    const record = bytes.indexOf('Fractal\0');
    for (const [at, write] of changes) write(bytes, record + at);
    fs.writeFileSync(path.join(corpus, name), bytes);
    return name;
  };
  const i16 = (v) => (b, at) => b.writeInt16LE(v, at);
  const every = [[86, (b, at) => b.writeFloatLE(255, at)], [242, i16(1)], [252, i16(1)], [180, i16(1)],
    [126, i16(1)], [142, i16(5)], [201, (b, at) => { b[at] = 1; }]];
  const list = [
    'mandel.gif', 'plasma.gif',
    edit('mandel.gif', 'ifs-name.gif', [[10, i16(26)]]),
    edit('mandel.gif', 'lsystem-name.gif', [[10, i16(107)]]),
    edit('mandel.gif', 'every-branch.gif', every),
    edit('julia.tga', 'every-branch.tga', every),
  ];
  await give(page, list.map((n) => path.join(corpus, n)));
  const seen = new Map();
  for (const [at, name] of list.entries()) {
    await reportOf(page, name, at);
    for (const [label, key, title] of await page.$$eval('#detail-report pre span.label',
      (spans) => spans.map((s) => [s.textContent, s.dataset.key, s.title]))) {
      if (!title) throw new Error(`${name}: the label ${label} (${key}) has no explanation`);
      seen.set(`${label} ${key}`, title);
    }
  }
  equal([...seen.keys()].sort(), [
    '16-bit Values values_16bit', '3d flag_3d', 'Ambient ambient', 'Aspect Ratio aspect_ratio',
    'Aspectratio aspect_ratio', 'Bailout bailout', 'Bailout potential_2', 'Biomorph biomorph',
    'Blue_bright blue_bright', 'Blue_crop_left blue_crop_left', 'Blue_crop_right blue_crop_right',
    'Calc_status calc_status', 'Calctime calctime', 'Colors colors',
    'Continuous Potential potential_flag', 'Creating System creating_system_name',
    'Decomp[0] decomp_0', 'Decomp[1] decomp_1', 'Distest distest', 'Distestwidth distestwidth',
    'Dotmode dotmode', 'Double Wide GIF Format is_targa', 'Eyeseparation eyeseparation',
    'FRACTINT Ver release', 'File Name file', 'Fillcolor fillcolor', 'Filltype params_3d_8',
    'Finattract finattract', 'Float float_flag', 'Form/IFS/L Ext Blk has_name_block',
    'FormName formula_name', 'Glassestype glassestype', 'Haze haze', 'IFSName ifs_name',
    'Info_id info_id', 'Initorbit.x initorbit_0', 'Initorbit.y initorbit_1', 'Inside inside',
    'Invert invert', 'LName lsystem_name', 'Lightavg params_3d_15', 'Logmap logmap',
    'Max Color potential_0', 'Maxiter maxiter', 'Outside outside', 'Param[0] (creal) param_0',
    'Param[1] (cimag) param_1', 'Param[2] param_2', 'Param[3] param_3',
    'Passes (1/2/g/b/t) passes', 'Periodicity periodicity', 'Persp Dist params_3d_9',
    'Phi1 params_3d_1', 'Phi2 params_3d_2', 'Previewfactor previewfactor',
    'Radius inversion_0', 'Radius params_3d_5', 'Randomize randomize',
    'Ranges Ext Blk has_ranges_block', 'Read_info ver info_version', 'Red_bright red_bright',
    'Red_crop_left red_crop_left', 'Red_crop_right red_crop_right',
    'Resume Ext Blk has_resume_block', 'Rflag rflag', 'Rotate_hi rotate_hi',
    'Rotate_lo rotate_lo', 'Rough params_3d_6', 'Rseed rseed', 'Slope potential_1',
    'Sphere params_3d_0', 'Symmetry symmetry', 'Targa-16 Format is_targa',
    'Theta1 params_3d_3', 'Theta2 params_3d_4', 'Transparent[0] transparent_0',
    'Transparent[1] transparent_1', 'Trigndx[0] trigndx_0', 'Trigndx[1] trigndx_1',
    'Trigndx[2] trigndx_2', 'Trigndx[3] trigndx_3', 'Type # type', 'Type desc type_name',
    'Useinitorbit useinitorbit', 'Videomodeax videomodeax', 'Videomodebx videomodebx',
    'Videomodecx videomodecx', 'Videomodedx videomodedx', 'Waterline params_3d_7',
    'X Center inversion_1', 'X-shift params_3d_10', 'X3rd x3rd', 'Xadjust xadjust',
    'Xdots xdots', 'Xlight params_3d_12', 'Xmax xmax', 'Xmin xmin', 'Xrot params_3d_1',
    'Xscale params_3d_4', 'Xtrans xtrans', 'Y Center inversion_2', 'Y-shift params_3d_11',
    'Y3rd y3rd', 'Ydots ydots', 'Ylight params_3d_13', 'Ymax ymax', 'Ymin ymin',
    'Yrot params_3d_2', 'Yscale params_3d_5', 'Ytrans ytrans', 'Zlight params_3d_14',
    'Zrot params_3d_3',
  ], 'the labels explained, and their keys');
  equal(seen.get('Videomodeax videomodeax'), 'The video mode value AX that FRACTINT stored, as the record holds it.', 'Videomodeax on hover');
  equal(seen.get('Maxiter maxiter'), 'The iteration limit. Unit: iterations.', 'Maxiter on hover');
  // Two labels read "Radius": the inversion's on page 3, and with the sphere
  // on the 3D page's; each says what its own key means.
  equal(seen.get('Radius inversion_0'), 'The inversion: [0] the radius, [1] the x and [2] the y coordinate ' +
    'of its centre (0 below layout 1).', 'Radius of the inversion');
  equal(seen.get('Radius params_3d_5'), 'The sixteen 3D parameters: [0] the sphere flag; [1] to [5] the x, y ' +
    'and z rotation and the x and y scale, or with the sphere phi1, phi2, theta1, theta2 and the radius; ' +
    '[6] the roughness; [7] the water line; [8] the fill type; [9] the perspective distance; [10] and [11] ' +
    'the x and y shift; [12] to [14] the light source\'s x, y and z; [15] the light averaging (0 unless ' +
    'stored: layouts 2 to 4 always store them, later ones when flag_3d is above 0).', 'Radius of the sphere');
  // Each label stands where the report prints it: at the start of its line,
  // the label of the right-hand column after it on the same line.
  const placed = (key) => page.$eval(`#detail-report pre span.label[data-key="${key}"]`, (span) => {
    const next = [...span.parentNode.querySelectorAll('span.label')].find((s) =>
      span.compareDocumentPosition(s) & Node.DOCUMENT_POSITION_FOLLOWING);
    const between = span.nextSibling.textContent;
    return [span.textContent, span.previousSibling.textContent.endsWith('\n'),
      between.includes('\n') ? null : next.dataset.key];
  });
  await reportOf(page, 'every-branch.gif', 4);
  equal(await placed('maxiter'), ['Maxiter', true, 'bailout'], 'Maxiter on page 4');
  equal(await placed('params_3d_5'), ['Radius', true, 'params_3d_6'], 'Radius on the 3D page, the sphere on');
  // The keyboard's focus, and a tap (which focuses what it touches), say it below the report.
  await page.focus('#detail-report span.label[data-key="rflag"]');
  equal(await page.textContent('#label-help'), 'Rflag: The random seed flag (0 below layout 1).', 'Rflag on focus');
  await page.click('#detail-report span.label[data-key="biomorph"]');
  equal(await page.textContent('#label-help'), `Biomorph: ${seen.get('Biomorph biomorph')}`, 'Biomorph on a tap');
  equal(await page.getAttribute('#detail-report span.label[data-key="biomorph"]', 'aria-describedby'), 'label-help', 'Biomorph to a screen reader');
  for (const n of list.slice(2)) fs.rmSync(path.join(corpus, n));
});

test('Targa pictures are ImageMagick\'s pixels, for every kind of Targa file', async () => {
  const { page } = await openPage();
  // The page's decoder (a module of the page's bundle), in this browser.
  const decoder = fs.readFileSync(path.join(root, 'web', 'targa.js'), 'utf8').replace(/^export /m, '');
  await page.evaluate(`${decoder}\nwindow.decodeTarga = decodeTarga;`);
  const dir = path.join(corpus, 'targa');
  fs.mkdirSync(dir, { recursive: true });
  const files = [...targaFiles(), { name: 'julia.tga', bytes: fs.readFileSync(path.join(corpus, 'julia.tga')) }];
  for (const { name, bytes } of files) {
    const file = path.join(dir, name);
    fs.writeFileSync(file, bytes);
    // ImageMagick keeps a bottom-up file's rows as they come and notes the
    // orientation; -auto-orient turns them the right way up.
    let expected = null;
    try {
      expected = execFileSync('/usr/bin/convert', [file, '-auto-orient', '-depth', '8', 'rgba:-'], { stdio: ['ignore', 'pipe', 'ignore'] });
    } catch { /* ImageMagick refuses a file cut short */ }
    const got = await page.evaluate((b64) => {
      const decoded = window.decodeTarga(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
      if (!decoded) return null;
      let text = '';
      for (let i = 0; i < decoded.rgba.length; i += 8192) text += String.fromCharCode(...decoded.rgba.subarray(i, i + 8192));
      return btoa(text);
    }, bytes.toString('base64'));
    if (expected === null) equal(got, null, `${name}: no picture, as ImageMagick has none`);
    else sameBytes(Buffer.from(got ?? '', 'base64'), expected, name);
  }
  // A FRACTINT Targa file's row and panel show the picture drawn.
  await give(page, [path.join(corpus, 'julia.tga')]);
  await reportOf(page, 'julia.tga', 0);
  await page.waitForFunction(() => document.querySelector('#detail-figure img')?.naturalWidth > 0);
  const shown = await page.evaluate(() => {
    const img = document.querySelector('#detail-figure img');
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const pixels = g.getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < pixels.length; i += 8192) text += String.fromCharCode(...pixels.subarray(i, i + 8192));
    return btoa(text);
  });
  sameBytes(Buffer.from(shown, 'base64'),
    execFileSync('/usr/bin/convert', [path.join(corpus, 'julia.tga'), '-auto-orient', '-depth', '8', 'rgba:-']),
    'the picture of julia.tga beside its report');
  equal((await rowsOf(page))[0].thumb, 'blob:', 'its small picture');
});

// Copies of mandel.gif whose values are as wide as they come in practice:
// a picture of 1208 × 1350 (the GIF's screen, bytes 6 to 9) drawn in
// 3662:30:05.07 (Calctime, bytes 214 to 217 of the record, hundredths).
function wideValues() {
  const file = path.join(corpus, 'wide values.gif');
  if (!fs.existsSync(file)) {
    const gif = fs.readFileSync(path.join(corpus, 'mandel.gif'));
    gif.writeUInt16LE(1208, 6);
    gif.writeUInt16LE(1350, 8);
    gif.writeInt32LE(1318500507, gif.indexOf('Fractal\0') + 214);
    fs.writeFileSync(file, gif);
  }
  return file;
}

// The screens the page is made for: two phones and two laptops.
const screens = [[390, 844], [360, 740], [1280, 800], [1024, 768]];
const shotsOf = path.join(outDir, 'screens');

// Everything of the page with the position given: what stays on screen
// while the page scrolls (position sticky) reaches down to the greatest
// bottom among them that is at the top of the screen.
const stuckHeight = (page) => page.evaluate(() => {
  const stuck = [...document.querySelectorAll('body *')].filter((el) =>
    getComputedStyle(el).position === 'sticky' && el.getClientRects().length > 0);
  const rects = stuck.map((el) => el.getBoundingClientRect()).filter((r) => r.height > 0 && r.top < innerHeight / 2);
  return Math.max(0, ...rects.map((r) => r.bottom));
});

// What reaches past the screen's right edge, but for what a box that
// clips or scrolls holds (a cell's value cut short, the report on a phone).
const widerThanScreen = (page) => page.evaluate(() => {
  const held = (el) => {
    for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
      if (getComputedStyle(a).overflowX !== 'visible') return true;
    }
    return false;
  };
  const past = [...document.querySelectorAll('body *')]
    .filter((el) => el.getBoundingClientRect().right > innerWidth + 0.5 && !held(el))
    .map((el) => `${el.tagName}.${el.className}`);
  return document.documentElement.scrollWidth > innerWidth ? ['the page scrolls sideways', ...past] : past;
});

const frames = (page) => page.evaluate(() => new Promise((resolve) =>
  requestAnimationFrame(() => requestAnimationFrame(resolve))));

for (const [width, height] of screens) {
  const phone = width < 600;
  for (const scheme of ['light', 'dark']) {
    test(`${width} × ${height}, ${scheme}: nothing wider than the screen, ` +
      (phone ? 'a fifth of it stays on top, headings on one line, the report 12 px and more in a box that scrolls sideways, no keys told without a keyboard'
        : 'no value cut, a reason cut short whole on hover and focus, the report\'s 80 columns in view'), async () => {
      // A phone is a touch screen: its pointer does not hover.
      const { page, problems } = await openPage(siteUrl, { width, height }, { colorScheme: scheme, touch: phone });
      const dir = makeZips();
      const list = [...['mandel.gif', 'lambdasin.gif', 'plasma.gif', 'sphere3d.gif', 'julia.tga', 'empty.gif',
        'comma, "quoted" and \\ back.gif'].map((n) => path.join(corpus, n)), wideValues(), path.join(dir, 'far.zip'),
      ...manyFiles('screens', 12)];
      await give(page, list);
      equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor),
        scheme === 'dark' ? 'rgb(21, 23, 27)' : 'rgb(251, 250, 247)', 'the background');
      await frames(page);
      const wider = () => widerThanScreen(page);
      equal(await wider(), [], 'elements wider than the screen');
      // Each column's name on one line.
      const lines = await page.$$eval('thead th button', (bs) => bs.filter((b) => b.getClientRects().length > 0)
        .map((b) => {
          const range = document.createRange();
          range.selectNodeContents(b);
          return [b.textContent, new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size];
        }));
      equal(lines.filter(([, n]) => n !== 1), [], 'column names on more than one line');
      if (phone) {
        // The names of the five facts of a card.
        equal(lines.map(([name]) => name), ['Name', 'Type', 'Maxiter', 'Calc status', 'Record'], 'the column names shown');
        equal(await page.$eval('thead tr', (tr) => tr.scrollWidth <= tr.clientWidth), true, 'the column names in the width of the screen');
        // Scrolled down the list, what stays on top.
        await page.evaluate(() => scrollTo(0, document.body.scrollHeight));
        await frames(page);
        const stuck = await stuckHeight(page);
        console.log(`      ${browser.name} ${width} × ${height}, ${scheme}: ${stuck} px stay on top while scrolling`);
        if (!(stuck > 0 && stuck <= height / 5)) throw new Error(`${stuck} px of ${height} stay on top while scrolling`);
        await page.screenshot({ path: path.join(shotsOf, `${browser.name}-${width}x${height}-${scheme}-list.png`) });
        await page.evaluate(() => scrollTo(0, 0));
      } else {
        // Every value of every row drawn in full, but names and reasons
        // that are cut short: those show whole on hover and on focus.
        const cells = await page.$$eval('tbody tr.row', (trs) => trs.flatMap((tr) => [...tr.cells].slice(1)
          .filter((td) => td.scrollWidth > td.clientWidth)
          .map((td) => [tr.dataset.entry ?? tr.dataset.file, td.className, td.textContent])));
        const cut = cells.filter(([, c]) => !/^(name|result result-failed) cut$/.test(c));
        equal(cut, [], 'values cut short');
        const wide = await page.$eval('tbody tr[data-file="wide values.gif"]', (tr) => [...tr.cells].map((td) => td.textContent));
        equal([wide[3], wide[6]], ['1208 \u00d7 1350', '3662:30:05.07'], 'the widest values');
        if (width === 1024) {
          const reasons = cells.filter(([, c]) => c.startsWith('result')).map(([n]) => n);
          if (!reasons.includes('far.gif')) throw new Error(`a reason too long for its column: none cut short (${reasons})`);
        }
        const whole = (selector) => page.$eval(selector, (value) => {
          const r = value.getBoundingClientRect();
          return [value.textContent, value.scrollWidth <= value.clientWidth && r.left >= 0 && r.right <= innerWidth];
        });
        const reason = 'failed: its extension blocks begin more than 256 KiB before its end, farther back than an entry of an archive is kept';
        const row = 'tbody tr[data-entry="far.gif"]';
        await page.focus(row);
        await page.screenshot({ path: path.join(shotsOf, `${browser.name}-${width}x${height}-${scheme}-list.png`) });
        equal(await whole(`${row} td.result .value`), [reason, true], 'the reason on focus');
        await page.focus('#search');
        await page.hover(`${row} td.type`);
        equal(await whole(`${row} td.result .value`), [reason, true], 'the reason on hover');
      }
      await reportOf(page, 'mandel.gif', 0);
      // The report is not hidden under what stays on top.
      const [top, stuck] = [await page.$eval('#detail', (d) => d.getBoundingClientRect().top), await stuckHeight(page)];
      if (top < stuck - 0.5) throw new Error(`the report's top at ${top} px, under ${stuck} px that stay on top`);
      equal(await wider(), [], 'elements wider than the screen, the report open');
      const pre = await page.$eval('pre[data-report]', (p) => {
        const cols = p.scrollWidth <= p.clientWidth;
        const before = p.scrollLeft;
        p.scrollLeft = 100;
        const scrolled = p.scrollLeft > before;
        p.scrollLeft = 0;
        return { size: parseFloat(getComputedStyle(p).fontSize), cols, scrolled, right: p.getBoundingClientRect().right <= innerWidth };
      });
      if (!(pre.size >= 12)) throw new Error(`the report in ${pre.size} px`);
      equal([pre.right, pre.cols || pre.scrolled], [true, true], 'the report in the screen, its columns in view or scrolling sideways');
      if (!phone) equal(pre.cols, true, 'the report\'s 80 columns in view');
      // The keys of the report where there is a keyboard: the mouse's
      // screen, or once a key is pressed.
      const keysShown = () => page.$eval('#report-keys', (p) => p.getClientRects().length > 0);
      equal(await keysShown(), !phone, 'the keys told before a key is pressed');
      // The cells a user sees of mandel.gif's row.
      const seen = await page.$eval('tbody tr[data-file="mandel.gif"]', (tr) => [...tr.cells]
        .filter((td) => td.getClientRects().length > 0 && td.getBoundingClientRect().width > 0)
        .map((td) => td.textContent));
      equal(seen.slice(1), phone ? ['mandel.gif', 'FORMULA', '255', 'Image Completed', 'found']
        : ['mandel.gif', 'FORMULA', '320 \u00d7 240', '255', 'Image Completed', '0:00:02.73', 'found'], 'the facts shown');
      await page.screenshot({ path: path.join(shotsOf, `${browser.name}-${width}x${height}-${scheme}-report.png`) });
      if (phone) {
        // With the report open above it the list begins screens below the
        // top: drawn again there (after a resize, its rows not yet measured)
        // it has no row on screen, and no script error.
        await page.evaluate(() => {
          scrollTo(0, 0);
          dispatchEvent(new Event('resize'));
        });
        await frames(page);
        equal(problems, [], 'script errors, the list drawn below the report');
      }
      await page.keyboard.press('Shift');
      equal(await keysShown(), true, 'the keys told after a key is pressed');
      equal(problems, [], 'script errors');
    });
  }
}

// ZIP files as collections are kept: made with Info-ZIP's zip from the
// samples, one of 1,000 GIFs with a Targa file, a ZIP nested in it (and one
// nested in that), an encrypted entry, entries that are no images and a
// folder; and the same archive cut short in the middle of an entry.
function makeZips() {
  const dir = path.join(corpus, 'zips');
  if (fs.existsSync(path.join(dir, 'big.zip'))) return dir;
  const work = path.join(dir, 'work');
  fs.mkdirSync(path.join(work, 'inner', 'sub', 'deeper'), { recursive: true });
  const samples = ['mandel.gif', 'lambdasin.gif', 'plasma.gif', 'sphere3d.gif', 'julia.tga'];
  fs.mkdirSync(path.join(work, 'img'));
  for (let i = 0; i < 1000; i++) {
    const s = samples[i % 4];
    fs.linkSync(path.join(corpus, s), path.join(work, 'img', `${String(i).padStart(4, '0')}-${s.toUpperCase()}`));
  }
  fs.copyFileSync(path.join(corpus, 'julia.tga'), path.join(work, 'julia.tga'));
  fs.writeFileSync(path.join(work, 'readme.txt'), 'no picture\n');
  fs.copyFileSync(path.join(corpus, 'mandel.gif'), path.join(work, 'inner', 'sub', 'a.gif'));
  fs.copyFileSync(path.join(corpus, 'sphere3d.gif'), path.join(work, 'inner', 'sub', 'deeper', 'b.gif'));
  fs.copyFileSync(path.join(corpus, 'lambdasin.gif'), path.join(work, 'locked.gif'));
  const zip = (args, cwd = work) => execFileSync('zip', ['-q', '-X', ...args], { cwd });
  zip(['../../deeper.zip', 'b.gif'], path.join(work, 'inner', 'sub', 'deeper'));
  zip(['../inner.zip', 'sub/a.gif', 'deeper.zip'], path.join(work, 'inner'));
  zip(['-r', path.join(dir, 'big.zip'), 'img', 'julia.tga', 'readme.txt', 'inner.zip']);
  zip(['-P', 'secret', path.join(dir, 'big.zip'), 'locked.gif']);
  // A small one in a folder, beside an image.
  fs.mkdirSync(path.join(dir, 'folder'));
  zip([path.join(dir, 'folder', 'small.zip'), 'julia.tga', 'inner.zip']);
  fs.copyFileSync(path.join(corpus, 'plasma.gif'), path.join(dir, 'folder', 'plasma.gif'));
  const whole = fs.readFileSync(path.join(dir, 'big.zip'));
  fs.writeFileSync(path.join(dir, 'cut.zip'), whole.subarray(0, Math.floor(whole.length * 0.6)));
  // A GIF whose record says its extension blocks begin 300,000 bytes before
  // it (its extension_length, at 204 in the record), with a comment of
  // 400,000 bytes before its image so that the file reads: as an entry its
  // blocks lie farther back than an entry is kept.
  const far = Buffer.from(fs.readFileSync(path.join(corpus, 'mandel.gif')));
  far.writeInt32LE(300000, far.indexOf('fractint001') + 12 + 204);
  const palette = far[10] & 0x80 ? 3 * (2 << (far[10] & 7)) : 0;
  const comment = Buffer.concat([Buffer.from([0x21, 0xfe]),
    ...Array.from({ length: 1600 }, () => Buffer.concat([Buffer.from([255]), Buffer.alloc(255)])), Buffer.from([0])]);
  fs.writeFileSync(path.join(work, 'far.gif'),
    Buffer.concat([far.subarray(0, 13 + palette), comment, far.subarray(13 + palette)]));
  zip([path.join(dir, 'far.zip'), 'far.gif']);
  fs.rmSync(work, { recursive: true });
  return dir;
}

test('ZIP files: each image inside is a row named as zephin-export names it, and both downloads are its bytes', async () => {
  const dir = makeZips();
  const given = ['big.zip', 'cut.zip', 'far.zip', 'mandel.gif'];
  fs.copyFileSync(path.join(corpus, 'mandel.gif'), path.join(dir, 'mandel.gif'));
  const json = runNative('zephin-export', ['--', ...given], dir);
  const lines = json.toString().trimEnd().split('\n').map((l) => JSON.parse(l));
  // What the archives hold, as zephin-export reads them.
  equal(lines.filter((l) => l.file === 'big.zip' && l.status === 'ok').length, 1003, 'images of big.zip');
  equal(lines.filter((l) => l.file === 'big.zip' && l.status !== 'ok').map((l) => [l.entry, l.status]),
    [['locked.gif', 'read_error']], 'the encrypted entry');
  equal(lines.filter((l) => l.file === 'big.zip' && /inner/.test(l.entry)).map((l) => l.entry),
    ['inner.zip/sub/a.gif', 'inner.zip/deeper.zip/b.gif'], 'the nested archives');
  equal(lines.filter((l) => l.file === 'cut.zip').at(-1).status, 'read_error', 'the cut copy ends in a failure');
  equal(lines.filter((l) => l.file === 'far.zip').map((l) => [l.entry, l.status, l.error]),
    [['far.gif', 'read_error', 'its extension blocks begin more than 256 KiB before its end, farther back than an entry of an archive is kept']],
    'an entry read past what is kept of it');

  const { page, problems } = await openPage();
  await give(page, given.map((n) => path.join(dir, n)));
  const rows = await rowsOf(page);
  equal(rows.map((r) => [r.file, r.entry, r.status]), lines.map((l) => [l.file, l.entry, l.status]),
    'the rows: data-file, data-entry, status');
  equal(lines.length, 1621, 'the rows zephin-export writes');
  equal(lines.filter((l) => l.status !== 'ok').length, 3, 'of them failures');
  equal(await page.textContent('#progress'), '1,621 rows from 3 archives and 1 file, 3 could not be read', 'the count');
  sameBytes(await download(page, 'jsonl'), json, 'JSON Lines');
  sameBytes(await download(page, 'csv'), runNative('zephin-export', ['--format=csv', '--', ...given], dir), 'CSV');

  // An entry's report is the image's, under the entry's path; its picture
  // is drawn from its bytes, inflated again.
  await page.fill('#search', 'deeper.zip/b.gif');
  const [row] = await rowsOf(page);
  equal([row.file, row.entry, row.record], ['big.zip', 'inner.zip/deeper.zip/b.gif', 'found'], 'the nested row');
  const inside = path.join(dir, 'inner.zip', 'deeper.zip');
  fs.mkdirSync(inside, { recursive: true });
  fs.copyFileSync(path.join(corpus, 'sphere3d.gif'), path.join(inside, 'b.gif'));
  await page.click('tbody tr.row');
  const report = await shownReport(page, 'big.zip \u203a inner.zip/deeper.zip/b.gif');
  const expected = asScreen(runNative('zephin', ['inner.zip/deeper.zip/b.gif', '\\N'], dir));
  equal(report, expected.slice(0, -farewell.length).replaceAll('\0', ''), 'its report');
  await page.waitForSelector('#detail-figure img.large[src^="blob:"]', { timeout: 10000 });
  const drawn = await page.$eval('#detail-figure img.large', (img) => img.decode().then(() => [img.naturalWidth, img.naturalHeight]));
  equal(drawn, [lines.find((l) => l.entry === row.entry).xdots, lines.find((l) => l.entry === row.entry).ydots], 'its picture');
  // A Targa entry's thumbnail is drawn from its bytes too.
  await page.fill('#search', 'big.zip julia.tga');
  await page.waitForSelector('tbody tr[data-entry="julia.tga"] td.thumb img[src^="blob:"]', { timeout: 10000 });
  equal(problems, [], 'script errors');
});

test('a ZIP file dropped, or in a folder chosen, is read as one chosen; on a phone its rows fit the screen', async () => {
  const dir = makeZips();
  const expected = (names) => runNative('zephin-export', ['--', ...names], dir).toString().trimEnd().split('\n')
    .map((l) => JSON.parse(l)).map((l) => [l.file, l.entry, l.status]);
  const { page, problems } = await openPage(siteUrl, { width: 390, height: 844 });
  const small = fs.readFileSync(path.join(dir, 'folder', 'small.zip')).toString('base64');
  await page.evaluate((b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([bytes], 'folder/small.zip'));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, small);
  await page.waitForFunction(() => document.querySelector('#progress').dataset.read === '1');
  const dropped = expected(['folder/small.zip']);
  equal(dropped.map((r) => r[1]), ['julia.tga', 'inner.zip/sub/a.gif', 'inner.zip/deeper.zip/b.gif'], 'what it holds');
  equal((await rowsOf(page)).map((r) => [r.file, r.entry, r.status]), dropped, 'the dropped ZIP');
  await page.click('tbody tr[data-entry="inner.zip/deeper.zip/b.gif"]');
  await page.waitForSelector('pre[data-report]');
  equal(await widerThanScreen(page), [], 'elements wider than the screen');
  if (browser.folders) {
    await page.click('#clear');
    await page.setInputFiles('#pick-folder', path.join(dir, 'folder'));
    await page.waitForFunction(() => document.querySelector('#progress').dataset.read === '2');
    equal((await rowsOf(page)).map((r) => [r.file, r.entry, r.status]),
      expected(['folder/plasma.gif', 'folder/small.zip']), 'the folder');
  }
  equal(problems, [], 'script errors');
});

test('the count says what was read: files, the archives rows came from, those that could not be read', async () => {
  const dir = makeZips();
  const images = ['mandel.gif', 'lambdasin.gif', 'plasma.gif', 'sphere3d.gif', 'julia.tga', 'GIF87a.gif', 'UPPER CASE.GIF']
    .map((n) => path.join(corpus, n));
  const small = path.join(dir, 'folder', 'small.zip');  // three images
  const cases = [
    [[...images, path.join(corpus, 'not a picture.txt')], '7 files read, 1 could not be read'],
    [[images[0]], '1 file read'],
    [[path.join(corpus, 'empty.gif')], '1 file could not be read'],
    [[small, images[0]], '4 rows from 1 archive and 1 file'],
    [[small, path.join(dir, 'far.zip')], '4 rows from 2 archives, 1 could not be read'],
  ];
  const { page, problems } = await openPage();
  // Cut-short copies can be chosen once the lines say which are, before any is read.
  equal(await page.$eval('#filter option[value="truncated"]', (o) => o.hidden), true, 'the choice before any file');
  for (const [list, text] of cases) {
    await page.evaluate(() => document.querySelector('#clear').click());
    await give(page, list);
    equal(await page.textContent('#progress'), text, `the count of ${list.map((f) => path.basename(f)).join(', ')}`);
  }
  equal(await page.$eval('#filter option[value="truncated"]', (o) => o.hidden), false, 'the choice, no copy cut short read');
  // Filtered: the rows shown of those read; one row is one.
  await page.fill('#search', 'julia');
  equal([await page.textContent('#progress'), await page.textContent('[data-export="jsonl"]'),
    await page.textContent('[data-export="csv"]')],
  ['1 of 4 rows', 'Download 1 row as JSON Lines', 'Download 1 row as CSV'], 'one row shown');
  await page.fill('#search', '.gif');
  equal([await page.textContent('#progress'), await page.textContent('[data-export="jsonl"]')],
    ['3 of 4 rows', 'Download 3 rows as JSON Lines'], 'three rows shown');
  equal(problems, [], 'script errors');
});

test('the WASI shim passes what the C library writes to standard error on to the console', async () => {
  // A module of its own that writes "to stderr\n" to descriptor 2.
  const text = Buffer.from('to stderr\n');
  const u32 = (n) => [n & 255, (n >> 8) & 255, (n >> 16) & 255, n >>> 24];
  const section = (id, body) => [id, body.length, ...body];
  const name = (s) => [s.length, ...Buffer.from(s)];
  const code = [0, 0x41, 2, 0x41, 16, 0x41, 1, 0x41, 24, 0x10, 0, 0x1a, 0x0b];
  const withText = new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0,
    ...section(1, [2, 0x60, 4, 0x7f, 0x7f, 0x7f, 0x7f, 1, 0x7f, 0x60, 0, 0]),
    ...section(2, [1, ...name('wasi_snapshot_preview1'), ...name('fd_write'), 0, 0]),
    ...section(3, [1, 1]),
    ...section(5, [1, 0, 1]),
    ...section(7, [2, ...name('memory'), 2, 0, ...name('run'), 0, 1]),
    // run(): fd_write(2, the one iovec at 16, 1, the count written to 24)
    ...section(10, [1, code.length, ...code]),
    // The iovec (the text at 32, its length) and the text.
    ...section(11, [2, 0, 0x41, 16, 0x0b, 8, ...u32(32), ...u32(text.length),
      0, 0x41, 32, 0x0b, text.length, ...text]),
  ]);
  const { wasiImports } = await import(pathToFileURL(path.join(root, 'web', 'wasi.js')).href);
  const module = await WebAssembly.compile(withText);
  const said = [];
  const saved = [console.log, console.warn];
  console.log = (...a) => said.push(['out', ...a]);
  console.warn = (...a) => said.push(['err', ...a]);
  try {
    let memory = null;
    const instance = await WebAssembly.instantiate(module, wasiImports(module, {}, () => memory));
    memory = instance.exports.memory;
    instance.exports.run();
  } finally {
    [console.log, console.warn] = saved;
  }
  equal(said, [['err', 'to stderr']], 'what reached the console');
}, { browser: 'chromium' });  // no browser in it: once is enough

test('the report is one stop of the Tab key: it scrolls with the keys, Enter and the arrow keys go to its labels, Escape back', async () => {
  const { page } = await openPage();
  await give(page, [path.join(corpus, 'mandel.gif')]);
  await reportOf(page, 'mandel.gif', 0);
  const pre = 'pre[data-report="mandel.gif"]';
  const focused = () => page.evaluate(() => {
    const e = document.activeElement;
    return e.matches('span.label') ? `label ${e.textContent}` : e.matches('pre') ? 'report' : `${e.tagName} ${e.textContent}`;
  });
  equal(await page.evaluate((s) => [document.querySelector(s).getAttribute('aria-describedby'),
    document.querySelector('#report-keys').textContent], pre), ['report-keys',
    'Keys: in the report, Enter (or F2) goes to its first label; the arrow keys go from label to label, ' +
    'Home and End to the first and the last; Escape goes back to the report.'], 'the keys, said beside the report');
  // One Tab from the report passes all its labels; Shift+Tab comes back to it.
  await page.focus(pre);
  await page.keyboard.press('Tab');
  equal(await focused(), 'BUTTON Name', 'Tab from the report');
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  equal(await focused(), 'report', 'Shift+Tab back');
  // The arrow keys still scroll the report itself.
  await page.keyboard.press('PageDown');
  await page.waitForFunction((s) => document.querySelector(s).scrollTop > 0, pre, { timeout: 5000 });
  // The keys from label to label, each saying what it means below the report.
  const steps = [
    ['Enter', 'label File Name'], ['ArrowRight', 'label FRACTINT Ver'], ['ArrowDown', 'label Creating System'],
    ['ArrowUp', 'label FRACTINT Ver'], ['ArrowLeft', 'label File Name'], ['ArrowLeft', 'label File Name'],
    ['End', 'label Randomize'], ['ArrowRight', 'label Randomize'], ['Escape', 'report'],
    ['F2', 'label File Name'], ['Escape', 'report'],
  ];
  const seen = [];
  for (const [key] of steps) {
    await page.keyboard.press(key);
    seen.push([key, await focused()]);
  }
  equal(seen, steps, 'the focus after each key');
  await page.keyboard.press('Enter');
  equal(await page.textContent('#label-help'), 'File Name: The file\'s name as it was given; a byte that is not part ' +
    'of well-formed UTF-8 is written as U+FFFD; for an entry of an archive, the archive\'s name.', 'File Name on Enter');
  equal(await page.getAttribute(`${pre} span.label:focus`, 'aria-describedby'), 'label-help', 'File Name to a screen reader');
  await page.keyboard.press('End');
  equal(await page.textContent('#label-help'), 'Randomize: The 3D colour randomizing (0 unless a 3D record of layout 5 or later).', 'Randomize on End');
  // Tab from a label leaves the report too; Escape on a label keeps it open, on the report closes it.
  await page.keyboard.press('Tab');
  equal(await focused(), 'BUTTON Name', 'Tab from a label');
  await page.focus(`${pre} span.label[data-key="rflag"]`);
  await page.keyboard.press('Escape');
  equal([await focused(), await page.isHidden('#detail')], ['report', false], 'Escape on a label');
  await page.keyboard.press('Escape');
  equal(await page.isHidden('#detail'), true, 'Escape on the report closes it');
});


// ------------------------------------------------------------ running them

let passed = 0;
let failed = 0;
for (const which of option('--browsers', 'chromium,firefox').split(',')) {
  browser = await launch(which);
  useCorpus(browser.folders ? allNames : allNames.filter((n) => !n.includes('/')));
  shared = null;
  for (const { name: title, fn, needs } of tests) {
    const name = `[${which}] ${title}`;
    if (only && !only.split('|').some((w) => name.includes(w))) continue;
    if (needs.folders && !browser.folders) {
      console.log(`skip  ${name}: its driver cannot choose a folder`);
      continue;
    }
    if (needs.browser && needs.browser !== which) continue;
    try {
      await fn();
      passed++;
      console.log(`ok    ${name}`);
    } catch (error) {
      failed++;
      console.log(`FAIL  ${name}\n      ${String(error.message).replaceAll('\n', '\n      ')}`);
    }
    for (const page of opened.splice(0)) await page.close().catch(() => {});
  }
  await browser.close();
}
server.close();
const readme = path.join(outDir, 'screens', 'chromium-1280x800-light-report.png');
if (screenshot && fs.existsSync(readme)) fs.copyFileSync(readme, screenshot);
console.log(`screenshots: ${path.join(outDir, 'screens')}`);
console.log(`web: ${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
