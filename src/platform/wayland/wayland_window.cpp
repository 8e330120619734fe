#include "wayland_window.h"

#include "forms.h"

WaylandWindow::WaylandWindow(WaylandDisplay& wayland, TForm& form, ShowState show, std::function<void(const WaylandInput&)> deliver)
    : form_(form), show_(show), deliver_(std::move(deliver)), width_(form.ClientWidth), height_(form.ClientHeight),
      toplevel_(wayland, {[this](const WaylandToplevel::Configuration& c) { return Configure(c); },
                          [this] { deliver_(WaylandInput(WaylandInput::Close)); }, [this] { Rescale(); }}),
      painter_(std::make_unique<WindowPainter>(form, toplevel_.Scale())) {}

WaylandWindow::~WaylandWindow() = default;

void WaylandWindow::Show() {
    // A single border: no smaller than designed, and no maximum, so maximizing works.
    const bool fixed = form_.BorderStyle != bsSizeable && form_.BorderStyle != bsSizeToolWin;
    toplevel_.Map(form_.Caption, fixed ? form_.ClientWidth : 0, fixed ? form_.ClientHeight : 0, show_);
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
    }
    return {width_, height_};
}

void WaylandWindow::Rescale() {
    painter_ = std::make_unique<WindowPainter>(form_, toplevel_.Scale());
    InvalidateAll();
}

void WaylandWindow::Invalidate(const TRect& area) {
    invalid_ = Union(invalid_, Intersect(painter_->ToTarget(area), {0, 0, width_ * toplevel_.Scale(), height_ * toplevel_.Scale()}));
}

bool WaylandWindow::Paint() {
    if (!toplevel_.Configured() || (invalid_.Empty() && !toplevel_.HasPending())) return false;
    const int width = width_ * toplevel_.Scale(), height = height_ * toplevel_.Scale();
    if (view_.width != width || view_.height != height) {
        composed_.assign(static_cast<std::size_t>(width) * height, 0);
        view_ = {composed_.data(), width, height, width};
        painter_->Forget();
        invalid_ = view_.Bounds();
    }
    TRect written;
    if (!invalid_.Empty()) {
        written = painter_->Paint(view_, invalid_, active_);
        invalid_ = {};
    }
    return toplevel_.Present(view_, written);
}
