/*
 * Describes the virtual keyboard, virtual pointer and screencopy protocols to libwayland as static
 * tables, which it reads to marshal requests and dispatch events. Each interface at the bottom
 * ties a name and version to its message arrays, and the type arrays point back to those
 * interfaces for the objects a request creates. A message's opcode is its index in its array, so
 * the order of the entries is part of the wire format.
 */
#include "wayland_protocols.h"

// Each message's signature is its arguments' types in order (u uint, i int, f fixed, h fd,
// o object, n new id, ? nullable), led by the version it came in when later than 1; `types`
// gives the interface of each object or new-id argument, null for the others.

namespace ui::protocol {
namespace {

// libwayland reads one entry per argument, so this must be at least as long as the longest message
// using it: motion_absolute, with five.
const wl_interface* kNone[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// virtual-keyboard-unstable-v1

const wl_interface* kCreateKeyboardTypes[] = {&wl_seat_interface, &zwp_virtual_keyboard_v1};

const wl_message kKeyboardManagerRequests[] = {
    {"create_virtual_keyboard", "on", kCreateKeyboardTypes},
};

const wl_message kKeyboardRequests[] = {
    {"keymap", "uhu", kNone},
    {"key", "uuu", kNone},
    {"modifiers", "uuuu", kNone},
    {"destroy", "", kNone},
};

// wlr-virtual-pointer-unstable-v1, version 2

const wl_interface* kCreatePointerTypes[] = {&wl_seat_interface, &zwlr_virtual_pointer_v1};
const wl_interface* kCreatePointerWithOutputTypes[] = {&wl_seat_interface, &wl_output_interface, &zwlr_virtual_pointer_v1};

// Digits and question marks take no entry in `types`: "2?o?on" is three arguments, so its array
// has three.
const wl_message kPointerManagerRequests[] = {
    {"create_virtual_pointer", "?on", kCreatePointerTypes},
    {"destroy", "", kNone},
    {"create_virtual_pointer_with_output", "2?o?on", kCreatePointerWithOutputTypes},
};

// An f argument is a wl_fixed_t, in 1/256 units: 1.5 travels as 384.
const wl_message kPointerRequests[] = {
    {"motion", "uff", kNone},
    {"motion_absolute", "uuuuu", kNone},
    {"button", "uuu", kNone},
    {"axis", "uuf", kNone},
    {"frame", "", kNone},
    {"axis_source", "u", kNone},
    {"axis_stop", "uu", kNone},
    {"axis_discrete", "uufi", kNone},
    {"destroy", "", kNone},
};

// wlr-screencopy-unstable-v1, version 3

const wl_interface* kCaptureOutputTypes[] = {&zwlr_screencopy_frame_v1, nullptr, &wl_output_interface};
// Seven entries for "nioiiii": the new frame is first and the output third, with nulls holding the
// places of the integers.
const wl_interface* kCaptureRegionTypes[] = {&zwlr_screencopy_frame_v1, nullptr, &wl_output_interface, nullptr, nullptr, nullptr, nullptr};
const wl_interface* kBufferTypes[] = {&wl_buffer_interface};

const wl_message kScreencopyManagerRequests[] = {
    {"capture_output", "nio", kCaptureOutputTypes},
    {"capture_output_region", "nioiiii", kCaptureRegionTypes},
    {"destroy", "", kNone},
};

// copy_with_damage follows destroy because a later version's message goes at the end, leaving the
// earlier opcodes as they were.
const wl_message kFrameRequests[] = {
    {"copy", "o", kBufferTypes},
    {"destroy", "", kNone},
    {"copy_with_damage", "2o", kBufferTypes},
};

// A listener's function pointers must stand in this order, since the event's opcode picks the one
// to call.
const wl_message kFrameEvents[] = {
    {"buffer", "uuuu", kNone},
    {"flags", "u", kNone},
    {"ready", "uuu", kNone},
    {"failed", "", kNone},
    {"damage", "2uuuu", kNone},
    {"linux_dmabuf", "3uuu", kNone},
    {"buffer_done", "3", kNone},
};

// Takes the length from the array's type, so the counts below follow the tables when an entry is
// added.
template <std::size_t N>
constexpr int Count(const wl_message (&)[N]) {
    return static_cast<int>(N);
}

}  // namespace

const wl_interface zwp_virtual_keyboard_manager_v1 = {"zwp_virtual_keyboard_manager_v1", 1, Count(kKeyboardManagerRequests),
                                                      kKeyboardManagerRequests, 0, nullptr};
const wl_interface zwp_virtual_keyboard_v1 = {"zwp_virtual_keyboard_v1", 1, Count(kKeyboardRequests), kKeyboardRequests, 0, nullptr};
const wl_interface zwlr_virtual_pointer_manager_v1 = {"zwlr_virtual_pointer_manager_v1", 2, Count(kPointerManagerRequests),
                                                      kPointerManagerRequests, 0, nullptr};
const wl_interface zwlr_virtual_pointer_v1 = {"zwlr_virtual_pointer_v1", 2, Count(kPointerRequests), kPointerRequests, 0, nullptr};
const wl_interface zwlr_screencopy_manager_v1 = {"zwlr_screencopy_manager_v1", 3, Count(kScreencopyManagerRequests),
                                                 kScreencopyManagerRequests, 0, nullptr};
// The one interface here with events; the others give a count of 0 and null.
const wl_interface zwlr_screencopy_frame_v1 = {"zwlr_screencopy_frame_v1", 3, Count(kFrameRequests), kFrameRequests, Count(kFrameEvents),
                                               kFrameEvents};

}  // namespace ui::protocol
