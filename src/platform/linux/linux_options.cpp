#include "x11_options.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr const char* Usage =
    "Usage: morvelin [OPTION]...\n"
    "Plays a looping wire animation in a small window: START (a click, Enter or Space) plays it,\n"
    "Esc stops it.\n"
    "\n"
    "  --maximized          start with the window maximized\n"
    "  --minimized, -iconic start with the window minimized\n"
    "  --help               show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "On a high-density screen the window is shown 2, 3 or 4 times larger: GDK_SCALE (1 to 4)\n"
    "says by how much, else the X resource Xft.dpi does.\n";

[[noreturn]] void Finish(std::FILE* to, const char* text, int code) {
    std::fputs(text, to);
    std::fflush(to);
    std::exit(code);
}

}  // namespace

X11Options ParseX11Options(std::span<const char* const> arguments) {
    X11Options options;
    for (const char* argument : arguments) {
        const std::string_view a = argument ? argument : "";
        if (a == "--help") Finish(stdout, Usage, 0);
        if (a == "--version") Finish(stdout, "morvelin " MORVELIN_VERSION "\n", 0);
        // The last show-state option given wins, as with the X Toolkit's -iconic.
        if (a == "--maximized") options.show = X11ShowState::Maximized;
        else if (a == "--minimized" || a == "-iconic") options.show = X11ShowState::Minimized;
        else {
            std::fprintf(stderr, "morvelin: unknown argument '%s' ('morvelin --help' lists the options)\n", argument ? argument : "");
            std::exit(2);
        }
    }
    return options;
}
