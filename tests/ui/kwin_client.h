// The tests' own Wayland client on KWin: input through KWin's org_kde_kwin_fake_input (which it
// grants without asking when KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 is set), as a user's pointer,
// keyboard and touch screen (KWin's seat offers touch while such a client is connected), and the output's scale changed through kde_output_management_v2, as the
// desktop's display settings change it. Every wait has a deadline; nothing blocks for ever. Its
// protocol code is made by wayland-scanner from the plasma-wayland-protocols package's XML.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct wl_display;
struct wl_proxy;
struct wl_registry;
struct org_kde_kwin_fake_input;
struct kde_output_device_v2;
struct kde_output_management_v2;

namespace ui {

class KwinClient {
public:
    using Clock = std::chrono::steady_clock;

    // Connects to the compositor's socket (an absolute path); throws std::runtime_error if it
    // can't or if the compositor offers no fake input.
    explicit KwinClient(const std::string& socket);
    KwinClient(const KwinClient&) = delete;
    KwinClient& operator=(const KwinClient&) = delete;
    ~KwinClient();

    // The pointer to a point of the output in logical coordinates, which may be fractional
    // (KWin takes them in 1/256ths).
    void MovePointerTo(double x, double y);
    // Linux's evdev codes, as in <linux/input-event-codes.h>: BTN_LEFT, KEY_ENTER, KEY_ESC.
    void Button(std::uint32_t button, bool down);
    void Key(std::uint32_t key, bool down);
    void Tap(std::uint32_t key);
    void Click(double x, double y);
    // A finger on the touch screen KWin makes for this client, at a point of the output in
    // logical coordinates, fractions kept; ids are the client's own. KWin hands each on to the
    // client under the finger at once, and sends no wl_touch.frame unless asked for one, as
    // mutter and weston send none after a last up.
    void TouchDown(std::uint32_t id, double x, double y);
    void TouchMotion(std::uint32_t id, double x, double y);
    void TouchUp(std::uint32_t id);
    void TouchCancel();

    // Gives the (only) output a new scale; throws if KWin refuses it or does not answer.
    void SetOutputScale(double scale);

    // Waits until the compositor has handled every request sent so far.
    void Sync(Clock::duration timeout = std::chrono::seconds(5));

private:
    static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    org_kde_kwin_fake_input* input_ = nullptr;
    kde_output_device_v2* device_ = nullptr;
    std::vector<wl_proxy*> modes_;  // the device's modes, objects it makes for us
    kde_output_management_v2* management_ = nullptr;
};

}  // namespace ui
