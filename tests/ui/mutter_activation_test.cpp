// A launcher's xdg_activation_v1 token reaching the program under mutter, as under KWin
// (kwin_activation_test.cpp): a headless mutter on a private session bus, PipeWire beside it for
// the screen cast its remote desktop session needs, keys through that session. mutter's seat has
// no keyboard until a first key, so a modifier goes first. mutter 43 focuses a new window with or
// without a token: the program's protocol log is what tells.

#include "program_test.h"

#include <gio/gio.h>
#include <linux/input-event-codes.h>

#include <thread>

#include "activation_log.h"
#include "session_bus.h"
#include "wayland_launcher.h"

namespace ui {
namespace {

constexpr const char* kInstall = "Debian packages mutter and pipewire; scripts/setup ui";
constexpr const char* kSocket = "morvelin-test";

std::string Message(GError* error) {
    const std::string text = error ? error->message : "no reason given";
    if (error) g_error_free(error);
    return text;
}

// mutter headless with one virtual monitor, and a remote desktop session on it for keys.
class Mutter {
public:
    explicit Mutter(const std::string& logPath) {
        if (!Installed("mutter") || !Installed("pipewire")) throw std::runtime_error(std::string("mutter or pipewire is not installed (") + kInstall + ")");
        const std::string& dir = bus_.RuntimeDir();
        const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir, "HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/config",
                                              "DBUS_SESSION_BUS_ADDRESS=" + bus_.Address(), "GSETTINGS_BACKEND=memory", "DISPLAY",
                                              "WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
        pipewire_.emplace(Process::Options{.argv = {"pipewire"}, .env = env, .outPath = dir + "/pipewire.log", .errPath = dir + "/pipewire.log"});
        mutter_.emplace(Process::Options{.argv = {"mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "800x600",
                                                  std::string("--wayland-display=") + kSocket},
                                         .env = env,
                                         .outPath = logPath,
                                         .errPath = logPath});
        GError* error = nullptr;
        bus_connection_ = g_dbus_connection_new_for_address_sync(
            bus_.Address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
            nullptr, &error);
        if (!bus_connection_) throw std::runtime_error("cannot connect to mutter's session bus: " + Message(error));
        for (const auto deadline = Clock::now() + 20s; !SocketAccepts(Socket()) || !Owned("org.gnome.Mutter.RemoteDesktop");
             std::this_thread::sleep_for(20ms)) {
            if (const auto status = mutter_->WaitExit(Clock::duration::zero()))
                throw std::runtime_error("mutter ended (" + DescribeStatus(status) + "); its log ends:\n" + Tail(ReadFile(logPath), 10));
            if (Clock::now() >= deadline) throw std::runtime_error("mutter did not come up within 20 s; its log ends:\n" + Tail(ReadFile(logPath), 10));
        }
        session_ = Path(Call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession",
                             nullptr, "(o)"));
        GVariant* id = Call("org.gnome.Mutter.RemoteDesktop", session_, "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.gnome.Mutter.RemoteDesktop.Session", "SessionId"), "(v)");
        GVariant* boxed = nullptr;
        g_variant_get(id, "(v)", &boxed);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id", boxed);
        g_variant_unref(id);
        const std::string cast =
            Path(Call("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast", "CreateSession",
                      g_variant_new("(a{sv})", &options), "(o)"));
        g_variant_unref(Call("org.gnome.Mutter.ScreenCast", cast, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                             g_variant_new("(s@a{sv})", "", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)), "(o)"));
        // Fails without PipeWire, on which the monitor's stream is made; nothing reads it.
        for (const auto deadline = Clock::now() + 10s;; std::this_thread::sleep_for(50ms)) {
            GError* failed = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(bus_connection_, "org.gnome.Mutter.RemoteDesktop", session_.c_str(),
                                                          "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr, nullptr,
                                                          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failed);
            if (reply) {
                g_variant_unref(reply);
                break;
            }
            if (Clock::now() >= deadline) throw std::runtime_error("mutter's remote desktop session did not start: " + Message(failed));
            g_error_free(failed);
        }
    }
    Mutter(const Mutter&) = delete;
    Mutter& operator=(const Mutter&) = delete;
    ~Mutter() {
        // mutter 43 often takes more than 5 s to end on SIGTERM while a remote desktop session
        // is open; ended first, it goes at once.
        if (!session_.empty()) {
            GVariant* reply = g_dbus_connection_call_sync(bus_connection_, "org.gnome.Mutter.RemoteDesktop", session_.c_str(),
                                                          "org.gnome.Mutter.RemoteDesktop.Session", "Stop", nullptr, nullptr,
                                                          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (reply) g_variant_unref(reply);
        }
        if (bus_connection_) g_object_unref(bus_connection_);
        for (auto* process : {&mutter_, &pipewire_})
            if (*process) {
                (*process)->Signal(SIGTERM);
                if (!(*process)->WaitExit(5s)) (*process)->Signal(SIGKILL);
                (*process)->WaitExit(5s);
            }
    }

    std::string Socket() const { return bus_.RuntimeDir() + "/" + kSocket; }
    std::vector<std::string> ClientEnv() const {
        return {"WAYLAND_DISPLAY=" + Socket(), "XDG_RUNTIME_DIR=" + bus_.RuntimeDir(), "DISPLAY", "WAYLAND_SOCKET", "DBUS_SESSION_BUS_ADDRESS"};
    }
    // An evdev key code, as in <linux/input-event-codes.h>.
    void Key(std::uint32_t code, bool down) {
        g_variant_unref(Call("org.gnome.Mutter.RemoteDesktop", session_, "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeycode",
                             g_variant_new("(ub)", code, down), nullptr));
    }
    void Tap(std::uint32_t code) {
        Key(code, true);
        Key(code, false);
    }

private:
    static bool Installed(const char* program) {
        gchar* path = g_find_program_in_path(program);
        g_free(path);
        return path != nullptr;
    }
    bool Owned(const char* name) {
        GVariant* reply = g_dbus_connection_call_sync(bus_connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                      "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
                                                      2000, nullptr, nullptr);
        if (!reply) return false;
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned == TRUE;
    }
    GVariant* Call(const char* service, const std::string& path, const char* interface, const char* method, GVariant* parameters,
                   const char* reply) {
        GError* error = nullptr;
        GVariant* result = g_dbus_connection_call_sync(bus_connection_, service, path.c_str(), interface, method, parameters,
                                                       reply ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!result) throw std::runtime_error(std::string("mutter's ") + interface + "." + method + " failed: " + Message(error));
        return result;
    }
    static std::string Path(GVariant* reply) {
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        std::string text = path;
        g_variant_unref(reply);
        return text;
    }

    SessionBus bus_;
    std::optional<Process> pipewire_, mutter_;
    GDBusConnection* bus_connection_ = nullptr;
    std::string session_;
};

class MutterActivationTokenTest : public testing::TestWithParam<ActivationCase> {};

TEST_P(MutterActivationTokenTest, ActivatesWithTheLaunchersTokenOnceMapped) {
    if (ChosenDisplay() != DisplayKind::Wayland) GTEST_SKIP() << "tests the Wayland backend: the wayland.* run (MORVELIN_UI_DISPLAY=wayland) has it";
    TempDir dir;
    std::optional<Mutter> mutter;
    try {
        mutter.emplace(dir / "mutter.log");
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()).find("not installed") != std::string::npos) GTEST_SKIP() << e.what();
        throw;
    }
    mutter->Tap(KEY_LEFTSHIFT);  // makes the seat's keyboard
    WaylandLauncher launcher(mutter->Socket(), "Launcher");
    ASSERT_TRUE(launcher.WaitForFocus(Clock::now() + 5s)) << "mutter gave the launcher's window no keyboard focus";
    mutter->Tap(KEY_SPACE);
    const std::optional<std::uint32_t> serial = launcher.WaitForKeyPress(Clock::now() + 5s);
    ASSERT_TRUE(serial) << "the launcher's window received no key press from mutter's remote desktop";
    const std::string token = launcher.Token(*serial, Clock::now() + 5s);
    ASSERT_FALSE(token.empty()) << "mutter's token is empty";

    std::optional<Process> program;
    StartWithToken(GetParam(), token, mutter->ClientEnv(), dir, program);
}

INSTANTIATE_TEST_SUITE_P(Tokens, MutterActivationTokenTest, testing::ValuesIn(kActivationCases),
                         [](const testing::TestParamInfo<ActivationCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ui
