// What a canvas draws through: the software raster on Linux and in tests, GDI on Windows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "classes.h"
#include "color.h"

struct TPoint;

// Coordinates are device pixels; every operation clips to the device. Colours are plain
// (already resolved with ColorToRGB). Coordinates must lie within +-MaxCoordinate, GDI's own
// range for lines; beyond it a call throws std::out_of_range and draws nothing.
class CanvasDevice {
public:
    static constexpr int MaxCoordinate = (1 << 27) - 1;

    virtual ~CanvasDevice() = default;
    // Columns x1..x2-1, rows y1..y2-1, for x1 <= x2 and y1 <= y2: the border in pen, the rest in brush.
    virtual void Rectangle(int x1, int y1, int x2, int y2, TColor pen, TColor brush) = 0;
    // Interior (alternate rule) in brush, then every edge as by Line, the closing one included.
    virtual void Polygon(std::span<const TPoint> points, TColor pen, TColor brush) = 0;
    // From (x1, y1) up to, but not including, (x2, y2).
    virtual void Line(int x1, int y1, int x2, int y2, TColor pen) = 0;
    virtual void SetPixel(int x, int y, TColor color) = 0;
    // clNone outside the device.
    virtual TColor GetPixel(int x, int y) const = 0;
};

// Throws std::out_of_range for a coordinate outside +-CanvasDevice::MaxCoordinate.
void CheckCanvasCoordinate(long long v);
void CheckCanvasCoordinates(std::span<const TPoint> points);

// What a device draws may touch, for keeping its damage: the part of the box
// [left, right) x [top, bottom) that lies on a width x height device,
TRect ClipToDevice(long long left, long long top, long long right, long long bottom, int width, int height);
// a line's end points' extent, and a polygon's vertices' extent, the right and bottom ones
// included (empty for no points).
TRect LineBox(int x1, int y1, int x2, int y2, int width, int height);
TRect PolygonBox(std::span<const TPoint> points, int width, int height);

// A device that owns its pixels, rows top-down, for showing them on screen.
class BitmapSurface : public CanvasDevice {
public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Row y starts at Bits() + y * Stride().
    virtual const Pixel* Bits() const = 0;
    virtual int Stride() const = 0;
    // An area holding every pixel that may have changed since the last call, so a copy of the
    // picture elsewhere can be brought up to date cheaply. All of it, the first time.
    virtual TRect TakeDamage() = 0;
};

// Defined once per build: the software raster, or a GDI surface in the Windows program.
std::unique_ptr<BitmapSurface> CreateBitmapSurface(int width, int height);
