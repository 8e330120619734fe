/*
 * Runs a private X server and passes the fixture's window, input and capture calls to one X
 * connection on it. The constructor brings the server up first, because the connection needs its
 * display name. After Crash() the connection is gone, and a call that goes through Session()
 * throws std::bad_optional_access instead of touching a dead display.
 */
#include "x11_display_server.h"

#include <stdexcept>

namespace ui {

X11DisplayServer::X11DisplayServer(const std::string& logPath) : server_(logPath) { session_.emplace(server_.Name()); }

std::vector<std::string> X11DisplayServer::ProgramEnv() const {
    // WAYLAND_DISPLAY would win over DISPLAY, and a backend forced from outside would too.
    return {"DISPLAY=" + server_.Name(), "WAYLAND_DISPLAY", "MORVELIN_BACKEND"};
}

WindowId X11DisplayServer::FindWindow(const std::string& title, Clock::duration timeout) { return Session().FindWindow(title, timeout); }
bool X11DisplayServer::Viewable(WindowId window) { return Session().Viewable(window); }
std::optional<long> X11DisplayServer::WindowPid(WindowId window) { return Session().NetWmPid(window); }
std::optional<Geometry> X11DisplayServer::ClientGeometry(WindowId window) { return Session().ClientGeometry(window); }

std::optional<pnm::Image> X11DisplayServer::Capture(WindowId window, int x, int y, int width, int height) {
    return Session().Capture(window, x, y, width, height);
}

void X11DisplayServer::MovePointer(WindowId window, int x, int y) { Session().MovePointer(window, x, y); }
void X11DisplayServer::Button(int button, bool down) { Session().Button(button, down); }
void X11DisplayServer::Key(unsigned long keysym, bool down) { Session().Key(keysym, down); }
void X11DisplayServer::Focus(WindowId window) { Session().Focus(window); }
void X11DisplayServer::SendClose(WindowId window) { Session().SendClose(window); }
void X11DisplayServer::Sync() { Session().Sync(); }

void X11DisplayServer::Crash() {
    // Xlib ends the process when its server goes away under an open connection.
    session_.reset();
    // Reached only with the connection closed, so the death of the server can't take the test
    // process with it.
    server_.Kill();
}

}  // namespace ui
