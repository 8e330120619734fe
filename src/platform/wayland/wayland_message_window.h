// The small window that shows a failure's message with an OK button, as on X11. It does not
// block: the program goes on handling messages while it is open.
#pragma once

#include <memory>
#include <string>

#include "message_painter.h"
#include "wayland_display.h"
#include "wayland_input.h"
#include "wayland_toplevel.h"

class WaylandMessageWindow {
public:
    WaylandMessageWindow(WaylandDisplay& wayland, const std::string& caption, const std::string& message);
    WaylandMessageWindow(const WaylandMessageWindow&) = delete;
    WaylandMessageWindow& operator=(const WaylandMessageWindow&) = delete;

    wl_surface* Surface() const { return toplevel_.Surface(); }
    DisplayScale Scale() const { return toplevel_.Scale(); }
    // Pointer, touch and keys, in surface coordinates; they call no program code.
    void Input(const WaylandInput& input);
    bool Paint();
    bool Closed() const { return closed_; }
    void OutputsChanged() { toplevel_.OutputsChanged(); }

private:
    void Rescale();

    const std::string message_;
    WaylandToplevel toplevel_;
    std::unique_ptr<MessagePainter> painter_;
    bool dirty_ = true;
    bool pressed_ = false;
    bool closed_ = false;
};
