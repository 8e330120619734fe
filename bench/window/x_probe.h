// The bench's own X connection: it sees a subject's top-level window being mapped, reads its
// pixels back, and sends what a user (XTEST keys) and a window manager (focus, close) would.
// Every wait takes a deadline; nothing here blocks for ever.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace bench {

using Clock = std::chrono::steady_clock;
using XID = unsigned long;

struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0x00RRGGBB, row by row
    uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

class XProbe {
public:
    // Throws std::runtime_error if the display can't be opened or lacks XTEST.
    explicit XProbe(const std::string& display);
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;
    ~XProbe();

    // Call before starting a subject: from here on every window mapped on the root is seen,
    // so a fast subject can't map before we look. Drops whatever is still queued.
    void WatchTopLevels();
    // The first top-level window named `name` (WM_NAME or _NET_WM_NAME) mapped since
    // WatchTopLevels, or 0 at the deadline. A name set after mapping is caught too.
    XID WaitMapped(const std::string& name, Clock::time_point deadline);

    // The window's pixels; nothing while it can't be read (not yet viewable, gone).
    std::optional<Pixels> Capture(XID window, int x, int y, int width, int height);

    void Focus(XID window);             // as a window manager gives focus
    void Tap(unsigned long keysym);     // press and release through XTEST
    void SendClose(XID window);         // ICCCM WM_PROTOCOLS / WM_DELETE_WINDOW

private:
    std::string Name(XID window);

    _XDisplay* display_ = nullptr;
};

}  // namespace bench
