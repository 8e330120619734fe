// A private session bus for subjects that talk to one: dbus-daemon in a runtime directory of its
// own, with no display and settings kept in memory. What it activates (at-spi2-core's launcher,
// the accessibility bus the launcher starts, the registry that bus starts) leaves the daemon's
// tree; the runner must be their subreaper (BecomeSubreaper) so that they come to us, and the
// destructor ends and reaps them all.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "runner_support.h"

namespace bench {

// Orphans of our children come to us rather than to PID 1, which here reaps none.
void BecomeSubreaper();

class PrivateBus {
public:
    explicit PrivateBus(const std::string& logPath);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR, for a client of this bus.
    const std::vector<std::string>& Env() const { return env_; }
    // Runs a command as a client of this bus; true if it exits 0 within 10 s.
    bool Run(const std::vector<std::string>& argv) const;

private:
    std::string runtime_, logPath_;
    std::vector<std::string> env_;
    std::unique_ptr<Child> daemon_;
};

}  // namespace bench
