#include "wayland_session.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "wayland_dispatch.h"
#include "wayland_protocols.h"

namespace ui {
namespace {

std::runtime_error Error(const std::string& what) { return std::runtime_error(what); }

const std::string kPeer = "the compositor";

// Unused, but the slot must be filled: libwayland aborts when an event arrives for a null listener
// entry.
void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {}
// An output may list several modes; those without the current flag are passed over, so they can't
// overwrite the size in use.
void OutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    static_cast<OutputDescription*>(data)->modeWidth = width;
    static_cast<OutputDescription*>(data)->modeHeight = height;
}
// Marks the end of a batch of output events. It is never cleared, so later changes update the mode
// and scale but start no new wait.
void OutputDone(void* data, wl_output*) { static_cast<OutputDescription*>(data)->done = true; }
void OutputScale(void* data, wl_output*, int32_t factor) { static_cast<OutputDescription*>(data)->scale = factor; }

// The two null slots are for the name and description events of version 4, which can't arrive
// because Global binds wl_output at version 2 at most.
const wl_output_listener kOutputListener = {OutputGeometry, OutputMode, OutputDone, OutputScale, nullptr, nullptr};


// What a screencopy frame has said so far.
struct Copy {
    std::uint32_t format = 0, width = 0, height = 0, stride = 0, flags = 0;
    // Capture waits on these: first for offersDone or failed, then for ready or failed.
    bool shmOffered = false, offersDone = false, ready = false, failed = false;
};

// A wl_shm offer replaces the whole record and marks it offered, clearing the progress marks; only
// flags carries over, read from the old record before the assignment overwrites it.
void FrameBuffer(void* data, protocol::ScreencopyFrame*, uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
    auto* copy = static_cast<Copy*>(data);
    *copy = Copy{format, width, height, stride, copy->flags, true, false, false, false};
}
void FrameFlags(void* data, protocol::ScreencopyFrame*, uint32_t flags) { static_cast<Copy*>(data)->flags = flags; }
// The timestamp is dropped: the picture matters here, not when it was taken.
void FrameReady(void* data, protocol::ScreencopyFrame*, uint32_t, uint32_t, uint32_t) { static_cast<Copy*>(data)->ready = true; }
void FrameFailed(void* data, protocol::ScreencopyFrame*) { static_cast<Copy*>(data)->failed = true; }
void FrameDamage(void*, protocol::ScreencopyFrame*, uint32_t, uint32_t, uint32_t, uint32_t) {}
// GPU buffer offers are ignored, because Capture reads the pixels through a memory mapping. If no
// wl_shm offer comes, shmOffered stays false and Capture returns nothing.
void FrameDmabuf(void*, protocol::ScreencopyFrame*, uint32_t, uint32_t, uint32_t) {}
void FrameBufferDone(void* data, protocol::ScreencopyFrame*) { static_cast<Copy*>(data)->offersDone = true; }

const protocol::ScreencopyFrameListener kFrameListener = {FrameBuffer, FrameFlags, FrameReady, FrameFailed, FrameDamage, FrameDmabuf,
                                                          FrameBufferDone};

// One pixel of a wl_shm buffer as 0x00RRGGBB: the formats are little-endian 32-bit words.
std::uint32_t Rgb(std::uint32_t format, std::uint32_t word) {
    switch (format) {
    case WL_SHM_FORMAT_ARGB8888:
    // Red, green and blue already sit in the right places, so only the top byte (alpha or padding)
    // goes.
    case WL_SHM_FORMAT_XRGB8888: return word & 0xFFFFFF;
    case WL_SHM_FORMAT_ABGR8888:
    // Red and blue trade places while green stays: 0xFF332211 gives 0x110000, 0x2200 and 0x33,
    // together 0x112233.
    case WL_SHM_FORMAT_XBGR8888: return (word & 0xFF) << 16 | (word & 0xFF00) | (word >> 16 & 0xFF);
    }
    throw Error("the compositor offers screencopy in wl_shm format " + std::to_string(format) + ", which the tests don't read");
}

}  // namespace

WaylandSession::WaylandSession(const std::string& runtimeDir, const std::string& display) {
    // libwayland finds a socket by name under XDG_RUNTIME_DIR; a path reaches it directly.
    const std::string path = runtimeDir + "/" + display;
    display_ = wl_display_connect(path.c_str());
    if (!display_) throw Error("cannot connect to the Wayland compositor at " + path + ": " + std::strerror(errno));
    registry_ = wl_display_get_registry(display_);
    // Static because libwayland keeps the pointer, not a copy. Globals that vanish later are
    // ignored.
    static const wl_registry_listener listener = {Global, [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry_, &listener, this);
    // The compositor announces its globals before it answers this roundtrip, so Global has seen
    // them all when it returns.
    Sync();
    // Gathers every absent interface, so one error names them all. A screencopy manager below
    // version 3 is listed too, since Global leaves it unbound.
    std::string missing;
    if (!seat_) missing += " wl_seat";
    if (!shm_) missing += " wl_shm";
    if (!output_.proxy) missing += " wl_output";
    if (!keyboardManager_) missing += " zwp_virtual_keyboard_manager_v1";
    if (!pointerManager_) missing += " zwlr_virtual_pointer_manager_v1";
    if (!screencopy_) missing += " zwlr_screencopy_manager_v1";
    if (!missing.empty()) throw Error("the compositor at " + path + " does not offer" + missing);

    // The output's mode and scale arrive after the bind.
    wl_output_add_listener(output_.proxy, &kOutputListener, &output_.state);
    // The done event follows the mode and scale, so waiting for it means that both are final
    // before anyone reads the output's size.
    if (!DispatchUntil(display_, kPeer, [&] { return output_.state.done; }, Clock::now() + std::chrono::seconds(5)))
        throw Error("the compositor did not describe its output");

    keyboard_ = protocol::CreateVirtualKeyboard(keyboardManager_, seat_);
    // Comes straight after the keyboard's creation: the keymap must reach the compositor before
    // the first key, and Key needs the keymap_ and keyState_ made here.
    SendKeymap();
    pointer_ = protocol::CreateVirtualPointer(pointerManager_, seat_);
    Sync();
}

// Each proxy belongs to the connection, so all of them go before the display does. The null checks
// let members that were never set be passed over.
WaylandSession::~WaylandSession() {
    ReleaseBuffer();
    if (keyboard_) protocol::Destroy(keyboard_);
    if (keyboardManager_) protocol::Destroy(keyboardManager_);
    if (pointer_) protocol::Destroy(pointer_);
    if (pointerManager_) protocol::Destroy(pointerManager_);
    if (screencopy_) protocol::Destroy(screencopy_);
    if (output_.proxy) wl_output_destroy(output_.proxy);
    if (shm_) wl_shm_destroy(shm_);
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) {
        // Disconnecting does not send what is still queued, so the destroy requests above are
        // flushed first.
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
    if (keyState_) xkb_state_unref(keyState_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (xkb_) xkb_context_unref(xkb_);
}

// Runs once for each global announced. The first of each kind is taken and later ones are ignored,
// as the null checks keep a bound proxy from being replaced. Screencopy needs version 3 because
// Capture waits for buffer_done, which that version introduced.
void WaylandSession::Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* self = static_cast<WaylandSession*>(data);
    // Asking for more than the compositor advertises is a protocol error, hence the smaller of the
    // two: wl_output advertised at 4 is bound at 2.
    const auto bind = [&](const wl_interface* type, std::uint32_t wanted) {
        return wl_registry_bind(registry, name, type, std::min(version, wanted));
    };
    const std::string which = interface;
    if (which == "wl_seat" && !self->seat_) self->seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 1));
    else if (which == "wl_shm" && !self->shm_) self->shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    else if (which == "wl_output" && !self->output_.proxy) {
        // Version 2 brings the scale event; the first output is the one the tests use.
        self->output_.proxy = static_cast<wl_output*>(bind(&wl_output_interface, 2));
    } else if (which == "zwp_virtual_keyboard_manager_v1" && !self->keyboardManager_)
        self->keyboardManager_ = static_cast<protocol::VirtualKeyboardManager*>(bind(&protocol::zwp_virtual_keyboard_manager_v1, 1));
    else if (which == "zwlr_virtual_pointer_manager_v1" && !self->pointerManager_)
        self->pointerManager_ = static_cast<protocol::VirtualPointerManager*>(bind(&protocol::zwlr_virtual_pointer_manager_v1, 1));
    else if (which == "zwlr_screencopy_manager_v1" && !self->screencopy_ && version >= 3)
        self->screencopy_ = static_cast<protocol::ScreencopyManager*>(bind(&protocol::zwlr_screencopy_manager_v1, 3));
}

// The qualifier picks the free function; a bare Sync would find this member.
void WaylandSession::Sync(Clock::duration timeout) { ui::Sync(display_, kPeer, timeout); }

// Milliseconds since the session was made. Input events need only a common, rising base, not the
// time of day; the value wraps after about 49 days.
std::uint32_t WaylandSession::Now() const {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
}

// Compiles one keymap for both sides: the compositor gets it as text, while Key looks up keycodes
// and tracks modifiers in the same object. Were they to differ, a keysym would be sent as the
// wrong key.
void WaylandSession::SendKeymap() {
    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!xkb_) throw Error("xkbcommon could not make a context");
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    keymap_ = xkb_keymap_new_from_names(xkb_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap_) throw Error("xkbcommon could not compile the us keymap (is xkb-data installed?)");
    keyState_ = xkb_state_new(keymap_);
    if (!keyState_) throw Error("xkbcommon could not make a keyboard state");
    char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
    // The protocol's keymap text is null-terminated, and the size sent counts that null.
    const std::size_t size = std::strlen(text) + 1;
    const int fd = MemoryFile("morvelin-ui-keymap", size);
    // A short write counts as failure, since a cut-off keymap would not parse.
    const bool written = pwrite(fd, text, size, 0) == static_cast<ssize_t>(size);
    std::free(text);
    if (!written) {
        close(fd);
        throw Error("cannot write the keymap");
    }
    protocol::SetKeymap(keyboard_, protocol::kKeymapFormatXkbV1, fd, static_cast<std::uint32_t>(size));
    Flush(display_, kPeer);
    // The queued request carries its own duplicate, so closing ours takes nothing from the
    // compositor.
    close(fd);
}

// Presses or releases the key that carries keysym. A keysym found only on a shifted level, such as
// A, throws before anything is sent: hold Shift and ask for a instead. Presses and releases must
// be paired, because keyState_ remembers what is down.
void WaylandSession::Key(unsigned long keysym, bool down) {
    // The first key whose first level gives the keysym; evdev codes are XKB's minus 8.
    xkb_keycode_t found = XKB_KEYCODE_INVALID;
    // The end condition on found stops the search at the lowest matching keycode, so a press and
    // its release choose the same key.
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_); code <= xkb_keymap_max_keycode(keymap_) && found == XKB_KEYCODE_INVALID; ++code) {
        const xkb_keysym_t* syms = nullptr;
        // Layout 0, level 0: what the key gives with no modifier held.
        const int count = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &syms);
        for (int i = 0; i < count; ++i)
            if (syms[i] == keysym) found = code;
    }
    if (found == XKB_KEYCODE_INVALID) {
        char name[64];
        xkb_keysym_get_name(static_cast<xkb_keysym_t>(keysym), name, sizeof name);
        throw Error(std::string("no key of the us keymap gives ") + name);
    }
    // Return has XKB keycode 36 and is sent as evdev 28. The state update that follows reports
    // which components changed: nothing for Return, so no modifiers are sent, but the depressed
    // mask for Shift.
    protocol::SendKey(keyboard_, Now(), found - 8, down ? protocol::kKeyPressed : protocol::kKeyReleased);
    // As a keyboard's driver does: the modifiers follow the key that changed them.
    if (xkb_state_update_key(keyState_, found, down ? XKB_KEY_DOWN : XKB_KEY_UP) != 0)
        protocol::SendModifiers(keyboard_, xkb_state_serialize_mods(keyState_, XKB_STATE_MODS_DEPRESSED),
                                xkb_state_serialize_mods(keyState_, XKB_STATE_MODS_LATCHED), xkb_state_serialize_mods(keyState_, XKB_STATE_MODS_LOCKED),
                                xkb_state_serialize_layout(keyState_, XKB_STATE_LAYOUT_EFFECTIVE));
    Flush(display_, kPeer);
}

// Modifiers go down in the order given and come up in reverse, as a hand would do it: with
// {Control, Shift} and a, the sequence is Control, Shift and a down, then a, Shift and Control up.
void WaylandSession::Tap(unsigned long keysym, const std::vector<unsigned long>& modifiers) {
    for (unsigned long m : modifiers) Key(m, true);
    Key(keysym, true);
    Key(keysym, false);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) Key(*m, false);
}

// Negative coordinates are clamped to 0, because the conversion to unsigned would turn -1 into a
// huge value. There is no clamp at the far edge.
void WaylandSession::MovePointerTo(int x, int y) {
    // The extent is the output in its pixels; the compositor maps it onto the layout.
    protocol::MotionAbsolute(pointer_, Now(), static_cast<std::uint32_t>(std::max(x, 0)), static_cast<std::uint32_t>(std::max(y, 0)),
                             static_cast<std::uint32_t>(output_.state.modeWidth), static_cast<std::uint32_t>(output_.state.modeHeight));
    // The motion belongs to a group of events that counts as complete only at the frame.
    protocol::Frame(pointer_);
    Flush(display_, kPeer);
}

void WaylandSession::Button(int button, bool down) {
    // 0 stands for no such button, which the next line turns into an error before any request is
    // queued.
    const std::uint32_t code = button == 1 ? BTN_LEFT : button == 2 ? BTN_MIDDLE : button == 3 ? BTN_RIGHT : 0;
    if (!code) throw Error("no pointer button " + std::to_string(button));
    protocol::SendButton(pointer_, Now(), code, down ? protocol::kButtonPressed : protocol::kButtonReleased);
    protocol::Frame(pointer_);
    Flush(display_, kPeer);
}

// Returns a buffer of exactly this layout, reusing the last one when all four values match, as
// they do for repeated captures of one area. The reference is to the single shmBuffer_, so the
// next call with another layout replaces what it shows.
WaylandSession::ShmBuffer& WaylandSession::BufferFor(std::uint32_t format, int width, int height, int stride) {
    ShmBuffer& b = shmBuffer_;
    if (b.buffer && b.format == format && b.width == width && b.height == height && b.stride == stride) return b;
    ReleaseBuffer();
    // Widened before multiplying, so the product is not computed in int. A stride of 1368 and 259
    // rows make 354312 bytes.
    b.size = static_cast<std::size_t>(stride) * height;
    const int fd = MemoryFile("morvelin-ui-capture", b.size);
    // Shared, so that what the compositor writes into the file appears in this mapping.
    b.data = mmap(nullptr, b.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (b.data == MAP_FAILED) {
        close(fd);
        // MAP_FAILED is not null, so leaving it would make ReleaseBuffer try to unmap it.
        b.data = nullptr;
        throw Error(std::string("mmap: ") + std::strerror(errno));
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(b.size));
    b.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
    // The buffer keeps the pool's memory alive on the compositor's side, and the mapping keeps it
    // on ours, so pool and descriptor can both go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    b.format = format;
    b.width = width;
    b.height = height;
    b.stride = stride;
    return b;
}

// Resetting the record at the end makes a second call do nothing and keeps BufferFor from matching
// a buffer that is gone.
void WaylandSession::ReleaseBuffer() {
    if (shmBuffer_.buffer) wl_buffer_destroy(shmBuffer_.buffer);
    if (shmBuffer_.data) munmap(shmBuffer_.data, shmBuffer_.size);
    shmBuffer_ = ShmBuffer{};
}

std::optional<pnm::Image> WaylandSession::Capture(int x, int y, int width, int height, Clock::duration timeout) {
    // One deadline covers both waits: of 5 s, an offer that took 3 s leaves 2 s for the copy.
    const auto deadline = Clock::now() + timeout;
    // The frame's events write here through a pointer to this local, so the frame must be
    // destroyed before the function returns.
    Copy copy;
    protocol::ScreencopyFrame* frame = protocol::CaptureOutputRegion(screencopy_, false, output_.proxy, x, y, width, height);
    protocol::AddListener(frame, &kFrameListener, &copy);
    std::optional<pnm::Image> picture;
    // A timeout, a refusal or the lack of a wl_shm offer all skip the block and leave picture
    // empty.
    if (DispatchUntil(display_, kPeer, [&] { return copy.offersDone || copy.failed; }, deadline) && copy.shmOffered && !copy.failed) {
        // The size comes from the offer, not from the arguments: those are logical, so at scale 2
        // a width of 342 comes back as 684 pixels.
        ShmBuffer& b = BufferFor(copy.format, static_cast<int>(copy.width), static_cast<int>(copy.height), static_cast<int>(copy.stride));
        protocol::Copy(frame, b.buffer);
        // The buffer may be read only after ready; until then the compositor may still be writing
        // it.
        if (DispatchUntil(display_, kPeer, [&] { return copy.ready || copy.failed; }, deadline) && copy.ready) {
            pnm::Image image{b.width, b.height, {}};
            image.rgb.reserve(static_cast<std::size_t>(b.width) * b.height);
            for (int row = 0; row < b.height; ++row) {
                // A y-inverted copy has its top row last.
                const int from = copy.flags & protocol::kScreencopyYInvert ? b.height - 1 - row : row;
                // The stride is in bytes and may exceed four times the width, so rows are found by
                // byte offset. With 4 rows and the invert flag, row 0 is read from row 3.
                const auto* words = reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(b.data) + static_cast<std::size_t>(from) * b.stride);
                for (int column = 0; column < b.width; ++column) image.rgb.push_back(Rgb(b.format, words[column]));
            }
            picture = std::move(image);
        }
    }
    // Reached after success, failure and timeout alike, ending the events that point at copy.
    protocol::Destroy(frame);
    Flush(display_, kPeer);
    return picture;
}

}  // namespace ui
