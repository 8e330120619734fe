// The fixture of the UI tests: the real program on its own display server (a private Xvfb, or a
// headless sway when MORVELIN_UI_DISPLAY=wayland), its window found and painted, and the ways a
// user presses START, with waits that look at the pixels.
//
// The program's timing is not ours to know, so the waits never expect a particular frame at a
// particular moment: a picture must be one of the 64 exported frames (or the window colour before
// the first frame), and where a frame number matters the bound comes from the 20 ms sleep between
// frames, which the animation can't run faster than.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display_server.h"
#include "frames.h"
#include "harness.h"

namespace ui {

using namespace std::chrono_literals;

// The program the tests drive, chosen at run time: MORVELIN_UI_PROGRAM names it, else the Linux
// build's own. A name ending in .exe is the Windows build, run under Wine in the test run's
// prefix (MORVELIN_WINEPREFIX, with a persistent wineserver the ctest fixture starts).
struct TestedProgram {
    std::string path;
    bool windows = false;

    static const TestedProgram& Get();
    // How to start it. showState is a Windows launcher's ("/max", "/min"), through `start`.
    std::vector<std::string> Argv(const std::string& showState = "") const;
    // The window colour, clBtnFace of the platform's scheme: the standard Windows colour for the
    // Linux program; for the Windows one, the button face of Wine's scheme in the prefix's registry.
    std::uint32_t WindowColour() const;
};

inline std::uint32_t WindowColour() { return TestedProgram::Get().WindowColour(); }

// The three ways to press START; Enter fires at key-down, the others when released.
enum class Press { Click, Enter, Space };
std::string PressName(const testing::TestParamInfo<Press>& info);
void PrintTo(Press how, std::ostream* out);

struct Look {
    enum Kind { WindowColour, Frame, Other } kind = Other;
    int frame = -1;
    pnm::Image picture;
};

class ProgramTest : public testing::Test {
protected:
    static constexpr int kClientWidth = 342, kClientHeight = 259;
    static constexpr int kButtonX = 262, kButtonY = 8, kButtonWidth = 75, kButtonHeight = 25;

    void SetUp() override { Launch(false); }
    void TearDown() override;

    // Starts the display server (and on X11 a window manager if asked), then the program, and
    // waits until its window is viewable and painted; gives it the focus as a window manager would.
    void Launch(bool withWindowManager);
    // Launch's steps, for the tests that start the program another way.
    void StartServer(bool withWindowManager);
    void StartProgram(const std::vector<std::string>& argv);
    void AwaitPaintedWindow();

    // The drawing area now; every picture is checked: a frame, or the window colour as long as
    // no frame has been shown yet.
    Look Area();
    pnm::Image Client();
    std::string Describe(const Look& look);
    std::string Save(const pnm::Image& picture, const std::string& what);

    void StartBy(Press how);
    void PressDown(Press how);
    void PressUp(Press how);
    void ClickAt(int x, int y);
    void Escape();

    // The first picture showing a frame that `accept` takes; throws after timeout.
    Look WaitForFrame(Clock::duration timeout, const std::string& what, const std::function<bool(int)>& accept = nullptr);
    // The frames shown during d, in the order seen, each once per appearance.
    std::vector<int> FramesDuring(Clock::duration d);
    // Waits until the picture has not changed for 100 ms (five frame periods).
    Look WaitUntilStill(Clock::duration timeout, const std::string& what);
    // Every picture taken during d must equal `expected`.
    void ExpectUnchanged(const pnm::Image& expected, Clock::duration d, const std::string& what);
    // The program must still be running, its window viewable.
    void ExpectAlive(const std::string& what);
    std::optional<int> WaitForExit(Clock::duration timeout);

    pnm::Image WindowColourArea() const { return {kAreaSize, kAreaSize, std::vector<std::uint32_t>(kAreaSize * kAreaSize, WindowColour())}; }

    // The display server's kind; X11 unless the run asks for Wayland.
    static bool OnWayland() { return ChosenDisplay() == DisplayKind::Wayland; }

    std::vector<std::string> compositorConfig_;  // more of sway's configuration, set before Launch
    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<DisplayServer> display_;
    XSession* x_ = nullptr;  // on X11 only: the display server's connection, for what only X11 has
    std::unique_ptr<WindowManager> wm_;
    std::unique_ptr<Process> program_;
    WindowId window_ = 0;
    long windowPid_ = 0;  // the window's owner: under `start /wait` a child of the process we ran
    bool frameShown_ = false;
    int saved_ = 0;
};

// The same, with metacity managing the window.
class ManagedProgramTest : public ProgramTest {
protected:
    void SetUp() override { Launch(true); }
};

// Where the pixels differing from the window colour lie: the smallest rectangle holding them.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
    bool operator==(const Box&) const = default;
};
Box InkBox(const pnm::Image& picture, int fromX, int fromY, int toX, int toY);
std::string ToString(const Box& box);

}  // namespace ui
