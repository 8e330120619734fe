#include "x11_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "linux_backends.h"
#include "startup_id.h"

namespace {

// The one connection, for the error handler, which Xlib gives only the Display.
const X11Display* opened = nullptr;

[[noreturn]] void WindowDestroyed() { DisplayFailed("the window was destroyed by another program"); }

// Xlib calls this when the connection breaks (the server went away); it must not return.
int ConnectionLost(Display*) { DisplayFailed("the connection to the X server was lost"); }

// A request on a window of ours that is gone: another program destroyed it, perhaps before its
// DestroyNotify has been read. Any other protocol error is a fault of ours, not the user's: say
// so and go on.
int ProtocolError(Display* display, XErrorEvent* error) {
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) && opened && opened->Owns(error->resourceid))
        WindowDestroyed();
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "morvelin: X error: %s (request %d)\n", text, error->request_code);
    return 0;
}

// GDK_SCALE says it outright, as to GTK programs: a whole factor. Else the desktop's Xft.dpi
// (the root window's RESOURCE_MANAGER, as Xft reads it) over 96, to the nearest quarter, from
// 1 to 4: 120 dpi (125 %) gives 1.25, 144 gives 1.5, 192 gives 2. No setting, or one that is
// no resolution (not a number, zero, negative), gives 1.
DisplayScale ScaleFactor(Display* display) {
    if (const char* gdk = std::getenv("GDK_SCALE"); gdk && std::strlen(gdk) == 1 && gdk[0] >= '1' && gdk[0] <= '4')
        return DisplayScale::Whole(gdk[0] - '0');
    const char* resources = XResourceManagerString(display);
    if (!resources) return {};
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    char* type = nullptr;
    XrmValue value{};
    double dpi = 0;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) dpi = std::strtod(value.addr, nullptr);
    XrmDestroyDatabase(database);
    if (!(dpi > 0)) return {};  // NaN too
    const double quarters = std::clamp(std::floor(dpi / 24 + 0.5), 4.0, 16.0);
    return DisplayScale::InSteps(static_cast<int>(quarters) * DisplayScale::Steps / 4);
}

}  // namespace

X11Display::X11Display() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) throw DisplayUnavailable("no X display: set DISPLAY, or run it under xvfb-run");
    LoadX11Libraries();
    display = XOpenDisplay(nullptr);
    if (!display)
        throw DisplayUnavailable(std::string("cannot open the X display \"") + name + "\": set DISPLAY to a running X server, or run it under xvfb-run");
    opened = this;
    XSetIOErrorHandler(ConnectionLost);
    XSetErrorHandler(ProtocolError);

    screen = DefaultScreen(display);
    visual = DefaultVisual(display, screen);
    depth = DefaultDepth(display, screen);
    colormap = DefaultColormap(display, screen);
    nativePixels = visual->c_class == TrueColor && depth >= 24 && visual->red_mask == 0xFF0000 &&
                   visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF;

    scale = ScaleFactor(display);

    atoms.wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    atoms.wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    atoms.netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    atoms.netWmIcon = XInternAtom(display, "_NET_WM_ICON", False);
    atoms.netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    atoms.utf8String = XInternAtom(display, "UTF8_STRING", False);
    atoms.netWmState = XInternAtom(display, "_NET_WM_STATE", False);
    atoms.netWmStateMaximizedVert = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    atoms.netWmStateMaximizedHorz = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    atoms.netWmStateHidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
    atoms.netWmPing = XInternAtom(display, "_NET_WM_PING", False);
    atoms.netWmUserTime = XInternAtom(display, "_NET_WM_USER_TIME", False);
    atoms.netWmUserTimeWindow = XInternAtom(display, "_NET_WM_USER_TIME_WINDOW", False);
    atoms.netStartupId = XInternAtom(display, "_NET_STARTUP_ID", False);
    atoms.netStartupInfoBegin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    atoms.netStartupInfo = XInternAtom(display, "_NET_STARTUP_INFO", False);
    startupId = TakeStartupTokens().startupId;

    // A held key then gives repeated presses and a single release, as on Windows.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display, True, &detectable);

    // Shared memory only helps a server on this machine; a remote one refuses the attach.
    int major, minor;
    Bool pixmaps;
    const bool local = name[0] == ':' || std::string(name).rfind("unix:", 0) == 0;
    sharedMemory = nativePixels && local && XShmQueryVersion(display, &major, &minor, &pixmaps);
    if (sharedMemory) shmCompletionEvent = XShmGetEventBase(display) + ShmCompletion;
}

X11Display::~X11Display() {
    XCloseDisplay(display);
    opened = nullptr;
}

bool X11Display::Owns(Window window) const { return std::find(owned_.begin(), owned_.end(), window) != owned_.end(); }

void X11Display::CheckDestroyed(const XEvent& event) const {
    if (event.type == DestroyNotify && Owns(event.xdestroywindow.window)) WindowDestroyed();
}

void X11Display::SetProtocols(Window window) {
    Atom protocols[] = {atoms.wmDeleteWindow, atoms.netWmPing};
    XSetWMProtocols(display, window, protocols, 2);
}

bool X11Display::AnswerPing(const XEvent& event) {
    if (event.type != ClientMessage || event.xclient.message_type != atoms.wmProtocols ||
        static_cast<Atom>(event.xclient.data.l[0]) != atoms.netWmPing)
        return false;
    // The same message back to the root, for the window manager (data.l[2] names our window).
    XEvent pong = event;
    pong.xclient.window = RootWindow(display, screen);
    XSendEvent(display, pong.xclient.window, False, SubstructureNotifyMask | SubstructureRedirectMask, &pong);
    XFlush(display);
    return true;
}

unsigned long X11Display::PixelOf(int rgb) const {
    const unsigned r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    if (nativePixels) return (r << 16) | (g << 8) | b;
    XColor color{};
    color.red = static_cast<unsigned short>(r * 257);
    color.green = static_cast<unsigned short>(g * 257);
    color.blue = static_cast<unsigned short>(b * 257);
    XAllocColor(display, colormap, &color);
    return color.pixel;
}
