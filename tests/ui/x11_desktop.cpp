/*
 * Starts the tested program on a private X server and lets a test focus, click and read its
 * window. The constructor's order matters: the server comes up, the test's own connection opens,
 * the resource property is set and synced, and only then does the program start, so it finds the
 * settings in place. The window found last is the one that focus, clicks and pictures refer to,
 * and construction throws if none appears.
 */
#include "x11_desktop.h"

// GoogleTest (through program_test.h) before Xlib, whose macros (None, Bool) it would trip over.
#include "program_test.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdexcept>

namespace ui {

using namespace std::chrono_literals;

X11DesktopProgram::X11DesktopProgram(const Desktop& desktop) : server_(dir_ / "xvfb.log"), x_(server_.Name()) {
    Frames::Exported();  // fail early, before any window, if the frames can't be had
    if (desktop.xftDpi) {
        const std::string resources = "Xft.dpi:\t" + *desktop.xftDpi + "\nXft.antialias:\t1\n";
        XChangeProperty(x_.Display(), x_.Root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
        x_.Sync();
    }
    // An env entry without "=" removes that variable, so a GDK_SCALE or a backend choice in the
    // tests' own environment does not reach the program.
    program_.emplace(Process::Options{
        .argv = TestedProgram::Get().Argv(),
        .env = {"DISPLAY=" + server_.Name(), "WAYLAND_DISPLAY", "MORVELIN_BACKEND", desktop.gdkScale ? "GDK_SCALE=" + *desktop.gdkScale : "GDK_SCALE"},
        .outPath = dir_ / "program.out",
        .errPath = dir_ / "program.err"});
    window_ = x_.FindWindow("Morvelin", 10s);
    if (!window_)
        throw std::runtime_error("no viewable window named \"Morvelin\" on X11 within 10 s; the program: " + DescribeStatus(program_->WaitExit(0s)) +
                                 ", its stderr: " + Stderr());
}

std::string X11DesktopProgram::Stderr() const { return ReadFile(dir_ / "program.err"); }

void X11DesktopProgram::Focus(bool on) {
    x_.Focus(on ? window_ : x_.Root());
    x_.Sync();
}

pnm::Image X11DesktopProgram::Still(Clock::duration timeout) {
    // The size is read once, so every picture Settled asks for covers the same area.
    const auto g = x_.ClientGeometry(window_);
    if (!g) throw std::runtime_error("the X11 window has no geometry");
    return Settled(
        [&] {
            auto picture = x_.Capture(window_, 0, 0, g->width, g->height);
            if (!picture) throw std::runtime_error("the X11 window can't be read");
            return std::move(*picture);
        },
        "the X11 window", timeout);
}

void X11DesktopProgram::ClickAt(int x, int y) {
    x_.MovePointer(window_, x, y);
    x_.Button(1, true);
    x_.Button(1, false);
    x_.Sync();
}

}  // namespace ui
