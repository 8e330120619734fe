// The tests' own Wayland client on a wlroots compositor: a virtual keyboard with a keymap of its
// own (kept for the whole session: a keyboard made per key loses keys), a virtual pointer, and
// the output's pixels through screencopy. Every wait has a deadline; nothing blocks for ever.
// Linked with libwayland-client and libxkbcommon.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pnm.h"

struct wl_buffer;
struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace ui {

namespace protocol {
struct VirtualKeyboardManager;
struct VirtualKeyboard;
struct VirtualPointerManager;
struct VirtualPointer;
struct ScreencopyManager;
}  // namespace protocol

// What a compositor says of an output: its current mode in pixels and its scale.
struct OutputDescription {
    int scale = 1, modeWidth = 0, modeHeight = 0;
    bool done = false;
};

class WaylandSession {
public:
    using Clock = std::chrono::steady_clock;

    // Connects to the compositor's socket `display` in `runtimeDir`; throws std::runtime_error,
    // saying what is missing, if it can't or if the compositor lacks one of the protocols.
    WaylandSession(const std::string& runtimeDir, const std::string& display);
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;
    ~WaylandSession();

    // The output: its scale, and its size in logical coordinates (pixels divided by the scale).
    int Scale() const { return std::max(output_.state.scale, 1); }
    int OutputWidth() const { return output_.state.modeWidth / Scale(); }
    int OutputHeight() const { return output_.state.modeHeight / Scale(); }

    // A key by its keysym (as in <X11/keysym.h>: the same values), through the keymap we sent.
    void Key(unsigned long keysym, bool down);
    void Tap(unsigned long keysym, const std::vector<unsigned long>& modifiers = {});

    // The pointer to (x, y) in the output's pixels: at scale N a logical point is N pixels wide,
    // so half-points can be reached.
    void MovePointerTo(int x, int y);
    // X's button numbers: 1 left, 2 middle, 3 right.
    void Button(int button, bool down);

    // The pixels of a rectangle of the output in logical coordinates, at the output's scale, as
    // 0x00RRGGBB; the cursor left out. Nothing if the compositor could not copy them.
    std::optional<pnm::Image> Capture(int x, int y, int width, int height, Clock::duration timeout = std::chrono::seconds(5));

    // Waits until the compositor has handled every request sent so far.
    void Sync(Clock::duration timeout = std::chrono::seconds(5));

private:
    struct Output {
        wl_output* proxy = nullptr;
        OutputDescription state;  // as its events tell it
    };
    struct ShmBuffer {
        wl_buffer* buffer = nullptr;
        void* data = nullptr;
        std::size_t size = 0;
        std::uint32_t format = 0;
        int width = 0, height = 0, stride = 0;
    };

    static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    std::uint32_t Now() const;
    ShmBuffer& BufferFor(std::uint32_t format, int width, int height, int stride);
    void ReleaseBuffer();
    void SendKeymap();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_shm* shm_ = nullptr;
    Output output_;
    protocol::VirtualKeyboardManager* keyboardManager_ = nullptr;
    protocol::VirtualKeyboard* keyboard_ = nullptr;
    protocol::VirtualPointerManager* pointerManager_ = nullptr;
    protocol::VirtualPointer* pointer_ = nullptr;
    protocol::ScreencopyManager* screencopy_ = nullptr;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* keyState_ = nullptr;  // what the keys sent so far hold down, for the modifiers
    ShmBuffer shmBuffer_;
    Clock::time_point start_ = Clock::now();
};

}  // namespace ui
