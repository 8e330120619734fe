#include "wayland_launcher.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "wayland_dispatch.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace ui {

namespace {

constexpr int kWidth = 120, kHeight = 80;
const std::string kPeer = "the compositor";

std::runtime_error Error(const std::string& what) { return std::runtime_error("the tests' launcher: " + what); }

}  // namespace

struct WaylandLauncherListeners {
    static constexpr wl_registry_listener Registry = {WaylandLauncher::Global, [](void*, wl_registry*, std::uint32_t) {}};
    static constexpr xdg_wm_base_listener WmBase = {[](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }};
    // Each configure answered with the one picture there is.
    static constexpr xdg_surface_listener Surface = {[](void* data, xdg_surface* surface, std::uint32_t serial) {
        auto& self = *static_cast<WaylandLauncher*>(data);
        xdg_surface_ack_configure(surface, serial);
        wl_surface_attach(self.surface_, self.buffer_, 0, 0);
        wl_surface_damage(self.surface_, 0, 0, kWidth, kHeight);
        wl_surface_commit(self.surface_);
        self.configured_ = true;
    }};
    static constexpr xdg_toplevel_listener Toplevel = {[](void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {},
                                                       [](void*, xdg_toplevel*) {}, [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
                                                       [](void*, xdg_toplevel*, wl_array*) {}};
    static constexpr wl_keyboard_listener Keyboard = {
        [](void*, wl_keyboard*, std::uint32_t, int fd, std::uint32_t) { close(fd); },
        [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
            auto& self = *static_cast<WaylandLauncher*>(data);
            self.focused_ = surface == self.surface_;
        },
        [](void* data, wl_keyboard*, std::uint32_t, wl_surface*) { static_cast<WaylandLauncher*>(data)->focused_ = false; },
        [](void* data, wl_keyboard*, std::uint32_t serial, std::uint32_t, std::uint32_t, std::uint32_t state) {
            auto& self = *static_cast<WaylandLauncher*>(data);
            if (self.focused_ && state == WL_KEYBOARD_KEY_STATE_PRESSED) self.pressed_ = serial;
        },
        [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
        [](void*, wl_keyboard*, std::int32_t, std::int32_t) {}};
    static constexpr wl_seat_listener Seat = {
        [](void* data, wl_seat* seat, std::uint32_t capabilities) {
            auto& self = *static_cast<WaylandLauncher*>(data);
            if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !self.keyboard_) {
                self.keyboard_ = wl_seat_get_keyboard(seat);
                wl_keyboard_add_listener(self.keyboard_, &Keyboard, &self);
            }
        },
        [](void*, wl_seat*, const char*) {}};
    static constexpr xdg_activation_token_v1_listener Token = {
        [](void* data, xdg_activation_token_v1*, const char* token) { *static_cast<std::optional<std::string>*>(data) = token; }};
};

WaylandLauncher::WaylandLauncher(const std::string& socket, const std::string& title) {
    display_ = wl_display_connect(socket.c_str());
    if (!display_) throw Error("cannot connect to " + socket + ": " + std::strerror(errno));
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &WaylandLauncherListeners::Registry, this);
    Sync(display_, kPeer, std::chrono::seconds(5));
    std::string missing;
    if (!compositor_) missing += " wl_compositor";
    if (!shm_) missing += " wl_shm";
    if (!seat_) missing += " wl_seat";
    if (!wmBase_) missing += " xdg_wm_base";
    if (!activation_) missing += " xdg_activation_v1";
    if (!missing.empty()) throw Error("the compositor at " + socket + " does not offer" + missing);

    const std::size_t size = std::size_t{kWidth} * kHeight * 4;
    const int fd = MemoryFile("morvelin-ui-launcher", size);
    if (void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0); pixels != MAP_FAILED) {
        std::memset(pixels, 0x80, size);
        munmap(pixels, size);
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(size));
    buffer_ = wl_shm_pool_create_buffer(pool, 0, kWidth, kHeight, kWidth * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);

    surface_ = wl_compositor_create_surface(compositor_);
    xdgSurface_ = xdg_wm_base_get_xdg_surface(wmBase_, surface_);
    xdg_surface_add_listener(xdgSurface_, &WaylandLauncherListeners::Surface, this);
    toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
    xdg_toplevel_add_listener(toplevel_, &WaylandLauncherListeners::Toplevel, this);
    xdg_toplevel_set_title(toplevel_, title.c_str());
    xdg_toplevel_set_app_id(toplevel_, "morvelin-test-launcher");
    wl_surface_commit(surface_);
    Dispatch(Clock::now() + std::chrono::seconds(5), &WaylandLauncher::Configured);
    if (!configured_) throw Error("no configure for its window within 5 s");
    Sync(display_, kPeer, std::chrono::seconds(5));
}

WaylandLauncher::~WaylandLauncher() {
    if (toplevel_) xdg_toplevel_destroy(toplevel_);
    if (xdgSurface_) xdg_surface_destroy(xdgSurface_);
    if (surface_) wl_surface_destroy(surface_);
    if (buffer_) wl_buffer_destroy(buffer_);
    if (keyboard_) wl_keyboard_destroy(keyboard_);
    if (activation_) xdg_activation_v1_destroy(activation_);
    if (wmBase_) xdg_wm_base_destroy(wmBase_);
    if (seat_) wl_seat_destroy(seat_);
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

void WaylandLauncher::Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto& self = *static_cast<WaylandLauncher*>(data);
    const std::string_view which = interface;
    // Version 1 of each: nothing newer is needed, and no event of a later version can come.
    const auto bind = [&](const wl_interface* type) { return wl_registry_bind(registry, name, type, 1); };
    if (which == wl_compositor_interface.name) self.compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface));
    else if (which == wl_shm_interface.name) self.shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface));
    else if (which == wl_seat_interface.name && !self.seat_) {
        self.seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface));
        wl_seat_add_listener(self.seat_, &WaylandLauncherListeners::Seat, &self);
    } else if (which == xdg_wm_base_interface.name) {
        self.wmBase_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface));
        xdg_wm_base_add_listener(self.wmBase_, &WaylandLauncherListeners::WmBase, &self);
    } else if (which == xdg_activation_v1_interface.name)
        self.activation_ = static_cast<xdg_activation_v1*>(bind(&xdg_activation_v1_interface));
}

void WaylandLauncher::Dispatch(Clock::time_point deadline, bool (WaylandLauncher::*done)() const) {
    DispatchUntil(display_, kPeer, [&] { return (this->*done)(); }, deadline);
}

bool WaylandLauncher::WaitForFocus(Clock::time_point deadline) {
    Dispatch(deadline, &WaylandLauncher::Focused);
    return focused_;
}

std::optional<std::uint32_t> WaylandLauncher::WaitForKeyPress(Clock::time_point deadline) {
    pressed_.reset();
    Dispatch(deadline, &WaylandLauncher::Pressed);
    return pressed_;
}

std::string WaylandLauncher::Token(std::uint32_t serial, Clock::time_point deadline) {
    std::optional<std::string> token;
    xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(activation_);
    xdg_activation_token_v1_add_listener(request, &WaylandLauncherListeners::Token, &token);
    xdg_activation_token_v1_set_serial(request, serial, seat_);
    xdg_activation_token_v1_set_surface(request, surface_);
    xdg_activation_token_v1_set_app_id(request, "morvelin");
    xdg_activation_token_v1_commit(request);
    DispatchUntil(display_, kPeer, [&] { return token.has_value(); }, deadline);
    xdg_activation_token_v1_destroy(request);
    if (!token) throw Error("the compositor gave no activation token in time");
    return *token;
}

}  // namespace ui
