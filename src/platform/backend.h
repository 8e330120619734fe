// What the class library asks of a window system. Each build links exactly one backend
// (platform/x11 or platform/win32); backends report native events through TForm's input calls
// and never call the program's code directly.
#pragma once

#include <memory>
#include <string>

#include "classes.h"

class TForm;

// The native window behind a form.
class WindowPeer {
public:
    virtual ~WindowPeer() = default;
    // Shows the window in the show state the program was started with.
    virtual void Show() = 0;
    // Marks part of the client area for repainting when the message queue is next empty.
    virtual void Invalidate(const TRect& area) = 0;
};

class PlatformBackend {
public:
    virtual ~PlatformBackend() = default;
    // The window for a form whose layout is loaded: its caption, client size, border, colour
    // and font are set; not shown yet.
    virtual std::unique_ptr<WindowPeer> CreateWindow(TForm& form) = 0;
    // Waits for the next message and handles it; painting comes once no message waits.
    virtual void HandleMessage() = 0;
    // Handles every waiting message, then paints what is marked; never waits.
    virtual void ProcessMessages() = 0;
    // Shows a failure's message in a message window of its own; returns at once.
    virtual void ShowError(const std::string& message) = 0;
};

// Connects to the window system; throws std::runtime_error with a message for the user when
// that is not possible (no display, say).
std::unique_ptr<PlatformBackend> CreatePlatformBackend();
