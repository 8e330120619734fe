// The connection to the X server and what every X11 window of ours needs from it.
#pragma once

#include "x11_api.h"

#include <string>
#include <vector>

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
    Atom netWmPing;
    Atom netWmUserTime;
    Atom netWmUserTimeWindow;
    Atom netStartupId;
    Atom netStartupInfoBegin;
    Atom netStartupInfo;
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

    // The launcher's startup notification ID (DESKTOP_STARTUP_ID), for the first form window
    // to take; empty when the program was not started with one.
    std::string startupId;

    // A server pixel for an 0x00BBGGRR colour.
    unsigned long PixelOf(int rgb) const;

    // Our windows, from their creation until we destroy them. Another program destroying one (a
    // DestroyNotify for it, or an X error naming it) ends the program with one line: there is
    // nothing left to show, and every later request on it would fail.
    void Own(Window window) { owned_.push_back(window); }
    void Disown(Window window) { std::erase(owned_, window); }
    bool Owns(Window window) const;
    // Ends the program if the event tells of a window of ours destroyed by another program.
    void CheckDestroyed(const XEvent& event) const;

    // What every top-level window of ours takes part in (ICCCM WM_PROTOCOLS): the close request
    // and the window manager's ping.
    void SetProtocols(Window window);
    // Answers a window manager's _NET_WM_PING at once (EWMH); true when the event was one.
    bool AnswerPing(const XEvent& event);

private:
    std::vector<Window> owned_;
};
