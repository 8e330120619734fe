// The three wlroots protocols the tests' own Wayland client speaks, described to libwayland by
// hand (no Debian package ships their XML): virtual-keyboard-unstable-v1,
// wlr-virtual-pointer-unstable-v1 and wlr-screencopy-unstable-v1. Each request is a small
// wrapper over wl_proxy_marshal_flags, numbered as the protocol orders its requests.
#pragma once

#include <wayland-client.h>

#include <cstdint>

namespace ui::protocol {

// These tables tell libwayland the signature of each request and event. wl_proxy_marshal_flags
// reads the signature at the given opcode to pick its variadic arguments off the call, so a
// wrapper's number and argument types must agree with its table; the compiler checks neither.
extern const wl_interface zwp_virtual_keyboard_manager_v1;
extern const wl_interface zwp_virtual_keyboard_v1;
extern const wl_interface zwlr_virtual_pointer_manager_v1;
extern const wl_interface zwlr_virtual_pointer_v1;
extern const wl_interface zwlr_screencopy_manager_v1;
extern const wl_interface zwlr_screencopy_frame_v1;

namespace detail {
// A new object takes its parent's version, so what the manager was bound at decides which requests
// and events its children may use. Requests that create nothing pass the version too, where it has
// no effect.
inline std::uint32_t Version(void* proxy) { return wl_proxy_get_version(static_cast<wl_proxy*>(proxy)); }
}  // namespace detail

// ---- virtual keyboard -------------------------------------------------------------------------

struct VirtualKeyboardManager;
// These handle types have no definition: each pointer is really a wl_proxy, cast on the way in and
// out. Distinct types let the Destroy overloads choose the right opcode and stop a pointer being
// passed as a keyboard.
struct VirtualKeyboard;

inline constexpr std::uint32_t kKeymapFormatXkbV1 = 1;  // wl_keyboard.keymap_format.xkb_v1
// The values of wl_keyboard.key_state, for SendKey's state.
inline constexpr std::uint32_t kKeyReleased = 0, kKeyPressed = 1;

// The keyboard accepts no key before it has a keymap, so SetKeymap comes first.
inline VirtualKeyboard* CreateVirtualKeyboard(VirtualKeyboardManager* manager, wl_seat* seat) {
    auto* proxy = reinterpret_cast<wl_proxy*>(manager);
    // The trailing nullptr holds the place of the new object's id, which libwayland fills in from
    // the proxy it creates.
    return reinterpret_cast<VirtualKeyboard*>(
        wl_proxy_marshal_flags(proxy, 0, &zwp_virtual_keyboard_v1, detail::Version(proxy), 0, seat, nullptr));
}
// size counts the bytes of keymap text in fd, its terminating null included. libwayland queues a
// duplicate of the descriptor, so the caller still owns fd and closes it.
inline void SetKeymap(VirtualKeyboard* keyboard, std::uint32_t format, int fd, std::uint32_t size) {
    auto* proxy = reinterpret_cast<wl_proxy*>(keyboard);
    wl_proxy_marshal_flags(proxy, 0, nullptr, detail::Version(proxy), 0, format, fd, size);
}
// key is an evdev code, which is the XKB keycode minus 8; time is in milliseconds from a base of
// the client's choosing.
inline void SendKey(VirtualKeyboard* keyboard, std::uint32_t time, std::uint32_t key, std::uint32_t state) {
    auto* proxy = reinterpret_cast<wl_proxy*>(keyboard);
    wl_proxy_marshal_flags(proxy, 1, nullptr, detail::Version(proxy), 0, time, key, state);
}
// The compositor keeps no modifier state for a virtual keyboard: its client sends it.
inline void SendModifiers(VirtualKeyboard* keyboard, std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    auto* proxy = reinterpret_cast<wl_proxy*>(keyboard);
    wl_proxy_marshal_flags(proxy, 2, nullptr, detail::Version(proxy), 0, depressed, latched, locked, group);
}
// The flag sends the request and frees the proxy in one step, so the handle is dead once this
// returns. The other destructor requests below work the same way.
inline void Destroy(VirtualKeyboard* keyboard) {
    auto* proxy = reinterpret_cast<wl_proxy*>(keyboard);
    wl_proxy_marshal_flags(proxy, 3, nullptr, detail::Version(proxy), WL_MARSHAL_FLAG_DESTROY);
}
// The manager has no destructor request: only our proxy goes.
inline void Destroy(VirtualKeyboardManager* manager) { wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager)); }

// ---- virtual pointer --------------------------------------------------------------------------

struct VirtualPointerManager;
struct VirtualPointer;

inline constexpr std::uint32_t kButtonReleased = 0, kButtonPressed = 1;  // wl_pointer.button_state

inline VirtualPointer* CreateVirtualPointer(VirtualPointerManager* manager, wl_seat* seat) {
    auto* proxy = reinterpret_cast<wl_proxy*>(manager);
    return reinterpret_cast<VirtualPointer*>(
        wl_proxy_marshal_flags(proxy, 0, &zwlr_virtual_pointer_v1, detail::Version(proxy), 0, seat, nullptr));
}
// Opcodes count per interface: 1 is destroy on the manager but absolute motion on the pointer.
inline void Destroy(VirtualPointerManager* manager) {
    auto* proxy = reinterpret_cast<wl_proxy*>(manager);
    wl_proxy_marshal_flags(proxy, 1, nullptr, detail::Version(proxy), WL_MARSHAL_FLAG_DESTROY);
}
// (x, y) within an extent that spans the whole output layout.
inline void MotionAbsolute(VirtualPointer* pointer, std::uint32_t time, std::uint32_t x, std::uint32_t y, std::uint32_t xExtent,
                           std::uint32_t yExtent) {
    auto* proxy = reinterpret_cast<wl_proxy*>(pointer);
    // Only the ratio to the extent matters: x 640 of xExtent 1280 is the middle, whatever the
    // output's size.
    wl_proxy_marshal_flags(proxy, 1, nullptr, detail::Version(proxy), 0, time, x, y, xExtent, yExtent);
}
// button is an evdev code such as BTN_LEFT, not an X button number.
inline void SendButton(VirtualPointer* pointer, std::uint32_t time, std::uint32_t button, std::uint32_t state) {
    auto* proxy = reinterpret_cast<wl_proxy*>(pointer);
    wl_proxy_marshal_flags(proxy, 2, nullptr, detail::Version(proxy), 0, time, button, state);
}
// Ends a group of pointer events, as wl_pointer.frame does.
inline void Frame(VirtualPointer* pointer) {
    auto* proxy = reinterpret_cast<wl_proxy*>(pointer);
    wl_proxy_marshal_flags(proxy, 4, nullptr, detail::Version(proxy), 0);
}
inline void Destroy(VirtualPointer* pointer) {
    auto* proxy = reinterpret_cast<wl_proxy*>(pointer);
    // The numbers skipped between 2, 4 and 8 belong to requests that have no wrapper here.
    wl_proxy_marshal_flags(proxy, 8, nullptr, detail::Version(proxy), WL_MARSHAL_FLAG_DESTROY);
}

// ---- screencopy -------------------------------------------------------------------------------

struct ScreencopyManager;
struct ScreencopyFrame;

inline constexpr std::uint32_t kScreencopyYInvert = 1;  // zwlr_screencopy_frame_v1.flags

// The frame's events, in the protocol's order; buffer_done (version 3) ends the buffer offers.
struct ScreencopyFrameListener {
    // libwayland treats the struct as an array of function pointers indexed by event number, so
    // the members must keep this order and nothing else may be added between them.
    void (*buffer)(void* data, ScreencopyFrame* frame, std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint32_t stride);
    void (*flags)(void* data, ScreencopyFrame* frame, std::uint32_t flags);
    // The time of the copy, its seconds split into two 32-bit halves. Either this or failed ends a
    // copy.
    void (*ready)(void* data, ScreencopyFrame* frame, std::uint32_t secondsHigh, std::uint32_t secondsLow, std::uint32_t nanoseconds);
    void (*failed)(void* data, ScreencopyFrame* frame);
    void (*damage)(void* data, ScreencopyFrame* frame, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    void (*linuxDmabuf)(void* data, ScreencopyFrame* frame, std::uint32_t format, std::uint32_t width, std::uint32_t height);
    void (*bufferDone)(void* data, ScreencopyFrame* frame);
};

// A region of the output in its logical coordinates; the buffer comes at the output's scale.
inline ScreencopyFrame* CaptureOutputRegion(ScreencopyManager* manager, bool overlayCursor, wl_output* output, int x, int y, int width,
                                            int height) {
    auto* proxy = reinterpret_cast<wl_proxy*>(manager);
    // Here the new id is the first argument, so its nullptr precedes the others, unlike in the two
    // Create functions. The cursor flag travels as an integer.
    return reinterpret_cast<ScreencopyFrame*>(wl_proxy_marshal_flags(proxy, 1, &zwlr_screencopy_frame_v1, detail::Version(proxy), 0, nullptr,
                                                                     overlayCursor ? 1 : 0, output, x, y, width, height));
}
inline void Destroy(ScreencopyManager* manager) {
    auto* proxy = reinterpret_cast<wl_proxy*>(manager);
    wl_proxy_marshal_flags(proxy, 2, nullptr, detail::Version(proxy), WL_MARSHAL_FLAG_DESTROY);
}
// Keeps both pointers without copying, so listener and data must outlive the frame. Attach it
// before events are next dispatched, or the buffer offers are lost. Returns -1 if the frame
// already has a listener.
inline int AddListener(ScreencopyFrame* frame, const ScreencopyFrameListener* listener, void* data) {
    return wl_proxy_add_listener(reinterpret_cast<wl_proxy*>(frame), reinterpret_cast<void (**)(void)>(const_cast<ScreencopyFrameListener*>(listener)),
                                 data);
}
// The buffer must have the format, size and stride that the buffer event gave. The call only
// queues the request; the pixels are there once ready arrives.
inline void Copy(ScreencopyFrame* frame, wl_buffer* buffer) {
    auto* proxy = reinterpret_cast<wl_proxy*>(frame);
    wl_proxy_marshal_flags(proxy, 0, nullptr, detail::Version(proxy), 0, buffer);
}
inline void Destroy(ScreencopyFrame* frame) {
    auto* proxy = reinterpret_cast<wl_proxy*>(frame);
    wl_proxy_marshal_flags(proxy, 1, nullptr, detail::Version(proxy), WL_MARSHAL_FLAG_DESTROY);
}

}  // namespace ui::protocol
