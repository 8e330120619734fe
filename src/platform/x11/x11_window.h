// The X11 window behind a form: its hints for the window manager, its input and its painting.
#pragma once

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include "classes.h"
#include "x11_display.h"
#include "x11_image.h"

class TForm;

class X11Window {
public:
    X11Window(X11Display& x, TForm& form);
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    void Show();
    // Marks part of the client area for the next Paint.
    void Invalidate(const TRect& area);

    Window Handle() const { return window_; }
    void HandleEvent(XEvent& event);
    // Paints what is marked, if anything; true when it painted.
    bool Paint();
    void SharedImageDone() { images_.Completed(); }

private:
    void SetHints();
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
    int width_;
    int height_;
    TRect invalid_;
    X11ImagePresenter images_;
};
