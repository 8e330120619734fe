// The X11 window behind a form: its hints for the window manager, its input and its painting.
#pragma once

#include "x11_api.h"

#include <string>

#include "accessibility.h"
#include "classes.h"
#include "x11_display.h"
#include "x11_image.h"
#include "linux_options.h"
#include "window_painter.h"

class TForm;

// The form's coordinates stay at 96 dpi; the window shows them x.scale times larger (the
// painter's business) and maps input back through the same rounding.
class X11Window final : public AccessibleWindow {
public:
    X11Window(X11Display& x, TForm& form, ShowState show);
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    void Show();
    // Marks part of the form's client area for the next Paint.
    void Invalidate(const TRect& area);

    Window Handle() const { return window_; }
    TForm& Form() const { return form_; }
    void HandleEvent(XEvent& event);
    // Paints what is marked, if anything; true when it painted.
    bool Paint();
    void SharedImageDone() { images_.Completed(); }
    bool Active() const override { return active_; }
    bool Minimized() const override { return minimized_; }
    bool OnScreen() const override { return true; }
    TRect Extents(const TRect& area) const override;

private:
    void SetHints(ShowState show);
    // _NET_WM_USER_TIME (EWMH): the X server time of the user's last action in the window, on
    // the user-time window, whose changes the window manager need not be woken for.
    void SetUserTime(Time time);
    // Marks part of the X window (in its own pixels) for the next Paint.
    void InvalidateWindow(const TRect& area);

    X11Display& x_;
    TForm& form_;
    Window window_ = None;
    Window userTimeWindow_ = None;
    // The launch this window ends, once shown: the launcher's startup notification ID.
    std::string startupId_;
    GC gc_ = nullptr;
    const DisplayScale scale_;
    // The X window's size, in its own pixels.
    int width_;
    int height_;
    TRect invalid_;
    bool active_ = false;
    bool minimized_ = false;
    // Every paint is composed off-screen, in the image, then copied to the window in one request.
    X11ImagePresenter images_;
    WindowPainter painter_;
};
