// GDI's frames as the suite expects to see them on the page's canvas: which frame a picture is,
// and the order a run shows them in. GDI_FRAMES (MORVELIN_GDI_FRAMES) is the conformance run's
// frame-NN.pbm.
import assert from 'node:assert/strict';
import { FRAME_COUNT, difference, hashPixels, readFrames } from './pictures.mjs';

export const frames = readFrames(process.env.MORVELIN_GDI_FRAMES ?? assert.fail('MORVELIN_GDI_FRAMES is not set'));
export const frameOf = new Map(frames.map((f, i) => [hashPixels(f.pixels), i]));
export const isFrame = (hash) => frameOf.has(hash);
// A wait long enough for several periods of 20 ms.
export const PERIODS = 200;

// The frame numbers of the pictures logged, in order; a picture that is no frame of GDI's fails,
// named by how it differs from the nearest frame.
export async function frameNumbers(page, log) {
  const numbers = [];
  for (const e of log.filter((e) => e.kind === 'picture')) {
    if (!frameOf.has(e.hash)) {
      const now = await page.pixels();
      const why = hashPixels(now.pixels) === e.hash ? difference(now, nearest(now)) : 'a picture no longer on the canvas';
      assert.fail(`picture ${numbers.length} of the run is none of GDI's frames: ${why}`);
    }
    numbers.push(frameOf.get(e.hash));
  }
  return numbers;
}

export function nearest(picture) {
  let best = frames[0], bestCount = Infinity;
  for (const f of frames) {
    let count = 0;
    for (let i = 0; i < f.pixels.length; i++) if (f.pixels[i] !== picture.pixels[i]) count++;
    if (count < bestCount) { best = f; bestCount = count; }
  }
  return best;
}

// Each frame follows the one before: 0, 1, ..., 63, 0, ...
export function assertConsecutive(numbers) {
  assert.ok(numbers.length > 0, 'no frame was drawn');
  assert.equal(numbers[0], 0, `the run began at frame ${numbers[0]}`);
  numbers.forEach((n, i) => assert.equal(n, i % FRAME_COUNT, `frame ${numbers[i - 1]} was followed by ${n}: ${numbers.join(' ')}`));
}

// Pictures logged after the index-th entry of the log.
export const picturesAfter = (log, index) => log.slice(index + 1).filter((e) => e.kind === 'picture');

// The frame numbers from a key event at index of the log until the entry at until, when that key
// pressed START during a run: the program puts a frame on the canvas at the pump after the one
// that drew it, so the frame the run before drew may still appear, then the new run's, from 0.
export async function framesOfPress(page, log, index, until) {
  const previous = log.slice(0, index).filter((e) => e.kind === 'picture').at(-1);
  const numbers = await frameNumbers(page, log.slice(index, until));
  const pending = previous && numbers[0] === (frameOf.get(previous.hash) + 1) % FRAME_COUNT && numbers[0] !== 0;
  return pending ? numbers.slice(1) : numbers;
}
export const keyEvents = (log, type, key) => log.map((e, i) => ({ ...e, i })).filter((e) => e.kind === 'key' && e.type === type && e.key === key);

// Waits, while the page is watched, until the run begun by the last key has shown frame 0 and then
// frame 2 or later: a START then must show a frame 0 that could not be the frame already there.
export const pastFrameOne = (page) => page.waitForPictures((hashes) => {
  const numbers = hashes.map((h) => frameOf.get(h));
  const zero = numbers.indexOf(0);
  return zero >= 0 && numbers.slice(zero).some((n) => n >= 2);
});
