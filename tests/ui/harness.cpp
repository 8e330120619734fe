#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ui {
namespace {

using namespace std::chrono_literals;

// The program's window may vanish while we look at it; such errors are answers, not crashes.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

std::runtime_error Error(const std::string& what) { return std::runtime_error(what); }

}  // namespace

// ---- processes ----------------------------------------------------------------------------------

Process::Process(const Options& options) {
    if (options.argv.empty()) throw Error("Process: no program given");
    // The child gets a copy of our environment with the changes applied in order: "NAME=value"
    // replaces an entry of that name, a bare "NAME" removes it. The match includes the '=', so a
    // change to DISPLAY leaves DISPLAY_X=1 alone.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& change : options.env) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos) env.push_back(change);
    }
    // These point into options.argv and env, so neither may change before exec. They are built
    // before the fork to leave the child little but system calls; a null pointer ends each list.
    std::vector<char*> argv, envp;
    for (const std::string& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    // Close-on-exec keeps these out of the program; the copies dup2 makes as 0, 1 and 2 don't
    // carry the flag.
    const int out = open(options.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(options.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || in < 0) throw Error("Process: cannot open " + options.errPath + ": " + std::strerror(errno));
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw Error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        // Groups first: they can't be changed once the uid is no longer root.
        if (options.runAs && (setgroups(0, nullptr) != 0 || setgid(options.runAs->gid) != 0 || setuid(options.runAs->uid) != 0)) _exit(126);
        // A test killed by its timeout must not leave X servers and programs behind. After the
        // change of user, which clears this signal.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl, the signal will not come; the child then has another
        // parent already and ends here.
        if (getppid() != parent) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Cleared in the child alone, so other programs the test starts don't inherit the
        // descriptor.
        if (options.keepFd >= 0) fcntl(options.keepFd, F_SETFD, 0);
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
        execvpe(argv[0], argv.data(), envp.data());
        // Reached when exec failed, as for a program not found: XServer and WindowManager read 127
        // as not installed. A failed step before exec gives 126.
        _exit(127);
    }
    close(in);
    close(out);
    close(err);
}

// A child still running is killed and reaped, so it neither outlives its object nor stays behind
// as a zombie.
Process::~Process() {
    if (Running()) {
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
    }
}

bool Process::Running() { return !WaitExit(Clock::duration::zero()).has_value(); }

// Polls every 2 ms until the child ends or the timeout passes; a zero timeout asks once. A child
// can be reaped only once, so its raw wait status is kept in status_ and later calls return that.
// If waitpid fails other than by an interruption, the status becomes -1, which DescribeStatus
// calls lost.
std::optional<int> Process::WaitExit(Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!status_) {
        int status;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) status_ = status;
        else if (r < 0 && errno != EINTR) status_ = -1;
        else if (Clock::now() >= deadline) break;
        else std::this_thread::sleep_for(2ms);
    }
    return status_;
}

// Running() reaps a child that has ended, and its process id may then belong to another process;
// so the signal is sent only while the child is still ours.
void Process::Signal(int signal) {
    if (Running()) kill(pid_, signal);
}

std::string DescribeStatus(std::optional<int> status) {
    if (!status) return "still running";
    if (*status == -1) return "lost";
    if (WIFEXITED(*status)) return "exit code " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) return "killed by signal " + std::to_string(WTERMSIG(*status)) + " (" + strsignal(WTERMSIG(*status)) + ")";
    return "wait status " + std::to_string(*status);
}

// Walks back over lines + 1 newlines, because the text's final newline counts as one. For
// "a\nb\nc\n" and 2 lines it finds those at 5, 3 and 1 and returns "b\nc\n". Text with fewer lines
// comes back whole.
std::string Tail(const std::string& text, std::size_t lines) {
    std::size_t at = text.size();
    for (std::size_t n = 0; n <= lines && at > 0; ++n) {
        at = text.rfind('\n', at - 1);
        if (at == std::string::npos) return text;
    }
    return text.substr(at + 1);
}

bool Within(Clock::duration timeout, const std::function<bool()>& condition) {
    for (const auto deadline = Clock::now() + timeout;; std::this_thread::sleep_for(20ms)) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return condition();
    }
}

// A file that can't be opened reads as empty, so a missing log doesn't hide the error being
// reported.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Tells a live server from a socket file left behind by a dead one, which exists but refuses
// connections.
bool SocketAccepts(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvelin-ui-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw Error(std::string("mkdtemp: ") + std::strerror(errno));
    path_ = pattern;
}

// The error_code overload is used because a destructor must not throw; a directory kept by
// SavePicture stays.
TempDir::~TempDir() {
    std::error_code ignored;
    if (!keep_) std::filesystem::remove_all(path_, ignored);
}

// ---- the X server -------------------------------------------------------------------------------

XServer::XServer(const std::string& logPath) {
    // Xvfb picks a free display itself and reports its number through this pipe, so servers
    // running side by side don't collide. Only the write end is passed on, through keepFd.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw Error(std::string("pipe: ") + std::strerror(errno));
    // -noreset: without it the server resets when its last client leaves, and a connection
    // made during the reset fails.
    process_.emplace(Process::Options{
        .argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
        .env = {},
        .outPath = logPath,
        .errPath = logPath,
        .keepFd = fds[1]});
    // With our copy closed, the read below sees the end of the pipe if Xvfb dies, rather than
    // waiting out the 15 s.
    close(fds[1]);

    // Xvfb writes its display number once it accepts connections.
    std::string number;
    const auto deadline = Clock::now() + 15s;
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        // At least 1 ms: a negative timeout would make poll wait without end. After a timeout or
        // an interruption the loop checks the deadline again.
        if (poll(&p, 1, std::max(left, 1)) <= 0) continue;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        // The pipe may close a moment before Xvfb can be reaped; the short wait gets its exit
        // status for the message.
        const auto status = process_->WaitExit(200ms);
        if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 127)
            throw Error("Xvfb is not installed: the UI tests need it (Debian package xvfb; scripts/setup ui installs it)");
        throw Error("Xvfb did not come up within 15 s (" + DescribeStatus(status) + "); its log ends:\n" + Tail(ReadFile(logPath), 10));
    }
    char name[16];
    // stoi stops at the newline: "99\n" becomes ":99".
    std::snprintf(name, sizeof name, ":%d", std::stoi(number));
    name_ = name;

    for (const auto until = Clock::now() + 5s;; std::this_thread::sleep_for(10ms)) {
        if (Display* d = XOpenDisplay(name_.c_str())) {
            XCloseDisplay(d);
            break;
        }
        if (Clock::now() >= until) throw Error("Xvfb said " + name_ + " but does not answer there");
    }
}

// SIGTERM first, so the server can remove its socket and lock file. After a SIGKILL, Process's
// destructor does the reaping.
XServer::~XServer() {
    if (process_ && process_->Running()) {
        process_->Signal(SIGTERM);
        if (!process_->WaitExit(3s)) process_->Signal(SIGKILL);
    }
}

void XServer::Kill() {
    process_->Signal(SIGKILL);
    process_->WaitExit(5s);
}

// ---- the test's connection ----------------------------------------------------------------------

XSession::XSession(const std::string& display) {
    // The handler holds for the whole process and replaces Xlib's own, which would end the test at
    // the first error. Failed requests then show in their return values, which the queries below
    // check.
    XSetErrorHandler(IgnoreXErrors);
    display_ = XOpenDisplay(display.c_str());
    if (!display_) throw Error("cannot open display " + display);
    int event, error, major, minor;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) throw Error("the X server " + display + " has no XTEST");
}

XSession::~XSession() {
    if (display_) XCloseDisplay(display_);
}

XID XSession::Root() const { return DefaultRootWindow(display_); }

XID XSession::Intern(const char* name) const { return XInternAtom(display_, name, False); }

namespace {

// Gives "" if the window or property is missing, or the type or format is another. The length
// counts 32-bit units, so at most 4096 bytes are read and longer text is cut. Xlib allocates the
// data, which has to be freed even if the type doesn't match.
std::string TextProperty(Display* d, Window w, ::Atom property, ::Atom type) {
    ::Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual, &format, &count, &after, &data) != Success || !data) return "";
    std::string text;
    if (actual == type && format == 8) text.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
}

// Visits a window before its children, depth first. visit returns true to skip the children;
// siblings are still visited. A window that has vanished meanwhile is passed over.
void WalkTree(Display* d, Window w, const std::function<bool(Window)>& visit) {
    if (visit(w)) return;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
    std::vector<Window> list(children, children + count);
    if (children) XFree(children);
    for (Window child : list) WalkTree(d, child, visit);
}

}  // namespace

std::string XSession::WmName(XID window) { return TextProperty(display_, window, XA_WM_NAME, XA_STRING); }

std::string XSession::NetWmName(XID window) {
    return TextProperty(display_, window, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"));
}

// The UTF-8 name comes first, since WM_NAME of type STRING is limited to Latin-1.
std::string XSession::Title(XID window) {
    const std::string name = NetWmName(window);
    return name.empty() ? WmName(window) : name;
}

// The property holds strings that each end in a null byte: "app\0App\0" gives "app" and "App".
// After the last null the loop ends, so no empty third part is added.
std::vector<std::string> XSession::WmClass(XID window) {
    const std::string text = TextProperty(display_, window, XA_WM_CLASS, XA_STRING);
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\0', at);
        parts.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return parts;
}

std::optional<long> XSession::NetWmPid(XID window) {
    ::Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    if (XGetWindowProperty(display_, window, Intern("_NET_WM_PID"), 0, 1, False, XA_CARDINAL, &actual, &format, &count, &after, &data) == Success && data) {
        // Xlib hands out format 32 data as longs, even where a long has 64 bits; AtomList and
        // WmState rely on the same.
        if (actual == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

std::vector<std::string> XSession::AtomList(XID window, const char* property) {
    ::Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<std::string> names;
    if (XGetWindowProperty(display_, window, Intern(property), 0, 1024, False, XA_ATOM, &actual, &format, &count, &after, &data) == Success && data) {
        for (unsigned long i = 0; i < count && format == 32; ++i) {
            if (char* name = XGetAtomName(display_, reinterpret_cast<::Atom*>(data)[i])) {
                names.emplace_back(name);
                XFree(name);
            }
        }
        XFree(data);
    }
    return names;
}

bool XSession::HasAtom(XID window, const char* property, const char* atom) {
    const auto atoms = AtomList(window, property);
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

// WM_STATE is the property's type as well as its name. A window manager sets it, so without one
// there is usually no answer.
std::optional<long> XSession::WmState(XID window) {
    const ::Atom wmState = Intern("WM_STATE");
    ::Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::optional<long> state;
    if (XGetWindowProperty(display_, window, wmState, 0, 2, False, wmState, &actual, &format, &count, &after, &data) == Success && data) {
        if (actual == wmState && format == 32 && count >= 1) state = reinterpret_cast<long*>(data)[0];
        XFree(data);
    }
    return state;
}

bool XSession::Exists(XID window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window, &attributes) != 0;
}

// Viewable is more than mapped: the ancestors, such as a window manager's frame, have to be mapped
// too.
bool XSession::Viewable(XID window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

// Searches the whole tree, since a window manager may have put the window inside a frame. It looks
// at least once, even with a zero timeout, and returns 0 at the deadline.
XID XSession::FindWindow(const std::string& name, Clock::duration timeout) {
    for (const auto deadline = Clock::now() + timeout;; std::this_thread::sleep_for(10ms)) {
        Window found = 0;
        WalkTree(display_, Root(), [&](Window w) {
            if (found) return true;
            if ((WmName(w) == name || NetWmName(w) == name) && Viewable(w)) found = w;
            return found != 0;
        });
        if (found || Clock::now() >= deadline) return found;
    }
}

// Has the root report when its children are mapped, which WaitMapped depends on. Call it before
// the window can appear: the sync discards events already queued, and WaitMapped doesn't search
// for windows mapped earlier.
void XSession::WatchTopLevels() {
    XSelectInput(display_, Root(), SubstructureNotifyMask);
    XSync(display_, True);
}

XID XSession::WaitMapped(const std::string& name, Clock::time_point deadline) {
    const ::Atom wmName = XA_WM_NAME, netWmName = Intern("_NET_WM_NAME");
    std::set<XID> unnamed;  // mapped under another name: watched for the name arriving later
    for (;;) {
        // Xlib's queue is emptied before polling, because events it has already read from the
        // socket would not wake poll.
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MapNotify && event.xmap.event == Root()) {
                const Window w = event.xmap.window;
                // Asked for before the title is read, so a name set just after the reading still
                // brings an event.
                XSelectInput(display_, w, PropertyChangeMask);
                if (Title(w) == name) return w;
                unnamed.insert(w);
            } else if (event.type == PropertyNotify && unnamed.count(event.xproperty.window) &&
                       (event.xproperty.atom == wmName || event.xproperty.atom == netWmName)) {
                if (Title(event.xproperty.window) == name) return event.xproperty.window;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return 0;
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()) + 1);
    }
}

// The attributes give a position relative to the parent, which may be a frame, so the window's
// corner (0, 0) is translated to root coordinates instead.
std::optional<Geometry> XSession::ClientGeometry(XID window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
    Window child;
    Geometry g{0, 0, attributes.width, attributes.height};
    if (!XTranslateCoordinates(display_, window, Root(), 0, 0, &g.x, &g.y, &child)) return std::nullopt;
    return g;
}

// Climbs until the parent is the root: inside a window manager's frame that gives the frame,
// otherwise the window itself. If a window vanishes on the way, the last one reached is returned.
XID XSession::TopLevelFrame(XID window) {
    for (;;) {
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return window;
        if (children) XFree(children);
        if (parent == root || parent == 0) return window;
        window = parent;
    }
}

// Gives nothing if the server refuses, as for a window that isn't viewable or a rectangle reaching
// outside it.
std::optional<pnm::Image> XSession::Capture(XID window, int x, int y, int width, int height) {
    XImage* image = XGetImage(display_, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    // Xvfb at depth 24 is TrueColor with 8 bits a channel; the masks say where each one lies.
    const int redShift = std::countr_zero(image->red_mask), greenShift = std::countr_zero(image->green_mask),
              blueShift = std::countr_zero(image->blue_mask);
    pnm::Image picture{width, height, {}};
    picture.rgb.reserve(static_cast<std::size_t>(width) * height);
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            // With a red mask of 0xFF0000 the shift is 16: pixel 0x123456 is masked to 0x120000,
            // shifted to 0x12 and put back at bit 16. Another channel layout ends up as 0x00RRGGBB
            // in the same way.
            const unsigned long p = XGetPixel(image, px, py);
            picture.rgb.push_back(static_cast<std::uint32_t>(((p & image->red_mask) >> redShift) << 16 |
                                                             ((p & image->green_mask) >> greenShift) << 8 |
                                                             ((p & image->blue_mask) >> blueShift)));
        }
    XDestroyImage(image);
    return picture;
}

void XSession::MovePointer(XID window, int x, int y) {
    int rootX, rootY;
    Window child;
    XTranslateCoordinates(display_, window, Root(), x, y, &rootX, &rootY, &child);
    MovePointerTo(rootX, rootY);
}

void XSession::MovePointerTo(int rootX, int rootY) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
    XFlush(display_);
}

void XSession::Button(int button, bool down) {
    XTestFakeButtonEvent(display_, static_cast<unsigned>(button), down, CurrentTime);
    XFlush(display_);
}

// Presses the key that carries the keysym and adds no modifier: 'a' and 'A' usually share a key,
// so a capital needs Shift held as well, as through Tap.
void XSession::Key(unsigned long keysym, bool down) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0) throw Error(std::string("no key on this keyboard gives ") + XKeysymToString(keysym));
    XTestFakeKeyEvent(display_, code, down, CurrentTime);
    XFlush(display_);
}

void XSession::Tap(unsigned long keysym, const std::vector<unsigned long>& modifiers) {
    for (unsigned long m : modifiers) Key(m, true);
    Key(keysym, true);
    Key(keysym, false);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) Key(*m, false);
}

// The window must be viewable, or the server refuses and the error is swallowed. If it goes away
// later, the focus reverts to following the pointer.
void XSession::Focus(XID window) {
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XFlush(display_);
}

namespace {

// A 32-bit client message about `window`; to the window itself (ICCCM), or to the root for the
// window manager (EWMH), which redirects such messages to itself.
void SendClientMessage(Display* d, Window window, ::Atom type, std::initializer_list<long> data, bool toRoot) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    int i = 0;
    // The message has room for five longs, so data may hold no more; values not given stay 0.
    for (long value : data) event.xclient.data.l[i++] = value;
    if (toRoot) XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    else XSendEvent(d, window, False, NoEventMask, &event);
}

}  // namespace

// A request, not a kill: the program receives the message and decides how to react.
void XSession::SendClose(XID window) {
    SendClientMessage(display_, window, Intern("WM_PROTOCOLS"), {static_cast<long>(Intern("WM_DELETE_WINDOW")), CurrentTime}, false);
    XFlush(display_);
}

void XSession::RequestMaximize(XID window, bool on) {
    // _NET_WM_STATE_ADD or _REMOVE, both axes, source: a direct user action.
    SendClientMessage(display_, window, Intern("_NET_WM_STATE"),
                      {on ? 1 : 0, static_cast<long>(Intern("_NET_WM_STATE_MAXIMIZED_VERT")),
                       static_cast<long>(Intern("_NET_WM_STATE_MAXIMIZED_HORZ")), 2},
                      true);
    XFlush(display_);
}

// Leaves the decision to the window manager, where Focus sets the focus directly.
void XSession::RequestActivate(XID window) {
    SendClientMessage(display_, window, Intern("_NET_ACTIVE_WINDOW"), {2 /* source: a pager */, CurrentTime}, true);
    XFlush(display_);
}

void XSession::RequestResizeDrag(XID window, int rootX, int rootY) {
    // EWMH: the client gives up its pointer grab so the window manager can take it.
    XUngrabPointer(display_, CurrentTime);
    // Direction 4: _NET_WM_MOVERESIZE_SIZE_BOTTOMRIGHT; button 1; source: an application.
    SendClientMessage(display_, window, Intern("_NET_WM_MOVERESIZE"), {rootX, rootY, 4, 1, 1}, true);
    XSync(display_, False);
}

void XSession::Sync() { XSync(display_, False); }

// The name is set before mapping, so it is there once the window shows. The window belongs to this
// connection and goes when the session closes.
XID XSession::CreatePlainWindow(const std::string& name, int width, int height) {
    const Window w = XCreateSimpleWindow(display_, Root(), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0xFFFFFF);
    XStoreName(display_, w, name.c_str());
    XMapWindow(display_, w);
    XFlush(display_);
    return w;
}

void XSession::DestroyWindow(XID window) {
    XDestroyWindow(display_, window);
    XSync(display_, False);
}

// ---- a window manager ---------------------------------------------------------------------------

WindowManager::WindowManager(XSession& session, const std::string& display, const std::string& logPath) {
    process_.emplace(Process::Options{
        .argv = {"metacity", "--sm-disable", "--compositor=none"},
        .env = {"DISPLAY=" + display, "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"},
        .outPath = logPath,
        .errPath = logPath});
    // ICCCM 2.8: a window manager owns WM_S<screen> once it manages the screen.
    const ::Atom selection = session.Intern(("WM_S" + std::to_string(DefaultScreen(session.Display()))).c_str());
    for (const auto deadline = Clock::now() + 15s;; std::this_thread::sleep_for(20ms)) {
        // Both are needed: the owner shows that a window manager has claimed the screen, and
        // _NET_SUPPORTED on the root that it has announced its EWMH features, which the Request
        // methods build on.
        if (XGetSelectionOwner(session.Display(), selection) != None && !session.AtomList(session.Root(), "_NET_SUPPORTED").empty()) break;
        // Checked each round, so a metacity that ends early is reported at once rather than after
        // 15 s.
        if (const auto status = process_->WaitExit(Clock::duration::zero())) {
            if (WIFEXITED(*status) && WEXITSTATUS(*status) == 127)
                throw Error("metacity is not installed: this test needs it (Debian package metacity; scripts/setup ui installs it)");
            throw Error("metacity ended (" + DescribeStatus(status) + "); its log ends:\n" + Tail(ReadFile(logPath), 10));
        }
        if (Clock::now() >= deadline) throw Error("metacity did not take the screen within 15 s; its log ends:\n" + Tail(ReadFile(logPath), 10));
    }
}

WindowManager::~WindowManager() {
    if (process_) {
        process_->Signal(SIGTERM);
        if (!process_->WaitExit(3s)) process_->Signal(SIGKILL);
    }
}

}  // namespace ui
