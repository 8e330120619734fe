/*
 * Picks the display server for the UI tests from the environment and starts it, and builds key
 * taps on the virtual Key, so both kinds of server share one order of presses.
 */
#include "display_server.h"

#include <cstdlib>
#include <cstring>

#include "sway_display_server.h"
#include "x11_display_server.h"

namespace ui {

DisplayKind ChosenDisplay() {
    const char* chosen = std::getenv("MORVELIN_UI_DISPLAY");
    return chosen && std::strcmp(chosen, "wayland") == 0 ? DisplayKind::Wayland : DisplayKind::X11;
}

// Modifiers go down in the order given and up in reverse, so all are held while the key itself is
// pressed and released.
void DisplayServer::Tap(unsigned long keysym, const std::vector<unsigned long>& modifiers) {
    for (unsigned long m : modifiers) Key(m, true);
    Key(keysym, true);
    Key(keysym, false);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) Key(*m, false);
}

std::unique_ptr<DisplayServer> StartDisplayServer(DisplayKind kind, const TempDir& dir, const std::vector<std::string>& compositorConfig) {
    if (kind == DisplayKind::X11) return std::make_unique<X11DisplayServer>(dir / "xvfb.log");
    // A fast output: every capture waits for its next frame.
    return std::make_unique<SwayDisplayServer>(Sway::Options{.refreshHz = 240, .config = compositorConfig, .logPath = dir / "sway.log"});
}

}  // namespace ui
