// A private D-Bus session bus for one test: its own dbus-daemon in a runtime directory of its
// own (where the accessibility bus it activates puts its socket), and the switch a screen
// reader flips, org.a11y.Status's IsEnabled. Ending it ends what it activated too: the
// accessibility bus launcher, that bus's daemon and its registry.
#pragma once

#include <optional>
#include <string>

#include "harness.h"

namespace ui {

class SessionBus {
public:
    // Throws std::runtime_error, saying why, if dbus-daemon is missing or does not come up.
    SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    ~SessionBus();

    const std::string& Address() const { return address_; }
    const std::string& RuntimeDir() const { return dir_.Path(); }

    // Sets org.a11y.Status IsEnabled on /org/a11y/bus, as assistive technology does; the bus
    // launcher is activated by the first call. Throws if gdbus fails.
    void SetEnabled(bool enabled);

private:
    TempDir dir_;
    std::optional<Process> daemon_;
    std::string address_;
};

}  // namespace ui
