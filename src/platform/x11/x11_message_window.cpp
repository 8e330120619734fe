#include "x11_message_window.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "color.h"
#include "x11_button.h"

namespace {
constexpr int Width = 380, Height = 110;
constexpr TRect OkButton{Width - 87, Height - 37, Width - 12, Height - 12};
}  // namespace

X11MessageWindow::X11MessageWindow(X11Display& x, const std::string& caption, const std::string& message)
    : x_(x), message_(message) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = x.PixelOf(ColorToRGB(clBtnFace));
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask;
    window_ = XCreateWindow(x.display, RootWindow(x.display, x.screen), 0, 0, Width, Height, 0, x.depth, InputOutput,
                            x.visual, CWBackPixel | CWEventMask, &attributes);
    gc_ = XCreateGC(x.display, window_, 0, nullptr);
    font_ = OpenX11Font(x, "Tahoma", -11);
    text_ = XftDrawCreate(x.display, window_, x.visual, x.colormap);
    XStoreName(x.display, window_, caption.c_str());
    XChangeProperty(x.display, window_, x.atoms.netWmName, x.atoms.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption.data()), static_cast<int>(caption.size()));
    XSetWMProtocols(x.display, window_, &x.atoms.wmDeleteWindow, 1);
    XMapRaised(x.display, window_);
    XFlush(x.display);
}

X11MessageWindow::~X11MessageWindow() {
    XftDrawDestroy(text_);
    if (font_) XftFontClose(x_.display, font_);
    XFreeGC(x_.display, gc_);
    XDestroyWindow(x_.display, window_);
    XFlush(x_.display);
}

void X11MessageWindow::HandleEvent(XEvent& event) {
    switch (event.type) {
    case Expose:
        if (event.xexpose.count == 0) Paint();
        break;
    case KeyPress: {
        const KeySym sym = XLookupKeysym(&event.xkey, 0);
        closed_ = sym == XK_Return || sym == XK_KP_Enter || sym == XK_Escape || sym == XK_space;
        break;
    }
    case ButtonPress:
        pressed_ = event.xbutton.button == Button1 && OkButton.Contains(event.xbutton.x, event.xbutton.y);
        Paint();
        break;
    case ButtonRelease:
        closed_ = pressed_ && OkButton.Contains(event.xbutton.x, event.xbutton.y);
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
    XClearWindow(x_.display, window_);
    if (font_) {
        XRenderColor black{0, 0, 0, 0xFFFF};
        XftColor colour;
        XftColorAllocValue(x_.display, x_.visual, x_.colormap, &black, &colour);
        XftDrawStringUtf8(text_, &colour, font_, 16, 28, reinterpret_cast<const FcChar8*>(message_.data()),
                          static_cast<int>(message_.size()));
        XftColorFree(x_.display, x_.visual, x_.colormap, &colour);
    }
    DrawX11Button(x_, window_, gc_, text_, font_, {OkButton, "OK", pressed_, true});
    XFlush(x_.display);
}
