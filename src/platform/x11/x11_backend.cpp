// The X11 backend: one connection, the windows on it, and the message loop's two ways of
// handling events (one at a time, waiting; or all that wait, then paint).
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "accessibility.h"
#include "backend.h"
#include "forms.h"
#include "linux_backends.h"
#include "linux_options.h"
#include "x11_display.h"
#include "x11_message_window.h"
#include "x11_window.h"

namespace {

class X11Backend;

// Registers itself with the backend for the events of its X window.
class X11FormWindow final : public WindowPeer {
public:
    X11FormWindow(X11Backend& backend, TForm& form);
    ~X11FormWindow() override;
    void Show() override { window_.Show(); }
    void Invalidate(const TRect& area) override { window_.Invalidate(area); }
    X11Window& Window() { return window_; }

private:
    X11Backend& backend_;
    X11Window window_;
};

class X11Backend final : public PlatformBackend {
public:
    explicit X11Backend(const LinuxOptions& options) : options_(options) {}
    std::unique_ptr<WindowPeer> CreateFormWindow(TForm& form) override { return std::make_unique<X11FormWindow>(*this, form); }

    void HandleMessage() override {
        if (XPending(x_.display) == 0 && PaintAll()) return;
        // Waits on the X connection and the accessibility bus; a click asked for through the
        // bus is a message too.
        while (XPending(x_.display) == 0) {
            if (accessibility_.HandleClick()) return;
            Wait(-1);
        }
        XEvent event;
        XNextEvent(x_.display, &event);
        Dispatch(event);
    }

    void ProcessMessages() override {
        while (XPending(x_.display) > 0) {
            XEvent event;
            XNextEvent(x_.display, &event);
            Dispatch(event);
        }
        Wait(0);
        while (accessibility_.HandleClick()) {
        }
        PaintAll();
    }

    void ShowError(const std::string& message) override {
        messages_.push_back(std::make_unique<X11MessageWindow>(x_, "Morvelin", message));
    }

    X11Display& Display() { return x_; }
    const LinuxOptions& Options() const { return options_; }
    void Register(X11FormWindow* window) {
        windows_.push_back(window);
        // The main form, the first one, is what the accessibility bus shows.
        if (windows_.size() == 1) accessibility_.SetWindow(&window->Window().Form(), &window->Window());
    }
    void Unregister(X11FormWindow* window) {
        if (!windows_.empty() && windows_.front() == window) accessibility_.SetWindow(nullptr, nullptr);
        std::erase(windows_, window);
    }

private:
    static constexpr int MaxWaits = 32;  // the X connection and the accessibility bus

    // Up to timeout ms (-1: until something comes) for the X connection or the bus; what the
    // bus sent is handled, X events are left for Xlib to read.
    void Wait(int timeout) {
        pollfd fds[MaxWaits] = {{ConnectionNumber(x_.display), POLLIN, 0}};
        const int count = accessibility_.Prepare(fds, 1, MaxWaits, timeout);
        int ready;
        do ready = poll(fds, static_cast<nfds_t>(count), timeout);
        while (ready < 0 && errno == EINTR);
        accessibility_.Dispatch(fds, count);
    }

    void Dispatch(XEvent& event) {
        x_.CheckDestroyed(event);
        if (x_.AnswerPing(event)) return;
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            return;
        }
        if (event.type == x_.shmCompletionEvent) {
            // Each window's image is put to that window only.
            const Drawable target = reinterpret_cast<XShmCompletionEvent&>(event).drawable;
            for (X11FormWindow* window : windows_)
                if (window->Window().Handle() == target) window->Window().SharedImageDone();
            for (auto& message : messages_)
                if (message->Handle() == target) message->SharedImageDone();
            return;
        }
        // The window list may change under a handler (a nested run, an error window): copy it.
        const std::vector<X11FormWindow*> windows = windows_;
        for (X11FormWindow* window : windows)
            if (window->Window().Handle() == event.xany.window) return window->Window().HandleEvent(event);
        for (auto& message : messages_)
            if (message->Handle() == event.xany.window) {
                message->HandleEvent(event);
                break;
            }
        std::erase_if(messages_, [](const auto& message) { return message->Closed(); });
    }

    bool PaintAll() {
        bool painted = false;
        for (X11FormWindow* window : windows_) painted |= window->Window().Paint();
        return painted;
    }

    LinuxOptions options_;
    X11Display x_;
    LinuxAccessibility accessibility_;
    std::vector<X11FormWindow*> windows_;
    std::vector<std::unique_ptr<X11MessageWindow>> messages_;
};

X11FormWindow::X11FormWindow(X11Backend& backend, TForm& form) : backend_(backend), window_(backend.Display(), form, backend.Options().show) {
    backend_.Register(this);
}

X11FormWindow::~X11FormWindow() { backend_.Unregister(this); }

}  // namespace

std::unique_ptr<PlatformBackend> CreateX11Backend(const LinuxOptions& options) { return std::make_unique<X11Backend>(options); }
