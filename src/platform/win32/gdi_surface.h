// A bitmap that GDI itself draws on: a 32-bit DIB section selected into a memory DC of its
// own, so every canvas call is the GDI call and the pixels are the platform's.
#pragma once

#include "canvas_device.h"
#include "win32_api.h"

class GdiSurface final : public BitmapSurface {
public:
    GdiSurface(int width, int height);
    ~GdiSurface() override;
    GdiSurface(const GdiSurface&) = delete;
    GdiSurface& operator=(const GdiSurface&) = delete;

    void Rectangle(int x1, int y1, int x2, int y2, TColor pen, TColor brush) override;
    void Polygon(std::span<const TPoint> points, TColor pen, TColor brush) override;
    void Line(int x1, int y1, int x2, int y2, TColor pen) override;
    void SetPixel(int x, int y, TColor color) override;
    TColor GetPixel(int x, int y) const override;

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    const Pixel* Bits() const override;
    int Stride() const override { return width_; }
    TRect TakeDamage() override;

    // The memory DC holding the bitmap, to copy the picture from.
    HDC Dc() const { return dc_; }

private:
    // Notes that pixels inside the box may have changed.
    void Drawn(const TRect& box);

    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previousBitmap_ = nullptr;
    Pixel* bits_ = nullptr;
    TRect damage_;
};
