// Startup notification (freedesktop.org): a launcher that started us with DESKTOP_STARTUP_ID
// shows its feedback (a busy cursor, a bouncing icon) until we say the launch is complete.
#pragma once

#include "x11_api.h"

#include <optional>
#include <string>

#include "x11_display.h"

// The X server time of the user action that launched us: what follows the ID's last "_TIME"
// (IDs have the form <unique>_TIME<timestamp>); nothing when the ID carries none. 0 stays 0,
// which asks the window manager not to focus the window.
std::optional<Time> StartupTime(const std::string& id);

// Broadcasts "remove: ID=..." for the launch of id to the root window, which ends its feedback.
void SendStartupComplete(X11Display& x, const std::string& id);
