#include "wayland_dispatch.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace ui {
namespace {

void SyncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncListener = {SyncDone};

}  // namespace

void CheckConnection(wl_display* display, const std::string& peer) {
    if (const int error = wl_display_get_error(display)) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
        // Only EPROTO comes with a code, interface and object id; other values are plain errno
        // numbers.
        if (error == EPROTO)
            throw std::runtime_error(peer + " reported protocol error " + std::to_string(code) + " on " +
                                     (interface ? interface->name : "an object") + " " + std::to_string(id));
        throw std::runtime_error("the connection to " + peer + " failed: " + std::strerror(error));
    }
}

int MemoryFile(const char* name, std::size_t size) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error(std::string("memfd_create: ") + std::strerror(errno));
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        throw std::runtime_error(std::string("ftruncate: ") + std::strerror(errno));
    }
    return fd;
}

void Flush(wl_display* display, const std::string& peer) {
    while (wl_display_flush(display) < 0) {
        // EAGAIN means the socket is full: wait until it is writable, then flush the rest.
        if (errno != EAGAIN) {
            CheckConnection(display, peer);
            throw std::runtime_error("writing to " + peer + ": " + std::strerror(errno));
        }
        pollfd p{wl_display_get_fd(display), POLLOUT, 0};
        if (poll(&p, 1, 5000) <= 0) throw std::runtime_error(peer + " takes no more requests");
    }
}

void Sync(wl_display* display, const std::string& peer, std::chrono::steady_clock::duration timeout) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &kSyncListener, &done);
    const bool answered = DispatchUntil(display, peer, [&] { return done; }, std::chrono::steady_clock::now() + timeout);
    // Destroyed before the throw, as a late event would write to `done` after this frame is gone.
    wl_callback_destroy(callback);
    if (!answered) throw std::runtime_error(peer + " did not answer within the time allowed");
}

}  // namespace ui
