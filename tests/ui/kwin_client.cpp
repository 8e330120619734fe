#include "kwin_client.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "fake-input-client-protocol.h"
#include "wayland_dispatch.h"
#include "kde-output-device-v2-client-protocol.h"
#include "kde-output-management-v2-client-protocol.h"

namespace ui {
namespace {

std::runtime_error Error(const std::string& what) { return std::runtime_error(what); }

const std::string kPeer = "KWin";

// Starts as Pending in SetOutputScale's local variable, which the two callbacks below reach
// through the listener's data pointer.
enum class Outcome { Pending, Applied, Failed };
void Applied(void* data, kde_output_configuration_v2*) { *static_cast<Outcome*>(data) = Outcome::Applied; }
void Failed(void* data, kde_output_configuration_v2*) { *static_cast<Outcome*>(data) = Outcome::Failed; }
// The entries must stand in the order of the protocol's events, since libwayland picks the
// callback by event number.
const kde_output_configuration_v2_listener kConfigurationListener = {Applied, Failed};

// Of the output device's many events only "mode" matters: it makes an object, which is ours to
// destroy.
int DeviceEvent(const void*, void* target, uint32_t, const wl_message* message, wl_argument* arguments) {
    // The user data is the modes_ vector, given as the last argument of wl_proxy_add_dispatcher in
    // Global.
    auto* modes = static_cast<std::vector<wl_proxy*>*>(wl_proxy_get_user_data(static_cast<wl_proxy*>(target)));
    if (std::strcmp(message->name, "mode") == 0) modes->push_back(reinterpret_cast<wl_proxy*>(arguments[0].o));
    return 0;
}

}  // namespace

KwinClient::KwinClient(const std::string& socket) {
    display_ = wl_display_connect(socket.c_str());
    if (!display_) throw Error("cannot connect to KWin's Wayland socket " + socket + ": " + std::strerror(errno));
    registry_ = wl_display_get_registry(display_);
    // Static because libwayland keeps the pointer to the listener and does not copy it.
    static const wl_registry_listener listener = {Global, [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry_, &listener, this);
    // Global runs during this wait, so input_ can be judged only after it.
    Sync();
    if (!input_) throw Error("KWin offers no org_kde_kwin_fake_input version 4 (it needs KWIN_WAYLAND_NO_PERMISSION_CHECKS=1)");
    org_kde_kwin_fake_input_authenticate(input_, "morvelin UI tests", "drive the program under test");
    Sync();
}

// Proxies go before the connection they belong to. Those the compositor never offered are still
// null and are skipped.
KwinClient::~KwinClient() {
    if (input_) org_kde_kwin_fake_input_destroy(input_);
    for (wl_proxy* mode : modes_) wl_proxy_destroy(mode);
    if (device_) kde_output_device_v2_destroy(device_);
    if (management_) kde_output_management_v2_destroy(management_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) {
        // Disconnecting does not send what is still buffered, so the destroy requests are flushed
        // first.
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

void KwinClient::Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* self = static_cast<KwinClient*>(data);
    // Version 4 brings absolute motion's companion, keyboard keys; touch is there from 2.
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        self->input_ = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
    // The device is only named in a configuration; what it tells of itself is not needed.
    else if (std::strcmp(interface, kde_output_device_v2_interface.name) == 0 && !self->device_) {
        self->device_ = static_cast<kde_output_device_v2*>(wl_registry_bind(registry, name, &kde_output_device_v2_interface, 1));
        // One dispatcher serves every event, so no listener with a stub for each is needed. It is
        // set right after binding, before the device's events can be dispatched.
        wl_proxy_add_dispatcher(reinterpret_cast<wl_proxy*>(self->device_), DeviceEvent, nullptr, &self->modes_);
    }
    else if (std::strcmp(interface, kde_output_management_v2_interface.name) == 0)
        self->management_ = static_cast<kde_output_management_v2*>(wl_registry_bind(registry, name, &kde_output_management_v2_interface, 1));
}

void KwinClient::MovePointerTo(double x, double y) {
    // Fixed point with 8 fractional bits: 336.75 is sent as 86208.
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
    // Button requests carry no position, so the move must come first.
    MovePointerTo(x, y);
    Button(BTN_LEFT, true);
    Button(BTN_LEFT, false);
    Sync();
}

void KwinClient::TouchDown(std::uint32_t id, double x, double y) {
    org_kde_kwin_fake_input_touch_down(input_, id, wl_fixed_from_double(x), wl_fixed_from_double(y));
}

void KwinClient::TouchMotion(std::uint32_t id, double x, double y) {
    org_kde_kwin_fake_input_touch_motion(input_, id, wl_fixed_from_double(x), wl_fixed_from_double(y));
}

void KwinClient::TouchUp(std::uint32_t id) { org_kde_kwin_fake_input_touch_up(input_, id); }

void KwinClient::TouchCancel() { org_kde_kwin_fake_input_touch_cancel(input_); }

void KwinClient::SetOutputScale(double scale) {
    if (!device_ || !management_) throw Error("KWin offers no kde_output_device_v2 and kde_output_management_v2 to change the output's scale");
    Outcome outcome = Outcome::Pending;
    kde_output_configuration_v2* configuration = kde_output_management_v2_create_configuration(management_);
    kde_output_configuration_v2_add_listener(configuration, &kConfigurationListener, &outcome);
    // The scale is rounded to 1/256ths: 1.25 is exactly 320/256, while 1.1 becomes 282/256, about
    // 1.1016.
    kde_output_configuration_v2_scale(configuration, device_, wl_fixed_from_double(scale));
    kde_output_configuration_v2_apply(configuration);
    const bool answered = DispatchUntil(display_, kPeer, [&] { return outcome != Outcome::Pending; }, Clock::now() + std::chrono::seconds(5));
    // Destroyed before either throw, so that a late answer cannot write to outcome after this
    // function has returned.
    kde_output_configuration_v2_destroy(configuration);
    if (!answered) throw Error("KWin did not answer the output configuration within 5 s");
    if (outcome == Outcome::Failed) throw Error("KWin refused the output scale " + std::to_string(scale));
}

// Without the ui:: the name would find this member instead of the free function.
void KwinClient::Sync(Clock::duration timeout) { ui::Sync(display_, kPeer, timeout); }

}  // namespace ui
