// Composes a form's client area in software, for both Linux backends: the window colour, each
// picture magnified at the factor, the button and its caption. So a window looks, pixel for
// pixel, the same on X11 and on Wayland.
#pragma once

#include <memory>

#include "classes.h"
#include "display_scale.h"
#include "pixel_view.h"

class BitmapSurface;
class LinuxFont;
class TForm;
class TImage;

// The form's coordinates stay at 96 dpi; the target shows them `scale` times larger: every edge
// at its nearest pixel, lines whole pixels wide, text drawn at that many times its size, pictures
// magnified by nearest neighbour (never interpolated).
class WindowPainter {
public:
    WindowPainter(TForm& form, DisplayScale scale);
    ~WindowPainter();
    WindowPainter(const WindowPainter&) = delete;
    WindowPainter& operator=(const WindowPainter&) = delete;

    DisplayScale Scale() const { return scale_; }
    TRect ToTarget(const TRect& r) const { return scale_.ToTarget(r); }

    // Brings `area` of target up to date, and whatever changed in a picture since the last
    // paint; returns the part of target that was written. The target must keep its pixels
    // between paints (Forget when it does not). active: the window has the keyboard focus, so
    // its focused button is drawn as the default one.
    TRect Paint(const PixelView& target, const TRect& area, bool active);
    // The target's pixels are lost or moved (a new buffer, another size): the next paint of a
    // picture writes all of it.
    void Forget() { held_ = nullptr; }

private:
    // Opened at the first paint of a caption, so the window is made while the face is found.
    const LinuxFont* Font();
    bool CoveredByPicture(const TRect& area) const;
    // Where a picture is shown, in form coordinates.
    static TRect DestOf(const TImage& image, const BitmapSurface& picture);
    // The target pixels a picture at dest shows in: within its control and the target.
    TRect ShownAt(const TImage& image, const TRect& dest, const PixelView& target) const;
    // Writes part (target pixels) of a picture shown at dest (form coordinates).
    void PutPicture(const PixelView& target, const BitmapSurface& picture, const TRect& dest, const TRect& part) const;

    TForm& form_;
    const DisplayScale scale_;
    std::unique_ptr<LinuxFont> font_;  // null when no font is installed
    bool fontOpened_ = false;
    // The picture the target holds all of, at heldDest_ (form coordinates), as it was at its
    // last paint.
    const BitmapSurface* held_ = nullptr;
    TRect heldDest_;
};
