// A touch screen where the window decorates itself: libdecor's title bar is a surface of the
// program's that is not the form's, so a finger resting there is none of the form's, and a
// second finger on START presses and clicks it. Under the tests' own compositor, which gives
// every finger the surface it names; the animation commits the window every 20 ms, so START
// has played when the form's surface is committed many times over.
#include "display_server.h"
#include "program_test.h"
#include "touch_compositor.h"

namespace ui {
namespace {

constexpr double kOnStartX = 262 + 75 / 2.0, kOnStartY = 8 + 25 / 2.0;  // START's middle in the form

TEST(LibdecorTouchTest, AFingerOnTheTitleBarLeavesStartToASecondFinger) {
    if (TestedProgram::Get().windows) GTEST_SKIP() << "tests the Linux program's Wayland backend";
    if (ChosenDisplay() == DisplayKind::Wayland) GTEST_SKIP() << "needs no display server: the ui run has it";
    TempDir dir;
    TouchCompositor compositor(dir / "wayland-0");
    std::vector<std::string> env = compositor.ClientEnv();
    env.insert(env.end(), {"XDG_RUNTIME_DIR=" + dir.Path(), "MORVELIN_BACKEND=wayland"});
    Process program({.argv = TestedProgram::Get().Argv(), .env = env, .errPath = dir / "program.err"});
    const auto find = [&](auto which) -> const TouchCompositor::Surface* {
        for (const TouchCompositor::Surface& s : compositor.Surfaces())
            if (s.resource && which(s)) return &s;
        return nullptr;
    };
    const auto form = [&] { return find([](const auto& s) { return s.toplevel; }); };
    // libdecor's title bar: the subsurface it puts above the form's top-left corner.
    const auto titleBar = [&] { return find([](const auto& s) { return s.subsurface && s.x == 0 && s.y < 0; }); };
    const auto said = [&] { return " (the program: " + DescribeStatus(program.WaitExit(0s)) + ", its stderr: " + ReadFile(dir / "program.err") + ")"; };

    ASSERT_TRUE(compositor.Pump(10s, [&] { return form() && form()->buffer && titleBar() && titleBar()->buffer; }))
        << "the window and libdecor's title bar did not come up with buffers within 10 s" << said();
    // Painted and quiet: nothing more to draw before any input.
    for (const auto deadline = Clock::now() + 5s; Clock::now() < deadline;) {
        const int commits = form()->commits;
        if (!compositor.Pump(300ms, [&] { return form()->commits != commits; })) break;
    }

    const int before = form()->commits;
    compositor.TouchDown(*titleBar(), 0, 100, -titleBar()->y / 2.0);
    compositor.TouchDown(*form(), 1, kOnStartX, kOnStartY);
    compositor.TouchUp(*form(), 1);
    // START's press and release are two commits; the animation brings many more.
    EXPECT_TRUE(compositor.Pump(3s, [&] { return form()->commits - before >= 10; }))
        << "a second finger tapping START while the first rests on libdecor's title bar did not start the animation" << said();
    compositor.TouchUp(*titleBar(), 0);
    compositor.Pump(100ms, [] { return false; });
    EXPECT_TRUE(program.Running()) << said();
}

}  // namespace
}  // namespace ui
