#include "x11_window.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app_icon.h"
#include "forms.h"
#include "x11_startup.h"

namespace {

// A single border: the size can't be dragged, but maximizing must still work. No hint says
// exactly that everywhere: min = max size and the Motif resize bit each make some window
// managers refuse to maximize, and some ignore the Motif bit. A resize increment far larger
// than any screen keeps every drag at the base size, while window managers that maximize
// ignore increments.
constexpr int UndraggableIncrement = 8192;

TKey KeyOf(KeySym sym) {
    switch (sym) {
    case XK_Return:
    case XK_KP_Enter: return TKey::Enter;
    case XK_Tab:
    case XK_ISO_Left_Tab: return TKey::Tab;
    case XK_space: return TKey::Space;
    default: return TKey::Other;
    }
}

TShiftState ShiftOf(unsigned state) { return {(state & ShiftMask) != 0, (state & ControlMask) != 0, (state & Mod1Mask) != 0}; }

}  // namespace

X11Window::X11Window(X11Display& x, TForm& form, ShowState show)
    : x_(x), form_(form), scale_(x.scale), width_(x.scale.ToTarget(form.ClientWidth)), height_(x.scale.ToTarget(form.ClientHeight)),
      images_(x), painter_(form, x.scale) {
    minimized_ = show == ShowState::Minimized;
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;  // we paint every pixel ourselves: no erase, no flicker
    attributes.bit_gravity = NorthWestGravity;
    attributes.colormap = x.colormap;
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            Button1MotionMask | StructureNotifyMask | FocusChangeMask;
    window_ = XCreateWindow(x.display, RootWindow(x.display, x.screen), 0, 0, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), 0, x.depth, InputOutput, x.visual,
                            CWBackPixmap | CWBitGravity | CWColormap | CWEventMask, &attributes);
    // The window the user time is kept on (EWMH _NET_WM_USER_TIME_WINDOW): an unmapped child,
    // destroyed with the window.
    XSetWindowAttributes userTime{};
    userTime.override_redirect = True;
    userTime.event_mask = StructureNotifyMask;
    userTimeWindow_ = XCreateWindow(x.display, window_, -1, -1, 1, 1, 0, 0, InputOnly, nullptr, CWOverrideRedirect | CWEventMask, &userTime);
    x.Own(window_);
    x.Own(userTimeWindow_);
    // The first form window made ends the launch, once shown.
    startupId_ = std::exchange(x.startupId, {});
    gc_ = XCreateGC(x.display, window_, 0, nullptr);
    // Our copies are from our own pixmap, which is never obscured: no NoExpose event per copy.
    XSetGraphicsExposures(x.display, gc_, False);
    SetHints(show);
}

X11Window::~X11Window() {
    x_.Disown(userTimeWindow_);
    x_.Disown(window_);
    XFreeGC(x_.display, gc_);
    XDestroyWindow(x_.display, window_);
    XFlush(x_.display);
}

void X11Window::SetHints(ShowState show) {
    Display* d = x_.display;
    // The window manager places the window (no position hint) at its designed size.
    XSizeHints* size = XAllocSizeHints();
    size->flags = PSize;
    size->width = width_;
    size->height = height_;
    if (form_.BorderStyle != bsSizeable && form_.BorderStyle != bsSizeToolWin) {
        size->flags |= PMinSize | PBaseSize | PResizeInc;
        size->min_width = size->base_width = width_;
        size->min_height = size->base_height = height_;
        size->width_inc = size->height_inc = UndraggableIncrement;
    }
    XWMHints* wm = XAllocWMHints();
    wm->flags = InputHint | StateHint;
    wm->input = True;
    // Started minimized: iconic from the first map (ICCCM 4.1.4).
    wm->initial_state = show == ShowState::Minimized ? IconicState : NormalState;
    XClassHint* classHint = XAllocClassHint();
    char resName[] = "morvelin", resClass[] = "Morvelin";
    classHint->res_name = resName;
    classHint->res_class = resClass;
    XTextProperty name{};
    char* caption = const_cast<char*>(form_.Caption.c_str());
    XStringListToTextProperty(&caption, 1, &name);
    // Sets WM_NAME, WM_ICON_NAME, WM_NORMAL_HINTS, WM_HINTS, WM_CLASS and WM_CLIENT_MACHINE (ICCCM).
    XSetWMProperties(d, window_, &name, &name, nullptr, 0, size, wm, classHint);
    XFree(name.value);
    XFree(size);
    XFree(wm);
    XFree(classHint);

    const auto* utf8 = reinterpret_cast<const unsigned char*>(form_.Caption.data());
    XChangeProperty(d, window_, x_.atoms.netWmName, x_.atoms.utf8String, 8, PropModeReplace, utf8,
                    static_cast<int>(form_.Caption.size()));
    long pid = getpid();
    XChangeProperty(d, window_, x_.atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    x_.SetProtocols(window_);
    XChangeProperty(d, window_, x_.atoms.netWmUserTimeWindow, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&userTimeWindow_), 1);
    // The launch's ID before the map, so the window manager can match the window to it, and
    // the launching action's time as the first user time (startup notification, EWMH).
    if (!startupId_.empty()) {
        XChangeProperty(d, window_, x_.atoms.netStartupId, x_.atoms.utf8String, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(startupId_.data()), static_cast<int>(startupId_.size()));
        if (const std::optional<Time> launched = StartupTime(startupId_)) SetUserTime(*launched);
    }
    // The state the window manager is to map it in (EWMH _NET_WM_STATE); minimized, some window
    // managers read this rather than the iconic initial state above.
    std::vector<Atom> state;
    if (show == ShowState::Maximized) state = {x_.atoms.netWmStateMaximizedVert, x_.atoms.netWmStateMaximizedHorz};
    if (show == ShowState::Minimized) state = {x_.atoms.netWmStateHidden};
    if (!state.empty())
        XChangeProperty(d, window_, x_.atoms.netWmState, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(state.data()),
                        static_cast<int>(state.size()));

    // _NET_WM_ICON: width, height, then ARGB pixels, each in a long (EWMH). On a scaled screen
    // the picture magnified to the scaled size follows, for the window manager to pick from.
    std::vector<long> icon;
    const auto addIcon = [&](DisplayScale by) {
        const int size = by.ToTarget(AppIconSize);
        icon.push_back(size);
        icon.push_back(size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                icon.push_back(static_cast<long>(AppIconPixels()[static_cast<std::size_t>(by.ToForm(y) * AppIconSize + by.ToForm(x))]));
    };
    addIcon(DisplayScale::Whole(1));
    if (scale_.ToTarget(AppIconSize) != AppIconSize) addIcon(scale_);
    XChangeProperty(d, window_, x_.atoms.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(icon.data()), static_cast<int>(icon.size()));
}

void X11Window::Show() {
    XMapWindow(x_.display, window_);
    // Mapped, whether the window manager then shows it, maximizes it or keeps it iconic.
    if (!startupId_.empty()) SendStartupComplete(x_, std::exchange(startupId_, {}));
    XFlush(x_.display);
}

void X11Window::SetUserTime(Time time) {
    long value = static_cast<long>(time);
    XChangeProperty(x_.display, userTimeWindow_, x_.atoms.netWmUserTime, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
}

void X11Window::Invalidate(const TRect& area) { InvalidateWindow(painter_.ToTarget(area)); }

void X11Window::InvalidateWindow(const TRect& area) {
    const TRect visible = Intersect(area, {0, 0, width_, height_});
    invalid_ = Union(invalid_, visible);
}

TRect X11Window::Extents(const TRect& area) const {
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(x_.display, window_, RootWindow(x_.display, x_.screen), 0, 0, &x, &y, &child);
    const TRect shown = scale_.ToTarget(area);
    return {x + shown.Left, y + shown.Top, x + shown.Right, y + shown.Bottom};
}

void X11Window::HandleEvent(XEvent& event) {
    switch (event.type) {
    case Expose:
        InvalidateWindow({event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width, event.xexpose.y + event.xexpose.height});
        break;
    case ConfigureNotify:
        if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
            width_ = event.xconfigure.width;
            height_ = event.xconfigure.height;
            InvalidateWindow({0, 0, width_, height_});
        }
        break;
    case KeyPress: {
        SetUserTime(event.xkey.time);
        char text[8];
        KeySym sym = NoSymbol;
        const int length = XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
        if (!form_.KeyDown(KeyOf(sym), ShiftOf(event.xkey.state)) && length == 1) form_.TypeChar(text[0]);
        break;
    }
    case KeyRelease: {
        KeySym sym = XLookupKeysym(&event.xkey, 0);
        form_.KeyUp(KeyOf(sym));
        break;
    }
    case ButtonPress:
        SetUserTime(event.xbutton.time);
        if (event.xbutton.button == Button1) form_.MouseDown(scale_.ToForm(event.xbutton.x), scale_.ToForm(event.xbutton.y));
        break;
    case MotionNotify:
        form_.MouseMove(scale_.ToForm(event.xmotion.x), scale_.ToForm(event.xmotion.y));
        break;
    case ButtonRelease:
        if (event.xbutton.button == Button1) form_.MouseUp(scale_.ToForm(event.xbutton.x), scale_.ToForm(event.xbutton.y));
        break;
    case FocusIn:
    case FocusOut:
        // Pointer-crossing focus changes are not the window's own.
        if (event.xfocus.detail != NotifyPointer && active_ != (event.type == FocusIn)) {
            active_ = event.type == FocusIn;
            // The focused button's default look follows the activation.
            if (TButton* button = form_.FocusedControl()) button->Invalidate();
            if (changed) changed();
        }
        break;
    case MapNotify:
    case UnmapNotify:
        // Unmapped once shown: the window manager has minimized it (ICCCM 4.1.4).
        if (minimized_ != (event.type == UnmapNotify)) {
            minimized_ = event.type == UnmapNotify;
            if (changed) changed();
        }
        break;
    case ClientMessage:
        if (event.xclient.message_type == x_.atoms.wmProtocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == x_.atoms.wmDeleteWindow)
            form_.CloseRequested();
        break;
    default:
        break;
    }
}

bool X11Window::Paint() {
    if (invalid_.Empty()) return false;
    TRect area = invalid_;
    invalid_ = {};
    bool fresh = false;
    const PixelView pixels = images_.Pixels(width_, height_, fresh);
    if (fresh) {
        painter_.Forget();
        area = pixels.Bounds();
    }
    images_.Put(window_, gc_, painter_.Paint(pixels, area, active_));
    XFlush(x_.display);
    return true;
}
