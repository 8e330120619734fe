// A private headless mutter for one test: GNOME's compositor with one virtual monitor, its own
// session bus, runtime directory and home, a PipeWire daemon beside it for the screen cast stream
// its remote desktop session is made on (nothing reads the stream), and keys through that
// session, as a user's keyboard. mutter offers no xdg-decoration: a window decorates itself
// there, through libdecor. Every wait has a deadline.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "session_bus.h"

struct _GDBusConnection;
struct _GVariant;

namespace ui {

class Mutter {
public:
    // Throws std::runtime_error, saying what to install ("... is not installed ...") or what
    // mutter said, if it is missing or gives no remote desktop session within the time allowed.
    // The seat has a keyboard from the first: mutter makes it at the first key, which is sent
    // here (a Shift).
    explicit Mutter(const std::string& logPath);
    Mutter(const Mutter&) = delete;
    Mutter& operator=(const Mutter&) = delete;
    ~Mutter();

    // The Wayland socket, as an absolute path.
    std::string Socket() const;
    // A Wayland client's environment here: WAYLAND_DISPLAY and XDG_RUNTIME_DIR set, DISPLAY and
    // the test's own session bus removed.
    std::vector<std::string> ClientEnv() const;

    // Linux's evdev codes, as in <linux/input-event-codes.h>.
    void Key(std::uint32_t code, bool down);
    void Tap(std::uint32_t code);

private:
    // A method of mutter's on the bus; the parameters' floating reference is taken. The reply is
    // the caller's to unref. Throws if the call fails.
    _GVariant* Call(const char* service, const std::string& path, const char* interface, const char* method, _GVariant* parameters,
                    const char* reply);
    bool Owned(const char* name);

    struct Unref {
        void operator()(_GDBusConnection* connection) const;
    };

    SessionBus bus_;
    std::optional<Process> pipewire_, process_;
    std::unique_ptr<_GDBusConnection, Unref> connection_;
    std::string session_;  // the remote desktop session's object
};

}  // namespace ui
