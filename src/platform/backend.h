// What the class library asks of a window system. Each build links exactly one backend
// (platform/x11 or platform/win32); backends report native events through TForm's input calls
// and never call the program's code directly.
#pragma once

#include <memory>
#include <span>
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
    virtual std::unique_ptr<WindowPeer> CreateFormWindow(TForm& form) = 0;
    // Waits for the next message and handles it; painting comes once no message waits.
    virtual void HandleMessage() = 0;
    // Handles every waiting message, then paints what is marked; never waits.
    virtual void ProcessMessages() = 0;
    // Shows the message of a failure in a handler the way the platform shows such failures;
    // message handling goes on afterwards.
    virtual void ShowError(const std::string& message) = 0;
};

// Connects to the window system; throws std::runtime_error with a message for the user when
// that is not possible (no display, say). arguments is the command line after the program's
// name, for the backends whose platform gives programs options of their own.
std::unique_ptr<PlatformBackend> CreatePlatformBackend(std::span<const char* const> arguments);

// Tells the user why the program could not start or go on, where the platform's users look for
// it; the message has already gone to stderr. Works with or without a backend.
void ShowFatalError(const std::string& message);
