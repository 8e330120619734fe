#include "wayland_window.h"

#include "forms.h"

WaylandWindow::WaylandWindow(WaylandDisplay& wayland, TForm& form, ShowState show, std::function<void(const WaylandInput&)> deliver)
    : form_(form), show_(show), deliver_(std::move(deliver)), width_(form.ClientWidth), height_(form.ClientHeight),
      toplevel_(wayland, {[this](const WaylandToplevel::Configuration& c) { return Configure(c); },
                          [this] { deliver_(WaylandInput(WaylandInput::Close)); }, [this] { Rescale(); }}) {}

WaylandWindow::~WaylandWindow() = default;

void WaylandWindow::Show() {
    // A single border: no smaller than designed, and no maximum, so maximizing works.
    const bool fixed = form_.BorderStyle != bsSizeable && form_.BorderStyle != bsSizeToolWin;
    toplevel_.Map(form_.Caption, fixed ? form_.ClientWidth : 0, fixed ? form_.ClientHeight : 0, show_);
    // At a fractional scale not yet known, the painter waits for it (Rescale).
    if (!painter_ && toplevel_.ScaleKnown()) painter_ = std::make_unique<WindowPainter>(form_, toplevel_.Scale());
}

std::pair<int, int> WaylandWindow::Configure(const WaylandToplevel::Configuration& c) {
    if (!toplevel_.Configured()) InvalidateAll();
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
        if (changed) changed();
    }
    return {width_, height_};
}

TRect WaylandWindow::Extents(const TRect& area) const { return toplevel_.Scale().ToTarget(area); }

void WaylandWindow::Rescale() {
    // A new painter: the caption's font is at the new size.
    painter_ = std::make_unique<WindowPainter>(form_, toplevel_.Scale());
    InvalidateAll();
}

void WaylandWindow::Invalidate(const TRect& area) {
    const DisplayScale s = toplevel_.Scale();
    invalid_ = Union(invalid_, Intersect(s.ToTarget(area), s.ToTarget(TRect{0, 0, width_, height_})));
}

bool WaylandWindow::Paint() {
    if (!painter_ || !toplevel_.Configured() || invalid_.Empty()) return false;
    bool fresh = false;
    const DisplayScale s = toplevel_.Scale();
    const PixelView* pixels = toplevel_.Acquire(s.ToTarget(width_), s.ToTarget(height_), fresh);
    if (!pixels) return false;  // what is marked waits for a buffer to come back
    if (fresh) {
        painter_->Forget();
        invalid_ = pixels->Bounds();
    }
    const TRect written = painter_->Paint(*pixels, invalid_, active_);
    invalid_ = {};
    toplevel_.Commit(written);
    return true;
}
