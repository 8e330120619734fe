/*
 * Hands out pixel memory shared with the compositor and tracks, for each buffer, which part lags
 * behind the latest picture. The caller of Free sets busy once it has attached the buffer, and the
 * release event clears it. MarkStale notes each painted area in the other buffers, so that the
 * next one taken can be caught up by copying that part alone.
 */
#include "wayland_buffers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

const wl_buffer_listener WaylandBufferPool::Listener = {
    [](void* data, wl_buffer* buffer) {
        auto& pool = *static_cast<WaylandBufferPool*>(data);
        for (auto& b : pool.buffers_)
            if (b->buffer == buffer) b->busy = false;
    },
};

WaylandBufferPool::~WaylandBufferPool() {
    for (auto& buffer : buffers_) Destroy(*buffer);
}

// WaylandBuffer has no destructor, so one dropped from buffers_ without this call would leak its
// mapping and its proxy.
void WaylandBufferPool::Destroy(WaylandBuffer& buffer) {
    wl_buffer_destroy(buffer.buffer);
    munmap(buffer.pixels.bits, buffer.bytes);
}

void WaylandBufferPool::Create(int width, int height) {
    auto b = std::make_unique<WaylandBuffer>();
    const int stride = width * 4;
    b->bytes = static_cast<std::size_t>(stride) * height;
    const int fd = memfd_create("morvelin-buffer", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(b->bytes)) < 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("no shared memory for the window's pixels");
    }
    void* memory = mmap(nullptr, b->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        throw std::runtime_error("no shared memory for the window's pixels");
    }
    // The buffer keeps the shared memory alive for the compositor and the mapping keeps it for us,
    // so the pool and the descriptor can both go at once.
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(b->bytes));
    b->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(b->buffer, &Listener, this);
    b->pixels = {static_cast<Pixel*>(memory), width, height, width};
    b->stale = {0, 0, width, height};
    buffers_.push_back(std::move(b));
}

WaylandBuffer* WaylandBufferPool::Free(int width, int height) {
    // Buffers of another size are of no more use once the compositor lets go of them.
    std::erase_if(buffers_, [&](const auto& b) {
        const bool old = !b->busy && (b->pixels.width != width || b->pixels.height != height);
        if (old) Destroy(*b);
        return old;
    });
    for (auto& b : buffers_)
        if (!b->busy && b->pixels.width == width && b->pixels.height == height) return b.get();
    // Held buffers of an earlier size count too: with four of those still out after a resize,
    // there is none to give yet.
    if (buffers_.size() >= MaxBuffers) return nullptr;
    Create(width, height);
    return buffers_.back().get();
}

// The stale part is a single rectangle, so it grows to enclose both areas and may cover more than
// was painted.
void WaylandBufferPool::MarkStale(const TRect& area, const WaylandBuffer* painted) {
    for (auto& b : buffers_)
        if (b.get() != painted) b->stale = Union(b->stale, Intersect(area, b->pixels.Bounds()));
}
