// The Linux program on the accessibility bus, only while assistive technology asks for it:
// watches the session's IsEnabled (without any library) and, while it is true, runs the
// accessibility module (accessibility_module.h) for the main form. Both backends wait on its
// descriptors beside their own and hand clicks asked for through the bus to the form as
// messages of their loop.
#pragma once

#include <poll.h>

#include <functional>
#include <memory>
#include <string>

#include "accessibility_module.h"
#include "classes.h"

class AccessibilityStatus;
class TForm;

// What a backend's window tells the bus about itself.
class AccessibleWindow {
public:
    virtual ~AccessibleWindow() = default;
    virtual bool Active() const = 0;
    virtual bool Minimized() const = 0;
    // Whether Extents gives screen coordinates; else they are relative to the window.
    virtual bool OnScreen() const = 0;
    // A part of the form (in its coordinates) in pixels.
    virtual TRect Extents(const TRect& area) const = 0;

    // Set while the accessibility bus follows the window: the window calls it when its
    // activation or show state changes.
    std::function<void()> changed;
};

class LinuxAccessibility {
public:
    LinuxAccessibility();
    ~LinuxAccessibility();
    LinuxAccessibility(const LinuxAccessibility&) = delete;
    LinuxAccessibility& operator=(const LinuxAccessibility&) = delete;

    // The main form's window, once it exists; null when it goes.
    void SetWindow(TForm* form, AccessibleWindow* window);

    // Adds what to wait on to fds (from index count, up to capacity) and lowers timeout (ms,
    // -1: none) to what the bus needs; returns the new count.
    int Prepare(pollfd* fds, int count, int capacity, int& timeout);
    // After the wait: fds and count as passed to and returned by Prepare.
    void Dispatch(pollfd* fds, int count);
    // Handles a click asked for through the bus, as the loop's next message: the focused button
    // is pressed as a mouse click presses it. False when none waits.
    bool HandleClick();

private:
    void Start();
    void Stop();

    std::unique_ptr<AccessibilityStatus> status_;
    TForm* form_ = nullptr;
    AccessibleWindow* window_ = nullptr;
    MorvelinAccessibleForm bridge_{};
    void* library_ = nullptr;
    const MorvelinAccessibility* module_ = nullptr;
    bool running_ = false;
    int pendingClicks_ = 0;
    // Where this round's descriptors are in the wait's array.
    int statusIndex_ = -1;
    int moduleFirst_ = 0;
    int moduleCount_ = 0;
    std::string title_, caption_;  // what the module reads back
};
