/*
 * Resolves pen and brush colours with ColorToRGB, forwards each drawing call to the attached
 * device, then runs OnChange, even when no device is attached. TBitmap owns the surface its canvas
 * draws on, and SetSize replaces the surface and the canvas's pointer to it together.
 */
#include "graphics.h"

#include <utility>

void TCanvas::Changed() {
    if (OnChange) OnChange();
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
    // Corners may come in either order: (9, 2, 3, 8) reaches the device as (3, 2, 9, 8).
    if (X1 > X2) std::swap(X1, X2);
    if (Y1 > Y2) std::swap(Y1, Y2);
    if (device_) device_->Rectangle(X1, Y1, X2, Y2, ColorToRGB(Pen.Color), ColorToRGB(Brush.Color));
    Changed();
}

void TCanvas::Polygon(std::span<const TPoint> points) {
    if (device_) device_->Polygon(points, ColorToRGB(Pen.Color), ColorToRGB(Brush.Color));
    Changed();
}

void TCanvas::MoveTo(int X, int Y) { PenPos = {X, Y}; }

void TCanvas::LineTo(int X, int Y) {
    if (device_) device_->Line(PenPos.X, PenPos.Y, X, Y, ColorToRGB(Pen.Color));
    PenPos = {X, Y};
    Changed();
}

TCanvas::PixelRef& TCanvas::PixelRef::operator=(TColor color) {
    if (canvas_.device_) canvas_.device_->SetPixel(x_, y_, ColorToRGB(color));
    canvas_.Changed();
    return *this;
}

TCanvas::PixelRef::operator TColor() const {
    return canvas_.device_ ? canvas_.device_->GetPixel(x_, y_) : clNone;
}

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height) {
    if (width <= 0 || height <= 0) {
        // Detach first: the canvas holds a plain pointer, which the reset below would leave
        // dangling.
        canvas_.SetDevice(nullptr);
        surface_.reset();
        return;
    }
    surface_ = CreateBitmapSurface(width, height);
    canvas_.SetDevice(surface_.get());
}

int TBitmap::Width() const { return surface_ ? surface_->Width() : 0; }
int TBitmap::Height() const { return surface_ ? surface_->Height() : 0; }
