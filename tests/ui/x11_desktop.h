// The program on a private Xvfb of its own with a desktop's settings, as a user of that desktop
// starts it: GDK_SCALE in its environment, Xft.dpi in the root window's RESOURCE_MANAGER as
// xrdb leaves it. The X11 window at a factor is the reference the Wayland windows are held to.
#pragma once

#include <optional>
#include <string>

#include "frames.h"
#include "harness.h"

namespace ui {

class X11DesktopProgram {
public:
    struct Desktop {
        std::optional<std::string> gdkScale;  // unset: removed from the environment
        std::optional<std::string> xftDpi;    // unset: no RESOURCE_MANAGER at all
    };

    // Throws std::runtime_error, with the program's stderr, if its window does not appear.
    explicit X11DesktopProgram(const Desktop& desktop);

    XSession& X() { return x_; }
    XID Handle() const { return window_; }
    std::string Stderr() const;
    // As a window manager gives the window the focus (START then has the default look), or
    // takes it away to the root.
    void Focus(bool on);
    // The client area once painted and unchanged for 100 ms.
    pnm::Image Still(Clock::duration timeout = std::chrono::seconds(5));
    // A click of the first button at a pixel of the client area.
    void ClickAt(int x, int y);

private:
    TempDir dir_;
    XServer server_;
    XSession x_;
    std::optional<Process> program_;
    XID window_ = 0;
};

}  // namespace ui
