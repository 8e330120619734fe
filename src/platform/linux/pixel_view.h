// A window's pixels as the Linux backends compose them: 0x00RRGGBB, rows top-down.
#pragma once

#include "classes.h"
#include "color.h"

struct PixelView {
    Pixel* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // pixels from one row to the next

    Pixel* Row(int y) const { return bits + static_cast<long>(y) * stride; }
    TRect Bounds() const { return {0, 0, width, height}; }
};
