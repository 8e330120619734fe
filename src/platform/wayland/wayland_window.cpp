#include "wayland_window.h"

#include <libdecor.h>

#include <algorithm>

#include "forms.h"
#include "linux_backends.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

// libdecor's callbacks, with access to the window they serve.
struct WaylandLibdecorHandlers {
    static void Error(libdecor*, libdecor_error, const char* message) {
        const std::string line = std::string("the window decorations failed: ") + message;
        DisplayFailed(line.c_str());
    }

    static void Configure(libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
        auto& w = *static_cast<WaylandWindow*>(data);
        WaylandWindow::Configuration c;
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
        w.Apply(c);
        libdecor_state* committed = libdecor_state_new(w.width_, w.height_);
        libdecor_frame_commit(frame, committed, configuration);
        libdecor_state_free(committed);
        w.FirstConfigured();
    }

    static void Close(libdecor_frame*, void* data) { static_cast<WaylandWindow*>(data)->deliver_(WaylandInput(WaylandInput::Close)); }
    static void Commit(libdecor_frame*, void* data) { wl_surface_commit(static_cast<WaylandWindow*>(data)->surface_); }
    static void DismissPopup(libdecor_frame*, const char*, void*) {}
};

namespace {

libdecor_interface LibdecorInterface = {WaylandLibdecorHandlers::Error, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
libdecor_frame_interface FrameInterface = {WaylandLibdecorHandlers::Configure, WaylandLibdecorHandlers::Close,
                                           WaylandLibdecorHandlers::Commit, WaylandLibdecorHandlers::DismissPopup,
                                           {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};

}  // namespace

const wl_surface_listener WaylandWindow::SurfaceListener = {
    [](void* data, wl_surface*, wl_output* output) {
        auto& w = *static_cast<WaylandWindow*>(data);
        w.entered_.insert(output);
        w.UpdateScale();
    },
    [](void* data, wl_surface*, wl_output* output) {
        auto& w = *static_cast<WaylandWindow*>(data);
        w.entered_.erase(output);
        w.UpdateScale();
    },
};

const xdg_surface_listener WaylandWindow::XdgSurfaceListener = {
    [](void* data, xdg_surface* surface, std::uint32_t serial) {
        auto& w = *static_cast<WaylandWindow*>(data);
        xdg_surface_ack_configure(surface, serial);
        w.Apply(w.pending_);
        w.FirstConfigured();
    },
};

const xdg_toplevel_listener WaylandWindow::ToplevelListener = {
    [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
        auto& w = *static_cast<WaylandWindow*>(data);
        WaylandWindow::Configuration c;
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
        w.pending_ = c;
    },
    [](void* data, xdg_toplevel*) { static_cast<WaylandWindow*>(data)->deliver_(WaylandInput(WaylandInput::Close)); },
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {},
};

WaylandWindow::WaylandWindow(WaylandDisplay& wayland, TForm& form, ShowState show, std::function<void(const WaylandInput&)> deliver)
    : wayland_(wayland), form_(form), show_(show), deliver_(std::move(deliver)), width_(form.ClientWidth), height_(form.ClientHeight),
      scale_(wayland.LargestScale()), painter_(std::make_unique<WindowPainter>(form, scale_)), buffers_(wayland.shm) {
    surface_ = wl_compositor_create_surface(wayland.compositor);
    wl_surface_add_listener(surface_, &SurfaceListener, this);
}

WaylandWindow::~WaylandWindow() {
    if (frame_) libdecor_frame_unref(frame_);
    if (libdecor_) libdecor_unref(libdecor_);
    if (decoration_) zxdg_toplevel_decoration_v1_destroy(decoration_);
    if (toplevel_) xdg_toplevel_destroy(toplevel_);
    if (xdgSurface_) xdg_surface_destroy(xdgSurface_);
    wl_surface_destroy(surface_);
    wl_display_flush(wayland_.display);
}

void WaylandWindow::Show() {
    if (toplevel_ || frame_) return;
    if (wayland_.decorations) ShowWithXdgShell();
    else ShowWithLibdecor();
    wayland_.Flush();
}

void WaylandWindow::ShowWithXdgShell() {
    xdgSurface_ = xdg_wm_base_get_xdg_surface(wayland_.wmBase, surface_);
    xdg_surface_add_listener(xdgSurface_, &XdgSurfaceListener, this);
    toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
    xdg_toplevel_add_listener(toplevel_, &ToplevelListener, this);
    xdg_toplevel_set_title(toplevel_, form_.Caption.c_str());
    // The desktop entry's name: the compositor finds the icon and the name there.
    xdg_toplevel_set_app_id(toplevel_, "morvelin");
    // A single border: no smaller than designed, and no maximum, so maximizing works.
    if (form_.BorderStyle != bsSizeable && form_.BorderStyle != bsSizeToolWin) xdg_toplevel_set_min_size(toplevel_, width_, height_);
    decoration_ = zxdg_decoration_manager_v1_get_toplevel_decoration(wayland_.decorations, toplevel_);
    zxdg_toplevel_decoration_v1_set_mode(decoration_, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    if (show_ == ShowState::Maximized) xdg_toplevel_set_maximized(toplevel_);
    wl_surface_commit(surface_);
}

void WaylandWindow::ShowWithLibdecor() {
    // Loads the decoration plugin; only compositors that draw no decorations pay for it.
    libdecor_ = libdecor_new(wayland_.display, &LibdecorInterface);
    frame_ = libdecor_decorate(libdecor_, surface_, &FrameInterface, this);
    libdecor_frame_set_title(frame_, form_.Caption.c_str());
    libdecor_frame_set_app_id(frame_, "morvelin");
    if (form_.BorderStyle != bsSizeable && form_.BorderStyle != bsSizeToolWin) libdecor_frame_set_min_content_size(frame_, width_, height_);
    libdecor_frame_map(frame_);
}

void WaylandWindow::Apply(const Configuration& c) {
    // Floating, the window keeps its designed size whatever is suggested; maximized, fullscreen
    // or tiled it takes the size it is given, the controls staying top-left.
    int width = form_.ClientWidth, height = form_.ClientHeight;
    if (!c.floating && c.width > 0 && c.height > 0) {
        width = c.width;
        height = c.height;
    }
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        InvalidateAll();
    }
    if (c.activated != active_) {
        active_ = c.activated;
        // The focused button's default look follows the activation.
        if (TButton* button = form_.FocusedControl()) button->Invalidate();
    }
}

void WaylandWindow::FirstConfigured() {
    if (configured_) return;
    configured_ = true;
    InvalidateAll();
    // Only a mapped window can be minimized; the compositor may decline.
    if (show_ == ShowState::Minimized) {
        if (frame_) libdecor_frame_set_minimized(frame_);
        else xdg_toplevel_set_minimized(toplevel_);
    }
    if (show_ == ShowState::Maximized && frame_) libdecor_frame_set_maximized(frame_);
}

void WaylandWindow::UpdateScale() {
    int scale = 1;
    for (const wl_output* output : entered_)
        if (const WaylandOutput* o = wayland_.Find(output)) scale = std::max(scale, o->scale);
    if (entered_.empty()) scale = wayland_.LargestScale();
    if (scale == scale_) return;
    scale_ = scale;
    painter_ = std::make_unique<WindowPainter>(form_, scale_);
    InvalidateAll();
}

void WaylandWindow::Invalidate(const TRect& area) {
    invalid_ = Union(invalid_, Intersect(painter_->ToTarget(area), {0, 0, width_ * scale_, height_ * scale_}));
}

bool WaylandWindow::Paint() {
    if (!configured_ || (invalid_.Empty() && damage_.Empty())) return false;
    const int width = width_ * scale_, height = height_ * scale_;
    if (view_.width != width || view_.height != height) {
        composed_.assign(static_cast<std::size_t>(width) * height, 0);
        view_ = {composed_.data(), width, height, width};
        painter_->Forget();
        invalid_ = view_.Bounds();
        damage_ = {};
    }
    if (!invalid_.Empty()) {
        const TRect written = painter_->Paint(view_, invalid_, active_);
        invalid_ = {};
        buffers_.MarkStale(written);
        damage_ = Union(damage_, written);
    }
    if (damage_.Empty()) return false;
    // None free (a hidden window whose buffers the compositor keeps): the latest frame goes out
    // once one is released; the run goes on meanwhile.
    WaylandBuffer* buffer = buffers_.Free(width, height);
    if (!buffer) return false;
    const TRect& stale = buffer->stale;
    // Opaque: the format ignores the top byte, but some screenshot tools show it.
    for (int y = stale.Top; y < stale.Bottom; ++y)
        std::transform(view_.Row(y) + stale.Left, view_.Row(y) + stale.Right, buffer->pixels.Row(y) + stale.Left,
                       [](Pixel p) { return p | 0xFF000000u; });
    buffer->stale = {};
    if (committedScale_ != scale_) {
        wl_surface_set_buffer_scale(surface_, scale_);
        committedScale_ = scale_;
    }
    wl_surface_attach(surface_, buffer->buffer, 0, 0);
    wl_surface_damage_buffer(surface_, damage_.Left, damage_.Top, damage_.Width(), damage_.Height());
    wl_surface_commit(surface_);
    buffer->busy = true;
    damage_ = {};
    wayland_.Flush();
    return true;
}
