// The fixture's display server on Wayland: a private headless sway, and the tests' own client on
// it for input and pixels. A window is sway's container id.
#pragma once

#include "display_server.h"
#include "sway.h"
#include "wayland_session.h"

namespace ui {

class SwayDisplayServer : public DisplayServer {
public:
    // Throws std::runtime_error, saying why, if sway is missing or does not come up.
    SwayDisplayServer(const Sway::Options& options);

    Sway& Compositor() { return sway_; }
    WaylandSession& Session() { return session_.value(); }

    std::vector<std::string> ProgramEnv() const override;
    WindowId FindWindow(const std::string& title, Clock::duration timeout) override;
    bool Viewable(WindowId window) override;
    std::optional<long> WindowPid(WindowId window) override;
    std::optional<Geometry> ClientGeometry(WindowId window) override;
    std::optional<pnm::Image> Capture(WindowId window, int x, int y, int width, int height) override;
    void MovePointer(WindowId window, int x, int y) override;
    void Button(int button, bool down) override;
    void Key(unsigned long keysym, bool down) override;
    void Focus(WindowId window) override;
    void SendClose(WindowId window) override;
    void Sync() override;
    void Crash() override;

private:
    // Sway draws the cursor into the output's picture whatever screencopy is asked, so before
    // a capture the pointer goes to the output's far corner, out of every window's way, unless
    // a button is held (a drag is under way).
    void ParkPointer();

    Sway sway_;
    std::optional<WaylandSession> session_;
    int buttonsDown_ = 0;
    bool parked_ = false;
};

}  // namespace ui
