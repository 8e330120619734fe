#include "mutter.h"

#include <gio/gio.h>
#include <linux/input-event-codes.h>
#include <signal.h>

#include <stdexcept>
#include <thread>

namespace ui {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSocket = "morvelin-mutter";
constexpr const char* kInstall = "Debian packages mutter and pipewire; scripts/setup ui installs them";
constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";

std::string Message(GError* error) {
    const std::string text = error ? error->message : "no reason given";
    if (error) g_error_free(error);
    return text;
}

bool Installed(const char* program) {
    gchar* path = g_find_program_in_path(program);
    g_free(path);
    return path != nullptr;
}

// The object path a call answered with, the reply unref'd.
std::string Path(GVariant* reply) {
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    std::string text = path;
    g_variant_unref(reply);
    return text;
}

}  // namespace

Mutter::Mutter(const std::string& logPath) {
    for (const char* program : {"mutter", "pipewire"})
        if (!Installed(program)) throw std::runtime_error(std::string(program) + " is not installed: this test needs it (" + kInstall + ")");
    const std::string& dir = bus_.RuntimeDir();
    // Its own home and settings, so no desktop's reach it.
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir, "HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/config",
                                          "DBUS_SESSION_BUS_ADDRESS=" + bus_.Address(), "GSETTINGS_BACKEND=memory", "DISPLAY",
                                          "WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
    pipewire_.emplace(Process::Options{.argv = {"pipewire"}, .env = env, .outPath = dir + "/pipewire.log", .errPath = dir + "/pipewire.log"});
    process_.emplace(Process::Options{
        .argv = {"mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "800x600", std::string("--wayland-display=") + kSocket},
        .env = env,
        .outPath = logPath,
        .errPath = logPath});
    GError* error = nullptr;
    connection_.reset(g_dbus_connection_new_for_address_sync(
        bus_.Address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
        nullptr, &error));
    if (!connection_) throw std::runtime_error("cannot connect to mutter's session bus: " + Message(error));
    // Up once it accepts clients and its remote desktop is on the bus.
    for (const auto deadline = Clock::now() + 20s; !SocketAccepts(Socket()) || !Owned(kRemoteDesktop); std::this_thread::sleep_for(20ms)) {
        if (const auto status = process_->WaitExit(Clock::duration::zero()))
            throw std::runtime_error("mutter ended (" + DescribeStatus(status) + "); its log ends:\n" + Tail(ReadFile(logPath), 10));
        if (Clock::now() >= deadline) throw std::runtime_error("mutter did not come up within 20 s; its log ends:\n" + Tail(ReadFile(logPath), 10));
    }

    // A remote desktop session, and a screen cast session tied to it for the monitor's stream.
    session_ = Path(Call(kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kRemoteDesktop, "CreateSession", nullptr, "(o)"));
    GVariant* id = Call(kRemoteDesktop, session_, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", "org.gnome.Mutter.RemoteDesktop.Session", "SessionId"), "(v)");
    GVariant* boxed = nullptr;
    g_variant_get(id, "(v)", &boxed);
    g_variant_unref(id);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id", boxed);
    const std::string cast = Path(Call(kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast, "CreateSession", g_variant_new("(a{sv})", &options), "(o)"));
    // No connector named: the primary monitor.
    g_variant_unref(Call(kScreenCast, cast, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                         g_variant_new("(s@a{sv})", "", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)), "(o)"));
    // Fails until PipeWire, on which the stream is made, is up.
    for (const auto deadline = Clock::now() + 10s;; std::this_thread::sleep_for(50ms)) {
        GError* failed = nullptr;
        if (GVariant* reply = g_dbus_connection_call_sync(connection_.get(), kRemoteDesktop, session_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                                                          "Start", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failed)) {
            g_variant_unref(reply);
            break;
        }
        if (Clock::now() >= deadline) throw std::runtime_error("mutter's remote desktop session did not start: " + Message(failed));
        g_error_free(failed);
    }
    Tap(KEY_LEFTSHIFT);
}

Mutter::~Mutter() {
    // mutter 43 often takes more than 5 s to end on SIGTERM while a remote desktop session is
    // open; ended first, it goes at once.
    if (connection_ && !session_.empty()) {
        if (GVariant* reply = g_dbus_connection_call_sync(connection_.get(), kRemoteDesktop, session_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                                                          "Stop", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr))
            g_variant_unref(reply);
    }
    connection_.reset();
    for (std::optional<Process>* process : {&process_, &pipewire_}) {
        if (!*process) continue;
        (*process)->Signal(SIGTERM);
        if (!(*process)->WaitExit(5s)) (*process)->Signal(SIGKILL);
        (*process)->WaitExit(5s);
    }
}

void Mutter::Unref::operator()(GDBusConnection* connection) const { g_object_unref(connection); }

std::string Mutter::Socket() const { return bus_.RuntimeDir() + "/" + kSocket; }

std::vector<std::string> Mutter::ClientEnv() const {
    return {"WAYLAND_DISPLAY=" + Socket(), "XDG_RUNTIME_DIR=" + bus_.RuntimeDir(), "DISPLAY", "WAYLAND_SOCKET", "DBUS_SESSION_BUS_ADDRESS"};
}

void Mutter::Key(std::uint32_t code, bool down) {
    g_variant_unref(Call(kRemoteDesktop, session_, "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeycode", g_variant_new("(ub)", code, down),
                         nullptr));
}

void Mutter::Tap(std::uint32_t code) {
    Key(code, true);
    Key(code, false);
}

GVariant* Mutter::Call(const char* service, const std::string& path, const char* interface, const char* method, GVariant* parameters, const char* reply) {
    GError* error = nullptr;
    GVariant* result = g_dbus_connection_call_sync(connection_.get(), service, path.c_str(), interface, method, parameters,
                                                   reply ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!result) throw std::runtime_error(std::string("mutter's ") + interface + "." + method + " failed: " + Message(error));
    return result;
}

bool Mutter::Owned(const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned == TRUE;
}

}  // namespace ui
