// The X11 window behind a form: its hints for the window manager, its input and its painting.
#pragma once

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include "classes.h"
#include "x11_display.h"
#include "x11_image.h"
#include "x11_options.h"

class TForm;

// The form's coordinates stay at 96 dpi; the window shows them x.scale times larger: geometry
// and lines multiplied, text drawn at that many times its size, pictures replicated pixel by
// pixel, and input divided back.
class X11Window {
public:
    X11Window(X11Display& x, TForm& form, X11ShowState show);
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    void Show();
    // Marks part of the form's client area for the next Paint.
    void Invalidate(const TRect& area);

    Window Handle() const { return window_; }
    void HandleEvent(XEvent& event);
    // Paints what is marked, if anything; true when it painted.
    bool Paint();
    void SharedImageDone() { images_.Completed(); }

private:
    void SetHints(X11ShowState show);
    // Marks part of the X window (in its own pixels) for the next Paint.
    void InvalidateWindow(const TRect& area);
    TRect ToWindow(const TRect& r) const { return {r.Left * scale_, r.Top * scale_, r.Right * scale_, r.Bottom * scale_}; }
    int ToForm(int coordinate) const;
    void PaintArea(Drawable target, XftDraw* text, const TRect& area);
    bool CoveredByPicture(const TRect& area) const;
    void ResizeBuffer();

    X11Display& x_;
    TForm& form_;
    Window window_ = None;
    GC gc_ = nullptr;
    XftFont* font_ = nullptr;
    XftDraw* windowText_ = nullptr;
    // The off-screen buffer a double-buffered form composes into.
    Pixmap buffer_ = None;
    XftDraw* bufferText_ = nullptr;
    int bufferWidth_ = 0;
    int bufferHeight_ = 0;
    const int scale_;
    // The X window's size, in its own pixels.
    int width_;
    int height_;
    TRect invalid_;
    X11ImagePresenter images_;
};
