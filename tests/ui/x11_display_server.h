// The fixture's display server on X11: a private Xvfb and the tests' own connection to it.
#pragma once

#include "display_server.h"

namespace ui {

class X11DisplayServer : public DisplayServer {
public:
    // Throws std::runtime_error, saying why, if Xvfb is missing or does not come up.
    explicit X11DisplayServer(const std::string& logPath);

    const std::string& Name() const { return server_.Name(); }  // ":N"
    XSession& Session() { return session_.value(); }            // for what only X11 has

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
    XServer server_;
    std::optional<XSession> session_;
};

}  // namespace ui
