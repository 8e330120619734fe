// Packs morvelin-frames' 64 PBM files into the bare page's frames.bin: 8192 bytes a frame, a
// row's leftmost pixel in a byte's top bit, 1 for white.
// Usage: node pack_frames.mjs FRAMES_DIR OUT
import { writeFileSync } from 'node:fs';
import { FRAME_COUNT, WHITE, readFrames } from '../../tests/web/pictures.mjs';

const [dir, out] = process.argv.slice(2);
const packed = Buffer.alloc(FRAME_COUNT * 8192);
readFrames(dir).forEach((frame, i) => {
  frame.pixels.forEach((v, p) => { if (v === WHITE) packed[i * 8192 + (p >> 3)] |= 0x80 >> (p & 7); });
});
writeFileSync(out, packed);
