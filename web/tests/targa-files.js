// Targa files of every kind the page draws, written here byte by byte from
// the Truevision header: colour-mapped, true-colour and grey, plain and
// run-length, 8 to 32 bits a pixel (grey of 8), the origin at the bottom or the top;
// and a few cut short. Each is small (7 × 5) with a pattern in which
// every pixel differs, so that a row or a colour in the wrong place shows.

// The 18-byte header.
function header({ idLength = 0, mapType = 0, type, mapFirst = 0, mapLength = 0, mapDepth = 0,
  width, height, depth, descriptor }) {
  const h = Buffer.alloc(18);
  h[0] = idLength;
  h[1] = mapType;
  h[2] = type;
  h.writeUInt16LE(mapFirst, 3);
  h.writeUInt16LE(mapLength, 5);
  h[7] = mapDepth;
  h.writeUInt16LE(width, 12);
  h.writeUInt16LE(height, 14);
  h[16] = depth;
  h[17] = descriptor;
  return h;
}

// Run-length packets of `pixels` (each a Buffer): a run where two or more
// pixels repeat, raw packets between.
function runLength(pixels) {
  const out = [];
  let i = 0;
  while (i < pixels.length) {
    let run = 1;
    while (i + run < pixels.length && run < 128 && pixels[i + run].equals(pixels[i])) run++;
    if (run >= 2) {
      out.push(Buffer.from([0x80 | (run - 1)]), pixels[i]);
      i += run;
      continue;
    }
    let raw = 1;
    while (i + raw < pixels.length && raw < 128 &&
      !(i + raw + 1 < pixels.length && pixels[i + raw].equals(pixels[i + raw + 1]))) raw++;
    out.push(Buffer.from([raw - 1]), ...pixels.slice(i, i + raw));
    i += raw;
  }
  return Buffer.concat(out);
}

const W = 7;
const H = 5;

// The value of the pattern at pixel n (in file order), 0 to 255; the
// last row repeats one value, so that run-length files hold runs.
const value = (n) => (n >= W * (H - 1) ? 200 : (n * 37 + 11) & 255);

function pixel(depth, n, grey) {
  const v = value(n);
  if (grey) return Buffer.from([v]);
  if (depth === 8) return Buffer.from([n % 6]);
  if (depth === 15 || depth === 16) {
    const w = ((v >> 3) << 10) | (((v * 3) & 255) >> 3 << 5) | ((255 - v) >> 3) | (depth === 16 && n % 2 ? 0x8000 : 0);
    return Buffer.from([w & 255, w >> 8]);
  }
  const bgr = [255 - v, (v * 3) & 255, v];
  return Buffer.from(depth === 32 ? [...bgr, (n * 29) & 255] : bgr);
}

function targa({ type, depth, top, alphaBits = 0, mapDepth = 24, cut = 0 }) {
  const grey = (type & 7) === 3;
  const mapped = (type & 7) === 1;
  const pixels = [];
  for (let n = 0; n < W * H; n++) pixels.push(pixel(mapped ? 8 : depth, n, grey));
  let map = Buffer.alloc(0);
  if (mapped) {
    const entries = [];
    for (let i = 0; i < 6; i++) entries.push(pixel(mapDepth, i * 5 + 1, false));
    map = Buffer.concat(entries);
  }
  const descriptor = (top ? 0x20 : 0) | alphaBits;
  const id = Buffer.from('made for the tests');
  const h = header({ idLength: id.length, mapType: mapped ? 1 : 0, type, mapLength: mapped ? 6 : 0,
    mapDepth: mapped ? mapDepth : 0, width: W, height: H, depth: mapped ? 8 : depth, descriptor });
  const data = type & 8 ? runLength(pixels) : Buffer.concat(pixels);
  const whole = Buffer.concat([h, id, map, data]);
  return cut > 0 ? whole.subarray(0, whole.length - cut) : whole;
}

// Name and bytes of each test file.
export function targaFiles() {
  const files = [];
  const add = (name, layout) => files.push({ name, bytes: targa(layout) });
  for (const type of [1, 2, 3, 9, 10, 11]) {
    const depths = (type & 7) === 1 ? [8] : (type & 7) === 3 ? [8] : [15, 16, 24, 32];
    for (const depth of depths) {
      for (const top of [false, true]) {
        add(`type${type}-${depth}bit-${top ? 'top' : 'bottom'}.tga`,
          { type, depth, top, alphaBits: depth === 32 ? 8 : 0 });
      }
    }
  }
  add('type1-map16.tga', { type: 1, depth: 8, top: true, mapDepth: 16 });
  add('type1-map32.tga', { type: 1, depth: 8, top: false, mapDepth: 32 });
  add('type2-32bit-no-alpha-bits.tga', { type: 2, depth: 32, top: true, alphaBits: 0 });
  add('type2-24bit-cut.tga', { type: 2, depth: 24, top: true, cut: 20 });
  add('type10-24bit-cut.tga', { type: 10, depth: 24, top: false, cut: 5 });
  return files;
}
