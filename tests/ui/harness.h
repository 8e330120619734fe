// What the UI tests need around the real program: a private X server, child processes with
// bounded waits, and one X connection of the test's own that finds the program's window, sends
// input through XTEST, reads pixels back and talks to the window as a window manager would.
// Every wait has a timeout; nothing here blocks for ever. No GoogleTest in here: the window
// benchmark links this file too.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pnm.h"

struct _XDisplay;

namespace ui {

using Clock = std::chrono::steady_clock;
using XID = unsigned long;

// A child process whose stdout and stderr go to files.
class Process {
public:
    struct Options {
        std::vector<std::string> argv;   // argv[0] is looked up on PATH
        std::vector<std::string> env;    // "NAME=value" sets, "NAME" removes
        std::string outPath = "/dev/null";
        std::string errPath = "/dev/null";
        int keepFd = -1;                 // one more descriptor the child inherits
        std::string workDir = "";        // where the child starts; empty: where we are
        // Who the child runs as, for a program that refuses to run as root; unset: as we do.
        struct Credentials {
            uid_t uid;
            gid_t gid;
        };
        std::optional<Credentials> runAs = std::nullopt;
    };
    explicit Process(const Options& options);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();  // a child still running is killed

    pid_t Pid() const { return pid_; }
    bool Running();
    // The wait status once the child has exited, or nothing if it is still running after timeout.
    std::optional<int> WaitExit(Clock::duration timeout);
    void Signal(int signal);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// "exit code 3", "killed by signal 9", "still running".
std::string DescribeStatus(std::optional<int> status);
std::string ReadFile(const std::string& path);
// Whether a server listens on the Unix socket at path: a compositor that is up.
bool SocketAccepts(const std::string& path);
// The last `lines` lines of text (all of it if it has fewer).
std::string Tail(const std::string& text, std::size_t lines);
// Whether `condition` holds within the time given, tried every 20 ms and once more at the end.
bool Within(Clock::duration timeout, const std::function<bool()>& condition);

// A scratch directory, removed at the end unless asked to keep it.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    void Keep() { keep_ = true; }

private:
    std::string path_;
    bool keep_ = false;
};

// A private Xvfb on a display number it picks itself (-displayfd), so parallel tests never meet.
class XServer {
public:
    // Throws std::runtime_error, saying why, if Xvfb is missing or does not come up.
    explicit XServer(const std::string& logPath);
    ~XServer();
    const std::string& Name() const { return name_; }  // ":N"
    void Kill();                                       // SIGKILL, as a crash would

private:
    std::optional<Process> process_;
    std::string name_;
};

struct Geometry {
    int x = 0, y = 0;           // in root coordinates
    int width = 0, height = 0;
};

// The test's own connection to the X server.
class XSession {
public:
    // Throws std::runtime_error if the display can't be opened or has no XTEST.
    explicit XSession(const std::string& display);
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession();

    _XDisplay* Display() const { return display_; }
    XID Root() const;
    XID Intern(const char* name) const;

    // The viewable window named `name` (WM_NAME or _NET_WM_NAME), searched through the whole tree
    // so a window manager's frame doesn't hide it; 0 if none appears within timeout.
    XID FindWindow(const std::string& name, Clock::duration timeout);
    bool Exists(XID window);
    bool Viewable(XID window);

    // Call before starting a program: from here on every window mapped on the root is seen, so
    // a fast program can't map before we look. Drops whatever is still queued.
    void WatchTopLevels();
    // The first window named `name` (see Title) mapped on the root since WatchTopLevels, or 0 at
    // the deadline. A name set after mapping is caught too. Without a window manager only: one
    // reparents the window before it is mapped.
    XID WaitMapped(const std::string& name, Clock::time_point deadline);

    std::string WmName(XID window);
    std::string NetWmName(XID window);              // UTF8_STRING, "" if absent
    std::string Title(XID window);                  // _NET_WM_NAME if set, else WM_NAME
    std::vector<std::string> WmClass(XID window);   // instance, class
    std::optional<long> NetWmPid(XID window);
    std::vector<std::string> AtomList(XID window, const char* property);
    bool HasAtom(XID window, const char* property, const char* atom);
    // ICCCM 4.1.3.1: the state the window manager says the window is in (NormalState, IconicState).
    std::optional<long> WmState(XID window);

    std::optional<Geometry> ClientGeometry(XID window);
    XID TopLevelFrame(XID window);  // the root's child holding window (its frame, or itself)

    // The window's pixels as 0x00RRGGBB; nothing if the window can't be read (gone, unmapped).
    std::optional<pnm::Image> Capture(XID window, int x, int y, int width, int height);

    // Real input through XTEST; coordinates are the window's own.
    void MovePointer(XID window, int x, int y);
    void MovePointerTo(int rootX, int rootY);
    void Button(int button, bool down);
    void Key(unsigned long keysym, bool down);   // keysyms as in <X11/keysym.h>
    void Tap(unsigned long keysym, const std::vector<unsigned long>& modifiers = {});
    void Focus(XID window);                       // as a window manager gives focus

    // ICCCM 4.2.8.1: WM_PROTOCOLS carrying WM_DELETE_WINDOW, sent to the window itself.
    void SendClose(XID window);
    // EWMH client messages to the root, as a pager or the frame's buttons would send them.
    void RequestMaximize(XID window, bool on);
    // _NET_ACTIVE_WINDOW, as a taskbar sends it on a click on the window's button.
    void RequestActivate(XID window);
    // _NET_WM_MOVERESIZE from the pointer's place, as a frame grip starts a drag (direction 4:
    // the bottom-right corner); the button must be down.
    void RequestResizeDrag(XID window, int rootX, int rootY);
    void Sync();

    // A plain, resizable window of the test's own, to check what a window manager lets a
    // user do with windows in general.
    XID CreatePlainWindow(const std::string& name, int width, int height);
    void DestroyWindow(XID window);

private:
    _XDisplay* display_ = nullptr;
};

// Xvfb's window manager for the tests that need one: metacity on the same display.
class WindowManager {
public:
    WindowManager(XSession& session, const std::string& display, const std::string& logPath);
    ~WindowManager();

private:
    std::optional<Process> process_;
};

}  // namespace ui
