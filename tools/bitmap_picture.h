// A bitmap's pixels as a Netpbm picture, for writing and comparing frames.
#pragma once

#include "canvas_device.h"
#include "pnm.h"

inline pnm::Image PictureOf(const BitmapSurface& surface) {
    pnm::Image image{surface.Width(), surface.Height(), {}};
    image.rgb.reserve(static_cast<std::size_t>(surface.Width()) * surface.Height());
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x) image.rgb.push_back(surface.Bits()[y * surface.Stride() + x]);
    return image;
}
