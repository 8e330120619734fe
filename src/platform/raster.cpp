#include "raster.h"

#include <algorithm>

#include "graphics.h"

namespace {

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
    // The offset along the minor axis is t * m / n rounded, ties by tieAway: that is
    // floor((2tm + bias) / 2n), with bias n rounding ties up and n - 1 rounding them down.
    // It is kept as a quotient and remainder stepped along, with no division per pixel.
    const bool tieAway = sMinor < 0;  // away from the start is towards smaller values
    const long long step = 2 * m, period = 2 * n;
    const long long first = 2 * tBegin * m + (tieAway ? n : n - 1);
    long long off = first / period, rest = first % period;
    for (long long t = tBegin; t < tEnd; ++t, rest += step) {
        if (rest >= period) {
            rest -= period;
            ++off;
        }
        const long long major = major0 + sMajor * t;
        const long long minor = minor0 + sMinor * off;
        const long long x = xMajor ? major : minor, y = xMajor ? minor : major;
        if (x >= 0 && x < width && y >= 0 && y < height) plot(static_cast<int>(x), static_cast<int>(y));
    }
}

}  // namespace

SoftwareRaster::SoftwareRaster(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), PixelFromRGB(clBlack)),
      background_(PixelFromRGB(clBlack)),
      damage_{0, 0, width_, height_} {}

void SoftwareRaster::FillSpan(int y, long long x1, long long x2, Pixel pixel) {
    x1 = std::max(x1, 0LL);
    x2 = std::min(x2, static_cast<long long>(width_));
    if (y < 0 || y >= height_ || x1 >= x2) return;
    Pixel* row = pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    std::fill(row + x1, row + x2, pixel);
}

void SoftwareRaster::Plot(int x, int y, Pixel pixel) {
    pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = pixel;
}

void SoftwareRaster::Drawn(const TRect& area) {
    ink_ = Union(ink_, area);
    damage_ = Union(damage_, area);
}

void SoftwareRaster::Fill(Pixel pixel) {
    if (pixel == background_) {
        // Everything outside what was drawn since the last fill has this colour already.
        for (int y = ink_.Top; y < ink_.Bottom; ++y) FillSpan(y, ink_.Left, ink_.Right, pixel);
        damage_ = Union(damage_, ink_);
    } else {
        std::fill(pixels_.begin(), pixels_.end(), pixel);
        damage_ = {0, 0, width_, height_};
    }
    background_ = pixel;
    ink_ = {};
}

TRect SoftwareRaster::TakeDamage() {
    const TRect damage = damage_;
    damage_ = {};
    return damage;
}

void SoftwareRaster::Rectangle(int x1, int y1, int x2, int y2, TColor pen, TColor brush) {
    for (int v : {x1, y1, x2, y2}) CheckCanvasCoordinate(v);
    if (x2 - x1 < 1 || y2 - y1 < 1) return;
    // GDI outlines a rectangle as a closed path of lines that leave out their end points; around
    // a single pixel that path has no length, so nothing is drawn.
    if (x2 - x1 == 1 && y2 - y1 == 1) return;
    const Pixel penPixel = PixelFromRGB(pen), brushPixel = PixelFromRGB(brush);
    if (penPixel == brushPixel && x1 <= 0 && y1 <= 0 && x2 >= width_ && y2 >= height_) return Fill(penPixel);
    Drawn(ClipToDevice(x1, y1, x2, y2, width_, height_));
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
    // Each edge that is not horizontal, from its upper end: it covers rows top..bottom-1. On
    // row y it crosses at x + (y - top) * dx / dy; the first pixel at or right of that crossing
    // starts (or ends) a span. That pixel is stepped along row by row: crossing, and the
    // remainder crossing * dy - (y - top) * dx, kept in 0..dy-1.
    struct Edge {
        long long x, top, bottom, dx, dy;
        bool started = false;
        long long crossing = 0, remainder = 0, stepWhole = 0, stepPart = 0;
        long long CrossingAt(long long y) {
            if (!started) {
                started = true;
                const long long num = (y - top) * dx;
                crossing = CeilDiv(num, dy);
                remainder = crossing * dy - num;
                stepWhole = FloorDiv(dx, dy);
                stepPart = dx - stepWhole * dy;
            } else {
                crossing += stepWhole;
                remainder -= stepPart;
                if (remainder < 0) {
                    remainder += dy;
                    ++crossing;
                }
            }
            return x + crossing;
        }
    };
    std::vector<Edge> edges;
    edges.reserve(points.size());
    long long minY = points[0].Y, maxY = points[0].Y;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TPoint& a = points[i];
        const TPoint& b = points[i + 1 == points.size() ? 0 : i + 1];
        minY = std::min<long long>(minY, a.Y);
        maxY = std::max<long long>(maxY, a.Y);
        if (a.Y == b.Y) continue;
        const TPoint& lo = a.Y < b.Y ? a : b;
        const TPoint& hi = a.Y < b.Y ? b : a;
        edges.push_back({lo.X, lo.Y, hi.Y, static_cast<long long>(hi.X) - lo.X, static_cast<long long>(hi.Y) - lo.Y});
    }
    const long long top = std::max(minY, 0LL), bottom = std::min(maxY, static_cast<long long>(height_));
    std::vector<long long> crossings;
    crossings.reserve(edges.size());
    for (long long y = top; y < bottom; ++y) {
        crossings.clear();
        for (Edge& e : edges)
            if (y >= e.top && y < e.bottom) crossings.push_back(e.CrossingAt(y));
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2)
            FillSpan(static_cast<int>(y), crossings[i], crossings[i + 1], pixel);
    }
}

void SoftwareRaster::Polygon(std::span<const TPoint> points, TColor pen, TColor brush) {
    CheckCanvasCoordinates(points);
    if (points.size() < 2) return;
    const TRect box = PolygonBox(points, width_, height_);
    // Filling with the colour the whole box is known to have changes nothing: a frame's black
    // interior, right after the clear.
    const Pixel fill = PixelFromRGB(brush);
    const bool unchanged = fill == background_ && Intersect(box, ink_).Empty();
    Drawn(box);
    if (!unchanged) FillPolygon(points, fill);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TPoint& a = points[i];
        const TPoint& b = points[i + 1 == points.size() ? 0 : i + 1];
        Line(a.X, a.Y, b.X, b.Y, pen);
    }
}

void SoftwareRaster::Line(int x1, int y1, int x2, int y2, TColor pen) {
    for (int v : {x1, y1, x2, y2}) CheckCanvasCoordinate(v);
    const Pixel pixel = PixelFromRGB(pen);
    Drawn(LineBox(x1, y1, x2, y2, width_, height_));
    WalkLine(x1, y1, x2, y2, width_, height_, [&](int x, int y) { Plot(x, y, pixel); });
}

void SoftwareRaster::SetPixel(int x, int y, TColor color) {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) return;
    Plot(x, y, PixelFromRGB(color));
    Drawn({x, y, x + 1, y + 1});
}

TColor SoftwareRaster::GetPixel(int x, int y) const {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) return clNone;
    return RGBFromPixel(pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)]);
}
