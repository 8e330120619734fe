// Which display system the Linux program talks to: Wayland when the session offers it, X11
// otherwise, or the one MORVELIN_BACKEND names, as GDK_BACKEND does for GTK programs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "font_preload.h"
#include "linux_backends.h"
#include "startup_id.h"

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

// The options come first: --help and --version answer without a display.
std::unique_ptr<PlatformBackend> CreatePlatformBackend(std::span<const char* const> arguments) {
    const LinuxOptions options = ParseLinuxOptions(arguments);
    TakeStartupTokens();  // out of the environment before the font thread reads it
    PreloadFont();  // while the display is reached and the window made
    if (Set("MORVELIN_BACKEND")) {
        const std::string_view forced = std::getenv("MORVELIN_BACKEND");
        if (forced == "wayland") return CreateWaylandBackend(options);
        if (forced == "x11") return CreateX11Backend(options);
        throw std::runtime_error("MORVELIN_BACKEND is \"" + std::string(forced) + "\": set it to wayland or x11, or leave it unset");
    }
    if (!Set("WAYLAND_DISPLAY")) {
        if (Set("DISPLAY")) return CreateX11Backend(options);
        throw DisplayUnavailable("no display: set WAYLAND_DISPLAY or DISPLAY, or run it under xvfb-run");
    }
    if (!Set("DISPLAY")) return CreateWaylandBackend(options);
    // Both named: X11 when Wayland can't be had; when neither can, one line says why for each.
    std::string wayland;
    bool installation = false;
    try {
        return CreateWaylandBackend(options);
    } catch (const DisplayUnavailable& failure) {
        wayland = failure.what();
        installation = dynamic_cast<const LibraryUnavailable*>(&failure) != nullptr;
    }
    try {
        auto x11 = CreateX11Backend(options);
        if (installation) std::fprintf(stderr, "morvelin: %s\n", wayland.c_str());
        return x11;
    } catch (const DisplayUnavailable& failure) {
        const std::string x11 = failure.what();
        const bool x11Installation = dynamic_cast<const LibraryUnavailable*>(&failure) != nullptr;
        // An installation fault leads: it is what to fix, whichever display was meant.
        if (x11Installation && !installation) throw DisplayUnavailable(x11 + "; Wayland: " + wayland);
        if (installation && !x11Installation) throw DisplayUnavailable(wayland + "; X11: " + x11);
        throw DisplayUnavailable("neither display system can be reached: Wayland: " + wayland + "; X11: " + x11);
    }
}

// A Linux program's users read its failures on stderr, where they already are.
void ShowFatalError(const std::string&) {}

void DisplayFailed(const char* message) {
    std::fprintf(stderr, "morvelin: %s\n", message);
    std::_Exit(1);
}
