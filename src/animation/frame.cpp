/*
 * Paints a frame from back to front, so each step draws over the one before: black square,
 * outline, chord, arc.
 */
#include "animation/frame.h"

#include <array>
#include <stdexcept>
#include <string>

namespace animation {

void DrawFrame(TCanvas& canvas, int i, const SwingValues& swingTable) {
    if (i < 0 || i >= FrameCount)
        throw std::out_of_range("frame " + std::to_string(i) + " is outside 0.." + std::to_string(FrameCount - 1));
    const int a = swingTable[static_cast<std::size_t>(i)];

    canvas.Pen.Color = clBlack;
    canvas.Brush.Color = clBlack;
    canvas.Rectangle(0, 0, BitmapSize, BitmapSize);

    canvas.Pen.Color = clWhite;
    // For i = 32 the swing is 16, so the side vertices are (176, 32) and (80, 32). The brush is
    // still black, which keeps the inside dark.
    const std::array<TPoint, 6> outline{{
        {LeftEdge, 0},
        {RightEdge, 0},
        {RightEdge + a, i},
        {RightEdge, FrameCount - 1},
        {LeftEdge, FrameCount - 1},
        {LeftEdge - a, i},
    }};
    canvas.Polygon(outline);

    canvas.MoveTo(LeftEdge - a, i);
    canvas.LineTo(RightEdge + a, i);

    // Column 128; swings of 0 to 16 put the dots in columns 128 to 144.
    const int arcColumn = (LeftEdge + RightEdge) / 2;
    for (int k = 0; k < FrameCount; ++k) canvas.Pixels[arcColumn + swingTable[static_cast<std::size_t>(k)]][k] = clWhite;
}

}  // namespace animation
