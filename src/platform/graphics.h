// The drawing classes of our class library: colours, points, pen, brush, canvas and bitmap.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "canvas_device.h"
#include "color.h"

struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// The pen is always solid, one pixel wide and drawn in copy mode; only its colour changes.
struct TPen {
    TColor Color = clBlack;
};

// The brush is always solid.
struct TBrush {
    TColor Color = clWhite;
};

// Draws on a device in bitmap pixels (origin top-left, y downwards). Everything is clipped to
// the device; without a device the drawing calls do nothing. After every call that draws,
// OnChange runs, so the owner of the picture can ask for a repaint.
class TCanvas {
public:
    TCanvas() = default;
    explicit TCanvas(CanvasDevice* device) : device_(device) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen Pen;
    TBrush Brush;
    TPoint PenPos;
    std::function<void()> OnChange;

    // Outline in the pen, interior in the brush; covers columns X1..X2-1 and rows Y1..Y2-1.
    void Rectangle(int X1, int Y1, int X2, int Y2);
    // Fills the interior (alternate rule) with the brush, then outlines every edge, the closing
    // one from the last point back to the first included, with the pen.
    void Polygon(std::span<const TPoint> points);
    // Sets the current position; draws nothing.
    void MoveTo(int X, int Y);
    // A line in the pen from the current position up to, but not including, (X, Y), which
    // becomes the current position.
    void LineTo(int X, int Y);

    // Pixels[X][Y] = colour sets exactly one pixel; reading gives its colour, or clNone outside.
    class PixelRef {
    public:
        PixelRef& operator=(TColor color);
        operator TColor() const;

    private:
        friend class TCanvas;
        PixelRef(TCanvas& canvas, int x, int y) : canvas_(canvas), x_(x), y_(y) {}
        TCanvas& canvas_;
        int x_;
        int y_;
    };
    class PixelColumn {
    public:
        PixelRef operator[](int Y) const { return PixelRef(canvas_, x_, Y); }

    private:
        friend class TCanvas;
        PixelColumn(TCanvas& canvas, int x) : canvas_(canvas), x_(x) {}
        TCanvas& canvas_;
        int x_;
    };
    class PixelGrid {
    public:
        PixelColumn operator[](int X) const { return PixelColumn(canvas_, X); }

    private:
        friend class TCanvas;
        explicit PixelGrid(TCanvas& canvas) : canvas_(canvas) {}
        TCanvas& canvas_;
    };
    const PixelGrid Pixels{*this};

    void SetDevice(CanvasDevice* device) { device_ = device; }

private:
    void Changed();
    CanvasDevice* device_ = nullptr;
};

// A picture of 32-bit pixels with a canvas to draw on it. A new bitmap is 0 x 0; SetSize gives
// it pixels, all black.
class TBitmap {
public:
    TBitmap();
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    void SetSize(int width, int height);
    int Width() const;
    int Height() const;
    TCanvas& Canvas() { return canvas_; }
    // The surface behind the canvas, for showing the picture; null while the bitmap is empty.
    const BitmapSurface* Surface() const { return surface_.get(); }
    BitmapSurface* Surface() { return surface_.get(); }

private:
    std::unique_ptr<BitmapSurface> surface_;
    TCanvas canvas_;
};
