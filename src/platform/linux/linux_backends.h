// The two display backends of the Linux program, and how start-up picks one.
#pragma once

#include <memory>
#include <stdexcept>

#include "backend.h"
#include "linux_options.h"

// The display system can't be reached (none named, or nothing answers there); another one may.
class DisplayUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A display system's library is missing or lacks what we call: an installation fault, said even
// when another display system is used instead.
class LibraryUnavailable : public DisplayUnavailable {
public:
    using DisplayUnavailable::DisplayUnavailable;
};

// Each loads its display system's libraries and connects, or throws DisplayUnavailable saying why.
std::unique_ptr<PlatformBackend> CreateX11Backend(const LinuxOptions& options);
std::unique_ptr<PlatformBackend> CreateWaylandBackend(const LinuxOptions& options);

// The display gone, or a fault on the wire: one line on stderr and exit 1, from anywhere (a run's
// message pump included), since nothing can be shown any more.
[[noreturn]] void DisplayFailed(const char* message);
