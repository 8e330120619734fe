// The connection to the X server and what every X11 window of ours needs from it.
#pragma once

#include "x11_api.h"

#include <string>

#include "display_scale.h"

struct X11Atoms {
    Atom wmProtocols;
    Atom wmDeleteWindow;
    Atom netWmName;
    Atom netWmIcon;
    Atom netWmPid;
    Atom utf8String;
    Atom netWmState;
    Atom netWmStateMaximizedVert;
    Atom netWmStateMaximizedHorz;
    Atom netWmStateHidden;
};

class X11Display {
public:
    // Loads Xlib and opens the display named by DISPLAY; throws DisplayUnavailable saying what to
    // do without one, LibraryUnavailable when Xlib can't be loaded.
    X11Display();
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    Display* display;
    int screen;
    Visual* visual;
    int depth;
    Colormap colormap;
    X11Atoms atoms;
    // Our 0x00RRGGBB pixels are the visual's own (24-bit TrueColor, red in the top byte).
    bool nativePixels;
    // MIT-SHM images work on this connection (a local server that offers the extension).
    bool sharedMemory;
    int shmCompletionEvent = -1;
    // Windows are shown this many times larger, their content laid out at 96 dpi all the same:
    // GDK_SCALE when it is a whole number from 1 to 4, else from the Xft.dpi resource. Read once.
    DisplayScale scale;

    // A server pixel for an 0x00BBGGRR colour.
    unsigned long PixelOf(int rgb) const;
};
