#include "root_listener.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ui {
namespace {

bool redirectRefused = false;
int NoteRedirectRefused(Display*, XErrorEvent* error) {
    redirectRefused |= error->error_code == BadAccess;
    return 0;
}

}  // namespace

RootListener::RootListener(const std::string& display, bool redirectMaps) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) throw std::runtime_error("the listener can't open the display " + display);
    const Window root = DefaultRootWindow(display_);
    // Startup notification messages come with PropertyChangeMask, answers to pings with the
    // substructure masks.
    long mask = PropertyChangeMask | SubstructureNotifyMask;
    if (redirectMaps) mask |= SubstructureRedirectMask;
    redirectRefused = false;
    // Xlib's handler is the process's: the fixture's, which ignores a window gone while we look
    // at it, comes back after.
    const XErrorHandler previous = XSetErrorHandler(NoteRedirectRefused);
    XSelectInput(display_, root, mask);
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (redirectRefused) {
        XCloseDisplay(display_);
        throw std::runtime_error("the listener can't take map requests: another client manages the root");
    }
    // Its own property changes mark where the event stream has got to.
    barrierWindow_ = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, barrierWindow_, PropertyChangeMask);
    XSync(display_, False);
}

RootListener::~RootListener() { XCloseDisplay(display_); }

bool RootListener::Pump(Clock::duration timeout, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            Handle(&event);
            if (done()) return true;
        }
        if (done()) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left) + 1);
    }
}

unsigned long RootListener::Barrier() {
    barrierTime_.reset();
    const Atom mark = XInternAtom(display_, "MORVELIN_TEST_BARRIER", False);
    XChangeProperty(display_, barrierWindow_, mark, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(display_);
    if (!Pump(std::chrono::seconds(5), [&] { return barrierTime_.has_value(); }))
        throw std::runtime_error("the X server did not report the listener's own property change within 5 s");
    return *barrierTime_;
}

void RootListener::Handle(const void* raw) {
    const XEvent& event = *static_cast<const XEvent*>(raw);
    switch (event.type) {
    case PropertyNotify:
        if (event.xproperty.window == barrierWindow_) barrierTime_ = event.xproperty.time;
        break;
    case ClientMessage: {
        const Atom type = event.xclient.message_type;
        if (type == XInternAtom(display_, "WM_PROTOCOLS", False) &&
            static_cast<Atom>(event.xclient.data.l[0]) == XInternAtom(display_, "_NET_WM_PING", False)) {
            pongs_.push_back({event.xclient.window, event.xclient.data.l[1], event.xclient.data.l[2]});
            break;
        }
        const bool begin = type == XInternAtom(display_, "_NET_STARTUP_INFO_BEGIN", False);
        if ((!begin && type != XInternAtom(display_, "_NET_STARTUP_INFO", False)) || event.xclient.format != 8) break;
        // The message named by this window: a BEGIN starts it afresh; a nul ends it.
        const XID from = event.xclient.window;
        auto part = std::find_if(partial_.begin(), partial_.end(), [&](const auto& p) { return p.first == from; });
        if (begin && part != partial_.end()) part->second.clear();
        if (part == partial_.end()) {
            if (!begin) break;  // the start was not seen
            partial_.emplace_back(from, "");
            part = partial_.end() - 1;
        }
        const char* bytes = event.xclient.data.b;
        const std::size_t length = strnlen(bytes, sizeof event.xclient.data.b);
        part->second.append(bytes, length);
        if (length < sizeof event.xclient.data.b) {
            messages_.push_back(part->second);
            partial_.erase(part);
        }
        break;
    }
    case MapRequest: {
        RequestedMap request{event.xmaprequest.window, Utf8(event.xmaprequest.window, "_NET_STARTUP_ID"), 0, std::nullopt};
        request.userTimeWindow = WindowProperty(request.window, "_NET_WM_USER_TIME_WINDOW");
        if (request.userTimeWindow) request.userTime = Cardinal(request.userTimeWindow, "_NET_WM_USER_TIME");
        maps_.push_back(request);
        XMapWindow(display_, request.window);
        XFlush(display_);
        break;
    }
    case ConfigureRequest: {
        const XConfigureRequestEvent& r = event.xconfigurerequest;
        XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
        XConfigureWindow(display_, r.window, static_cast<unsigned>(r.value_mask), &changes);
        XFlush(display_);
        break;
    }
    default:
        break;
    }
}

void RootListener::Ping(XID window, long timestamp) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "_NET_WM_PING", False));
    event.xclient.data.l[1] = timestamp;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

namespace {

// One property's value: the first `count` items of `format` bits as the server gives them.
template <typename F>
void ReadProperty(Display* d, Window w, const char* name, Atom type, int format, const F& use) {
    Atom actual;
    int actualFormat;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, type, &actual, &actualFormat, &count, &after, &data) != Success)
        return;
    if (data && actual == type && actualFormat == format) use(data, count);
    if (data) XFree(data);
}

}  // namespace

std::optional<long> RootListener::Cardinal(XID window, const char* property) {
    std::optional<long> value;
    ReadProperty(display_, window, property, XA_CARDINAL, 32, [&](unsigned char* data, unsigned long count) {
        if (count == 1) value = *reinterpret_cast<long*>(data);
    });
    return value;
}

XID RootListener::WindowProperty(XID window, const char* property) {
    XID value = 0;
    ReadProperty(display_, window, property, XA_WINDOW, 32, [&](unsigned char* data, unsigned long count) {
        if (count == 1) value = *reinterpret_cast<unsigned long*>(data);
    });
    return value;
}

std::optional<std::string> RootListener::Utf8(XID window, const char* property) {
    std::optional<std::string> value;
    ReadProperty(display_, window, property, XInternAtom(display_, "UTF8_STRING", False), 8,
                 [&](unsigned char* data, unsigned long count) { value.emplace(reinterpret_cast<char*>(data), count); });
    return value;
}

}  // namespace ui
