// The files the browser tests give the page: the samples as they are, and
// hundreds of damaged and odd ones made from them: cut at the places the
// reader looks, with bytes of the record and the header overwritten, with
// names that need escaping, in a folder, and one of several GiB with
// nothing between its header and its record, which only a reader that
// takes just the bytes it needs gets through at once.
import fs from 'node:fs';
import path from 'node:path';

const samples = ['mandel.gif', 'lambdasin.gif', 'plasma.gif', 'sphere3d.gif', 'julia.tga'];

// A small deterministic generator (xorshift32), so that every run makes the
// same files.
function random(seed) {
  let x = seed >>> 0 || 1;
  return (n) => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x % n;
  };
}

// Writes the corpus into `dir` and returns the names, relative to `dir`,
// in the order the tests give them to the page: the files of `dir` itself
// by the file picker, then its folder by the folder picker.
export function makeCorpus(examples, dir) {
  fs.mkdirSync(path.join(dir, 'folder', 'deeper'), { recursive: true });
  const names = [];
  const put = (name, bytes) => {
    fs.writeFileSync(path.join(dir, name), bytes);
    names.push(name);
  };
  const bytes = Object.fromEntries(samples.map((s) => [s, fs.readFileSync(path.join(examples, s))]));

  for (const s of samples) put(s, bytes[s]);

  const mandel = bytes['mandel.gif'];
  put('empty.gif', Buffer.alloc(0));
  put('one byte.gif', Buffer.from('G'));
  put('header only.gif', mandel.subarray(0, 13));
  put('text.gif', Buffer.from('GIF89a is how this line begins, but it is only text.\n'));
  put('not a picture.txt', Buffer.from('hello\n'));
  put('GIF87a.gif', Buffer.concat([Buffer.from('GIF87a'), mandel.subarray(6)]));
  put('UPPER CASE.GIF', mandel);
  put('comma, "quoted" and \\ back.gif', bytes['sphere3d.gif']);
  put('ünïcödé — 漢字.gif', bytes['lambdasin.gif']);
  put('no extension', mandel);

  // Cut where the reader looks: the header, the Targa record after it, the
  // fixed place 353 bytes before the end and the window search around it.
  for (const s of samples) {
    const b = bytes[s];
    const cuts = [1, 6, 12, 13, 17, 18, 19, 100, 367, 368, b.length - 880, b.length - 400,
      b.length - 353, b.length - 352, b.length - 200, b.length - 81, b.length - 1];
    for (const n of cuts) {
      if (n > 0 && n < b.length) put(`cut-${n}-${s}`, b.subarray(0, n));
    }
  }

  // Bytes overwritten: in the header and colour table, and in the last
  // thousand bytes, where the extension blocks and the record are (for the
  // Targa file, right after its header).
  const pick = random(20261224);
  for (const s of samples) {
    const b = bytes[s];
    const recordAt = s.endsWith('.tga') ? 18 : Math.max(0, b.length - 1000);
    for (let v = 0; v < 40; v++) {
      const m = Buffer.from(b);
      const count = 1 + pick(12);
      for (let k = 0; k < count; k++) {
        const inHeader = pick(8) === 0;
        const at = inHeader ? pick(Math.min(32, m.length))
          : recordAt + pick(Math.min(1000, m.length - recordAt));
        m[at] = pick(256);
      }
      put(`mutated-${String(v).padStart(2, '0')}-${s}`, m);
    }
  }

  // A record of layout version 3 keeps param[2] and param[3] as 32-bit
  // floats, 78 and 82 bytes into the record (350 bytes before the end of
  // lambdasin.gif), which are read as their 7-digit forms.
  const lambdasin = bytes['lambdasin.gif'];
  const floats = [0.1, 1 / 3, -2.5e-7, 123456.789, 9999999.5, 3.4e38, 1e-40, -0, 0.30000001,
    16777217, 1.17549435e-38, Infinity, NaN];
  floats.forEach((v, i) => {
    const m = Buffer.from(lambdasin);
    const record = m.length - 350;
    m.writeFloatLE(v, record + 78);
    m.writeFloatLE(-v / 3, record + 82);
    put(`param-${String(i).padStart(2, '0')}-lambdasin.gif`, m);
  });

  // A file of 5 GiB that is a hole but for mandel.gif's header and colour
  // table at its start and its extension blocks and record at its end.
  const huge = path.join(dir, 'huge.gif');
  const tail = mandel.subarray(mandel.length - 2048);
  const size = 5 * 1024 ** 3;
  const fd = fs.openSync(huge, 'w');
  fs.writeSync(fd, mandel.subarray(0, 13 + 768), 0, 13 + 768, 0);
  fs.writeSync(fd, tail, 0, tail.length, size - tail.length);
  fs.closeSync(fd);
  names.push('huge.gif');

  put('folder/deeper/broken.gif', mandel.subarray(0, 500));
  put('folder/deeper/julia copy.tga', bytes['julia.tga']);
  put('folder/inner.gif', mandel);
  return names;
}

// The files of the folder, in the order the folder picker gives them.
export const folderFiles = ['folder/deeper/broken.gif', 'folder/deeper/julia copy.tga', 'folder/inner.gif'];
