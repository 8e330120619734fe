#include "x11_message_window.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <vector>

#include "color.h"
#include "x11_button.h"

namespace {

// At 96 dpi; shown x.scale times larger, as the main window is.
constexpr int Width = 380, Margin = 16, LineHeight = 15;

int TextWidth(X11Display& x, XftFont* font, const std::string& text) {
    if (!font) return static_cast<int>(text.size()) * 6 * x.scale;
    XGlyphInfo extents;
    XftTextExtentsUtf8(x.display, font, reinterpret_cast<const FcChar8*>(text.data()), static_cast<int>(text.size()), &extents);
    return extents.xOff;
}

// The message broken at spaces into lines that fit the window.
std::vector<std::string> WrapLines(X11Display& x, XftFont* font, const std::string& message) {
    std::vector<std::string> lines{""};
    std::size_t at = 0;
    while (at < message.size()) {
        const std::size_t end = std::min(message.find(' ', at), message.size());
        const std::string word = message.substr(at, end - at);
        const std::string longer = lines.back().empty() ? word : lines.back() + ' ' + word;
        if (!lines.back().empty() && TextWidth(x, font, longer) > (Width - 2 * Margin) * x.scale) lines.push_back(word);
        else lines.back() = longer;
        at = end + 1;
    }
    return lines;
}

}  // namespace

X11MessageWindow::X11MessageWindow(X11Display& x, const std::string& caption, const std::string& message)
    : x_(x), font_(OpenX11Font(x, "Tahoma", -11)), lines_(WrapLines(x, font_, message)) {
    const int s = x.scale;
    const int width = Width * s, height = (28 + static_cast<int>(lines_.size()) * LineHeight + 45) * s;
    okButton_ = {width - 87 * s, height - 37 * s, width - 12 * s, height - 12 * s};
    XSetWindowAttributes attributes{};
    attributes.background_pixel = x.PixelOf(ColorToRGB(clBtnFace));
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask;
    window_ = XCreateWindow(x.display, RootWindow(x.display, x.screen), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, x.depth,
                            InputOutput, x.visual, CWBackPixel | CWEventMask, &attributes);
    gc_ = XCreateGC(x.display, window_, 0, nullptr);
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
        pressed_ = event.xbutton.button == Button1 && okButton_.Contains(event.xbutton.x, event.xbutton.y);
        Paint();
        break;
    case ButtonRelease:
        closed_ = pressed_ && okButton_.Contains(event.xbutton.x, event.xbutton.y);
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
        for (std::size_t i = 0; i < lines_.size(); ++i)
            XftDrawStringUtf8(text_, &colour, font_, Margin * x_.scale, (28 + static_cast<int>(i) * LineHeight) * x_.scale,
                              reinterpret_cast<const FcChar8*>(lines_[i].data()), static_cast<int>(lines_[i].size()));
        XftColorFree(x_.display, x_.visual, x_.colormap, &colour);
    }
    DrawX11Button(x_, window_, gc_, text_, font_, {okButton_, "OK", pressed_, true, x_.scale});
    XFlush(x_.display);
}
