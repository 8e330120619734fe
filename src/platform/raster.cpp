#include "raster.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "graphics.h"

namespace {

void CheckCoordinate(long long v) {
    if (v < -SoftwareRaster::MaxCoordinate || v > SoftwareRaster::MaxCoordinate)
        throw std::out_of_range("canvas coordinate " + std::to_string(v) + " is outside +-" +
                                std::to_string(SoftwareRaster::MaxCoordinate));
}

// floor(n / d) and ceil(n / d) for d > 0.
long long FloorDiv(long long n, long long d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }
long long CeilDiv(long long n, long long d) { return -FloorDiv(-n, d); }

// Walks the pixels of a line from (x1, y1) up to, but not including, (x2, y2): one pixel per
// step along the major axis, the minor coordinate rounded to the nearest pixel. Where the line
// passes exactly halfway between two pixels, GDI takes the one with the smaller minor
// coordinate (the upper one of a flat line, the left one of a steep line), in every direction.
// Only the steps whose major coordinate lies in [0, majorLimit) are visited.
template <typename Plot>
void WalkLine(int x1, int y1, int x2, int y2, int width, int height, Plot plot) {
    const long long dx = static_cast<long long>(x2) - x1;
    const long long dy = static_cast<long long>(y2) - y1;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const long long major0 = xMajor ? x1 : y1, minor0 = xMajor ? y1 : x1;
    const long long dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
    const long long n = dMajor < 0 ? -dMajor : dMajor;
    const long long m = dMinor < 0 ? -dMinor : dMinor;
    if (n == 0) return;
    const int sMajor = dMajor < 0 ? -1 : 1, sMinor = dMinor < 0 ? -1 : 1;
    const long long majorLimit = xMajor ? width : height;

    // Steps t in [tBegin, tEnd) keep the major coordinate major0 + sMajor * t inside [0, majorLimit).
    long long tBegin, tEnd;
    if (sMajor > 0) {
        tBegin = std::max(0LL, -major0);
        tEnd = std::min(n, majorLimit - major0);
    } else {
        tBegin = std::max(0LL, major0 - majorLimit + 1);
        tEnd = std::min(n, major0 + 1);
    }
    const bool tieAway = sMinor < 0;  // away from the start is towards smaller values
    for (long long t = tBegin; t < tEnd; ++t) {
        // Offset along the minor axis: t * m / n rounded, ties by tieAway.
        const long long twice = 2 * t * m;
        const long long off = tieAway ? FloorDiv(twice + n, 2 * n) : CeilDiv(twice - n, 2 * n);
        const long long major = major0 + sMajor * t;
        const long long minor = minor0 + sMinor * off;
        const long long x = xMajor ? major : minor, y = xMajor ? minor : major;
        if (x >= 0 && x < width && y >= 0 && y < height) plot(static_cast<int>(x), static_cast<int>(y));
    }
}

}  // namespace

std::unique_ptr<BitmapSurface> CreateBitmapSurface(int width, int height) {
    return std::make_unique<SoftwareRaster>(width, height);
}

SoftwareRaster::SoftwareRaster(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), PixelFromRGB(clBlack)) {}

void SoftwareRaster::FillSpan(int y, long long x1, long long x2, Pixel pixel) {
    x1 = std::max(x1, 0LL);
    x2 = std::min(x2, static_cast<long long>(width_));
    if (y < 0 || y >= height_ || x1 >= x2) return;
    Pixel* row = pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    std::fill(row + x1, row + x2, pixel);
}

void SoftwareRaster::Rectangle(int x1, int y1, int x2, int y2, TColor pen, TColor brush) {
    for (int v : {x1, y1, x2, y2}) CheckCoordinate(v);
    if (x2 - x1 < 1 || y2 - y1 < 1) return;
    // GDI outlines a rectangle as a closed path of lines that leave out their end points; around
    // a single pixel that path has no length, so nothing is drawn.
    if (x2 - x1 == 1 && y2 - y1 == 1) return;
    const Pixel penPixel = PixelFromRGB(pen), brushPixel = PixelFromRGB(brush);
    const int top = std::max(y1, 0), bottom = std::min(y2, height_);
    for (int y = top; y < bottom; ++y) {
        if (y == y1 || y == y2 - 1) {
            FillSpan(y, x1, x2, penPixel);
        } else {
            FillSpan(y, x1, x1 + 1LL, penPixel);
            FillSpan(y, x1 + 1LL, x2 - 1LL, brushPixel);
            FillSpan(y, x2 - 1LL, x2, penPixel);
        }
    }
}

void SoftwareRaster::FillPolygon(std::span<const TPoint> points, Pixel pixel) {
    long long minY = points[0].Y, maxY = points[0].Y;
    for (const TPoint& p : points) {
        minY = std::min<long long>(minY, p.Y);
        maxY = std::max<long long>(maxY, p.Y);
    }
    const long long top = std::max(minY, 0LL), bottom = std::min(maxY, static_cast<long long>(height_));
    std::vector<long long> crossings;
    crossings.reserve(points.size());
    for (long long y = top; y < bottom; ++y) {
        crossings.clear();
        for (std::size_t i = 0; i < points.size(); ++i) {
            const TPoint& a = points[i];
            const TPoint& b = points[(i + 1) % points.size()];
            if (a.Y == b.Y) continue;
            const TPoint& lo = a.Y < b.Y ? a : b;
            const TPoint& hi = a.Y < b.Y ? b : a;
            if (y < lo.Y || y >= hi.Y) continue;
            // The edge crosses row y at lo.X + (y - lo.Y) * (hi.X - lo.X) / (hi.Y - lo.Y); the
            // first pixel at or right of that crossing starts (or ends) a span.
            const long long den = static_cast<long long>(hi.Y) - lo.Y;
            const long long num = (y - lo.Y) * (static_cast<long long>(hi.X) - lo.X);
            crossings.push_back(lo.X + CeilDiv(num, den));
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2)
            FillSpan(static_cast<int>(y), crossings[i], crossings[i + 1], pixel);
    }
}

void SoftwareRaster::Polygon(std::span<const TPoint> points, TColor pen, TColor brush) {
    for (const TPoint& p : points) {
        CheckCoordinate(p.X);
        CheckCoordinate(p.Y);
    }
    if (points.size() < 2) return;
    FillPolygon(points, PixelFromRGB(brush));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TPoint& a = points[i];
        const TPoint& b = points[(i + 1) % points.size()];
        Line(a.X, a.Y, b.X, b.Y, pen);
    }
}

void SoftwareRaster::Line(int x1, int y1, int x2, int y2, TColor pen) {
    for (int v : {x1, y1, x2, y2}) CheckCoordinate(v);
    const Pixel pixel = PixelFromRGB(pen);
    WalkLine(x1, y1, x2, y2, width_, height_, [&](int x, int y) {
        pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = pixel;
    });
}

void SoftwareRaster::SetPixel(int x, int y, TColor color) {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) return;
    pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = PixelFromRGB(color);
}

TColor SoftwareRaster::GetPixel(int x, int y) const {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) return clNone;
    return RGBFromPixel(pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)]);
}
