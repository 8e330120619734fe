#include "kwin.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ui {
namespace {

using namespace std::chrono_literals;

std::runtime_error Error(const std::string& what) { return std::runtime_error(what); }

// A bare name, which KWin places under XDG_RUNTIME_DIR; Socket() joins the same two parts for
// clients.
constexpr const char* kSocket = "morvelin-kwin";
constexpr const char* kInstall = "Debian packages kwin-wayland, libgl1-mesa-dri, libegl-mesa0; scripts/setup ui installs them";

// kwin_wayland on PATH, or "" if it is not installed.
std::string FindKwin() {
    const char* path = getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/kwin_wayland";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// Consumes the error: it is freed here, so the caller must not touch its pointer afterwards. Null
// is allowed and gives the fallback text.
std::string Message(GError* error) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// Stream formatting drops trailing zeros, so a scale of 1.5 becomes "1.5" and 2.0 becomes "2",
// where std::to_string would give "1.500000".
std::string Format(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// A JavaScript string literal; the texts passed in are ours.
std::string Quoted(const std::string& text) {
    // Nothing is escaped, so a quote, backslash or line break in the text would break the script.
    // The script tokens hold just letters, digits and hyphens.
    std::string quoted(1, '\'');
    quoted += text;
    quoted += '\'';
    return quoted;
}

// The script lines that find the window of `pid` as `w`, or end the script.
std::string WindowOf(long pid) {
    // Must be spliced into a RunScript body, which supplies token and the enclosing function that
    // the return leaves. That early return skips RunScript's closing print, so this prints 'end'
    // itself; otherwise a missing window would look like a hung script.
    return "const w = workspace.clientList().find(c => c.pid == " + std::to_string(pid) +
           ");\n"
           "if (!w) { print(token, 'none'); print(token, 'end'); return; }\n";
}

}  // namespace

// If anything below throws, ~Kwin does not run, but the destructor of process_ still kills a KWin
// that was already started.
Kwin::Kwin(const Options& options) : options_(options) {
    const std::string installed = FindKwin();
    if (installed.empty()) throw Error(std::string("kwin_wayland is not installed: this test needs it (") + kInstall + ")");
    // The copy has no file capabilities, and keeps the name KWin's platform plugin checks.
    const std::string binDir = bus_.RuntimeDir() + "/bin", kwin = binDir + "/kwin_wayland";
    std::filesystem::create_directory(binDir);
    std::filesystem::copy_file(installed, kwin);

    GError* error = nullptr;
    // Connects by address because this bus is not the test process's own session bus. The message
    // bus flag makes GDBus send the Hello that a bus daemon requires before it routes calls.
    connection_.reset(g_dbus_connection_new_for_address_sync(
        bus_.Address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!connection_) throw Error("cannot connect to KWin's session bus: " + Message(error));

    const std::string& dir = bus_.RuntimeDir();
    // Both output streams go to logPath, and RunScript depends on that to find what scripts print.
    // Entries in env without "=" remove the variable, so the surrounding desktop's display
    // settings are not inherited.
    process_.emplace(Process::Options{
        .argv = {kwin, "--virtual", "--width", std::to_string(options.width), "--height", std::to_string(options.height), "--scale",
                 Format(options.scale), "--socket", kSocket, "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities"},
        // Its own home and configuration, so no desktop's settings reach it; pictures and fake
        // input without asking a user.
        .env = {"XDG_RUNTIME_DIR=" + dir, "HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/config", "XDG_DATA_HOME=" + dir + "/data",
                "XDG_CACHE_HOME=" + dir + "/cache", "DBUS_SESSION_BUS_ADDRESS=" + bus_.Address(), "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1",
                "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "KWIN_COMPOSE", "QT_QPA_PLATFORM"},
        .outPath = options.logPath,
        .errPath = options.logPath});

    // Up once it accepts clients and its screenshot interface is on the bus.
    const auto ready = [&] {
        // The socket is tried first, as it spares a bus call while KWin is still starting.
        // NameHasOwner is answered by the bus itself, so it does not need KWin to respond; a
        // failed call just counts as not ready yet.
        if (!SocketAccepts(Socket())) return false;
        GVariant* reply = g_dbus_connection_call_sync(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                      "NameHasOwner", g_variant_new("(s)", "org.kde.KWin.ScreenShot2"), G_VARIANT_TYPE("(b)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (!reply) return false;
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned == TRUE;
    };
    for (const auto deadline = Clock::now() + 20s; !ready(); std::this_thread::sleep_for(20ms)) {
        // A zero timeout polls for an early exit, so a KWin that can't start is reported with its
        // log at once instead of after 20 s.
        if (const auto status = process_->WaitExit(Clock::duration::zero()))
            throw Error("kwin_wayland ended (" + DescribeStatus(status) + "); its log ends:\n" + Tail(ReadFile(options.logPath), 10) +
                        "\n(it needs " + kInstall + ")");
        if (Clock::now() >= deadline)
            throw Error("kwin_wayland did not offer its screenshot interface within 20 s; its log ends:\n" + Tail(ReadFile(options.logPath), 10));
    }
}

Kwin::~Kwin() {
    if (process_) {
        process_->Signal(SIGTERM);
        // SIGTERM gives KWin 5 s to finish before it is killed; the second wait then collects the
        // killed child. All this happens while bus_ and connection_ still exist, since members are
        // destroyed after this body.
        if (!process_->WaitExit(5s)) process_->Signal(SIGKILL);
        process_->WaitExit(5s);
    }
}

void Kwin::Unref::operator()(GDBusConnection* connection) const { g_object_unref(connection); }

std::string Kwin::Socket() const { return bus_.RuntimeDir() + "/" + kSocket; }

// Meant for Process::Options::env. Without DISPLAY a client can't fall back to an X server, and
// WAYLAND_SOCKET has to go because libwayland prefers it to WAYLAND_DISPLAY.
std::vector<std::string> Kwin::ClientEnv() const {
    return {"WAYLAND_DISPLAY=" + Socket(), "XDG_RUNTIME_DIR=" + bus_.RuntimeDir(), "DISPLAY", "WAYLAND_SOCKET", "DBUS_SESSION_BUS_ADDRESS"};
}

// The caller owns the reply and must unref it. A floating parameters value is consumed by the
// call, and null means no arguments. The reply's type is not checked here, so the caller's format
// string has to match it.
GVariant* Kwin::Call(const std::string& path, const std::string& interface, const std::string& method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_.get(), "org.kde.KWin", path.c_str(), interface.c_str(), method.c_str(), parameters,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!reply) throw Error("KWin's " + interface + "." + method + " failed: " + Message(error));
    return reply;
}

pnm::Image Kwin::Screenshot() {
    int fds[2];
    // Close-on-exec keeps a child started meanwhile from inheriting the write end, which would
    // hold the pipe open and hide its end from the reader.
    if (pipe2(fds, O_CLOEXEC) != 0) throw Error(std::string("pipe: ") + std::strerror(errno));
    GUnixFDList* list = g_unix_fd_list_new_from_array(&fds[1], 1);  // takes our write end
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
    GError* error = nullptr;
    // The "h" argument is an index into list, not a descriptor number: 0 picks its single entry,
    // the pipe's write end.
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        connection_.get(), "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureActiveScreen",
        g_variant_new("(a{sv}h)", &options, 0), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 10000, list, nullptr, nullptr, &error);
    g_object_unref(list);  // closes our write end: the pipe ends when KWin has written all
    if (!reply) {
        close(fds[0]);
        throw Error("KWin's ScreenShot2.CaptureActiveScreen failed: " + Message(error));
    }
    // A key missing from the reply leaves its variable at 0; a missing format is then turned away
    // by the range check below.
    guint32 width = 0, height = 0, stride = 0, format = 0;
    GVariant* results = g_variant_get_child_value(reply, 0);
    g_variant_lookup(results, "width", "u", &width);
    g_variant_lookup(results, "height", "u", &height);
    g_variant_lookup(results, "stride", "u", &stride);
    g_variant_lookup(results, "format", "u", &format);
    g_variant_unref(results);
    g_variant_unref(reply);

    // KWin writes the raw QImage from a thread of its own once it has replied.
    std::string data;
    const std::size_t size = static_cast<std::size_t>(stride) * height;
    // Polling with the time left keeps a stalled writer from blocking read past the deadline.
    // Timeout, error and end of pipe all just leave the loop, and the size check below reports the
    // shortfall. At 1280x800 with stride 5120, 4096000 bytes are expected, so many reads are
    // needed.
    for (const auto deadline = Clock::now() + 10s; data.size() < size;) {
        pollfd p{fds[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buffer[1 << 16];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // QImage::Format_RGB32, _ARGB32, _ARGB32_Premultiplied: 32-bit 0xAARRGGBB words in the
    // machine's byte order.
    if (format < 4 || format > 6 || stride < width * 4)
        throw Error("KWin's screenshot has QImage format " + std::to_string(format) + ", stride " + std::to_string(stride) +
                    " for width " + std::to_string(width) + "; only 32-bit RGB is read here");
    if (data.size() < size)
        throw Error("KWin's screenshot gave " + std::to_string(data.size()) + " of " + std::to_string(size) + " bytes within 10 s");
    pnm::Image image{static_cast<int>(width), static_cast<int>(height), {}};
    image.rgb.resize(static_cast<std::size_t>(width) * height);
    for (guint32 y = 0; y < height; ++y)
        for (guint32 x = 0; x < width; ++x) {
            std::uint32_t pixel;
            // Rows may be padded, so the source steps by stride and the target by width. With
            // width 100 and stride 416, pixel (2, 1) is read at byte 424 and stored at index 102.
            // The mask drops the top byte: 0xFF336699 becomes 0x336699.
            std::memcpy(&pixel, data.data() + static_cast<std::size_t>(y) * stride + x * 4, 4);
            image.rgb[static_cast<std::size_t>(y) * width + x] = pixel & 0xFFFFFF;
        }
    return image;
}

// Runs body inside a function in KWin and returns what it printed, without the token. Body must
// pass token as the first argument of each print, or the line is not found. A script that throws
// midway prints no end, and shows up here as the timeout error.
std::vector<std::string> Kwin::RunScript(const std::string& body) {
    const std::string name = "morvelin-" + std::to_string(++scripts_);
    const std::string token = "morvelin-script-" + std::to_string(scripts_);
    const std::string path = bus_.RuntimeDir() + "/" + name + ".js";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // KWin is asked to load it.
    std::ofstream(path) << "(function() {\nconst token = " << Quoted(token) << ";\n" << body << "print(token, 'end');\n})();\n";
    GVariant* loaded = Call("/Scripting", "org.kde.kwin.Scripting", "loadScript", g_variant_new("(ss)", path.c_str(), name.c_str()));
    gint32 id = -1;
    g_variant_get(loaded, "(i)", &id);
    g_variant_unref(loaded);
    // The loaded script's object is /N, N its number.
    const std::string object = std::filesystem::path("/") / std::to_string(id);
    g_variant_unref(Call(object, "org.kde.kwin.Script", "run", nullptr));

    // KWin's print writes "js: " and its arguments to its log.
    const std::string prefix = "js: " + token + " ";
    std::vector<std::string> lines;
    for (const auto deadline = Clock::now() + 10s;; std::this_thread::sleep_for(5ms)) {
        // Each pass reads the log again from its start, so lines from the last pass must go or
        // they would appear twice. Results count only once the end marker is there, as it is
        // printed last and the lines before it are then complete.
        lines.clear();
        std::istringstream log(ReadFile(options_.logPath));
        bool ended = false;
        for (std::string line; std::getline(log, line);) {
            const auto at = line.find(prefix);
            if (at == std::string::npos) continue;
            const std::string said = line.substr(at + prefix.size());
            if (said == "end") ended = true;
            else lines.push_back(said);
        }
        if (ended) break;
        if (Clock::now() >= deadline)
            throw Error("KWin's script " + path + " printed no end within 10 s; the log ends:\n" + Tail(ReadFile(options_.logPath), 5));
    }
    g_variant_unref(Call("/Scripting", "org.kde.kwin.Scripting", "unloadScript", g_variant_new("(s)", name.c_str())));
    return lines;
}

// print separates its arguments with spaces, giving lines like "4242 true app 100 50 640 510 100
// 80 640 480 My title". The '-' stands in for an empty resourceClass; without it the frame's x
// would be read as appId and every later field would shift.
std::vector<KwinWindow> Kwin::Windows() {
    // One line per window: what can't hold a space first, the caption last.
    const std::vector<std::string> lines = RunScript(
        "for (const c of workspace.clientList()) {\n"
        "  const f = c.frameGeometry, b = c.bufferGeometry;\n"
        "  print(token, c.pid, c.active, c.resourceClass || '-', f.x, f.y, f.width, f.height, b.x, b.y, b.width, b.height, c.caption);\n"
        "}\n");
    std::vector<KwinWindow> windows;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        KwinWindow w;
        std::string active;
        in >> w.pid >> active >> w.appId >> w.frame.x >> w.frame.y >> w.frame.width >> w.frame.height >> w.buffer.x >> w.buffer.y >>
            w.buffer.width >> w.buffer.height;
        if (!in) throw Error("a KWin script printed a window line we can't read: " + line);
        w.active = active == "true";
        in >> std::ws;
        // Takes the rest of the line, so spaces inside the caption survive. The stream was checked
        // before this, so an empty caption is no error.
        std::getline(in, w.caption);
        windows.push_back(w);
    }
    return windows;
}

std::optional<KwinWindow> Kwin::WaitForWindow(long pid, Clock::time_point deadline) {
    // Looks at least once, even if the deadline has already passed. Each look is a whole script
    // run, so the return can come somewhat later than the deadline.
    for (;; std::this_thread::sleep_for(20ms)) {
        for (const KwinWindow& w : Windows())
            if (w.pid == pid) return w;
        if (Clock::now() >= deadline) return std::nullopt;
    }
}

// Puts the buffer's top-left corner at (x, y) by moving the frame, keeping its size. With the
// frame at (100, 50) and the buffer at (100, 80), a target of (300, 200) sets the frame to (300,
// 170).
void Kwin::MoveClientArea(long pid, int x, int y) {
    const std::vector<std::string> said = RunScript(WindowOf(pid) +
                                                    "const f = w.frameGeometry, b = w.bufferGeometry;\n"
                                                    "w.frameGeometry = {x: " + std::to_string(x) + " - (b.x - f.x), y: " + std::to_string(y) +
                                                    " - (b.y - f.y), width: f.width, height: f.height};\n");
    // The script prints nothing when it succeeds, so any line here is the 'none' from WindowOf.
    if (!said.empty()) throw Error("KWin has no window of process " + std::to_string(pid) + " to move");
}

void Kwin::Activate(long pid) {
    const std::vector<std::string> said = RunScript(WindowOf(pid) + "workspace.activeClient = w;\n");
    if (!said.empty()) throw Error("KWin has no window of process " + std::to_string(pid) + " to activate");
}

void Kwin::SetMaximized(long pid, bool on) {
    const std::string both = on ? "true" : "false";
    const std::vector<std::string> said = RunScript(WindowOf(pid) + "w.setMaximize(" + both + ", " + both + ");\n");
    if (!said.empty()) throw Error("KWin has no window of process " + std::to_string(pid) + " to " + (on ? "maximize" : "restore"));
}

}  // namespace ui
