// The seat's touch points as the forms see them: the first finger down on one of our surfaces
// is the left mouse button, pressed where it goes down, following it, released where it last
// was (an up carries no position); every other finger is ignored until that one lifts. Each
// event is acted on as it comes, not at the frame that closes a group of them: mutter and
// weston send no frame after the last up.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "wayland_input.h"

struct wl_surface;

class WaylandTouch {
public:
    // Input goes to deliver, for the surface the finger went down on.
    explicit WaylandTouch(std::function<void(wl_surface*, const WaylandInput&)> deliver) : deliver_(std::move(deliver)) {}

    // Positions in the form's coordinates; surface is one of ours.
    void Down(std::int32_t id, wl_surface* surface, int x, int y);
    void Motion(std::int32_t id, int x, int y);
    void Up(std::int32_t id);
    // Every point ended with no release (the compositor took them for a gesture, or the touch
    // screen went): what the finger held comes up, unclicked.
    void Cancel();
    // The surface is gone: the finger on it reaches nothing more, and is still the first until
    // it lifts.
    void Forget(const wl_surface* surface);
    // The surface under the first finger; null when none is down on one.
    wl_surface* Surface() const { return surface_; }

private:
    void Send(WaylandInput::Kind kind);

    std::function<void(wl_surface*, const WaylandInput&)> deliver_;
    bool down_ = false;  // the first finger is down
    std::int32_t id_ = 0;
    wl_surface* surface_ = nullptr;
    int x_ = 0, y_ = 0;  // where it last was
};
