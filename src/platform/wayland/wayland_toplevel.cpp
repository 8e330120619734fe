#include "wayland_toplevel.h"

#include <libdecor.h>

#include <algorithm>

#include "linux_backends.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

// libdecor's callbacks, with access to the toplevel they serve.
struct WaylandLibdecorHandlers {
    static void Error(libdecor*, libdecor_error, const char* message) {
        const std::string line = std::string("the window decorations failed: ") + message;
        DisplayFailed(line.c_str());
    }

    static void Configure(libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
        auto& t = *static_cast<WaylandToplevel*>(data);
        WaylandToplevel::Configuration c;
        libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
        if (libdecor_configuration_get_window_state(configuration, &state)) {
            c.activated = (state & LIBDECOR_WINDOW_STATE_ACTIVE) != 0;
            c.floating = (state & (LIBDECOR_WINDOW_STATE_MAXIMIZED | LIBDECOR_WINDOW_STATE_FULLSCREEN | LIBDECOR_WINDOW_STATE_TILED_LEFT |
                                   LIBDECOR_WINDOW_STATE_TILED_RIGHT | LIBDECOR_WINDOW_STATE_TILED_TOP | LIBDECOR_WINDOW_STATE_TILED_BOTTOM)) == 0;
        }
        int width = 0, height = 0;
        if (libdecor_configuration_get_content_size(configuration, frame, &width, &height)) {
            c.width = width;
            c.height = height;
        }
        t.Configured(c);
        libdecor_state* committed = libdecor_state_new(t.width_, t.height_);
        libdecor_frame_commit(frame, committed, configuration);
        libdecor_state_free(committed);
        t.AskShowState(false);
    }

    static void Close(libdecor_frame*, void* data) { static_cast<WaylandToplevel*>(data)->handlers_.close(); }
    static void Commit(libdecor_frame*, void* data) { wl_surface_commit(static_cast<WaylandToplevel*>(data)->surface_); }
    static void DismissPopup(libdecor_frame*, const char*, void*) {}
};

namespace {

libdecor_interface LibdecorInterface = {WaylandLibdecorHandlers::Error, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
libdecor_frame_interface FrameInterface = {WaylandLibdecorHandlers::Configure, WaylandLibdecorHandlers::Close,
                                           WaylandLibdecorHandlers::Commit, WaylandLibdecorHandlers::DismissPopup,
                                           {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};

}  // namespace

const wl_surface_listener WaylandToplevel::SurfaceListener = {
    [](void* data, wl_surface*, wl_output* output) {
        auto& t = *static_cast<WaylandToplevel*>(data);
        t.entered_.insert(output);
        t.UpdateScale();
    },
    [](void* data, wl_surface*, wl_output* output) {
        auto& t = *static_cast<WaylandToplevel*>(data);
        t.entered_.erase(output);
        t.UpdateScale();
    },
};

const xdg_surface_listener WaylandToplevel::XdgSurfaceListener = {
    [](void* data, xdg_surface* surface, std::uint32_t serial) {
        auto& t = *static_cast<WaylandToplevel*>(data);
        xdg_surface_ack_configure(surface, serial);
        t.Configured(t.next_);
        t.AskShowState(false);
    },
};

const xdg_toplevel_listener WaylandToplevel::ToplevelListener = {
    [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
        WaylandToplevel::Configuration c;
        c.width = width;
        c.height = height;
        const auto* state = static_cast<const std::uint32_t*>(states->data);
        for (std::size_t i = 0; i < states->size / sizeof *state; ++i) {
            switch (state[i]) {
            case XDG_TOPLEVEL_STATE_ACTIVATED: c.activated = true; break;
            case XDG_TOPLEVEL_STATE_MAXIMIZED:
            case XDG_TOPLEVEL_STATE_FULLSCREEN:
            case XDG_TOPLEVEL_STATE_TILED_LEFT:
            case XDG_TOPLEVEL_STATE_TILED_RIGHT:
            case XDG_TOPLEVEL_STATE_TILED_TOP:
            case XDG_TOPLEVEL_STATE_TILED_BOTTOM: c.floating = false; break;
            default: break;
            }
        }
        static_cast<WaylandToplevel*>(data)->next_ = c;
    },
    [](void* data, xdg_toplevel*) { static_cast<WaylandToplevel*>(data)->handlers_.close(); },
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {},
};

WaylandToplevel::WaylandToplevel(WaylandDisplay& wayland, Handlers handlers)
    : wayland_(wayland), handlers_(std::move(handlers)), surface_(wl_compositor_create_surface(wayland.compositor)),
      scale_(wayland.LargestScale()), buffers_(wayland.shm) {
    wl_surface_add_listener(surface_, &SurfaceListener, this);
}

WaylandToplevel::~WaylandToplevel() {
    if (frame_) libdecor_frame_unref(frame_);
    if (libdecor_) libdecor_unref(libdecor_);
    if (decoration_) zxdg_toplevel_decoration_v1_destroy(decoration_);
    if (toplevel_) xdg_toplevel_destroy(toplevel_);
    if (xdgSurface_) xdg_surface_destroy(xdgSurface_);
    wl_surface_destroy(surface_);
    wl_display_flush(wayland_.display);
}

void WaylandToplevel::Map(const std::string& title, int minWidth, int minHeight, ShowState show) {
    if (Mapped()) return;
    if (wayland_.decorations) {
        xdgSurface_ = xdg_wm_base_get_xdg_surface(wayland_.wmBase, surface_);
        xdg_surface_add_listener(xdgSurface_, &XdgSurfaceListener, this);
        toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
        xdg_toplevel_add_listener(toplevel_, &ToplevelListener, this);
        xdg_toplevel_set_title(toplevel_, title.c_str());
        // The desktop entry's name: the compositor finds the icon and the name there.
        xdg_toplevel_set_app_id(toplevel_, "morvelin");
        if (minWidth > 0 && minHeight > 0) xdg_toplevel_set_min_size(toplevel_, minWidth, minHeight);
        decoration_ = zxdg_decoration_manager_v1_get_toplevel_decoration(wayland_.decorations, toplevel_);
        zxdg_toplevel_decoration_v1_set_mode(decoration_, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
        if (show == ShowState::Maximized) xdg_toplevel_set_maximized(toplevel_);
        else showOnceConfigured_ = show;
        wl_surface_commit(surface_);
    } else {
        // Loads the decoration plugin; only compositors that draw no decorations pay for it.
        libdecor_ = libdecor_new(wayland_.display, &LibdecorInterface);
        frame_ = libdecor_decorate(libdecor_, surface_, &FrameInterface, this);
        libdecor_frame_set_title(frame_, title.c_str());
        libdecor_frame_set_app_id(frame_, "morvelin");
        if (minWidth > 0 && minHeight > 0) libdecor_frame_set_min_content_size(frame_, minWidth, minHeight);
        // Straight after libdecor_frame_map its toplevel does not exist yet: the state waits.
        showOnceConfigured_ = show;
        libdecor_frame_map(frame_);
    }
    wayland_.Flush();
}

void WaylandToplevel::AskShowState(bool shown) {
    if (showOnceConfigured_ == ShowState::Maximized && frame_) {
        showOnceConfigured_ = ShowState::Normal;
        libdecor_frame_set_maximized(frame_);
    }
    if (showOnceConfigured_ == ShowState::Minimized && shown) {
        showOnceConfigured_ = ShowState::Normal;
        if (frame_) libdecor_frame_set_minimized(frame_);
        else if (toplevel_) xdg_toplevel_set_minimized(toplevel_);
    }
}

void WaylandToplevel::Configured(const Configuration& c) {
    const auto [width, height] = handlers_.configure(c);
    width_ = width;
    height_ = height;
    configured_ = true;
}

void WaylandToplevel::UpdateScale() {
    int scale = 1;
    for (const wl_output* output : entered_)
        if (const WaylandOutput* o = wayland_.Find(output)) scale = std::max(scale, o->scale);
    if (entered_.empty()) scale = wayland_.LargestScale();
    if (scale == scale_) return;
    scale_ = scale;
    handlers_.rescale();
}

const PixelView* WaylandToplevel::Acquire(int width, int height, bool& fresh) {
    // A picture of another size is no start for this one.
    if (last_ && (last_->pixels.width != width || last_->pixels.height != height)) last_ = nullptr;
    WaylandBuffer* buffer = buffers_.Free(width, height);
    // None free (a hidden window whose buffers the compositor keeps): the latest picture goes
    // out once one is released.
    if (!buffer) return nullptr;
    if (last_ && buffer != last_) {
        // Brought up to the picture shown, from the buffer that holds it (reading one the
        // compositor holds is fine; only writing is not).
        const TRect& stale = buffer->stale;
        for (int y = stale.Top; y < stale.Bottom; ++y)
            std::copy(last_->pixels.Row(y) + stale.Left, last_->pixels.Row(y) + stale.Right, buffer->pixels.Row(y) + stale.Left);
    }
    fresh = !last_;
    buffer->stale = {};
    acquired_ = buffer;
    return &buffer->pixels;
}

void WaylandToplevel::Commit(const TRect& wanted) {
    WaylandBuffer* buffer = acquired_;
    acquired_ = nullptr;
    if (!buffer) return;
    const TRect changed = Intersect(wanted, buffer->pixels.Bounds());
    // Opaque: the format ignores the top byte, but some screenshot tools show it.
    for (int y = changed.Top; y < changed.Bottom; ++y)
        for (Pixel* p = buffer->pixels.Row(y) + changed.Left; p != buffer->pixels.Row(y) + changed.Right; ++p) *p |= 0xFF000000u;
    buffers_.MarkStale(changed, buffer);
    if (committedScale_ != scale_) {
        wl_surface_set_buffer_scale(surface_, scale_);
        committedScale_ = scale_;
    }
    wl_surface_attach(surface_, buffer->buffer, 0, 0);
    wl_surface_damage_buffer(surface_, changed.Left, changed.Top, changed.Width(), changed.Height());
    wl_surface_commit(surface_);
    buffer->busy = true;
    last_ = buffer;
    AskShowState(true);
    wayland_.Flush();
}
