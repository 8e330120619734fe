// A private headless KWin for one test: its own copy of kwin_wayland (the packaged binary
// carries file capabilities a sandbox may refuse to grant; a copy has none, and KWin's Qt
// platform plugin insists on the name kwin_wayland), its own session bus, runtime directory and
// home, an output of any scale, fractional ones included, drawn by Mesa's software OpenGL.
// Pictures come from its ScreenShot2 D-Bus interface at the output's own resolution; what it
// knows of windows from small KWin scripts that print to its log. Every wait has a deadline.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "session_bus.h"

struct _GDBusConnection;
struct _GVariant;

namespace ui {

// A rectangle in KWin's logical coordinates, which may be fractional.
struct LogicalRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// A window as a KWin script sees it.
struct KwinWindow {
    long pid = 0;
    bool active = false;
    std::string appId;     // resourceClass: a Wayland window's app id
    std::string caption;
    LogicalRect frame;     // with KWin's decoration
    LogicalRect buffer;    // the client's surface: its client area
};

class Kwin {
public:
    struct Options {
        int width = 640, height = 480;  // the output's logical size
        double scale = 1;               // its mode is the logical size times this
        std::string logPath;            // KWin's stdout and stderr; its scripts print there
    };

    // Throws std::runtime_error, saying what to install or what KWin said, if it is missing or
    // does not come up with its screenshot interface within the time allowed.
    explicit Kwin(const Options& options);
    Kwin(const Kwin&) = delete;
    Kwin& operator=(const Kwin&) = delete;
    ~Kwin();

    // The Wayland socket, as an absolute path.
    std::string Socket() const;
    // A Wayland client's environment here: WAYLAND_DISPLAY and XDG_RUNTIME_DIR set, DISPLAY
    // and the test's own session bus removed.
    std::vector<std::string> ClientEnv() const;

    // The active output at its own resolution (the logical size times the scale), as
    // 0x00RRGGBB, without the cursor. Throws if KWin refuses.
    pnm::Image Screenshot();

    // Every window KWin manages, through a script.
    std::vector<KwinWindow> Windows();
    // The window of the process `pid`; nothing at the deadline.
    std::optional<KwinWindow> WaitForWindow(long pid, Clock::time_point deadline);
    // Moves the window of `pid` so that its client area's top-left corner is at (x, y).
    void MoveClientArea(long pid, int x, int y);
    // Gives the window of `pid` the focus, as a click on its task bar entry would.
    void Activate(long pid);
    // Maximizes the window of `pid` both ways, or restores it, as its title bar's button does.
    void SetMaximized(long pid, bool on);

private:
    // Runs a script that prints lines starting with its token (given to it as the variable
    // `token`), and returns those lines without the token once it has printed "<token> end".
    std::vector<std::string> RunScript(const std::string& body);
    // A method of KWin's on the bus; the parameters' floating reference is taken. The reply is
    // the caller's to unref. Throws if the call fails.
    _GVariant* Call(const std::string& path, const std::string& interface, const std::string& method, _GVariant* parameters);

    struct Unref {
        void operator()(_GDBusConnection* connection) const;
    };

    Options options_;
    SessionBus bus_;
    std::unique_ptr<_GDBusConnection, Unref> connection_;
    std::optional<Process> process_;
    int scripts_ = 0;
};

}  // namespace ui
