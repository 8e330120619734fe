// What the UI fixture drives: the display server the program shows its window on, and a user's
// hands on it. An X server (Xvfb, XTEST, XGetImage) or a Wayland compositor (a headless sway,
// virtual keyboard and pointer, screencopy); the same tests run against either.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace ui {

// An X window, or the id of sway's container; 0 for none.
using WindowId = unsigned long;

enum class DisplayKind { X11, Wayland };

// The display server the tests run the program on: MORVELIN_UI_DISPLAY=wayland chooses a
// Wayland compositor, anything else (or nothing) an X server.
DisplayKind ChosenDisplay();

class DisplayServer {
public:
    virtual ~DisplayServer() = default;

    // What a program needs in its environment to show its window here, and nowhere else
    // (entries for Process::Options::env).
    virtual std::vector<std::string> ProgramEnv() const = 0;

    // The viewable window titled `title`; 0 if none appears within timeout.
    virtual WindowId FindWindow(const std::string& title, Clock::duration timeout) = 0;
    virtual bool Viewable(WindowId window) = 0;
    virtual std::optional<long> WindowPid(WindowId window) = 0;
    // The window's client area, in pixels: on Wayland, the output's pixels at its scale.
    virtual std::optional<Geometry> ClientGeometry(WindowId window) = 0;
    // Part of the client area as 0x00RRGGBB, in the window's pixels; nothing if it can't be read.
    virtual std::optional<pnm::Image> Capture(WindowId window, int x, int y, int width, int height) = 0;

    // Input, as a user gives it: the pointer at a pixel of the window, X's button numbers,
    // keys by keysym (as in <X11/keysym.h>).
    virtual void MovePointer(WindowId window, int x, int y) = 0;
    virtual void Button(int button, bool down) = 0;
    virtual void Key(unsigned long keysym, bool down) = 0;
    void Tap(unsigned long keysym, const std::vector<unsigned long>& modifiers = {});

    // As a window manager does: give the window the keyboard focus; ask it to close (ICCCM's
    // WM_DELETE_WINDOW, xdg_toplevel.close).
    virtual void Focus(WindowId window) = 0;
    virtual void SendClose(WindowId window) = 0;
    // Waits until the server has handled everything sent so far.
    virtual void Sync() = 0;
    // The server dies, as in a crash (SIGKILL); our own connection is dropped first.
    virtual void Crash() = 0;
};

// A fresh display server of the chosen kind, logging into `dir`; a compositor gets the lines
// of configuration given (sway's), an X server ignores them.
std::unique_ptr<DisplayServer> StartDisplayServer(DisplayKind kind, const TempDir& dir, const std::vector<std::string>& compositorConfig = {});

}  // namespace ui
