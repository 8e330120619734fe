#include "wayland_toplevel.h"

#include <algorithm>
#include <climits>

#include "font_preload.h"
#include "fractional-scale-v1-client-protocol.h"
#include "linux_backends.h"
#include "viewporter-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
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
        bool acknowledged = false;
        if (libdecor_configuration_get_content_size(configuration, frame, &width, &height)) {
            if (!c.floating && !t.configured_) {
                // libdecor 0.1.1's cairo plugin counts its title bar only once it has drawn it,
                // at a frame's first commit: until then the content size it gives is the whole
                // window's, and a window maximized from the start would be the bar taller than
                // the output (weston ends such a client). That commit draws it; asked again, it
                // answers right.
                libdecor_state* provisional = libdecor_state_new(width, height);
                libdecor_frame_commit(frame, provisional, configuration);
                libdecor_state_free(provisional);
                acknowledged = true;
                libdecor_configuration_get_content_size(configuration, frame, &width, &height);
            }
            c.width = width;
            c.height = height;
        }
        t.Configured(c);
        libdecor_state* committed = libdecor_state_new(t.width_, t.height_);
        libdecor_frame_commit(frame, committed, acknowledged ? nullptr : configuration);
        libdecor_state_free(committed);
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

// Sent once the surface has one, and again whenever it changes (another output, the user's
// setting): the factor in 1/120 steps.
const wp_fractional_scale_v1_listener WaylandToplevel::FractionalScaleListener = {
    [](void* data, wp_fractional_scale_v1*, std::uint32_t steps) {
        static_cast<WaylandToplevel*>(data)->SetScale(DisplayScale::InSteps(static_cast<int>(std::min<std::uint32_t>(steps, INT_MAX))));
    },
};

const wl_callback_listener WaylandToplevel::ToplevelWaitListener = {
    [](void* data, wl_callback* callback, std::uint32_t) {
        auto& t = *static_cast<WaylandToplevel*>(data);
        wl_callback_destroy(callback);
        t.toplevelWait_ = nullptr;
        t.MapMaximizedOnceDecorated();
    },
};

WaylandToplevel::WaylandToplevel(WaylandDisplay& wayland, Handlers handlers)
    : wayland_(wayland), handlers_(std::move(handlers)), surface_(wl_compositor_create_surface(wayland.compositor)),
      scale_(DisplayScale::Whole(wayland.LargestScale())), scaleKnown_(!wayland.Fractional()), buffers_(wayland.shm) {
    wl_surface_add_listener(surface_, &SurfaceListener, this);
    if (wayland.Fractional()) {
        viewport_ = wp_viewporter_get_viewport(wayland.viewporter, surface_);
        fractionalScale_ = wp_fractional_scale_manager_v1_get_fractional_scale(wayland.fractionalScales, surface_);
        wp_fractional_scale_v1_add_listener(fractionalScale_, &FractionalScaleListener, this);
    }
}

WaylandToplevel::~WaylandToplevel() {
    if (toplevelWait_) wl_callback_destroy(toplevelWait_);
    if (fractionalScale_) wp_fractional_scale_v1_destroy(fractionalScale_);
    if (viewport_) wp_viewport_destroy(viewport_);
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
        wl_surface_commit(surface_);
    } else {
        // Loads the decoration plugin; only compositors that draw no decorations pay for it.
        FinishFontPreload();  // its title is drawn through fontconfig
        libdecor_ = libdecor_new(wayland_.display, &LibdecorInterface);
        frame_ = libdecor_decorate(libdecor_, surface_, &FrameInterface, this);
        libdecor_frame_set_title(frame_, title.c_str());
        libdecor_frame_set_app_id(frame_, "morvelin");
        if (minWidth > 0 && minHeight > 0) libdecor_frame_set_min_content_size(frame_, minWidth, minHeight);
        if (show == ShowState::Maximized) MapMaximizedOnceDecorated();
        else libdecor_frame_map(frame_);
    }
    minimizeOnceShown_ = show == ShowState::Minimized;
    activationToken_ = wayland_.TakeActivationToken();
    if (minimizeOnceShown_) activationToken_.clear();
    wayland_.Flush();
}

void WaylandToplevel::MapMaximizedOnceDecorated() {
    if (!libdecor_frame_get_xdg_toplevel(frame_)) {
        // A sync's answer comes after those to libdecor's own syncs sent before it.
        toplevelWait_ = wl_display_sync(wayland_.display);
        wl_callback_add_listener(toplevelWait_, &ToplevelWaitListener, this);
        return;
    }
    // Before the first commit, as with xdg-decoration: the first configure is the answer
    // (mutter 43 leaves a window that asks later, with a buffer out, at its normal size).
    libdecor_frame_set_maximized(frame_);
    libdecor_frame_map(frame_);
}

void WaylandToplevel::Configured(const Configuration& c) {
    // KWin 5.27 sends 120 as soon as the fractional-scale object is made and the output's scale
    // once it has placed the window, both before the first configure. A compositor that says
    // nothing before its first configure gets the guess, and a new picture when it does.
    if (!scaleKnown_) SetScale(scale_);
    const auto [width, height] = handlers_.configure(c);
    width_ = width;
    height_ = height;
    configured_ = true;
}

void WaylandToplevel::UpdateScale() {
    // The preferred scale already accounts for the outputs the surface is on.
    if (fractionalScale_) return;
    int scale = 1;
    for (const wl_output* output : entered_)
        if (const WaylandOutput* o = wayland_.Find(output)) scale = std::max(scale, o->scale);
    if (entered_.empty()) scale = wayland_.LargestScale();
    SetScale(DisplayScale::Whole(scale));
}

void WaylandToplevel::SetScale(DisplayScale scale) {
    if (scale == scale_ && scaleKnown_) return;
    scale_ = scale;
    scaleKnown_ = true;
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
    if (viewport_) {
        // The buffer, round(w f) x round(h f) pixels at buffer scale 1, is shown over the
        // surface's w x h (wp_viewporter; fractional-scale-v1 asks exactly that).
        if (destinationWidth_ != width_ || destinationHeight_ != height_) {
            wp_viewport_set_destination(viewport_, width_, height_);
            destinationWidth_ = width_;
            destinationHeight_ = height_;
        }
    } else if (const int whole = scale_.Ceiling(); committedScale_ != whole) {
        wl_surface_set_buffer_scale(surface_, whole);
        committedScale_ = whole;
    }
    wl_surface_attach(surface_, buffer->buffer, 0, 0);
    wl_surface_damage_buffer(surface_, changed.Left, changed.Top, changed.Width(), changed.Height());
    wl_surface_commit(surface_);
    buffer->busy = true;
    last_ = buffer;
    if (minimizeOnceShown_) {
        minimizeOnceShown_ = false;
        if (frame_) libdecor_frame_set_minimized(frame_);
        else xdg_toplevel_set_minimized(toplevel_);
    }
    // xdg-activation: a token for a surface not yet mapped may be refused.
    if (!activationToken_.empty()) {
        if (wayland_.activation) xdg_activation_v1_activate(wayland_.activation, activationToken_.c_str(), surface_);
        activationToken_.clear();
    }
    wayland_.Flush();
}
