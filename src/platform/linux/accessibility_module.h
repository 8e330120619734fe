// The boundary between the Linux program and its accessibility module, a shared object loaded
// only while assistive technology asks for it (the session's org.a11y.Status IsEnabled), so
// that the program maps no accessibility library otherwise. Plain C: the module is built with
// libraries (ATK, GLib) the program never links.
#pragma once

#include <poll.h>

extern "C" {

// What the module learns of a form's window, and how it presses its button. Coordinates are in
// pixels; on_screen says whether x and y are screen coordinates (X11) or relative to the
// window (Wayland, where a client can't know where its window is).
struct MorvelinAccessibleRect {
    int x, y, width, height;
};

struct MorvelinAccessibleForm {
    void* context;
    const char* (*title)(void* context);          // the frame's name, UTF-8
    const char* (*button_caption)(void* context);  // the push button's name, UTF-8
    int (*active)(void* context);                  // the window is the active one
    int (*minimized)(void* context);
    int (*on_screen)(void* context);               // extents below are screen coordinates
    MorvelinAccessibleRect (*frame_extents)(void* context);
    MorvelinAccessibleRect (*button_extents)(void* context);
    MorvelinAccessibleRect (*area_extents)(void* context);  // the drawing area
    // Presses the button as a click does, through the message loop; returns at once.
    void (*click)(void* context);
};

struct MorvelinAccessibility {
    // Joins the accessibility bus with the application "morvelin" holding one frame for form;
    // the form outlives the module's use of it. Returns 0 when it could not.
    int (*start)(const MorvelinAccessibleForm* form);
    // The window was activated or deactivated, minimized or restored, or its title changed:
    // states and events follow.
    void (*window_changed)(void);
    // The file descriptors to wait on (at most capacity) and the longest wait in ms (-1: none),
    // as the module's main context needs them; returns how many it filled in.
    int (*prepare)(struct pollfd* fds, int capacity, int* timeout);
    // After the wait, with the same descriptors and what poll reported of them.
    void (*dispatch)(struct pollfd* fds, int count);
    // Leaves the bus (assistive technology went away).
    void (*stop)(void);
};

// The module's one exported symbol.
const MorvelinAccessibility* morvelin_accessibility(void);
typedef const MorvelinAccessibility* (*MorvelinAccessibilityEntry)(void);

}
