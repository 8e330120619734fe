// A private headless sway for one test: its own runtime directory, configuration and Wayland
// socket, and its IPC (the i3 protocol over a Unix socket) to find windows, give focus, send a
// close request and hear of new windows. Every wait has a deadline. No GoogleTest in here: the
// window benchmark links this file too.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace ui {

// A rectangle in the output's logical coordinates (the buffer's pixels divided by the scale).
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// A window as sway's tree describes it.
struct SwayWindow {
    long id = 0;          // the container's id, for criteria such as [con_id=N]
    std::string appId;    // xdg_toplevel's app id
    std::string name;     // its title
    std::string shell;    // "xdg_shell" for a native Wayland window
    std::string border;   // sway's border: "none", "pixel", "normal", or "csd" if the client draws its own
    long pid = 0;
    Rect content;         // the client's own surface, without sway's border, in output coordinates
    bool focused = false;
    bool floating = false;
    bool visible = false;
    int fullscreenMode = 0;
};

// One window event from a subscription, and when it was read: the moment it arrived if the
// reader was already waiting in Next.
struct WindowEvent {
    std::string change;   // "new", "focus", "title", "close", "move", ...
    SwayWindow window;
    Clock::time_point received;
};

class Sway {
public:
    struct Options {
        int scale = 1;                      // `output * scale N`
        int width = 1024, height = 768;     // the output's logical size; its mode is N times that
        // How often the output can show a new picture. A screencopy waits for the output's next
        // frame, so a fast output gives quick captures; 60 Hz is an ordinary screen's.
        int refreshHz = 60;
        bool floatWindows = true;           // native windows float at their own size
        std::vector<std::string> config = {};  // more lines for its configuration
        std::string logPath = "/dev/null";
    };

    // Throws std::runtime_error, saying why, if sway is missing or does not come up.
    explicit Sway(const Options& options);
    Sway(const Sway&) = delete;
    Sway& operator=(const Sway&) = delete;
    ~Sway();

    const std::string& RuntimeDir() const { return runtimeDir_; }
    const std::string& Display() const { return display_; }        // WAYLAND_DISPLAY, e.g. "wayland-1"
    const std::string& IpcSocket() const { return ipcSocket_; }     // SWAYSOCK
    int Scale() const { return options_.scale; }
    // A Wayland client's environment here, for Process::Options::env: WAYLAND_DISPLAY and
    // XDG_RUNTIME_DIR set, DISPLAY removed.
    std::vector<std::string> ClientEnv() const;

    void Kill();  // SIGKILL, as a crash would

    // A command, as swaymsg sends it; throws if sway refuses it.
    void Command(const std::string& command);
    // Every application window in the tree, tiled or floating, in tree order.
    std::vector<SwayWindow> Windows();
    // The first window whose app id (or, failing that, title) is `key`; nothing at the deadline.
    std::optional<SwayWindow> FindWindow(const std::string& key, Clock::time_point deadline);
    std::optional<SwayWindow> Window(long id);

    // Window events from the moment it is made.
    class Subscription {
    public:
        ~Subscription();
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        // The next window event; nothing at the deadline or if sway went away.
        std::optional<WindowEvent> Next(Clock::time_point deadline);
        // The next "new" event of a window whose app id or title is `key` ("" for any).
        std::optional<WindowEvent> NextNew(const std::string& key, Clock::time_point deadline);

    private:
        friend class Sway;
        explicit Subscription(int fd) : fd_(fd) {}
        int fd_;
        std::string buffer_;
    };
    // Subscribes to "window" events; call before starting the client whose window it waits for.
    std::unique_ptr<Subscription> SubscribeWindows();

private:
    std::string Request(unsigned type, const std::string& payload);

    Options options_;
    std::string runtimeDir_, display_, ipcSocket_;
    std::optional<Process> process_;
    int ipc_ = -1;
};

}  // namespace ui
