// Pictures for the web suite: GDI's frames read from plain PBM files, PNG screenshots decoded,
// and the one hash the page and the suite both compute over a picture's RGBA pixels.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

export const SIZE = 256;
export const FRAME_COUNT = 64;
// RGBA as a little-endian Uint32 holds it: opaque white and opaque black.
export const WHITE = 0xffffffff;
export const BLACK = 0xff000000;

// A picture: { width, height, pixels: Uint32Array of RGBA values }.
export function pbmToPicture(text) {
  const tokens = text.replace(/#[^\n]*/g, '').split(/\s+/).filter(Boolean);
  if (tokens[0] !== 'P1') throw new Error('not a plain PBM');
  const width = Number(tokens[1]), height = Number(tokens[2]);
  const bits = tokens.slice(3).join('');
  if (bits.length !== width * height) throw new Error(`PBM holds ${bits.length} pixels, not ${width * height}`);
  const pixels = new Uint32Array(width * height);
  // In PBM 1 is black.
  for (let i = 0; i < pixels.length; i++) pixels[i] = bits[i] === '1' ? BLACK : WHITE;
  return { width, height, pixels };
}

export function frameFileName(i) {
  return `frame-${String(i).padStart(2, '0')}.pbm`;
}

// GDI's 64 frames, as the conformance run writes them.
export function readFrames(dir) {
  return Array.from({ length: FRAME_COUNT }, (_, i) =>
    pbmToPicture(readFileSync(join(dir, frameFileName(i)), 'utf8')));
}

// FNV-1a over the 32-bit pixels; the page's probe computes exactly this.
export function hashPixels(pixels) {
  let h = 0x811c9dc5;
  for (let i = 0; i < pixels.length; i++) h = Math.imul(h ^ pixels[i], 16777619) >>> 0;
  return h;
}

// Magnified by nearest neighbour at factor f as the Linux program draws it: picture pixel i covers
// output pixels round(i f) to round((i + 1) f) - 1 on each axis (at whole f, f x f blocks).
export const coverStart = (i, f) => Math.floor(i * f + 0.5);
export function magnify(picture, f) {
  const width = coverStart(picture.width, f), height = coverStart(picture.height, f);
  const source = (size) => {
    const map = new Int32Array(coverStart(size, f));
    for (let i = 0; i < size; i++) map.fill(i, coverStart(i, f), coverStart(i + 1, f));
    return map;
  };
  const xs = source(picture.width), ys = source(picture.height);
  const pixels = new Uint32Array(width * height);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) pixels[y * width + x] = picture.pixels[ys[y] * picture.width + xs[x]];
  return { width, height, pixels };
}

// The picture back from a magnified one: the first output pixel each picture pixel covers.
export function shrink(magnified, f, width, height) {
  const pixels = new Uint32Array(width * height);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) pixels[y * width + x] = magnified.pixels[coverStart(y, f) * magnified.width + coverStart(x, f)];
  return { width, height, pixels };
}

// How two pictures differ: null when equal, else a sentence naming the first pixels that differ.
export function difference(actual, expected) {
  if (actual.width !== expected.width || actual.height !== expected.height)
    return `size ${actual.width} x ${actual.height}, expected ${expected.width} x ${expected.height}`;
  const wrong = [];
  let count = 0;
  for (let i = 0; i < actual.pixels.length; i++) {
    if (actual.pixels[i] === expected.pixels[i]) continue;
    if (++count <= 5) {
      const x = i % actual.width, y = Math.floor(i / actual.width);
      wrong.push(`(${x},${y}) ${hex(actual.pixels[i])} not ${hex(expected.pixels[i])}`);
    }
  }
  return count === 0 ? null : `${count} pixels differ: ${wrong.join(', ')}${count > 5 ? ', ...' : ''}`;
}

// RGBA bytes as written, for messages.
function hex(v) {
  return [0, 8, 16, 24].map((s) => ((v >>> s) & 255).toString(16).padStart(2, '0')).join('');
}

// A PNG as Chromium writes a screenshot: 8-bit RGB or RGBA, not interlaced.
export function decodePng(buffer) {
  const data = Buffer.from(buffer);
  let offset = 8, width = 0, height = 0, colourType = 0;
  const idat = [];
  while (offset < data.length) {
    const length = data.readUInt32BE(offset);
    const type = data.toString('latin1', offset + 4, offset + 8);
    const body = data.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      colourType = body[9];
      if (body[8] !== 8 || body[12] !== 0 || (colourType !== 2 && colourType !== 6))
        throw new Error(`PNG not 8-bit RGB(A) without interlace (depth ${body[8]}, colour type ${colourType})`);
    } else if (type === 'IDAT') idat.push(body);
    else if (type === 'IEND') break;
    offset += 12 + length;
  }
  const channels = colourType === 6 ? 4 : 3;
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? rows[y * stride + i - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? rows[(y - 1) * stride + i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + i] = v & 255;
    }
  }
  const pixels = new Uint32Array(width * height);
  for (let i = 0; i < pixels.length; i++) {
    const p = i * channels;
    const alpha = channels === 4 ? rows[p + 3] : 255;
    pixels[i] = (rows[p] | (rows[p + 1] << 8) | (rows[p + 2] << 16) | (alpha << 24)) >>> 0;
  }
  return { width, height, pixels };
}
