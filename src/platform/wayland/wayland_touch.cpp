#include "wayland_touch.h"

void WaylandTouch::Down(std::int32_t id, wl_surface* surface, int x, int y) {
    if (down_) return;
    down_ = true;
    id_ = id;
    surface_ = surface;
    x_ = x;
    y_ = y;
    Send(WaylandInput::MouseDown);
}

void WaylandTouch::Motion(std::int32_t id, int x, int y) {
    if (!down_ || id != id_) return;
    x_ = x;
    y_ = y;
    Send(WaylandInput::MouseMove);
}

void WaylandTouch::Up(std::int32_t id) {
    if (!down_ || id != id_) return;
    Send(WaylandInput::MouseUp);
    down_ = false;
    surface_ = nullptr;
}

void WaylandTouch::Cancel() {
    if (!down_) return;
    Send(WaylandInput::MouseCancel);
    down_ = false;
    surface_ = nullptr;
}

void WaylandTouch::Forget(const wl_surface* surface) {
    if (surface_ == surface) surface_ = nullptr;
}

void WaylandTouch::Send(WaylandInput::Kind kind) {
    if (!surface_) return;
    WaylandInput input(kind);
    input.x = x_;
    input.y = y_;
    deliver_(surface_, input);
}
