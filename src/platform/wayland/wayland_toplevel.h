// A top-level surface of ours: an xdg_toplevel, decorated by the compositor where it offers
// xdg-decoration and by libdecor elsewhere, its pixels sent in wl_shm buffers. Its factor is the
// compositor's preferred scale for it where wp_fractional_scale_v1 and wp_viewporter are offered,
// otherwise the largest whole scale of the outputs it is on.
#pragma once

#include "wayland_api.h"

#include <functional>
#include <set>
#include <string>

#include "classes.h"
#include "display_scale.h"
#include "linux_options.h"
#include "pixel_view.h"
#include "wayland_buffers.h"
#include "wayland_display.h"

struct libdecor;
struct libdecor_frame;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_toplevel_decoration_v1;

class WaylandToplevel {
public:
    struct Configuration {
        int width = 0, height = 0;  // suggested, in surface coordinates; 0: ours to choose
        bool floating = true;       // neither maximized, fullscreen nor tiled
        bool activated = false;
    };
    struct Handlers {
        // A configure sequence is complete; returns the size taken, in surface coordinates.
        std::function<std::pair<int, int>(const Configuration&)> configure;
        std::function<void()> close;
        // The scale changed, or is first known: everything is to be painted anew at it.
        std::function<void()> rescale;
    };

    WaylandToplevel(WaylandDisplay& wayland, Handlers handlers);
    ~WaylandToplevel();
    WaylandToplevel(const WaylandToplevel&) = delete;
    WaylandToplevel& operator=(const WaylandToplevel&) = delete;

    // Gives the surface its role and asks for the first configure. minWidth x minHeight: the
    // smallest size, 0 x 0 for none. The show state is a request the compositor may decline:
    // maximized before the first configure, so that it is the answer and no buffer goes out at
    // the normal size first; minimized once the window is shown (only a window on screen can
    // be: weston puts a window on screen at its first buffer, undoing an earlier request).
    // The first toplevel mapped takes the launcher's activation token, and asks for the focus
    // with it once its first buffer is committed; minimized, it uses the token up unasked.
    void Map(const std::string& title, int minWidth, int minHeight, ShowState show);
    bool Mapped() const { return toplevel_ || frame_; }
    bool Configured() const { return configured_; }
    DisplayScale Scale() const { return scale_; }
    // False until the compositor has said which fractional scale it prefers, or its first
    // configure has come without one: nothing is painted at a guess it is about to correct.
    // Always true at whole scales.
    bool ScaleKnown() const { return scaleKnown_; }
    wl_surface* Surface() const { return surface_; }
    void OutputsChanged() { UpdateScale(); }

    // The pixels to paint the next picture in (buffer pixels, width x height): a buffer the
    // compositor does not hold, already holding the picture last sent unless fresh says its
    // content is undefined. Null while every buffer is held: nothing waits for one.
    const PixelView* Acquire(int width, int height, bool& fresh);
    // Sends the acquired buffer, damaging only `changed`, the part painted since Acquire.
    void Commit(const TRect& changed);

private:
    static const wl_surface_listener SurfaceListener;
    static const struct xdg_surface_listener XdgSurfaceListener;
    static const struct xdg_toplevel_listener ToplevelListener;
    static const struct wp_fractional_scale_v1_listener FractionalScaleListener;
    static const wl_callback_listener ToplevelWaitListener;

    void Configured(const Configuration& c);
    // libdecor makes its xdg_toplevel only once its plugin is ready, a round trip or two after
    // libdecor_new; until then a state request would crash it. Waits for that, then asks for
    // maximized and maps.
    void MapMaximizedOnceDecorated();
    void UpdateScale();
    void SetScale(DisplayScale scale);

    WaylandDisplay& wayland_;
    Handlers handlers_;
    wl_surface* surface_;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    zxdg_toplevel_decoration_v1* decoration_ = nullptr;
    libdecor* libdecor_ = nullptr;
    libdecor_frame* frame_ = nullptr;
    wl_callback* toplevelWait_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    wp_fractional_scale_v1* fractionalScale_ = nullptr;
    bool minimizeOnceShown_ = false;
    std::string activationToken_;  // until the first buffer is committed
    Configuration next_;  // the toplevel's part of a configure sequence
    bool configured_ = false;
    int width_ = 0, height_ = 0;  // the size last taken
    DisplayScale scale_;
    bool scaleKnown_;
    int committedScale_ = 1;                    // the buffer scale, at whole scales
    int destinationWidth_ = 0, destinationHeight_ = 0;  // the viewport's, at fractional ones
    std::set<const wl_output*> entered_;
    WaylandBufferPool buffers_;
    WaylandBuffer* acquired_ = nullptr;
    WaylandBuffer* last_ = nullptr;  // the buffer last committed, which holds the picture shown

    friend struct WaylandLibdecorHandlers;
};
