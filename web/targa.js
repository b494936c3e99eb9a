// A Targa image's pixels, for its picture: the image types 1, 2 and 3
// (colour-mapped, true-colour, grey) and their run-length forms 9, 10 and
// 11; 8, 15, 16, 24 and 32 bits a pixel (grey of 8 bits only; a colour map
// of 15, 16, 24 or 32 bits); the origin at the top or the bottom, left or right. Returns
// {width, height, rgba} with four bytes a pixel, rows top to bottom, or
// null when the bytes are no Targa image this reads or end before its
// last pixel.
// A FRACTINT Targa file keeps its record where the pixels begin: it is
// drawn as any Targa reader draws it, record bytes and all.
export function decodeTarga(bytes) {
  if (bytes.length < 18) return null;
  const u16 = (at) => bytes[at] | (bytes[at + 1] << 8);
  const idLength = bytes[0];
  const mapType = bytes[1];
  const type = bytes[2];
  const mapFirst = u16(3);
  const mapLength = u16(5);
  const mapDepth = bytes[7];
  const width = u16(12);
  const height = u16(14);
  const depth = bytes[16];
  const descriptor = bytes[17];
  const kind = type & 7;
  const rle = (type & 8) !== 0;
  if (![1, 2, 3].includes(kind) || (type & ~11) !== 0) return null;
  if (width === 0 || height === 0) return null;
  const pixelBytes = (depth + 7) >> 3;
  if (kind === 1 && (mapType !== 1 || (depth !== 8 && depth !== 16))) return null;
  if (kind === 2 && ![15, 16, 24, 32].includes(depth)) return null;
  // A grey image of 16 bits (grey and alpha) has no agreed reading: it gets no picture.
  if (kind === 3 && depth !== 8) return null;

  // One pixel's colour of `size` bytes at `at` into out[o..o+3].
  const colour = (src, at, size, out, o, grey) => {
    if (grey) {
      out[o] = out[o + 1] = out[o + 2] = src[at];
      out[o + 3] = 255;
    } else if (size === 2) {
      const v = src[at] | (src[at + 1] << 8);
      // Five bits to eight as ImageMagick scales them (rounded down).
      out[o] = (((v >> 10) & 31) * 255) / 31 | 0;
      out[o + 1] = (((v >> 5) & 31) * 255) / 31 | 0;
      out[o + 2] = ((v & 31) * 255) / 31 | 0;
      out[o + 3] = 255;
    } else {
      out[o] = src[at + 2];
      out[o + 1] = src[at + 1];
      out[o + 2] = src[at];
      // The fourth byte is alpha, whatever the descriptor's alpha bits say.
      out[o + 3] = size === 4 ? src[at + 3] : 255;
    }
  };

  let at = 18 + idLength;
  let map = null;
  if (mapType === 1) {
    const entry = (mapDepth + 7) >> 3;
    if (entry < 2 || entry > 4) return null;
    map = new Uint8Array(mapLength * 4);
    for (let i = 0; i < mapLength && at + (i + 1) * entry <= bytes.length; i++) colour(bytes, at + i * entry, entry, map, i * 4, false);
    at += mapLength * entry;
    if (at > bytes.length) return null;
    if (kind !== 1) map = null;
  }
  const rgba = new Uint8Array(width * height * 4);
  // The pixel at `at` of the file into the picture's pixel n, in file order.
  const bottomUp = (descriptor & 0x20) === 0;
  const rightToLeft = (descriptor & 0x10) !== 0;
  const put = (n, src, p) => {
    const row = Math.floor(n / width);
    const col = n % width;
    const y = bottomUp ? height - 1 - row : row;
    const x = rightToLeft ? width - 1 - col : col;
    const o = (y * width + x) * 4;
    if (map) {
      const index = (pixelBytes === 2 ? src[p] | (src[p + 1] << 8) : src[p]) - mapFirst;
      if (index >= 0 && index < mapLength) rgba.set(map.subarray(index * 4, index * 4 + 4), o);
      else rgba.set([0, 0, 0, 255], o);
    } else {
      colour(src, p, pixelBytes, rgba, o, kind === 3);
    }
  };
  const total = width * height;
  let n = 0;
  if (!rle) {
    for (; n < total && at + pixelBytes <= bytes.length; n++, at += pixelBytes) put(n, bytes, at);
  } else {
    while (n < total && at < bytes.length) {
      const head = bytes[at++];
      const count = (head & 127) + 1;
      if (head & 128) {
        if (at + pixelBytes > bytes.length) break;
        for (let k = 0; k < count && n < total; k++) put(n++, bytes, at);
        at += pixelBytes;
      } else {
        for (let k = 0; k < count && n < total && at + pixelBytes <= bytes.length; k++, at += pixelBytes) {
          put(n++, bytes, at);
        }
      }
    }
  }
  // A file cut short within its pixels has no whole picture to draw.
  if (n < total) return null;
  return { width, height, rgba };
}
