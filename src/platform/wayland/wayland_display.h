// The connection to the Wayland compositor and the globals every window of ours needs from it.
#pragma once

#include "wayland_api.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct wp_fractional_scale_manager_v1;
struct wp_viewporter;
struct xdg_activation_v1;
struct xdg_wm_base;
struct zxdg_decoration_manager_v1;

class WaylandDisplay;

struct WaylandOutput {
    WaylandDisplay* owner = nullptr;
    wl_output* output = nullptr;
    std::uint32_t name = 0;  // the registry's
    int scale = 1;
    int pendingScale = 1;  // until the output's done event
};

class WaylandDisplay {
public:
    // Loads the Wayland libraries, connects to the compositor WAYLAND_DISPLAY names and binds the
    // globals; throws DisplayUnavailable saying why when there is none, or it lacks what a window
    // needs, LibraryUnavailable when a library it needs can't be loaded (libdecor among them
    // where the compositor draws no decorations).
    WaylandDisplay();
    ~WaylandDisplay();
    WaylandDisplay(const WaylandDisplay&) = delete;
    WaylandDisplay& operator=(const WaylandDisplay&) = delete;

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zxdg_decoration_manager_v1* decorations = nullptr;  // absent: the client draws its decorations
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalScales = nullptr;
    xdg_activation_v1* activation = nullptr;  // absent: no window of ours asks for the focus
    std::vector<std::unique_ptr<WaylandOutput>> outputs;
    std::uint32_t seatCapabilities = 0;  // the seat's devices, as last announced

    // Both offered: a window is drawn at the compositor's preferred scale for it, which may be
    // fractional, into a buffer of one pixel per output pixel that the viewport maps onto the
    // surface; without them, at a whole buffer scale.
    bool Fractional() const { return viewporter && fractionalScales; }
    // The largest scale of any output: a window's guess before it is on one.
    int LargestScale() const;
    const WaylandOutput* Find(const wl_output* output) const;
    // The launcher's xdg_activation_v1 token for our first window (XDG_ACTIVATION_TOKEN, else
    // DESKTOP_STARTUP_ID, as GLib 2.74 passes it), once: later calls return "". Empty without one.
    std::string TakeActivationToken();
    // Called when the seat's devices change (after connecting: seatCapabilities holds what was
    // announced meanwhile), and when an output comes, goes or changes scale.
    std::function<void(std::uint32_t capabilities)> onSeatCapabilities;
    std::function<void()> onOutputsChanged;

    // Sends every queued request, waiting while the socket is full; a failure ends the program.
    void Flush();
    // Ends the program when the connection has failed: it says whether the compositor went away
    // or found a fault in what we sent.
    void CheckConnection();
    [[noreturn]] void Failed();

private:
    // The registry's globals, and the libraries their absence calls for; throws as the constructor.
    void BindGlobals(const std::string& shown);
    // Every object bound, then the connection.
    void Disconnect();
    // The protocol error the connection ended on, with what the compositor said of it; "" when
    // it ended on none.
    std::string ProtocolError();

    std::string activationToken_;

    static const wl_registry_listener RegistryListener;
    static const wl_output_listener OutputListener;
    static const wl_seat_listener SeatListener;
};
