/*
 * Defines the null X11 function pointers the header declares, and LoadX11Libraries fills them by
 * name, so it must run before any call through them.
 */
#include "x11_api.h"

#include "display_library.h"

#define MORVELIN_X11_POINTER(name) decltype(x11_##name) x11_##name = nullptr;
MORVELIN_LIBX11_FUNCTIONS(MORVELIN_X11_POINTER)
MORVELIN_LIBXEXT_FUNCTIONS(MORVELIN_X11_POINTER)
#undef MORVELIN_X11_POINTER

void LoadX11Libraries() {
    static bool loaded = false;
    if (loaded) return;
#define MORVELIN_X11_RESOLVE(name) library.Resolve(x11_##name, #name);
    {
        const DisplayLibrary library("libX11.so.6");
        MORVELIN_LIBX11_FUNCTIONS(MORVELIN_X11_RESOLVE)
    }
    {
        const DisplayLibrary library("libXext.so.6");
        MORVELIN_LIBXEXT_FUNCTIONS(MORVELIN_X11_RESOLVE)
    }
#undef MORVELIN_X11_RESOLVE
    // Set last, so a load that threw is tried again.
    loaded = true;
}
