#include "touch_compositor.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "xdg-shell-server-protocol.h"

namespace ui {

using Surface = TouchCompositor::Surface;

struct TouchCompositor::Handlers {
    static TouchCompositor& Of(wl_resource* resource) { return *static_cast<TouchCompositor*>(wl_resource_get_user_data(resource)); }
    static Surface& SurfaceOf(wl_resource* resource) { return *static_cast<Surface*>(wl_resource_get_user_data(resource)); }
    static void Destroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
    // A resource whose requests change nothing here; its destructor request is its first.
    template <typename Interface>
    static wl_resource* Inert(wl_client* client, const wl_interface* type, const Interface* implementation, wl_resource* parent, std::uint32_t id) {
        wl_resource* made = wl_resource_create(client, type, wl_resource_get_version(parent), id);
        wl_resource_set_implementation(made, implementation, nullptr, nullptr);
        return made;
    }

    // ---- wl_compositor, wl_surface, wl_region, wl_callback ----
    static constexpr struct wl_region_interface Region = {
        .destroy = Destroy, .add = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
        .subtract = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}};
    static constexpr struct wl_surface_interface SurfaceRequests = {
        .destroy = Destroy,
        .attach = [](wl_client*, wl_resource* resource, wl_resource* buffer, int32_t, int32_t) { SurfaceOf(resource).pending = buffer; },
        .damage = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
        .frame =
            [](wl_client* client, wl_resource* resource, std::uint32_t id) {
                SurfaceOf(resource).frames.push_back(wl_resource_create(client, &wl_callback_interface, 1, id));
            },
        .set_opaque_region = [](wl_client*, wl_resource*, wl_resource*) {},
        .set_input_region = [](wl_client*, wl_resource*, wl_resource*) {},
        .commit =
            [](wl_client*, wl_resource* resource) {
                Surface& s = SurfaceOf(resource);
                ++s.commits;
                if (s.pending) {
                    s.buffer = true;
                    wl_buffer_send_release(s.pending);
                    s.pending = nullptr;
                }
                for (wl_resource* frame : s.frames) {
                    wl_callback_send_done(frame, 0);
                    wl_resource_destroy(frame);
                }
                s.frames.clear();
            },
        .set_buffer_transform = [](wl_client*, wl_resource*, int32_t) {},
        .set_buffer_scale = [](wl_client*, wl_resource*, int32_t) {},
        .damage_buffer = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
        .offset = [](wl_client*, wl_resource*, int32_t, int32_t) {}};
    static constexpr struct wl_compositor_interface Compositor = {
        .create_surface =
            [](wl_client* client, wl_resource* resource, std::uint32_t id) {
                TouchCompositor& self = Of(resource);
                Surface& s = self.surfaces_.emplace_back();
                s.resource = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(resource), id);
                wl_resource_set_implementation(s.resource, &SurfaceRequests, &s, [](wl_resource* gone) { SurfaceOf(gone).resource = nullptr; });
            },
        .create_region = [](wl_client* client, wl_resource* resource, std::uint32_t id) { Inert(client, &wl_region_interface, &Region, resource, id); }};

    // ---- wl_subcompositor, wl_subsurface ----
    static constexpr struct wl_subsurface_interface Subsurface = {
        .destroy = Destroy,
        .set_position =
            [](wl_client*, wl_resource* resource, int32_t x, int32_t y) {
                Surface& s = SurfaceOf(resource);
                s.x = x;
                s.y = y;
            },
        .place_above = [](wl_client*, wl_resource*, wl_resource*) {},
        .place_below = [](wl_client*, wl_resource*, wl_resource*) {},
        .set_sync = [](wl_client*, wl_resource*) {},
        .set_desync = [](wl_client*, wl_resource*) {}};
    static constexpr struct wl_subcompositor_interface Subcompositor = {
        .destroy = Destroy, .get_subsurface = [](wl_client* client, wl_resource* resource, std::uint32_t id, wl_resource* surface, wl_resource*) {
            Surface& s = SurfaceOf(surface);
            s.subsurface = true;
            wl_resource* made = wl_resource_create(client, &wl_subsurface_interface, wl_resource_get_version(resource), id);
            wl_resource_set_implementation(made, &Subsurface, &s, nullptr);
        }};

    // ---- wl_shm, wl_shm_pool, wl_buffer ----
    static constexpr struct wl_buffer_interface Buffer = {.destroy = Destroy};
    static constexpr struct wl_shm_pool_interface Pool = {
        .create_buffer =
            [](wl_client* client, wl_resource* resource, std::uint32_t id, int32_t, int32_t, int32_t, int32_t, std::uint32_t) {
                wl_resource* made = wl_resource_create(client, &wl_buffer_interface, 1, id);
                // A buffer destroyed while attached is attached no more.
                wl_resource_set_implementation(made, &Buffer, wl_resource_get_user_data(resource), [](wl_resource* gone) {
                    for (Surface& s : Of(gone).surfaces_)
                        if (s.pending == gone) s.pending = nullptr;
                });
            },
        .destroy = Destroy,
        .resize = [](wl_client*, wl_resource*, int32_t) {}};
    static constexpr struct wl_shm_interface Shm = {.create_pool = [](wl_client* client, wl_resource* resource, std::uint32_t id, int32_t fd, int32_t) {
        close(fd);  // nothing is shown
        wl_resource* made = wl_resource_create(client, &wl_shm_pool_interface, 1, id);
        wl_resource_set_implementation(made, &Pool, wl_resource_get_user_data(resource), nullptr);
    }};

    // ---- wl_seat, wl_touch: a touch screen only ----
    static constexpr struct wl_touch_interface Touch = {.release = Destroy};
    static constexpr struct wl_seat_interface Seat = {
        .get_pointer = [](wl_client*, wl_resource*, std::uint32_t) {},
        .get_keyboard = [](wl_client*, wl_resource*, std::uint32_t) {},
        .get_touch =
            [](wl_client* client, wl_resource* resource, std::uint32_t id) {
                wl_resource* made = wl_resource_create(client, &wl_touch_interface, wl_resource_get_version(resource), id);
                wl_resource_set_implementation(made, &Touch, &Of(resource), [](wl_resource* gone) { std::erase(Of(gone).touches_, gone); });
                Of(resource).touches_.push_back(made);
            },
        .release = Destroy};

    // ---- xdg_wm_base, xdg_surface, xdg_toplevel ----
    static constexpr struct xdg_toplevel_interface Toplevel = {
        .destroy = Destroy,
        .set_parent = [](wl_client*, wl_resource*, wl_resource*) {},
        .set_title = [](wl_client*, wl_resource*, const char*) {},
        .set_app_id = [](wl_client*, wl_resource*, const char*) {},
        .show_window_menu = [](wl_client*, wl_resource*, wl_resource*, std::uint32_t, int32_t, int32_t) {},
        .move = [](wl_client*, wl_resource*, wl_resource*, std::uint32_t) {},
        .resize = [](wl_client*, wl_resource*, wl_resource*, std::uint32_t, std::uint32_t) {},
        .set_max_size = [](wl_client*, wl_resource*, int32_t, int32_t) {},
        .set_min_size = [](wl_client*, wl_resource*, int32_t, int32_t) {},
        .set_maximized = [](wl_client*, wl_resource*) {},
        .unset_maximized = [](wl_client*, wl_resource*) {},
        .set_fullscreen = [](wl_client*, wl_resource*, wl_resource*) {},
        .unset_fullscreen = [](wl_client*, wl_resource*) {},
        .set_minimized = [](wl_client*, wl_resource*) {}};
    static constexpr struct xdg_surface_interface XdgSurface = {
        .destroy = Destroy,
        .get_toplevel =
            [](wl_client* client, wl_resource* resource, std::uint32_t id) {
                Surface& s = SurfaceOf(resource);
                s.toplevel = true;
                wl_resource* made = wl_resource_create(client, &xdg_toplevel_interface, wl_resource_get_version(resource), id);
                wl_resource_set_implementation(made, &Toplevel, &s, nullptr);
                // Active, at a size of its own choosing.
                wl_array states;
                wl_array_init(&states);
                *static_cast<std::uint32_t*>(wl_array_add(&states, sizeof(std::uint32_t))) = XDG_TOPLEVEL_STATE_ACTIVATED;
                xdg_toplevel_send_configure(made, 0, 0, &states);
                wl_array_release(&states);
                xdg_surface_send_configure(resource, 1);
            },
        .get_popup = [](wl_client*, wl_resource*, std::uint32_t, wl_resource*, wl_resource*) {},
        .set_window_geometry = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
        .ack_configure = [](wl_client*, wl_resource*, std::uint32_t) {}};
    static constexpr struct xdg_wm_base_interface WmBase = {
        .destroy = Destroy,
        // A window with no popups needs none.
        .create_positioner = [](wl_client*, wl_resource* resource,
                                std::uint32_t) { wl_resource_post_error(resource, XDG_WM_BASE_ERROR_INVALID_POSITIONER, "no popups here"); },
        .get_xdg_surface =
            [](wl_client* client, wl_resource* resource, std::uint32_t id, wl_resource* surface) {
                wl_resource* made = wl_resource_create(client, &xdg_surface_interface, wl_resource_get_version(resource), id);
                wl_resource_set_implementation(made, &XdgSurface, &SurfaceOf(surface), nullptr);
            },
        .pong = [](wl_client*, wl_resource*, std::uint32_t) {}};

    // A global's bind: the resource, with the compositor as its data.
    template <const wl_interface* Type, const auto* Implementation>
    static void Bind(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        wl_resource* made = wl_resource_create(client, Type, static_cast<int>(version), id);
        wl_resource_set_implementation(made, Implementation, data, nullptr);
        if (Type == &wl_shm_interface) {
            wl_shm_send_format(made, WL_SHM_FORMAT_ARGB8888);
            wl_shm_send_format(made, WL_SHM_FORMAT_XRGB8888);
        } else if (Type == &wl_seat_interface) {
            wl_seat_send_capabilities(made, WL_SEAT_CAPABILITY_TOUCH);
            if (version >= WL_SEAT_NAME_SINCE_VERSION) wl_seat_send_name(made, "seat0");
        }
    }
};

TouchCompositor::TouchCompositor(const std::string& socket) : socket_(socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || socket.size() >= sizeof address.sun_path) throw std::runtime_error("no socket for the test compositor at " + socket);
    std::strcpy(address.sun_path, socket.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
        const std::string why = std::strerror(errno);
        close(fd);
        throw std::runtime_error("the test compositor cannot listen on " + socket + ": " + why);
    }
    display_ = wl_display_create();
    if (wl_display_add_socket_fd(display_, fd) != 0) {
        close(fd);
        throw std::runtime_error("libwayland-server would not take the test compositor's socket");
    }
    using H = Handlers;
    wl_global_create(display_, &wl_compositor_interface, 4, this, H::Bind<&wl_compositor_interface, &H::Compositor>);
    wl_global_create(display_, &wl_subcompositor_interface, 1, this, H::Bind<&wl_subcompositor_interface, &H::Subcompositor>);
    wl_global_create(display_, &wl_shm_interface, 1, this, H::Bind<&wl_shm_interface, &H::Shm>);
    wl_global_create(display_, &wl_seat_interface, 5, this, H::Bind<&wl_seat_interface, &H::Seat>);
    wl_global_create(display_, &xdg_wm_base_interface, 2, this, H::Bind<&xdg_wm_base_interface, &H::WmBase>);
}

TouchCompositor::~TouchCompositor() {
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
    unlink(socket_.c_str());
}

std::vector<std::string> TouchCompositor::ClientEnv() const { return {"WAYLAND_DISPLAY=" + socket_, "WAYLAND_SOCKET", "DISPLAY"}; }

bool TouchCompositor::Pump(Clock::duration timeout, const std::function<bool()>& done) {
    wl_event_loop* loop = wl_display_get_event_loop(display_);
    for (const auto deadline = Clock::now() + timeout;;) {
        wl_display_flush_clients(display_);
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        wl_event_loop_dispatch(loop, 10);
    }
}

std::vector<wl_resource*> TouchCompositor::TouchesOf(const Surface& surface) const {
    std::vector<wl_resource*> touches;
    for (wl_resource* touch : touches_)
        if (wl_resource_get_client(touch) == wl_resource_get_client(surface.resource)) touches.push_back(touch);
    return touches;
}

void TouchCompositor::TouchDown(const Surface& surface, std::int32_t id, double x, double y) {
    for (wl_resource* touch : TouchesOf(surface)) {
        wl_touch_send_down(touch, ++serial_, 0, surface.resource, id, wl_fixed_from_double(x), wl_fixed_from_double(y));
        wl_touch_send_frame(touch);
    }
}

void TouchCompositor::TouchUp(const Surface& surface, std::int32_t id) {
    for (wl_resource* touch : TouchesOf(surface)) {
        wl_touch_send_up(touch, ++serial_, 0, id);
        wl_touch_send_frame(touch);
    }
}

}  // namespace ui
