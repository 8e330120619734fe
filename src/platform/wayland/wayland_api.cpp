/*
 * Defines the function pointers that the header routes Wayland calls through, and fills them by
 * name from the shared libraries. They are null until the matching loader has run.
 */
#include "wayland_api.h"

#include "display_library.h"

#define MORVELIN_WAYLAND_POINTER(name) decltype(wayland_##name) wayland_##name = nullptr;
MORVELIN_WAYLAND_CLIENT_FUNCTIONS(MORVELIN_WAYLAND_POINTER)
MORVELIN_WAYLAND_CURSOR_FUNCTIONS(MORVELIN_WAYLAND_POINTER)
MORVELIN_XKBCOMMON_FUNCTIONS(MORVELIN_WAYLAND_POINTER)
MORVELIN_LIBDECOR_FUNCTIONS(MORVELIN_WAYLAND_POINTER)
#undef MORVELIN_WAYLAND_POINTER

#define MORVELIN_WAYLAND_RESOLVE(name) library.Resolve(wayland_##name, #name);

void LoadWaylandLibraries() {
    static bool loaded = false;
    if (loaded) return;
    {
        const DisplayLibrary library("libwayland-client.so.0");
        // The ## and # operators take the name before macro expansion, so wl_display_flush is
        // still looked up under its own name.
        MORVELIN_WAYLAND_CLIENT_FUNCTIONS(MORVELIN_WAYLAND_RESOLVE)
    }
    {
        const DisplayLibrary library("libwayland-cursor.so.0");
        MORVELIN_WAYLAND_CURSOR_FUNCTIONS(MORVELIN_WAYLAND_RESOLVE)
    }
    {
        const DisplayLibrary library("libxkbcommon.so.0");
        MORVELIN_XKBCOMMON_FUNCTIONS(MORVELIN_WAYLAND_RESOLVE)
    }
    // Set last, so a load that throws is tried again.
    loaded = true;
}

void LoadLibdecor() {
    static bool loaded = false;
    if (loaded) return;
    const DisplayLibrary library("libdecor-0.so.0");
    MORVELIN_LIBDECOR_FUNCTIONS(MORVELIN_WAYLAND_RESOLVE)
    loaded = true;
}
