#include "sway_display_server.h"

#include <algorithm>
#include <thread>

namespace ui {

SwayDisplayServer::SwayDisplayServer(const Sway::Options& options) : sway_(options) {
    // The virtual keyboard and pointer exist before any program starts, so its seat has both.
    session_.emplace(sway_.RuntimeDir(), sway_.Display());
}

std::vector<std::string> SwayDisplayServer::ProgramEnv() const {
    std::vector<std::string> env = sway_.ClientEnv();
    env.emplace_back("MORVELIN_BACKEND");
    return env;
}

WindowId SwayDisplayServer::FindWindow(const std::string& title, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto found = sway_.FindWindow(title, deadline);
        if (!found) return 0;
        // Mapped but not yet placed: sway arranges it in a moment.
        if (found->visible && found->content.width > 0) {
            // Sway centres a floating window on the output, at a half pixel when the sizes' parity
            // differs: it draws the window at the whole pixel its IPC reports, but hands the
            // window pointer positions from the half one. Placed at whole pixels, both agree.
            sway_.Command("[con_id=" + std::to_string(found->id) + "] move absolute position " + std::to_string(found->content.x) + " " +
                          std::to_string(found->content.y));
            return static_cast<WindowId>(found->id);
        }
        if (Clock::now() >= deadline) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool SwayDisplayServer::Viewable(WindowId window) {
    const auto w = sway_.Window(static_cast<long>(window));
    return w && w->visible;
}

std::optional<long> SwayDisplayServer::WindowPid(WindowId window) {
    const auto w = sway_.Window(static_cast<long>(window));
    if (!w) return std::nullopt;
    return w->pid;
}

std::optional<Geometry> SwayDisplayServer::ClientGeometry(WindowId window) {
    const auto w = sway_.Window(static_cast<long>(window));
    if (!w) return std::nullopt;
    const int n = sway_.Scale();
    return Geometry{w->content.x * n, w->content.y * n, w->content.width * n, w->content.height * n};
}

std::optional<pnm::Image> SwayDisplayServer::Capture(WindowId window, int x, int y, int width, int height) {
    const auto w = sway_.Window(static_cast<long>(window));
    if (!w || !w->visible) return std::nullopt;
    ParkPointer();
    // Screencopy takes a region in logical coordinates: the one holding the pixels asked for.
    const int n = sway_.Scale();
    const int left = x / n, top = y / n, right = (x + width + n - 1) / n, bottom = (y + height + n - 1) / n;
    auto picture = Session().Capture(w->content.x + left, w->content.y + top, right - left, bottom - top);
    if (!picture) return std::nullopt;
    pnm::Image part{width, height, {}};
    part.rgb.reserve(static_cast<std::size_t>(width) * height);
    const int dx = x - left * n, dy = y - top * n;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) part.rgb.push_back(picture->At(column + dx, row + dy));
    return part;
}

void SwayDisplayServer::MovePointer(WindowId window, int x, int y) {
    const auto w = sway_.Window(static_cast<long>(window));
    if (!w) return;
    const int n = sway_.Scale();
    Session().MovePointerTo(w->content.x * n + x, w->content.y * n + y);
    parked_ = false;
}

void SwayDisplayServer::Button(int button, bool down) {
    Session().Button(button, down);
    buttonsDown_ = std::max(buttonsDown_ + (down ? 1 : -1), 0);
}

void SwayDisplayServer::Key(unsigned long keysym, bool down) { Session().Key(keysym, down); }

void SwayDisplayServer::Focus(WindowId window) { sway_.Command("[con_id=" + std::to_string(window) + "] focus"); }

void SwayDisplayServer::SendClose(WindowId window) { sway_.Command("[con_id=" + std::to_string(window) + "] kill"); }

void SwayDisplayServer::Sync() { Session().Sync(); }

void SwayDisplayServer::Crash() {
    session_.reset();
    sway_.Kill();
}

void SwayDisplayServer::ParkPointer() {
    if (parked_ || buttonsDown_ > 0) return;
    WaylandSession& s = Session();
    s.MovePointerTo(s.OutputWidth() * s.Scale() - 1, s.OutputHeight() * s.Scale() - 1);
    parked_ = true;
}

}  // namespace ui
