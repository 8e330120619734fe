/*
 * Turns the seat's key events into WaylandInput values for deliver_ and repeats a held key by a
 * timer. Keymap only stores the text the compositor sent; Ready compiles it at the next key event
 * and applies the modifiers recorded until then. Key delivers the press and arms the timer, and
 * Repeat delivers again when the timer is due. StopRepeat disarms it on release, loss of focus, a
 * new keymap or a repeat rate of zero.
 */
#include "wayland_keyboard.h"

#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstring>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

TKey KeyOf(xkb_keysym_t sym) {
    switch (sym) {
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter: return TKey::Enter;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab: return TKey::Tab;
    case XKB_KEY_space: return TKey::Space;
    default: return TKey::Other;
    }
}

// Wayland sends evdev codes; xkb's are 8 higher, as in X11.
constexpr xkb_keycode_t XkbCode(std::uint32_t evdev) { return evdev + 8; }

}  // namespace

const wl_keyboard_listener WaylandKeyboard::Listener = {
    [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
        static_cast<WaylandKeyboard*>(data)->Keymap(format, fd, size);
    },
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) { static_cast<WaylandKeyboard*>(data)->focus_(surface); },
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
        auto& self = *static_cast<WaylandKeyboard*>(data);
        self.StopRepeat();
        self.focus_(nullptr);
    },
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
        static_cast<WaylandKeyboard*>(data)->Key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
    },
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
        auto& self = *static_cast<WaylandKeyboard*>(data);
        // Kept even while there is no state: Ready hands them to the one it makes from a new
        // keymap, which would otherwise start with no modifier held or locked.
        self.modifiers_[0] = depressed;
        self.modifiers_[1] = latched;
        self.modifiers_[2] = locked;
        self.modifiers_[3] = group;
        if (self.state_) xkb_state_update_mask(self.state_, depressed, latched, locked, 0, 0, group);
    },
    [](void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
        auto& self = *static_cast<WaylandKeyboard*>(data);
        self.rate_ = rate > 0 ? rate : 0;
        // An all-zero first expiry would disarm the timer, so a delay of 0 becomes 1 ms.
        self.delay_ = delay > 0 ? delay : 1;
        if (self.rate_ == 0) self.StopRepeat();
    },
};

WaylandKeyboard::WaylandKeyboard(wl_seat* seat, std::function<void(const WaylandInput&)> deliver, std::function<void(wl_surface*)> focus)
    : keyboard_(wl_seat_get_keyboard(seat)), deliver_(std::move(deliver)), focus_(std::move(focus)), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)),
      timer_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
    wl_keyboard_add_listener(keyboard_, &Listener, this);
}

WaylandKeyboard::~WaylandKeyboard() {
    // The release request tells the compositor, but exists only from version 3 of the interface;
    // destroy just drops our proxy.
    if (wl_keyboard_get_version(keyboard_) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) wl_keyboard_release(keyboard_);
    else wl_keyboard_destroy(keyboard_);
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (context_) xkb_context_unref(context_);
    if (timer_ >= 0) close(timer_);
}

void WaylandKeyboard::Keymap(std::uint32_t format, int fd, std::uint32_t size) {
    // The held key's code may mean another key in the new keymap.
    StopRepeat();
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        // Mapped privately: from version 7 of wl_seat the compositor may share it read-only.
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            const auto* chars = static_cast<const char*>(text);
            // The text normally ends in a zero that size counts; strnlen leaves it out, and stays
            // within the mapping if there is none.
            keymapText_.assign(chars, strnlen(chars, size));
            munmap(text, size);
        }
    }
    // The descriptor is ours to close whatever the format, and even if mapping failed.
    close(fd);
}

bool WaylandKeyboard::Ready() {
    if (!keymapText_.empty() && context_) {
        xkb_keymap* keymap = xkb_keymap_new_from_buffer(context_, keymapText_.data(), keymapText_.size(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                        XKB_KEYMAP_COMPILE_NO_FLAGS);
        keymapText_.clear();
        // One that does not compile leaves the one we had, if any.
        if (keymap) {
            if (state_) xkb_state_unref(state_);
            if (keymap_) xkb_keymap_unref(keymap_);
            keymap_ = keymap;
            state_ = xkb_state_new(keymap_);
            xkb_state_update_mask(state_, modifiers_[0], modifiers_[1], modifiers_[2], 0, 0, modifiers_[3]);
        }
    }
    // False until some keymap has compiled; Key then drops the event.
    return state_ != nullptr;
}

// Needs a state. It reads the modifiers as they are now, so a repeat after Shift is let go carries
// the new character.
WaylandInput WaylandKeyboard::Press(xkb_keycode_t code) const {
    WaylandInput input(WaylandInput::KeyDown);
    input.key = KeyOf(xkb_state_key_get_one_sym(state_, code));
    input.shift = {xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0,
                   xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0,
                   xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0};
    char text[8];
    // The result is a length in bytes, so only one-byte characters are taken: é needs two in UTF-8
    // and leaves character at 0.
    if (xkb_state_key_get_utf8(state_, code, text, sizeof text) == 1) input.character = text[0];
    return input;
}

void WaylandKeyboard::Key(std::uint32_t evdev, bool down) {
    if (!Ready()) return;
    const xkb_keycode_t code = XkbCode(evdev);
    if (!down) {
        // Releasing another key leaves the held one repeating.
        if (code == repeating_) StopRepeat();
        WaylandInput input(WaylandInput::KeyUp);
        input.key = KeyOf(xkb_state_key_get_one_sym(state_, code));
        deliver_(input);
        return;
    }
    deliver_(Press(code));
    if (rate_ > 0 && timer_ >= 0 && xkb_keymap_key_repeats(keymap_, code)) {
        repeating_ = code;
        // A rate of 25 gives 40,000,000 ns between repeats, and a delay of 600 ms gives 0 s and
        // 600,000,000 ns. Whole seconds are split off because the nanosecond part must stay below
        // one second: a rate of 1 gives 1 s and 0 ns.
        const long interval = 1000000000L / rate_;
        itimerspec when{{interval / 1000000000L, interval % 1000000000L}, {delay_ / 1000, (delay_ % 1000) * 1000000L}};
        timerfd_settime(timer_, 0, &when, nullptr);
    } else {
        // Pressing a key that does not repeat also ends the repeat of one held before it.
        StopRepeat();
    }
}

void WaylandKeyboard::StopRepeat() {
    repeating_ = 0;
    if (timer_ < 0) return;
    const itimerspec off{};
    timerfd_settime(timer_, 0, &off, nullptr);
}

void WaylandKeyboard::Repeat() {
    std::uint64_t due = 0;
    // The read yields the expiries since the last one: of 20 due, 8 are delivered and 12 dropped.
    // The timer does not block, so the read fails if StopRepeat disarmed it after it was reported
    // readable.
    if (read(timer_, &due, sizeof due) != sizeof due || repeating_ == 0 || !state_) return;
    // A program busy for a while gets the repeats it missed, as an X server queues them, but
    // not a flood.
    for (std::uint64_t i = 0; i < due && i < 8 && repeating_ != 0; ++i) deliver_(Press(repeating_));
}
