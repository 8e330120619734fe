#include "linux_options.h"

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
    "It talks to the Wayland compositor named by WAYLAND_DISPLAY, else to the X server named\n"
    "by DISPLAY; MORVELIN_BACKEND=wayland or MORVELIN_BACKEND=x11 insists on one.\n"
    "\n"
    "On a high-density screen the window is shown larger: 1.25, 1.5, 1.75, 2 times and more.\n"
    "On Wayland the compositor's scale says by how much; on X11, GDK_SCALE (1 to 4), else the X\n"
    "resource Xft.dpi over 96, to the nearest quarter.\n";

[[noreturn]] void Finish(std::FILE* to, const char* text, int code) {
    std::fputs(text, to);
    std::fflush(to);
    std::exit(code);
}

}  // namespace

LinuxOptions ParseLinuxOptions(std::span<const char* const> arguments) {
    LinuxOptions options;
    // Every argument is read before any is answered: an unknown one is refused wherever it
    // stands, and of --help and --version the first given answers. The last show-state option
    // given wins, as with the X Toolkit's -iconic.
    const char* answer = nullptr;
    for (const char* argument : arguments) {
        const std::string_view a = argument ? argument : "";
        if (a == "--help" || a == "--version") {
            if (!answer) answer = argument;
        } else if (a == "--maximized") {
            options.show = ShowState::Maximized;
        } else if (a == "--minimized" || a == "-iconic") {
            options.show = ShowState::Minimized;
        } else {
            std::fprintf(stderr, "morvelin: unknown argument '%s' ('morvelin --help' lists the options)\n", argument ? argument : "");
            std::exit(2);
        }
    }
    if (answer && std::string_view(answer) == "--help") Finish(stdout, Usage, 0);
    if (answer) Finish(stdout, "morvelin " MORVELIN_VERSION "\n", 0);
    return options;
}
