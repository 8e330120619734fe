#include "x11_message_window.h"

#include "color.h"

X11MessageWindow::X11MessageWindow(X11Display& x, const std::string& caption, const std::string& message)
    : x_(x), painter_(message, x.scale), image_(x) {
    const int width = painter_.Width(), height = painter_.Height();
    XSetWindowAttributes attributes{};
    attributes.background_pixel = x.PixelOf(ColorToRGB(clBtnFace));
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    window_ = XCreateWindow(x.display, RootWindow(x.display, x.screen), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, x.depth,
                            InputOutput, x.visual, CWBackPixel | CWEventMask, &attributes);
    x.Own(window_);
    gc_ = XCreateGC(x.display, window_, 0, nullptr);
    XStoreName(x.display, window_, caption.c_str());
    XChangeProperty(x.display, window_, x.atoms.netWmName, x.atoms.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption.data()), static_cast<int>(caption.size()));
    x.SetProtocols(window_);
    XMapRaised(x.display, window_);
    XFlush(x.display);
}

X11MessageWindow::~X11MessageWindow() {
    x_.Disown(window_);
    XFreeGC(x_.display, gc_);
    XDestroyWindow(x_.display, window_);
    XFlush(x_.display);
}

void X11MessageWindow::HandleEvent(XEvent& event) {
    switch (event.type) {
    case Expose:
        // A count above 0 means more exposures follow; one full repaint after the last covers them
        // all.
        if (event.xexpose.count == 0) Paint();
        break;
    case KeyPress: {
        const KeySym sym = XLookupKeysym(&event.xkey, 0);
        closed_ = sym == XK_Return || sym == XK_KP_Enter || sym == XK_Escape || sym == XK_space;
        break;
    }
    case ButtonPress:
        pressed_ = event.xbutton.button == Button1 && painter_.OnOk(x_.scale.ToForm(event.xbutton.x), x_.scale.ToForm(event.xbutton.y));
        Paint();
        break;
    case ButtonRelease:
        // Closes only if the press began on OK as well: dragging off it before letting go cancels.
        closed_ = pressed_ && painter_.OnOk(x_.scale.ToForm(event.xbutton.x), x_.scale.ToForm(event.xbutton.y));
        pressed_ = false;
        Paint();
        break;
    case ClientMessage:
        closed_ = event.xclient.message_type == x_.atoms.wmProtocols &&
                  static_cast<Atom>(event.xclient.data.l[0]) == x_.atoms.wmDeleteWindow;
        break;
    default:
        break;
    }
}

void X11MessageWindow::Paint() {
    bool fresh = false;
    const PixelView pixels = image_.Pixels(painter_.Width(), painter_.Height(), fresh);
    painter_.Paint(pixels, pressed_);
    image_.Put(window_, gc_, pixels.Bounds());
    XFlush(x_.display);
}
