/*
 * Talks to an X server over one Xlib connection, whose event queue is the state the methods share.
 * WatchTopLevels selects map events on the root and empties that queue, so it must run before the
 * wanted window is mapped. WaitMapped then drains the queue, checks titles through Name and
 * returns an id for the capture and input methods. Protocol errors are swallowed, so a vanished
 * window shows up as an empty name or no image, while Focus, Tap and SendClose report nothing.
 */
#include "x_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <set>
#include <stdexcept>

namespace bench {

namespace {

// A window that goes away between two requests is normal here (a subject exiting); the
// calls that care look at their results instead.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

XProbe::XProbe(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) throw std::runtime_error("can't open display " + display);
    int event, error, major, minor;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
        throw std::runtime_error("display " + display + " has no XTEST");
    // Process-wide, not per connection; Xlib's default handler would end the program on the first
    // BadWindow.
    XSetErrorHandler(IgnoreErrors);
}

XProbe::~XProbe() { XCloseDisplay(display_); }

void XProbe::WatchTopLevels() {
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, True);
}

std::string XProbe::Name(XID window) {
    Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    // The length is in 32-bit units, so at most 1024 bytes are read. A missing property or another
    // type leaves the name empty and falls through to WM_NAME.
    if (XGetWindowProperty(display_, window, netName, 0, 256, False, utf8, &type, &format, &count,
                           &after, &data) == Success && data && type == utf8)
        name.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    if (!name.empty()) return name;
    char* old = nullptr;
    if (XFetchName(display_, window, &old) && old) {
        name = old;
        XFree(old);
    }
    return name;
}

XID XProbe::WaitMapped(const std::string& name, Clock::time_point deadline) {
    Atom wmName = XInternAtom(display_, "WM_NAME", False);
    Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
    std::set<XID> mappedUnnamed;  // watched for a name arriving later
    for (;;) {
        // Empty Xlib's own queue before polling: events already read off the socket would not wake
        // poll. XPending also flushes pending requests.
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == MapNotify && e.xmap.event == DefaultRootWindow(display_)) {
                XID w = e.xmap.window;
                // Selected before the name is read, so a title set in between still arrives as a
                // PropertyNotify.
                XSelectInput(display_, w, PropertyChangeMask);
                if (Name(w) == name) return w;
                mappedUnnamed.insert(w);
            } else if (e.type == PropertyNotify && mappedUnnamed.count(e.xproperty.window) &&
                       (e.xproperty.atom == wmName || e.xproperty.atom == netName)) {
                if (Name(e.xproperty.window) == name) return e.xproperty.window;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return 0;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        // The cast rounds down, so one is added: with 5.7 ms left, it waits up to 6 ms instead of
        // waking early.
        poll(&fd, 1, static_cast<int>(left.count()) + 1);
    }
}

std::optional<Pixels> XProbe::Capture(XID window, int x, int y, int width, int height) {
    XImage* image = XGetImage(display_, window, x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Pixels p{width, height, {}};
    p.rgb.reserve(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            p.rgb.push_back(XGetPixel(image, col, row) & 0xFFFFFF);  // Xvfb runs at depth 24
    XDestroyImage(image);
    return p;
}

void XProbe::Focus(XID window) {
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
}

void XProbe::Tap(unsigned long keysym) {
    KeyCode code = XKeysymToKeycode(display_, keysym);
    // The key goes to whichever window has the focus, so call Focus first.
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
}

void XProbe::SendClose(XID window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers to the client that created the window, which
    // itself decides whether to close.
    XSendEvent(display_, window, False, NoEventMask, &e);
    XSync(display_, False);
}

}  // namespace bench
