// A Wayland compositor of the tests' own, for what no packaged one can show: it offers no
// xdg-decoration, so a window decorates itself with libdecor there, as on weston and GNOME, and
// its touch screen hands each finger to the surface the test names, as a compositor that gives
// every finger the surface under it does (wlroots' seat does; weston 10 gives all the fingers
// of a touch to the first one's surface, and mutter 43 none to another surface of the same
// client while one rests). It shows nothing: buffers are released at once, frame callbacks
// answered at each commit, and each surface's commits counted. Driven from the test's own
// thread: nothing happens between calls of Pump.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "harness.h"

struct wl_display;
struct wl_resource;

namespace ui {

class TouchCompositor {
public:
    // What the compositor knows of one of the client's surfaces.
    struct Surface {
        wl_resource* resource = nullptr;
        bool toplevel = false;    // it has an xdg_toplevel: the window's own
        bool subsurface = false;  // a subsurface, placed at (x, y) from its parent's origin
        int x = 0, y = 0;
        bool buffer = false;      // a buffer has been committed
        int commits = 0;
        wl_resource* pending = nullptr;  // the buffer attached for the next commit
        std::vector<wl_resource*> frames;
    };

    // Listens on `socket` (an absolute path); throws std::runtime_error if it can't.
    explicit TouchCompositor(const std::string& socket);
    TouchCompositor(const TouchCompositor&) = delete;
    TouchCompositor& operator=(const TouchCompositor&) = delete;
    ~TouchCompositor();

    // A Wayland client's environment here.
    std::vector<std::string> ClientEnv() const;

    // Handles the clients' requests until `done` holds or the time is up; whether it held.
    bool Pump(Clock::duration timeout, const std::function<bool()>& done);
    const std::list<Surface>& Surfaces() const { return surfaces_; }

    // A finger, in the surface's own coordinates; each event closes with a frame.
    void TouchDown(const Surface& surface, std::int32_t id, double x, double y);
    void TouchUp(const Surface& surface, std::int32_t id);

    // For the request handlers.
    struct Handlers;

private:
    std::vector<wl_resource*> TouchesOf(const Surface& surface) const;

    std::string socket_;
    wl_display* display_ = nullptr;
    std::list<Surface> surfaces_;
    std::vector<wl_resource*> touches_;
    std::uint32_t serial_ = 0;
};

}  // namespace ui
