// Every libX11 and libXext function the X11 backend calls, through pointers that
// LoadX11Libraries fills when X11 is chosen: the program links neither library, so a Wayland
// session never maps them. The X11 backend's files include this header, not Xlib's own.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>

#define MORVELIN_LIBX11_FUNCTIONS(F)                                                                               \
    F(XAllocClassHint) F(XAllocColor) F(XAllocSizeHints) F(XAllocWMHints) F(XChangeProperty) F(XCheckIfEvent)      \
    F(XCloseDisplay) F(XCreateGC) F(XCreateImage) F(XCreateWindow) F(XDestroyWindow) F(XFlush) F(XFree) F(XFreeGC) \
    F(XGetErrorText) F(XInternAtom) F(XLookupKeysym) F(XLookupString) F(XMapRaised) F(XMapWindow) F(XNextEvent)    \
    F(XOpenDisplay) F(XPending) F(XPutImage) F(XRefreshKeyboardMapping) F(XResourceManagerString) F(XSendEvent)    \
    F(XSetErrorHandler) F(XSetGraphicsExposures) F(XSetIOErrorHandler) F(XSetWMProperties) F(XSetWMProtocols)      \
    F(XStoreName) F(XStringListToTextProperty) F(XSync) F(XTranslateCoordinates) F(XkbSetDetectableAutoRepeat)     \
    F(XrmDestroyDatabase) F(XrmGetResource) F(XrmGetStringDatabase) F(XrmInitialize)

#define MORVELIN_LIBXEXT_FUNCTIONS(F) \
    F(XShmAttach) F(XShmCreateImage) F(XShmDetach) F(XShmGetEventBase) F(XShmPutImage) F(XShmQueryVersion)

#define MORVELIN_X11_POINTER(name) extern decltype(&::name) x11_##name;
MORVELIN_LIBX11_FUNCTIONS(MORVELIN_X11_POINTER)
MORVELIN_LIBXEXT_FUNCTIONS(MORVELIN_X11_POINTER)
#undef MORVELIN_X11_POINTER

// Loads libX11 and libXext (once; later calls return at once). Throws LibraryUnavailable
// naming the one that is missing or lacks a function.
void LoadX11Libraries();

// Each call by its usual name goes through the table.
#define XAllocClassHint x11_XAllocClassHint
#define XAllocColor x11_XAllocColor
#define XAllocSizeHints x11_XAllocSizeHints
#define XAllocWMHints x11_XAllocWMHints
#define XChangeProperty x11_XChangeProperty
#define XCheckIfEvent x11_XCheckIfEvent
#define XCloseDisplay x11_XCloseDisplay
#define XCreateGC x11_XCreateGC
#define XCreateImage x11_XCreateImage
#define XCreateWindow x11_XCreateWindow
#define XDestroyWindow x11_XDestroyWindow
#define XFlush x11_XFlush
#define XFree x11_XFree
#define XFreeGC x11_XFreeGC
#define XGetErrorText x11_XGetErrorText
#define XInternAtom x11_XInternAtom
#define XLookupKeysym x11_XLookupKeysym
#define XLookupString x11_XLookupString
#define XMapRaised x11_XMapRaised
#define XMapWindow x11_XMapWindow
#define XNextEvent x11_XNextEvent
#define XOpenDisplay x11_XOpenDisplay
#define XPending x11_XPending
#define XPutImage x11_XPutImage
#define XRefreshKeyboardMapping x11_XRefreshKeyboardMapping
#define XResourceManagerString x11_XResourceManagerString
#define XSendEvent x11_XSendEvent
#define XSetErrorHandler x11_XSetErrorHandler
#define XSetGraphicsExposures x11_XSetGraphicsExposures
#define XSetIOErrorHandler x11_XSetIOErrorHandler
#define XSetWMProperties x11_XSetWMProperties
#define XSetWMProtocols x11_XSetWMProtocols
#define XStoreName x11_XStoreName
#define XStringListToTextProperty x11_XStringListToTextProperty
#define XSync x11_XSync
#define XTranslateCoordinates x11_XTranslateCoordinates
#define XkbSetDetectableAutoRepeat x11_XkbSetDetectableAutoRepeat
#define XrmDestroyDatabase x11_XrmDestroyDatabase
#define XrmGetResource x11_XrmGetResource
#define XrmGetStringDatabase x11_XrmGetStringDatabase
#define XrmInitialize x11_XrmInitialize
#define XShmAttach x11_XShmAttach
#define XShmCreateImage x11_XShmCreateImage
#define XShmDetach x11_XShmDetach
#define XShmGetEventBase x11_XShmGetEventBase
#define XShmPutImage x11_XShmPutImage
#define XShmQueryVersion x11_XShmQueryVersion
