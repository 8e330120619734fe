#include "wayland_message_window.h"

// toplevel_ is built first because the painter needs its scale. Its handlers use painter_, so
// mapping waits for the body, where both exist.
WaylandMessageWindow::WaylandMessageWindow(WaylandDisplay& wayland, const std::string& caption, const std::string& message)
    : message_(message),
      toplevel_(wayland, {[this](const WaylandToplevel::Configuration&) {
                              // Always its own size, whatever is suggested.
                              return std::pair{painter_->FormWidth(), painter_->FormHeight()};
                          },
                          [this] { closed_ = true; }, [this] { Rescale(); }}),
      painter_(std::make_unique<MessagePainter>(message, toplevel_.Scale())) {
    toplevel_.Map(caption, painter_->FormWidth(), painter_->FormHeight(), ShowState::Normal);
}

void WaylandMessageWindow::Rescale() {
    painter_ = std::make_unique<MessagePainter>(message_, toplevel_.Scale());
    dirty_ = true;
}

void WaylandMessageWindow::Input(const WaylandInput& input) {
    const bool onOk = painter_->OnOk(input.x, input.y);
    switch (input.kind) {
    case WaylandInput::KeyDown: closed_ |= input.key == TKey::Enter || input.key == TKey::Space || input.character == '\x1b'; break;
    case WaylandInput::MouseDown:
        pressed_ = onOk;
        dirty_ = true;
        break;
    case WaylandInput::MouseUp:
        closed_ |= pressed_ && onOk;
        [[fallthrough]];
    case WaylandInput::MouseCancel:
        pressed_ = false;
        dirty_ = true;
        break;
    case WaylandInput::Close: closed_ = true; break;
    default: break;
    }
}

bool WaylandMessageWindow::Paint() {
    if (!toplevel_.Configured() || !dirty_) return false;
    bool fresh = false;
    const PixelView* pixels = toplevel_.Acquire(painter_->Width(), painter_->Height(), fresh);
    // dirty_ stays set, so a later call tries again once a buffer is released.
    if (!pixels) return false;
    painter_->Paint(*pixels, pressed_);
    dirty_ = false;
    toplevel_.Commit(pixels->Bounds());
    return true;
}
