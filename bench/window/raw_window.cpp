// The floor: Morvelin's window in plain Xlib + Xft and nothing more. The same 342 x 259 client
// area in RGB(240,240,240), a 256 x 256 area at (0,0) and a START button at (262,8) 75 x 25.
// Enter plays an animation the way Morvelin's run loop does (sleep 20 ms, handle every pending
// event, draw the next frame) and sends the frame with a plain XPutImage; Esc stops it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xft/Xft.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// main feeds events to App::Handle until a close request arrives. Enter makes Handle call Animate,
// which runs its own event loop inside that call and passes events back to Handle with animating
// set. Frames are drawn in memory in bits, which image wraps without a copy, and PaintArea sends
// them to the window. Only main's loop tests closeRequested, so a close during an animation takes
// effect once Esc has ended it.
constexpr int Width = 342, Height = 259, Area = 256;
constexpr int ButtonX = 262, ButtonY = 8, ButtonW = 75, ButtonH = 25;
// Used directly as pixel values with no colour allocation, so they rely on a visual that lays out
// pixels as 0xRRGGBB.
constexpr unsigned long Face = 0xF0F0F0, Border = 0xADADAD, Black = 0, White = 0xFFFFFF;

struct App {
    Display* d = nullptr;
    Window w = 0;
    GC gc = nullptr;
    XftDraw* draw = nullptr;
    XftFont* font = nullptr;
    XftColor text{};
    Atom deleteWindow = 0;
    // Must not be resized while image exists, because image points into this storage.
    std::vector<uint32_t> bits = std::vector<uint32_t>(Area * Area, White);
    XImage* image = nullptr;
    bool closeRequested = false;

    void PaintArea() { XPutImage(d, w, gc, image, 0, 0, 0, 0, Area, Area); }

    void Paint() {
        PaintArea();
        XSetForeground(d, gc, Border);
        XFillRectangle(d, w, gc, ButtonX, ButtonY, ButtonW, ButtonH);
        XSetForeground(d, gc, Face);
        // The inset leaves one pixel of the border colour showing on each side.
        XFillRectangle(d, w, gc, ButtonX + 1, ButtonY + 1, ButtonW - 2, ButtonH - 2);
        const char caption[] = "START";
        XGlyphInfo extents;
        XftTextExtentsUtf8(d, font, reinterpret_cast<const FcChar8*>(caption), 5, &extents);
        int x = ButtonX + (ButtonW - extents.xOff) / 2;
        // This is the text baseline: ascent 11 and descent 3 would give 8 + (25 + 11 - 3) / 2 =
        // 24.
        int y = ButtonY + (ButtonH + font->ascent - font->descent) / 2;
        XftDrawStringUtf8(draw, &text, font, x, y, reinterpret_cast<const FcChar8*>(caption), 5);
    }

    // A frame: black, one white chord moving down the top 64 rows.
    void DrawFrame(int i) {
        std::fill(bits.begin(), bits.end(), Black);
        // Row i starts at i * 256, so frame 2 sets entries 608 to 671.
        for (int x = 96; x < 160; ++x) bits[i * Area + x] = White;
    }

    // Returns true on Esc.
    bool Handle(const XEvent& e, bool animating) {
        switch (e.type) {
        case Expose:
            // A nonzero count means more Expose events follow, so one repaint at the last covers
            // them all.
            if (e.xexpose.count == 0) Paint();
            break;
        case KeyPress: {
            KeySym key = XLookupKeysym(const_cast<XKeyEvent*>(&e.xkey), 0);
            if (key == XK_Escape) return true;
            // The animating test keeps a second Enter from nesting another Animate.
            if (key == XK_Return && !animating) Animate();
            break;
        }
        case ClientMessage:
            if (static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow) closeRequested = true;
            break;
        }
        return false;
    }

    void Animate() {
        for (int frame = 0;; frame = (frame + 1) % 64) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            bool stop = false;
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                // Accumulating keeps an Esc from being lost when later events in the same batch
                // return false.
                stop |= Handle(e, true);
            }
            if (stop) return;
            DrawFrame(frame);
            PaintArea();
            // Without the flush the frame could wait in Xlib's output buffer through the next
            // sleep.
            XFlush(d);
        }
    }
};

}  // namespace

int main() {
    App a;
    a.d = XOpenDisplay(nullptr);
    if (!a.d) return 1;
    int screen = DefaultScreen(a.d);
    Visual* visual = DefaultVisual(a.d, screen);
    Colormap colormap = DefaultColormap(a.d, screen);

    XSetWindowAttributes attributes{};
    attributes.background_pixel = Face;
    attributes.event_mask = ExposureMask | KeyPressMask;
    a.w = XCreateWindow(a.d, RootWindow(a.d, screen), 0, 0, Width, Height, 0, CopyFromParent,
                        InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XStoreName(a.d, a.w, "Morvelin");
    a.deleteWindow = XInternAtom(a.d, "WM_DELETE_WINDOW", False);
    // Asks the window manager to send a close as a ClientMessage, which Handle turns into
    // closeRequested.
    XSetWMProtocols(a.d, a.w, &a.deleteWindow, 1);

    a.gc = XCreateGC(a.d, a.w, 0, nullptr);
    a.font = XftFontOpen(a.d, screen, XFT_FAMILY, XftTypeString, "Tahoma", XFT_PIXEL_SIZE,
                         XftTypeDouble, 11.0, nullptr);
    a.draw = XftDrawCreate(a.d, a.w, visual, colormap);
    XRenderColor black{0, 0, 0, 0xFFFF};
    XftColorAllocValue(a.d, visual, colormap, &black, &a.text);
    a.image = XCreateImage(a.d, visual, DefaultDepth(a.d, screen), ZPixmap, 0,
                           reinterpret_cast<char*>(a.bits.data()), Area, Area, 32, 0);
    XMapWindow(a.d, a.w);

    while (!a.closeRequested) {
        XEvent e;
        XNextEvent(a.d, &e);
        a.Handle(e, false);
    }
    a.image->data = nullptr;  // the pixels belong to the vector
    XDestroyImage(a.image);
    XftDrawDestroy(a.draw);
    XftFontClose(a.d, a.font);
    XCloseDisplay(a.d);
}
