// The page's Targa decoder against pixels written out by hand, for what
// the browser tests' reference (ImageMagick 6.9) reads otherwise or not
// at all: a right-to-left file (descriptor bit 0x10), and a colour map
// whose first entry is an index above 0, with pixels outside the map.
// Ends with "targa: N passed, N failed".
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

// targa.js is a module of the page's bundle: here, its one function, in a
// context of its own.
const context = {};
vm.runInNewContext(fs.readFileSync(path.join(__dirname, '..', 'targa.js'), 'utf8').replace(/^export /m, ''), context);
const decodeTarga = context.decodeTarga;

// An 18-byte header, then `rest` (colour map and pixels).
function targa({ mapType = 0, type, mapFirst = 0, mapLength = 0, mapDepth = 0, width, height,
                 depth, descriptor }, rest) {
  const h = [0, mapType, type, mapFirst & 255, mapFirst >> 8, mapLength & 255, mapLength >> 8,
             mapDepth, 0, 0, 0, 0, width & 255, width >> 8, height & 255, height >> 8, depth,
             descriptor];
  return Uint8Array.from([...h, ...rest]);
}

const red = [0, 0, 255], green = [0, 255, 0], blue = [255, 0, 0], white = [255, 255, 255];
const cases = [
  {
    name: 'right to left, bottom up: the file\'s first pixel is the bottom row\'s right end',
    bytes: targa({ type: 2, width: 2, height: 2, depth: 24, descriptor: 0x10 },
                 [...red, ...green, ...blue, ...white]),
    // Rows top to bottom, each left to right, RGBA.
    want: [255, 255, 255, 255, 0, 0, 255, 255,
           0, 255, 0, 255, 255, 0, 0, 255],
  },
  {
    name: 'right to left, top down',
    bytes: targa({ type: 2, width: 2, height: 2, depth: 24, descriptor: 0x30 },
                 [...red, ...green, ...blue, ...white]),
    want: [0, 255, 0, 255, 255, 0, 0, 255,
           255, 255, 255, 255, 0, 0, 255, 255],
  },
  {
    name: 'a colour map from index 2: 2 and 3 are its entries, 1 and 4 opaque black',
    bytes: targa({ mapType: 1, type: 1, mapFirst: 2, mapLength: 2, mapDepth: 24, width: 4,
                   height: 1, depth: 8, descriptor: 0x20 },
                 [...red, ...green, 2, 3, 1, 4]),
    want: [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255],
  },
];

let passed = 0, failed = 0;
for (const c of cases) {
  const got = decodeTarga(c.bytes);
  const pixels = got ? Array.from(got.rgba) : null;
  if (pixels && pixels.length === c.want.length && pixels.every((v, i) => v === c.want[i])) {
    passed++;
    console.log(`ok    ${c.name}`);
  } else {
    failed++;
    console.log(`FAIL  ${c.name}: got ${JSON.stringify(pixels)}, want ${JSON.stringify(c.want)}`);
  }
}
console.log(`targa: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
