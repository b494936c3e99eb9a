// The page over archives of every kind, in headless Chromium and Firefox
// (see drivers.js), held against zephin-export over the same names: the
// archives archive-cases.py makes (ZIP of every method, 7z, tar under every
// filter, cpio, ISO 9660, LHA, RAR 4 and 5, nested, encrypted, damaged and
// cut ones) and the damaged ZIP files zip-cases.py makes, given as files;
// a folder of images, archives and other files, chosen, in the walk's
// order and by its rule for which files are read, with and without "Every
// file" (--all-files); and an entry's picture, drawn from its bytes.
//
//   node tests/archives.js --site DIR --native DIR [--browsers chromium,firefox]
//
// DIR of --site holds index.html; DIR of --native holds zephin-export.
// Prints a line a test and "archives: N passed, N failed".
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
const browsers = option('--browsers', 'chromium,firefox').split(',');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zephin-archives-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
const cases = path.join(scratch, 'cases');
const zips = path.join(scratch, 'zips');
execFileSync('python3', [path.join(here, 'archive-cases.py'), cases, path.join(root, 'examples')]);
execFileSync('python3', [path.join(here, 'zip-cases.py'), zips, path.join(root, 'examples')]);
// The files of a folder (not its folders), in byte order.
const sorted = (dir) => fs.readdirSync(dir).filter((n) => fs.statSync(path.join(dir, n)).isFile())
  .sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));

// A folder for the walk: images, archives and other files, and names whose
// order differs by byte and by name, by UTF-8 and by UTF-16.
const tree = path.join(scratch, 'tree', 't');
fs.mkdirSync(path.join(tree, 'a', 'deep'), { recursive: true });
const sample = (name) => fs.readFileSync(path.join(root, 'examples', name));
for (const [name, bytes] of [
  ['a.gif', sample('mandel.gif')], ['a/x.gif', sample('plasma.gif')], ['a-b.gif', sample('lambdasin.gif')],
  ['\uff01.gif', sample('sphere3d.gif')], ['\u{1f600}.gif', sample('mandel.gif')],
  ['a/deep/julia.TGA', sample('julia.tga')], ['notes.txt', Buffer.from('not an image\n')],
  ['a/deep/no-ending', sample('mandel.gif')], ['b.POT', sample('mandel.gif')], ['c.fra', sample('plasma.gif')],
]) fs.writeFileSync(path.join(tree, name), bytes);
for (const name of ['7z-lzma2.7z', 'bsdtar.tar.xz', 'rar5-stored.rar', 'lha-cp932.lzh', 'nested.zip'])
  fs.copyFileSync(path.join(cases, name), path.join(tree, name.startsWith('7z') ? `a/${name}` : name));

function runNative(args, cwd) {
  try {
    return execFileSync(path.join(native, 'zephin-export'), args, { cwd, stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 1 << 28 });
  } catch (error) {
    if (error.stdout) return error.stdout;  // a file that failed: status 1
    throw error;
  }
}

function sameBytes(actual, expected, what) {
  if (Buffer.compare(actual, expected) === 0) return;
  const a = actual.toString().split('\n');
  const b = expected.toString().split('\n');
  let at = 0;
  while (at < a.length && a[at] === b[at]) at++;
  throw new Error(`${what}: line ${at + 1} differs (${a.length - 1} lines against ${b.length - 1}):\n` +
    `  got      ${(a[at] ?? '').slice(0, 300)}\n  expected ${(b[at] ?? '').slice(0, 300)}`);
}

let browser = null;
const tests = [];
const test = (name, fn, needs = {}) => tests.push({ name, fn, needs });

async function openPage() {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await page.goto(pathToFileURL(path.join(site, 'index.html')).href);
  await page.waitForSelector('html[data-ready="true"]', { timeout: 15000 });
  return { page, problems };
}

// Gives the page files or a folder and waits until every file given is read.
async function give(page, list, input = '#pick-files') {
  await page.setInputFiles(input, list);
  await page.waitForFunction(() => {
    const p = document.querySelector('#progress').dataset;
    return Number(p.given) > 0 && p.read === p.given;
  }, undefined, { timeout: 120000 });
}

const download = (page, format) => page.download(() => page.click(`[data-export="${format}"]`));

for (const [label, dir] of [['every kind of archive', cases], ['damaged and odd ZIP files', zips]]) {
  test(`${label}: the rows and both downloads are zephin-export's bytes`, async () => {
    const names = sorted(dir);
    const { page, problems } = await openPage();
    await give(page, names.map((n) => path.join(dir, n)));
    sameBytes(await download(page, 'jsonl'), runNative(['--', ...names], dir), 'JSON Lines');
    sameBytes(await download(page, 'csv'), runNative(['--format=csv', '--', ...names], dir), 'CSV');
    if (problems.length > 0) throw new Error(`script errors: ${problems.join('; ')}`);
    await page.close();
  });
}

test('a folder chosen is walked as zephin-export walks it: its order, its files, and every file when asked', async () => {
  const { page, problems } = await openPage();
  await give(page, tree, '#pick-folder');
  const parent = path.dirname(tree);
  sameBytes(await download(page, 'jsonl'), runNative(['--', 't'], parent), 'the folder');
  await page.click('#clear');
  await page.click('#all-files');
  await give(page, tree, '#pick-folder');
  sameBytes(await download(page, 'jsonl'), runNative(['--all-files', '--', 't'], parent), 'the folder, every file');
  if (problems.length > 0) throw new Error(`script errors: ${problems.join('; ')}`);
  await page.close();
}, { folders: true });

test("an entry's picture is drawn from its bytes, in nested archives too", async () => {
  const { page, problems } = await openPage();
  await give(page, [path.join(cases, 'nested.zip')]);
  const json = runNative(['--', 'nested.zip'], cases).toString().trimEnd().split('\n').map((l) => JSON.parse(l));
  const want = json.find((l) => l.entry === '7z-lzma2.7z/sub/deep/caf\u00e9.gif');
  if (!want) throw new Error('nested.zip holds no 7z-lzma2.7z/sub/deep/café.gif');
  await page.fill('#search', 'caf\u00e9');
  await page.click('tbody tr.row[data-entry="7z-lzma2.7z/sub/deep/caf\u00e9.gif"]');
  await page.waitForSelector('#detail-figure img.large[src^="blob:"]', { timeout: 20000 });
  const drawn = await page.$eval('#detail-figure img.large', (img) => img.decode().then(() => [img.naturalWidth, img.naturalHeight]));
  if (JSON.stringify(drawn) !== JSON.stringify([want.xdots, want.ydots])) {
    throw new Error(`the picture is ${drawn}, the image ${want.xdots} x ${want.ydots}`);
  }
  // A Targa entry's thumbnail, drawn by the page from its bytes.
  await page.fill('#search', 'julia.tga');
  await page.waitForSelector('tbody tr[data-entry$="julia.tga"] td.thumb img[src^="blob:"]', { timeout: 20000 });
  if (problems.length > 0) throw new Error(`script errors: ${problems.join('; ')}`);
  await page.close();
});

let passed = 0;
let failed = 0;
for (const name of browsers) {
  browser = await launch(name);
  for (const t of tests) {
    if (t.needs.folders && !browser.folders) continue;
    try {
      await t.fn();
      passed++;
      console.log(`ok    [${name}] ${t.name}`);
    } catch (error) {
      failed++;
      console.log(`FAIL  [${name}] ${t.name}\n      ${String(error.message).replaceAll('\n', '\n      ')}`);
    }
  }
  await browser.close();
}
console.log(`archives: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
