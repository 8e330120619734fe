// What the suite's Wayland clients (the one on sway and weston, the one on KWin, the launcher) do
// alike with their connection: write, read and dispatch with a deadline, and wait for the
// compositor to catch up; and the shared memory they hand it. `peer` names the compositor in
// what is thrown (std::runtime_error).
#pragma once

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>

namespace ui {

// A file of `size` bytes in memory, to share with the compositor (a buffer's pixels, a keymap);
// throws if it can't be made.
int MemoryFile(const char* name, std::size_t size);
// Throws if the connection is lost or the compositor reported a protocol error.
void CheckConnection(wl_display* display, const std::string& peer);
// Writes every request out, waiting (at most 5 s at a time) while the socket is full.
void Flush(wl_display* display, const std::string& peer);
// Waits until the compositor has handled every request sent so far; throws at the timeout.
void Sync(wl_display* display, const std::string& peer, std::chrono::steady_clock::duration timeout);

// Reads and dispatches events until `done` is true; false at the deadline.
template <typename Done>
bool DispatchUntil(wl_display* display, const std::string& peer, Done done, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (wl_display_dispatch_pending(display) < 0) CheckConnection(display, peer);
        if (done()) return true;
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0) CheckConnection(display, peer);
        if (done()) {
            wl_display_cancel_read(display);
            return true;
        }
        try {
            Flush(display, peer);
        } catch (...) {
            wl_display_cancel_read(display);
            throw;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{wl_display_get_fd(display), POLLIN, 0};
        const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR) continue;
            return done();
        }
        if (wl_display_read_events(display) < 0) CheckConnection(display, peer);
    }
}

}  // namespace ui
