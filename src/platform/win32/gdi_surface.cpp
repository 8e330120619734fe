/*
 * Draws with GDI into memory the program can also read directly, while keeping one rectangle
 * around whatever may have changed. Rectangle, Polygon, Line and SetPixel draw through the shared
 * DC, then merge their box into damage_ through Drawn. A reader takes that box with TakeDamage and
 * fetches the pixels through Bits, which flushes GDI first.
 */
#include "gdi_surface.h"

#include <algorithm>
#include <new>
#include <vector>

#include "graphics.h"

std::unique_ptr<BitmapSurface> CreateBitmapSurface(int width, int height) {
    return std::make_unique<GdiSurface>(width, height);
}

// Negative sizes become 0. The damage starts as the whole bitmap, so the first TakeDamage covers
// everything; its initializer reads width_ and height_, which must stay declared before it.
GdiSurface::GdiSurface(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), damage_{0, 0, width_, height_} {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // rows top-down, as Bits() promises
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    // A new DIB section is all zero: black, as a new bitmap must be.
    bitmap_ = dc_ ? CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    // The destructor doesn't run when a constructor throws, so the DC is released here.
    if (!bitmap_) {
        if (dc_) DeleteDC(dc_);
        throw std::bad_alloc();
    }
    bits_ = static_cast<Pixel*>(bits);
    previousBitmap_ = SelectObject(dc_, bitmap_);
    // The DC's own pen and brush: solid, one pixel wide, their colours set per call.
    SelectObject(dc_, GetStockObject(DC_PEN));
    SelectObject(dc_, GetStockObject(DC_BRUSH));
}

GdiSurface::~GdiSurface() {
    // GDI won't delete a bitmap properly while it is selected into a DC, so the original one goes
    // back first.
    SelectObject(dc_, previousBitmap_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

void GdiSurface::Drawn(const TRect& box) { damage_ = Union(damage_, box); }

void GdiSurface::Rectangle(int x1, int y1, int x2, int y2, TColor pen, TColor brush) {
    for (int v : {x1, y1, x2, y2}) CheckCanvasCoordinate(v);
    SetDCPenColor(dc_, static_cast<COLORREF>(pen));
    SetDCBrushColor(dc_, static_cast<COLORREF>(brush));
    ::Rectangle(dc_, x1, y1, x2, y2);
    Drawn(ClipToDevice(x1, y1, x2, y2, width_, height_));
}

void GdiSurface::Polygon(std::span<const TPoint> points, TColor pen, TColor brush) {
    CheckCanvasCoordinates(points);
    if (points.size() < 2) return;
    std::vector<POINT> vertices;
    vertices.reserve(points.size());
    for (const TPoint& p : points) vertices.push_back({p.X, p.Y});
    SetDCPenColor(dc_, static_cast<COLORREF>(pen));
    SetDCBrushColor(dc_, static_cast<COLORREF>(brush));
    // Even-odd filling: where the outline crosses itself, an area enclosed twice stays unfilled,
    // like the middle of a five-pointed star drawn in one stroke.
    SetPolyFillMode(dc_, ALTERNATE);
    ::Polygon(dc_, vertices.data(), static_cast<int>(vertices.size()));
    Drawn(PolygonBox(points, width_, height_));
}

void GdiSurface::Line(int x1, int y1, int x2, int y2, TColor pen) {
    for (int v : {x1, y1, x2, y2}) CheckCanvasCoordinate(v);
    SetDCPenColor(dc_, static_cast<COLORREF>(pen));
    MoveToEx(dc_, x1, y1, nullptr);
    LineTo(dc_, x2, y2);
    Drawn(LineBox(x1, y1, x2, y2, width_, height_));
}

void GdiSurface::SetPixel(int x, int y, TColor color) {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) return;
    SetPixelV(dc_, x, y, static_cast<COLORREF>(color));
    // Right and bottom are exclusive: pixel (3, 4) marks {3, 4, 4, 5}.
    Drawn({x, y, x + 1, y + 1});
}

TColor GdiSurface::GetPixel(int x, int y) const {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) return clNone;
    return static_cast<TColor>(::GetPixel(dc_, x, y));
}

const Pixel* GdiSurface::Bits() const {
    // GDI may still hold drawing calls in its batch.
    GdiFlush();
    return bits_;
}

TRect GdiSurface::TakeDamage() {
    // Reading also resets, so a caller that drops the result loses those changes.
    const TRect damage = damage_;
    damage_ = {};
    return damage;
}
