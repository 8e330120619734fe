// The seat's keyboard: its keymap through libxkbcommon, keys decided by keysym from the xkb
// state (a keymap can be anything, and can change at any time), and key repeat, which on
// Wayland is the client's own job.
#pragma once

#include "wayland_api.h"

#include <cstdint>
#include <functional>
#include <string>

#include "wayland_input.h"

class WaylandKeyboard {
public:
    // Keys go to deliver; focus is told the surface the keyboard enters, and null when it leaves.
    WaylandKeyboard(wl_seat* seat, std::function<void(const WaylandInput&)> deliver, std::function<void(wl_surface*)> focus);
    ~WaylandKeyboard();
    WaylandKeyboard(const WaylandKeyboard&) = delete;
    WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;

    // A timer that becomes readable when a held key is due to repeat.
    int RepeatTimer() const { return timer_; }
    void Repeat();

private:
    static const wl_keyboard_listener Listener;
    void Keymap(std::uint32_t format, int fd, std::uint32_t size);
    // Compiles the keymap last sent, if it is new: at the first key, not while the window is
    // still to be shown, since that takes milliseconds.
    bool Ready();
    void Key(std::uint32_t code, bool down);
    void StopRepeat();
    WaylandInput Press(xkb_keycode_t code) const;

    wl_keyboard* keyboard_;
    std::function<void(const WaylandInput&)> deliver_;
    std::function<void(wl_surface*)> focus_;
    xkb_context* context_;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    std::string keymapText_;  // sent, not compiled yet
    std::uint32_t modifiers_[4] = {};  // depressed, latched, locked, group
    int timer_;
    int rate_ = 25;    // repeats a second; 0: none
    int delay_ = 600;  // ms before the first
    xkb_keycode_t repeating_ = 0;
};
