#include "kwin_client.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "fake-input-client-protocol.h"

namespace ui {
namespace {

std::runtime_error Error(const std::string& what) { return std::runtime_error(what); }

void SyncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncListener = {SyncDone};

}  // namespace

KwinClient::KwinClient(const std::string& socket) {
    display_ = wl_display_connect(socket.c_str());
    if (!display_) throw Error("cannot connect to KWin's Wayland socket " + socket + ": " + std::strerror(errno));
    registry_ = wl_display_get_registry(display_);
    static const wl_registry_listener listener = {Global, [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry_, &listener, this);
    Sync();
    if (!input_) throw Error("KWin offers no org_kde_kwin_fake_input version 4 (it needs KWIN_WAYLAND_NO_PERMISSION_CHECKS=1)");
    org_kde_kwin_fake_input_authenticate(input_, "morvelin UI tests", "drive the program under test");
    Sync();
}

KwinClient::~KwinClient() {
    if (input_) org_kde_kwin_fake_input_destroy(input_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

void KwinClient::Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* self = static_cast<KwinClient*>(data);
    // Version 4 brings absolute motion's companion, keyboard keys.
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        self->input_ = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void KwinClient::MovePointerTo(double x, double y) {
    org_kde_kwin_fake_input_pointer_motion_absolute(input_, wl_fixed_from_double(x), wl_fixed_from_double(y));
}

void KwinClient::Button(std::uint32_t button, bool down) {
    org_kde_kwin_fake_input_button(input_, button, down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
}

void KwinClient::Key(std::uint32_t key, bool down) {
    org_kde_kwin_fake_input_keyboard_key(input_, key, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void KwinClient::Tap(std::uint32_t key) {
    Key(key, true);
    Key(key, false);
    Sync();
}

void KwinClient::Click(double x, double y) {
    MovePointerTo(x, y);
    Button(BTN_LEFT, true);
    Button(BTN_LEFT, false);
    Sync();
}

void KwinClient::Sync(Clock::duration timeout) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display_);
    wl_callback_add_listener(callback, &kSyncListener, &done);
    const auto deadline = Clock::now() + timeout;
    while (!done) {
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) break;
        if (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0) break;
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{wl_display_get_fd(display_), POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            wl_display_cancel_read(display_);
            break;
        }
        if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) break;
    }
    wl_callback_destroy(callback);
    if (const int error = wl_display_get_error(display_)) throw Error(std::string("the connection to KWin failed: ") + std::strerror(error));
    if (!done) throw Error("KWin did not answer a sync within the time allowed");
}

}  // namespace ui
