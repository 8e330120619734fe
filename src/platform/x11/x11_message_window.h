// A small window that shows a failure's message with an OK button. It does not block: the
// program goes on handling messages while it is open.
#pragma once

#include "x11_api.h"

#include <string>

#include "classes.h"

#include "message_painter.h"
#include "x11_display.h"
#include "x11_image.h"

class X11MessageWindow {
public:
    X11MessageWindow(X11Display& x, const std::string& caption, const std::string& message);
    ~X11MessageWindow();
    X11MessageWindow(const X11MessageWindow&) = delete;
    X11MessageWindow& operator=(const X11MessageWindow&) = delete;

    Window Handle() const { return window_; }
    void HandleEvent(XEvent& event);
    bool Closed() const { return closed_; }
    void SharedImageDone() { image_.Completed(); }

private:
    void Paint();

    X11Display& x_;
    MessagePainter painter_;
    Window window_;
    GC gc_;
    X11ImagePresenter image_;
    bool pressed_ = false;
    bool closed_ = false;
};
