// The software canvas device: GDI's coverage rules on a buffer of 32-bit pixels.
#pragma once

#include <vector>

#include "canvas_device.h"

class SoftwareRaster final : public BitmapSurface {
public:
    SoftwareRaster(int width, int height);

    void Rectangle(int x1, int y1, int x2, int y2, TColor pen, TColor brush) override;
    void Polygon(std::span<const TPoint> points, TColor pen, TColor brush) override;
    void Line(int x1, int y1, int x2, int y2, TColor pen) override;
    void SetPixel(int x, int y, TColor color) override;
    TColor GetPixel(int x, int y) const override;

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    const Pixel* Bits() const override { return pixels_.data(); }
    int Stride() const override { return width_; }
    TRect TakeDamage() override;

private:
    void FillSpan(int y, long long x1, long long x2, Pixel pixel);
    void Plot(int x, int y, Pixel pixel);
    // The whole bitmap in one colour, as every frame starts; only what may differ is written.
    void Fill(Pixel pixel);
    // Notes that pixels inside the area may have changed.
    void Drawn(const TRect& area);
    void FillPolygon(std::span<const TPoint> points, Pixel pixel);

    int width_;
    int height_;
    std::vector<Pixel> pixels_;
    // Everything outside ink_ has the colour background_: all that was drawn since the last
    // fill of the whole bitmap lies inside ink_.
    Pixel background_;
    TRect ink_;
    TRect damage_;
};
