// The Wayland backend: one connection, the windows on it, the seat's pointer, keyboard and touch
// screen, and the message loop's two ways of handling events (one at a time, waiting; or all
// that wait, then paint). Input read from the compositor is queued and handed to the forms one
// message at a time, so the loop can test Terminated after each, as with any other window system.
#include <linux/input-event-codes.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "accessibility.h"
#include "backend.h"
#include "forms.h"
#include "linux_backends.h"
#include "wayland_api.h"
#include "wayland_display.h"
#include "wayland_keyboard.h"
#include "wayland_message_window.h"
#include "wayland_touch.h"
#include "wayland_window.h"

namespace {

class WaylandBackend;

// Ties one form's WaylandWindow to the backend, which keeps plain pointers to this object from
// Register to Unregister. The backend must outlive it, because the destructor calls back into it.
class WaylandFormWindow final : public WindowPeer {
public:
    WaylandFormWindow(WaylandBackend& backend, TForm& form);
    ~WaylandFormWindow() override;
    void Show() override { window_.Show(); }
    void Invalidate(const TRect& area) override { window_.Invalidate(area); }
    WaylandWindow& Window() { return window_; }

private:
    WaylandBackend& backend_;
    WaylandWindow window_;
};

class WaylandBackend final : public PlatformBackend {
public:
    explicit WaylandBackend(const LinuxOptions& options) : options_(options) {
        wayland_.onSeatCapabilities = [this](std::uint32_t capabilities) { SeatChanged(capabilities); };
        wayland_.onOutputsChanged = [this] {
            for (WaylandFormWindow* w : windows_) w->Window().OutputsChanged();
            for (auto& message : messages_) message->OutputsChanged();
        };
        // The seat's devices were announced while the globals were bound.
        SeatChanged(wayland_.seatCapabilities);
    }

    ~WaylandBackend() override {
        messages_.clear();
        keyboard_.reset();
        ReleasePointer();
        ReleaseTouch();
        if (cursorSurface_) wl_surface_destroy(cursorSurface_);
        if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
    }

    std::unique_ptr<WindowPeer> CreateFormWindow(TForm& form) override { return std::make_unique<WaylandFormWindow>(*this, form); }

    // Painting comes before waiting: if something was painted, the caller gets control back
    // without blocking. Read can also return with the queue still empty, after a configure for
    // instance, and then one accessibility click gets its turn.
    void HandleMessage() override {
        if (queue_.empty()) {
            if (PaintAll()) return;
            Read(-1);
        }
        if (!queue_.empty()) HandleOne();
        else accessibility_.HandleClick();
    }

    void ProcessMessages() override {
        // Reads once without waiting. The loop below tests the queue after each message, so it
        // also handles what is added while forms run.
        Read(0);
        while (!queue_.empty()) HandleOne();
        while (accessibility_.HandleClick()) {
        }
        // Last, so that what the handlers invalidated is painted in this same call.
        PaintAll();
    }

    // Does not wait for an answer: PaintAll draws the window, Route gives it input, and Read
    // erases it once it reports Closed.
    void ShowError(const std::string& message) override {
        messages_.push_back(std::make_unique<WaylandMessageWindow>(wayland_, "Morvelin", message));
    }

    WaylandDisplay& Display() { return wayland_; }
    const LinuxOptions& Options() const { return options_; }
    void Register(WaylandFormWindow* window) {
        windows_.push_back(window);
        // The main form, the first one, is what the accessibility bus shows.
        if (windows_.size() == 1) accessibility_.SetWindow(&window->Window().Form(), &window->Window());
    }
    void Unregister(WaylandFormWindow* window) {
        // Tested before the erase, which would move another window to the front.
        if (!windows_.empty() && windows_.front() == window) accessibility_.SetWindow(nullptr, nullptr);
        std::erase(windows_, window);
        // Queued input holds a plain pointer to its window, so it must go with the window or
        // HandleOne would follow a dangling pointer.
        std::erase_if(queue_, [&](const Queued& q) { return q.window == window; });
    }
    void Deliver(WaylandFormWindow* window, const WaylandInput& input) { queue_.push_back({window, input}); }

private:
    struct Queued {
        WaylandFormWindow* window;
        WaylandInput input;
    };

    // Reads what the compositor has sent, waiting up to timeout ms (-1: until something comes),
    // and dispatches it: input lands in the queue, the rest (configures, releases) is handled.
    void Read(int timeout) {
        wl_display* d = wayland_.display;
        while (wl_display_prepare_read(d) != 0)
            if (wl_display_dispatch_pending(d) < 0) wayland_.Failed();
        wayland_.Flush();
        pollfd fds[MaxWaits] = {{wl_display_get_fd(d), POLLIN, 0}, {keyboard_ ? keyboard_->RepeatTimer() : -1, POLLIN, 0}};
        const int count = accessibility_.Prepare(fds, 2, MaxWaits, timeout);
        int ready;
        do ready = poll(fds, static_cast<nfds_t>(count), timeout);
        while (ready < 0 && errno == EINTR);
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (wl_display_read_events(d) < 0) wayland_.Failed();
        } else {
            wl_display_cancel_read(d);
        }
        if (wl_display_dispatch_pending(d) < 0) wayland_.Failed();
        if (ready > 0 && (fds[1].revents & POLLIN) && keyboard_) keyboard_->Repeat();
        accessibility_.Dispatch(fds, count);
        std::erase_if(messages_, [this](const auto& message) {
            if (!message->Closed()) return false;
            if (pointerSurface_ == message->Surface()) pointerSurface_ = nullptr;
            if (keyboardSurface_ == message->Surface()) keyboardSurface_ = nullptr;
            touchPoints_.Forget(message->Surface());
            return true;
        });
    }

    void HandleOne() {
        const Queued q = queue_.front();
        queue_.pop_front();
        TForm& form = q.window->Window().Form();
        const WaylandInput& in = q.input;
        switch (in.kind) {
        case WaylandInput::KeyDown:
            if (!form.KeyDown(in.key, in.shift) && in.character) form.TypeChar(in.character);
            break;
        case WaylandInput::KeyUp: form.KeyUp(in.key); break;
        case WaylandInput::MouseDown: form.MouseDown(in.x, in.y); break;
        case WaylandInput::MouseMove: form.MouseMove(in.x, in.y); break;
        case WaylandInput::MouseUp: form.MouseUp(in.x, in.y); break;
        case WaylandInput::MouseCancel: form.MouseCancel(); break;
        case WaylandInput::Close: form.CloseRequested(); break;
        }
    }

    bool PaintAll() {
        bool painted = false;
        // The |= evaluates Paint even when painted is already true, so one window's painting does
        // not cost the next its turn.
        for (WaylandFormWindow* window : windows_) painted |= window->Window().Paint();
        for (auto& message : messages_) painted |= message->Paint();
        return painted;
    }

    // Input for the surface it came to: a form's is queued for the message loop; a message
    // window, which calls no program code, takes its own at once.
    void Route(wl_surface* surface, const WaylandInput& input) {
        // Null means that no surface has the focus. A surface matching neither a form nor a
        // message window falls through both loops, and its input is dropped.
        if (!surface) return;
        for (WaylandFormWindow* w : windows_)
            if (w->Window().Surface() == surface) return Deliver(w, input);
        for (auto& message : messages_)
            if (message->Surface() == surface) return message->Input(input);
    }

    void SeatChanged(std::uint32_t capabilities) {
        if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
            keyboard_ = std::make_unique<WaylandKeyboard>(
                wayland_.seat, [this](const WaylandInput& input) { Route(keyboardSurface_, input); },
                [this](wl_surface* surface) { keyboardSurface_ = surface; });
        } else if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard_) {
            keyboard_.reset();
            keyboardSurface_ = nullptr;
        }
        if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !pointer_) {
            pointer_ = wl_seat_get_pointer(wayland_.seat);
            wl_pointer_add_listener(pointer_, &PointerListener, this);
        } else if (!(capabilities & WL_SEAT_CAPABILITY_POINTER)) {
            ReleasePointer();
        }
        // KWin offers touch only while a touch screen is there, and it may come and go.
        if ((capabilities & WL_SEAT_CAPABILITY_TOUCH) && !touch_) {
            touch_ = wl_seat_get_touch(wayland_.seat);
            wl_touch_add_listener(touch_, &TouchListener, this);
        } else if (!(capabilities & WL_SEAT_CAPABILITY_TOUCH)) {
            ReleaseTouch();
        }
    }

    void ReleasePointer() {
        if (!pointer_) return;
        // The release request tells the compositor too, but exists only from a certain interface
        // version on; for an older pointer just the client's proxy is destroyed.
        if (wl_pointer_get_version(pointer_) >= WL_POINTER_RELEASE_SINCE_VERSION) wl_pointer_release(pointer_);
        else wl_pointer_destroy(pointer_);
        // Cleared so that a second call, from the destructor after the seat lost its pointer,
        // returns at once.
        pointer_ = nullptr;
        pointerSurface_ = nullptr;
    }

    void ReleaseTouch() {
        if (!touch_) return;
        if (wl_touch_get_version(touch_) >= WL_TOUCH_RELEASE_SINCE_VERSION) wl_touch_release(touch_);
        else wl_touch_destroy(touch_);
        touch_ = nullptr;
        // A finger still down will never lift.
        touchPoints_.Cancel();
    }

    // One of ours (not a decoration's, which libdecor's plugin serves itself).
    bool Ours(wl_surface* surface) const {
        for (WaylandFormWindow* w : windows_)
            if (w->Window().Surface() == surface) return true;
        for (const auto& message : messages_)
            if (message->Surface() == surface) return true;
        return false;
    }

    // The factor of one of our surfaces.
    DisplayScale ScaleOf(wl_surface* surface) const {
        for (WaylandFormWindow* w : windows_)
            if (w->Window().Surface() == surface) return w->Window().Scale();
        for (const auto& message : messages_)
            if (message->Surface() == surface) return message->Scale();
        return {};
    }

    // The theme's default arrow, for the window under the pointer: at a fractional factor the
    // next whole one, which the compositor shrinks a little (there is no fractional buffer
    // scale, and a cursor is not worth a viewport).
    void SetCursor(std::uint32_t serial) {
        const DisplayScale factor = ScaleOf(pointerSurface_);
        const int scale = factor.Ceiling();
        // The theme is loaded for one pixel size, so it is reloaded only when the scale changes.
        // At a factor of 1.5, scale is 2 and the default size of 24 becomes 48 pixels.
        if (!cursorTheme_ || cursorScale_ != scale) {
            if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
            const char* size = std::getenv("XCURSOR_SIZE");
            // atoi gives 0 for text that is not a number, so such a value falls back to 24, as an
            // unset variable does.
            const int pixels = (size && std::atoi(size) > 0 ? std::atoi(size) : 24) * scale;
            cursorTheme_ = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), pixels, wayland_.shm);
            cursorScale_ = scale;
        }
        wl_cursor* cursor = cursorTheme_ ? wl_cursor_theme_get_cursor(cursorTheme_, "left_ptr") : nullptr;
        if (!cursor && cursorTheme_) cursor = wl_cursor_theme_get_cursor(cursorTheme_, "default");
        if (!cursor || cursor->image_count == 0) return;
        // Only the first image is used, so an animated cursor stands still.
        wl_cursor_image* image = cursor->images[0];
        // The buffer belongs to the theme and must not be destroyed here.
        wl_buffer* buffer = wl_cursor_image_get_buffer(image);
        if (!buffer) return;
        if (!cursorSurface_) cursorSurface_ = wl_compositor_create_surface(wayland_.compositor);
        wl_surface_set_buffer_scale(cursorSurface_, scale);
        wl_surface_attach(cursorSurface_, buffer, 0, 0);
        // Damage is given in buffer pixels, so the image size is not divided by the scale.
        wl_surface_damage_buffer(cursorSurface_, 0, 0, static_cast<int>(image->width), static_cast<int>(image->height));
        wl_surface_commit(cursorSurface_);
        // The hotspot is in surface units, hence the division: pixel 9 at scale 2 gives 4. The
        // serial must come from the pointer's enter event, or the compositor ignores the request.
        wl_pointer_set_cursor(pointer_, serial, cursorSurface_, static_cast<int>(image->hotspot_x) / scale, static_cast<int>(image->hotspot_y) / scale);
    }

    // A pointer's or a finger's place on one of our surfaces, in its form's coordinates.
    std::pair<int, int> FormPoint(wl_surface* surface, wl_fixed_t x, wl_fixed_t y) const {
        const DisplayScale scale = ScaleOf(surface);
        return {PointerToForm(x, scale), PointerToForm(y, scale)};
    }

    void PointerAt(wl_fixed_t x, wl_fixed_t y) { std::tie(pointerX_, pointerY_) = FormPoint(pointerSurface_, x, y); }

    static const wl_pointer_listener PointerListener;
    static const wl_touch_listener TouchListener;

    static constexpr int MaxWaits = 32;  // the display, the repeat timer, the accessibility bus

    LinuxOptions options_;
    WaylandDisplay wayland_;
    LinuxAccessibility accessibility_;
    std::vector<WaylandFormWindow*> windows_;
    std::deque<Queued> queue_;
    std::vector<std::unique_ptr<WaylandMessageWindow>> messages_;
    std::unique_ptr<WaylandKeyboard> keyboard_;
    wl_surface* keyboardSurface_ = nullptr;  // where the keys go
    wl_pointer* pointer_ = nullptr;
    wl_surface* pointerSurface_ = nullptr;  // one of ours under the pointer, or null
    int pointerX_ = 0, pointerY_ = 0;
    wl_touch* touch_ = nullptr;
    // Its first finger, as the left mouse button.
    WaylandTouch touchPoints_{[this](wl_surface* surface, const WaylandInput& input) { Route(surface, input); }};
    wl_cursor_theme* cursorTheme_ = nullptr;
    int cursorScale_ = 0;
    wl_surface* cursorSurface_ = nullptr;
};

// The entries follow the order of wl_pointer_listener: enter, leave, motion, button, then
// scrolling and frame events. Those last are empty functions, not null, because libwayland aborts
// when an event arrives for a null entry.
const wl_pointer_listener WaylandBackend::PointerListener = {
    [](void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
        auto& self = *static_cast<WaylandBackend*>(data);
        // A decoration's surface is stored as null, which makes the motion and button entries
        // below ignore the pointer until it enters one of ours.
        self.pointerSurface_ = self.Ours(surface) ? surface : nullptr;
        if (!self.pointerSurface_) return;
        self.PointerAt(x, y);
        self.SetCursor(serial);
    },
    [](void* data, wl_pointer*, std::uint32_t, wl_surface*) { static_cast<WaylandBackend*>(data)->pointerSurface_ = nullptr; },
    [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        auto& self = *static_cast<WaylandBackend*>(data);
        if (!self.pointerSurface_) return;
        self.PointerAt(x, y);
        WaylandInput input(WaylandInput::MouseMove);
        input.x = self.pointerX_;
        input.y = self.pointerY_;
        self.Route(self.pointerSurface_, input);
    },
    [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t state) {
        auto& self = *static_cast<WaylandBackend*>(data);
        // Other buttons are dropped here, so the forms see the left one alone.
        if (!self.pointerSurface_ || button != BTN_LEFT) return;
        WaylandInput input(state == WL_POINTER_BUTTON_STATE_PRESSED ? WaylandInput::MouseDown : WaylandInput::MouseUp);
        input.x = self.pointerX_;
        input.y = self.pointerY_;
        self.Route(self.pointerSurface_, input);
    },
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

// Positions through the pointer's mapping, so a finger lands on the output pixel it touched.
const wl_touch_listener WaylandBackend::TouchListener = {
    [](void* data, wl_touch*, std::uint32_t, std::uint32_t, wl_surface* surface, std::int32_t id, wl_fixed_t x, wl_fixed_t y) {
        auto& self = *static_cast<WaylandBackend*>(data);
        if (!self.Ours(surface)) return;
        const auto [formX, formY] = self.FormPoint(surface, x, y);
        self.touchPoints_.Down(id, surface, formX, formY);
    },
    [](void* data, wl_touch*, std::uint32_t, std::uint32_t, std::int32_t id) { static_cast<WaylandBackend*>(data)->touchPoints_.Up(id); },
    [](void* data, wl_touch*, std::uint32_t, std::int32_t id, wl_fixed_t x, wl_fixed_t y) {
        auto& self = *static_cast<WaylandBackend*>(data);
        const auto [formX, formY] = self.FormPoint(self.touchPoints_.Surface(), x, y);
        self.touchPoints_.Motion(id, formX, formY);
    },
    [](void*, wl_touch*) {},
    [](void* data, wl_touch*) { static_cast<WaylandBackend*>(data)->touchPoints_.Cancel(); },
    [](void*, wl_touch*, std::int32_t, wl_fixed_t, wl_fixed_t) {},
    [](void*, wl_touch*, std::int32_t, wl_fixed_t) {},
};

WaylandFormWindow::WaylandFormWindow(WaylandBackend& backend, TForm& form)
    : backend_(backend), window_(backend.Display(), form, backend.Options().show, [this](const WaylandInput& input) { backend_.Deliver(this, input); }) {
    // Done in the body, when window_ is complete, because Register asks it for its form.
    backend_.Register(this);
}

// Runs before window_ is destroyed, so the backend lets go of the window while it still exists.
WaylandFormWindow::~WaylandFormWindow() { backend_.Unregister(this); }

}  // namespace

std::unique_ptr<PlatformBackend> CreateWaylandBackend(const LinuxOptions& options) { return std::make_unique<WaylandBackend>(options); }
