// One frame of the animation, drawn from scratch.
#pragma once

#include "animation/swing_table.h"
#include "graphics.h"

namespace animation {

inline constexpr int LeftEdge = 96;
inline constexpr int RightEdge = 160;
inline constexpr int BitmapSize = 256;

// Clears the whole 256 x 256 bitmap to black and draws frame i (0 <= i < FrameCount) in white:
// the six-sided outline whose side vertices lie on row i, swung out by swingTable[i], the chord
// on row i between them, and the fixed dotted arc. Throws std::out_of_range for any other i.
void DrawFrame(TCanvas& canvas, int i, const SwingValues& swingTable);

}  // namespace animation
