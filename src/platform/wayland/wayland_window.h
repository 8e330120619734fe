// The Wayland window behind a form: its toplevel, and its pixels composed by the painter both
// Linux backends share.
#pragma once

#include <functional>
#include <memory>

#include "accessibility.h"
#include "backend.h"
#include "linux_options.h"
#include "wayland_display.h"
#include "wayland_input.h"
#include "wayland_toplevel.h"
#include "window_painter.h"

class TForm;

// The form's coordinates are the surface's own; the buffer holds them at the toplevel's factor.
class WaylandWindow final : public WindowPeer, public AccessibleWindow {
public:
    WaylandWindow(WaylandDisplay& wayland, TForm& form, ShowState show, std::function<void(const WaylandInput&)> deliver);
    ~WaylandWindow() override;
    WaylandWindow(const WaylandWindow&) = delete;
    WaylandWindow& operator=(const WaylandWindow&) = delete;

    void Show() override;
    void Invalidate(const TRect& area) override;

    wl_surface* Surface() const { return toplevel_.Surface(); }
    DisplayScale Scale() const { return toplevel_.Scale(); }
    TForm& Form() const { return form_; }
    // Paints what is marked and commits it, if a buffer is free; true when it committed.
    bool Paint();
    void OutputsChanged() { toplevel_.OutputsChanged(); }

    // A Wayland client does not know where its window is: extents are relative to it. Nor does
    // xdg-shell say when a window is minimized.
    bool Active() const override { return active_; }
    bool Minimized() const override { return false; }
    bool OnScreen() const override { return false; }
    TRect Extents(const TRect& area) const override;

private:
    std::pair<int, int> Configure(const WaylandToplevel::Configuration& c);
    void Rescale();
    void InvalidateAll() { invalid_ = toplevel_.Scale().ToTarget(TRect{0, 0, width_, height_}); }

    TForm& form_;
    const ShowState show_;
    std::function<void(const WaylandInput&)> deliver_;
    bool active_ = false;
    // The window's size in surface (form) coordinates.
    int width_;
    int height_;
    WaylandToplevel toplevel_;
    // Made once the window is on its way and its factor known: its font loads while the
    // compositor answers.
    std::unique_ptr<WindowPainter> painter_;
    TRect invalid_;  // in buffer pixels, still to paint
};
