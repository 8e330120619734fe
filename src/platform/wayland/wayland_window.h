// The Wayland window behind a form: an xdg_toplevel, decorated by the compositor where it offers
// xdg-decoration and by libdecor elsewhere; its pixels composed by the shared painter and sent
// in wl_shm buffers.
#pragma once

#include <wayland-client.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "backend.h"
#include "linux_options.h"
#include "pixel_view.h"
#include "wayland_buffers.h"
#include "wayland_display.h"
#include "wayland_input.h"
#include "window_painter.h"

struct libdecor;
struct libdecor_frame;
struct libdecor_configuration;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_toplevel_decoration_v1;
class TForm;

// The form's coordinates are the surface's own; the buffer holds them `scale` times over, the
// scale being the largest of the outputs the window is on.
class WaylandWindow final : public WindowPeer {
public:
    WaylandWindow(WaylandDisplay& wayland, TForm& form, ShowState show, std::function<void(const WaylandInput&)> deliver);
    ~WaylandWindow() override;
    WaylandWindow(const WaylandWindow&) = delete;
    WaylandWindow& operator=(const WaylandWindow&) = delete;

    void Show() override;
    void Invalidate(const TRect& area) override;

    wl_surface* Surface() const { return surface_; }
    TForm& Form() const { return form_; }
    // Paints what is marked and commits it, if a buffer is free; true when it committed.
    bool Paint();
    // The outputs' scales changed.
    void OutputsChanged() { UpdateScale(); }

private:
    struct Configuration {
        int width = 0, height = 0;  // 0: ours to choose
        bool floating = true;       // neither maximized, fullscreen nor tiled
        bool activated = false;
    };
    static const wl_surface_listener SurfaceListener;
    static const struct xdg_surface_listener XdgSurfaceListener;
    static const struct xdg_toplevel_listener ToplevelListener;

    void ShowWithXdgShell();
    void ShowWithLibdecor();
    // A configure sequence is complete: take its size and state.
    void Apply(const Configuration& c);
    void FirstConfigured();
    void UpdateScale();
    void InvalidateAll() { invalid_ = {0, 0, width_ * scale_, height_ * scale_}; }

    WaylandDisplay& wayland_;
    TForm& form_;
    const ShowState show_;
    std::function<void(const WaylandInput&)> deliver_;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    zxdg_toplevel_decoration_v1* decoration_ = nullptr;
    libdecor* libdecor_ = nullptr;
    libdecor_frame* frame_ = nullptr;
    Configuration pending_;
    bool configured_ = false;
    bool active_ = false;
    // The window's size in surface (form) coordinates.
    int width_;
    int height_;
    int scale_;
    int committedScale_ = 1;
    std::set<const wl_output*> entered_;
    std::unique_ptr<WindowPainter> painter_;
    // What the window shows: composed here, copied into whichever buffer goes next.
    std::vector<Pixel> composed_;
    PixelView view_;
    TRect invalid_;  // in buffer pixels, still to paint
    TRect damage_;   // painted since the last commit
    WaylandBufferPool buffers_;

    friend struct WaylandLibdecorHandlers;
};
