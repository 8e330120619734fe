// The tests' own launcher on a Wayland compositor, doing what a desktop's launcher does before it
// starts a program: a small window of its own, mapped and given the keyboard focus, that asks the
// compositor for an xdg_activation_v1 token naming the serial of a key press it received and its
// own surface, to hand to the program it starts. The key comes from the compositor's own input
// path (KWin's fake input, mutter's remote desktop): the launcher only listens. Every wait has a
// deadline; nothing blocks for ever. Linked with libwayland-client.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_keyboard;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct xdg_activation_v1;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;

namespace ui {

class WaylandLauncher {
public:
    using Clock = std::chrono::steady_clock;

    // Connects to the compositor's socket (an absolute path) and maps a window titled `title`,
    // waiting for its first configure; throws std::runtime_error, saying what is missing, if it
    // can't, or if the compositor offers no xdg_activation_v1.
    WaylandLauncher(const std::string& socket, const std::string& title);
    WaylandLauncher(const WaylandLauncher&) = delete;
    WaylandLauncher& operator=(const WaylandLauncher&) = delete;
    ~WaylandLauncher();

    // Whether the window has the keyboard focus, waiting for it until the deadline.
    bool WaitForFocus(Clock::time_point deadline);
    // The serial of the next key press the window receives; nothing at the deadline.
    std::optional<std::uint32_t> WaitForKeyPress(Clock::time_point deadline);
    // A token for the surface and the key press's serial on the seat; throws if the compositor
    // gives none before the deadline.
    std::string Token(std::uint32_t serial, Clock::time_point deadline);

private:
    static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    void Dispatch(Clock::time_point deadline, bool (WaylandLauncher::*done)() const);
    bool Configured() const { return configured_; }
    bool Focused() const { return focused_; }
    bool Pressed() const { return pressed_.has_value(); }

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    xdg_wm_base* wmBase_ = nullptr;
    xdg_activation_v1* activation_ = nullptr;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    wl_buffer* buffer_ = nullptr;
    bool configured_ = false;
    bool focused_ = false;
    std::optional<std::uint32_t> pressed_;

    friend struct WaylandLauncherListeners;
};

}  // namespace ui
