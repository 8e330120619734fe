#include "wayland_display.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "fractional-scale-v1-client-protocol.h"
#include "linux_backends.h"
#include "startup_id.h"
#include "viewporter-client-protocol.h"
#include "wayland_log.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// The compositor asks now and then whether we are alive.
void Ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener WmBaseListener = {Ping};

// Takes the lower of the two versions: binding above what is offered is a protocol error, and
// above what is wanted could bring events the listeners have no handler for. A seat offered at 9
// and wanted at 5 is bound at 5.
template <typename T>
T* Bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface, std::uint32_t offered, std::uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

}  // namespace

const wl_registry_listener WaylandDisplay::RegistryListener = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        auto& self = *static_cast<WaylandDisplay*>(data);
        const std::string_view which = interface;
        // wl_compositor 4: damage in buffer pixels; wl_seat 5: repeat info and release; wl_output 2:
        // its scale; xdg_wm_base 2: the tiled states.
        if (which == wl_compositor_interface.name) {
            self.compositor = Bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
        } else if (which == wl_shm_interface.name) {
            self.shm = Bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
        } else if (which == wl_seat_interface.name && !self.seat) {
            self.seat = Bind<wl_seat>(registry, name, &wl_seat_interface, version, 5);
            wl_seat_add_listener(self.seat, &SeatListener, &self);
        } else if (which == xdg_wm_base_interface.name) {
            self.wmBase = Bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 2);
            xdg_wm_base_add_listener(self.wmBase, &WmBaseListener, &self);
        } else if (which == zxdg_decoration_manager_v1_interface.name) {
            self.decorations = Bind<zxdg_decoration_manager_v1>(registry, name, &zxdg_decoration_manager_v1_interface, version, 1);
        } else if (which == wp_viewporter_interface.name) {
            self.viewporter = Bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
        } else if (which == wp_fractional_scale_manager_v1_interface.name) {
            self.fractionalScales = Bind<wp_fractional_scale_manager_v1>(registry, name, &wp_fractional_scale_manager_v1_interface, version, 1);
        } else if (which == xdg_activation_v1_interface.name) {
            self.activation = Bind<xdg_activation_v1>(registry, name, &xdg_activation_v1_interface, version, 1);
        } else if (which == wl_output_interface.name && version >= 2) {
            auto output = std::make_unique<WaylandOutput>();
            output->name = name;
            output->owner = &self;
            output->output = Bind<wl_output>(registry, name, &wl_output_interface, version, 2);
            wl_output_add_listener(output->output, &OutputListener, output.get());
            self.outputs.push_back(std::move(output));
        }
    },
    [](void* data, wl_registry*, std::uint32_t name) {
        auto& self = *static_cast<WaylandDisplay*>(data);
        // A removal gives only the global's number, so one that belongs to no known output is
        // ignored.
        const auto gone = std::find_if(self.outputs.begin(), self.outputs.end(), [&](const auto& o) { return o->name == name; });
        if (gone == self.outputs.end()) return;
        wl_output_destroy((*gone)->output);
        self.outputs.erase(gone);
        if (self.onOutputsChanged) self.onOutputsChanged();
    },
};

const wl_output_listener WaylandDisplay::OutputListener = {
    [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*, const char*, std::int32_t) {},
    [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    // done: the output's new properties hold from here.
    [](void* data, wl_output*) {
        auto& o = *static_cast<WaylandOutput*>(data);
        // A done event also closes changes of mode or position; the hook is called only when the
        // scale differs.
        if (o.scale == o.pendingScale) return;
        o.scale = o.pendingScale;
        if (o.owner->onOutputsChanged) o.owner->onOutputsChanged();
    },
    [](void* data, wl_output*, std::int32_t factor) { static_cast<WaylandOutput*>(data)->pendingScale = std::max(1, factor); },
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
};

const wl_seat_listener WaylandDisplay::SeatListener = {
    [](void* data, wl_seat*, std::uint32_t capabilities) {
        auto& self = *static_cast<WaylandDisplay*>(data);
        self.seatCapabilities = capabilities;
        if (self.onSeatCapabilities) self.onSeatCapabilities(capabilities);
    },
    [](void*, wl_seat*, const char*) {},
};

WaylandDisplay::WaylandDisplay() {
    // libwayland takes a socket handed over in WAYLAND_SOCKET before any named one.
    const char* socket = std::getenv("WAYLAND_SOCKET");
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const std::string shown = socket && *socket ? std::string("WAYLAND_SOCKET=") + socket : name && *name ? name : "wayland-0";
    LoadWaylandLibraries();
    KeepWaylandLog();
    display = wl_display_connect(nullptr);
    if (!display) {
        // libwayland says why where errno can't (no XDG_RUNTIME_DIR, a path too long).
        const std::string why = std::strerror(errno), said = TakeWaylandLog();
        throw DisplayUnavailable("cannot connect to the Wayland compositor \"" + shown + "\" (" + (said.empty() ? why : said) +
                                 "): set WAYLAND_DISPLAY to a running compositor's socket");
    }
    // Another display system may be tried next: nothing of this one is kept.
    try {
        BindGlobals(shown);
    } catch (...) {
        Disconnect();
        throw;
    }
    const StartupTokens& tokens = TakeStartupTokens();
    activationToken_ = !tokens.activationToken.empty() ? tokens.activationToken : tokens.startupId;
}

WaylandDisplay::~WaylandDisplay() { Disconnect(); }

void WaylandDisplay::BindGlobals(const std::string& shown) {
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, this);
    // Two round trips: the globals, then what the bound ones say of themselves (output scales).
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) {
        const std::string error = ProtocolError();
        if (!error.empty()) throw DisplayUnavailable("the Wayland compositor \"" + shown + "\" refused us: " + error);
        throw DisplayUnavailable("the Wayland compositor \"" + shown + "\" closed the connection at once");
    }
    for (const auto& output : outputs) output->scale = output->pendingScale;
    const char* missing = !compositor ? "wl_compositor" : !shm ? "wl_shm" : !wmBase ? "xdg_wm_base" : nullptr;
    if (missing) throw DisplayUnavailable("the Wayland compositor \"" + shown + "\" offers no " + missing + ", which a window needs");
    // Where the compositor draws no decorations, libdecor does: loaded only then.
    if (!decorations) LoadLibdecor();
}

void WaylandDisplay::Disconnect() {
    for (const auto& output : outputs) wl_output_destroy(output->output);
    if (activation) xdg_activation_v1_destroy(activation);
    if (fractionalScales) wp_fractional_scale_manager_v1_destroy(fractionalScales);
    if (viewporter) wp_viewporter_destroy(viewporter);
    if (decorations) zxdg_decoration_manager_v1_destroy(decorations);
    if (wmBase) xdg_wm_base_destroy(wmBase);
    if (seat) wl_seat_destroy(seat);
    if (shm) wl_shm_destroy(shm);
    if (compositor) wl_compositor_destroy(compositor);
    if (registry) wl_registry_destroy(registry);
    wl_display_flush(display);
    wl_display_disconnect(display);
}

int WaylandDisplay::LargestScale() const {
    int scale = 1;
    for (const auto& output : outputs) scale = std::max(scale, output->scale);
    return scale;
}

std::string WaylandDisplay::TakeActivationToken() { return std::exchange(activationToken_, {}); }

// Compares proxies. The result is null for an output already removed, which the toplevel's
// UpdateScale skips.
const WaylandOutput* WaylandDisplay::Find(const wl_output* output) const {
    for (const auto& o : outputs)
        if (o->output == output) return o.get();
    return nullptr;
}

void WaylandDisplay::Flush() {
    // EAGAIN means the socket is full: wait until it can be written to, then send the rest. Any
    // other error is final.
    while (wl_display_flush(display) < 0) {
        if (errno != EAGAIN) Failed();
        pollfd socket{wl_display_get_fd(display), POLLOUT, 0};
        // A compositor that reads nothing for seconds is as good as gone.
        if (poll(&socket, 1, 5000) <= 0) Failed();
    }
}

void WaylandDisplay::CheckConnection() {
    // libwayland keeps a fatal error once it has occurred, so this also finds a failure from an
    // earlier call.
    if (wl_display_get_error(display) != 0) Failed();
}

std::string WaylandDisplay::ProtocolError() {
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const std::uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
    // libwayland files an error on wl_display itself under EINVAL, ENOMEM or EFAULT, not EPROTO.
    if (!interface && wl_display_get_error(display) != EPROTO) return "";
    const std::string name = interface ? interface->name : "an unknown interface";
    // The compositor's own words are in libwayland's log only, after what we say already.
    std::string said = TakeWaylandLog();
    if (const std::string known = name + "@" + std::to_string(id) + ": error " + std::to_string(code) + ": "; said.starts_with(known))
        said.erase(0, known.size());
    return "Wayland protocol error " + std::to_string(code) + " on " + name + " (object " + std::to_string(id) + ")" + (said.empty() ? "" : ": " + said);
}

void WaylandDisplay::Failed() {
    const std::string error = ProtocolError();
    DisplayFailed(error.empty() ? "the connection to the Wayland compositor was lost" : error.c_str());
}
