// What a desktop's launcher hands a program it starts, so that its launch feedback ends and
// its window may take the focus: on X11 the startup notification ID, on Wayland an
// xdg_activation_v1 token (GLib passes that as DESKTOP_STARTUP_ID, newer GLib as
// XDG_ACTIVATION_TOKEN too).
#pragma once

#include <string>

struct StartupTokens {
    std::string startupId;        // DESKTOP_STARTUP_ID; empty when unset
    std::string activationToken;  // XDG_ACTIVATION_TOKEN; empty when unset
};

// Reads DESKTOP_STARTUP_ID and XDG_ACTIVATION_TOKEN and removes both from the environment, so
// that no program started from ours claims the launcher's feedback as its own. The first call
// reads; later ones return what it read. Start-up makes the first call before any other thread
// runs (unsetenv is not safe beside another thread's getenv); a backend calls it for the values.
const StartupTokens& TakeStartupTokens();
