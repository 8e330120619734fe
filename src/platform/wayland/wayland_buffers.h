// Shared-memory buffers for a surface. One the compositor still holds is never drawn into: a
// frame takes a free one, or a new one up to a few, or waits for a release without blocking.
#pragma once

#include "wayland_api.h"

#include <memory>
#include <vector>

#include "classes.h"
#include "pixel_view.h"

struct WaylandBuffer {
    wl_buffer* buffer = nullptr;
    PixelView pixels;
    std::size_t bytes = 0;
    bool busy = false;  // attached and not yet released by the compositor
    TRect stale;        // what differs from the picture last sent
};

class WaylandBufferPool {
public:
    explicit WaylandBufferPool(wl_shm* shm) : shm_(shm) {}
    ~WaylandBufferPool();
    WaylandBufferPool(const WaylandBufferPool&) = delete;
    WaylandBufferPool& operator=(const WaylandBufferPool&) = delete;

    // A buffer of this size the compositor does not hold, its stale part still to be brought up
    // to date (all of a new one); null while all the buffers it may have are held. Buffers of
    // another size that are not held go.
    WaylandBuffer* Free(int width, int height);
    // Part of the picture changed in `painted`: every other buffer holds it stale.
    void MarkStale(const TRect& area, const WaylandBuffer* painted);

private:
    static constexpr std::size_t MaxBuffers = 4;
    static const wl_buffer_listener Listener;
    void Create(int width, int height);
    void Destroy(WaylandBuffer& buffer);

    wl_shm* shm_;
    std::vector<std::unique_ptr<WaylandBuffer>> buffers_;
};
