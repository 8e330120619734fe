// How the program ends: a close request when idle or during a run, a held Enter, no display,
// and a display server that goes away under it.
#include <X11/keysym.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>

#include "program_test.h"

namespace ui {
namespace {

void ExpectExitCode(std::optional<int> status, int code, const std::string& what) {
    ASSERT_TRUE(status) << what << ": the program is still running";
    ASSERT_TRUE(WIFEXITED(*status)) << what << ": " << DescribeStatus(status);
    EXPECT_EQ(WEXITSTATUS(*status), code) << what;
}

// A window manager sends the close request and waits for the client to go; a prompt exit is
// well within these bounds.
constexpr auto kExitBound = 3s;

class CloseWhenIdleTest : public ProgramTest, public testing::WithParamInterface<bool> {};

TEST_P(CloseWhenIdleTest, EndsTheProgramAtOnceWithCodeZero) {
    if (GetParam()) {
        StartBy(Press::Enter);
        WaitForFrame(2s, "the animation to start");
        Escape();
        WaitUntilStill(2s, "after Esc");
    }
    display_->SendClose(window_);
    ExpectExitCode(WaitForExit(kExitBound), 0, "after a close request while idle");
}

INSTANTIATE_TEST_SUITE_P(When, CloseWhenIdleTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "AfterARun" : "BeforeAnyRun"; });

// During a run a close request is only noted: the window stays and animates until Esc.
class CloseDuringRunTest : public ProgramTest, public testing::WithParamInterface<int> {};

TEST_P(CloseDuringRunTest, KeepsAnimatingUntilEscThenExitsWithCodeZero) {
    const int runs = GetParam();
    StartBy(Press::Enter);
    for (int level = 2; level <= runs; ++level) {
        WaitForFrame(2s, "a frame past 4", [](int f) { return f > 4; });
        StartBy(Press::Enter);
    }
    WaitForFrame(2s, "the animation to play", [](int f) { return f > 2; });

    display_->SendClose(window_);
    const std::vector<int> after = FramesDuring(600ms);
    ExpectAlive("after a close request during a run");
    EXPECT_GE(after.size(), 5u) << "the animation stopped after the close request";

    Escape();
    ExpectExitCode(WaitForExit(kExitBound), 0, "after Esc ended the run that outlived a close request");
}

INSTANTIATE_TEST_SUITE_P(Runs, CloseDuringRunTest, testing::Values(1, 3),
                         [](const testing::TestParamInfo<int>& info) { return info.param == 1 ? "OneRun" : "NestedRuns"; });

// Each keyboard repeat of a held Enter starts one more nested run at frame 0.
TEST_F(ProgramTest, HeldEnterRestartsAtEveryRepeatAndOneEscEndsIt) {
    display_->Key(XK_Return, true);
    const auto pressed = Clock::now();
    int latest = -1;
    std::vector<int> lateFrames;
    // Repeats come after about 660 ms (Xvfb) or 600 ms (sway's, which the program repeats
    // itself), then 25 a second: two seconds of them is well past any first delay, 100 and more
    // nested presses in all.
    while (Clock::now() - pressed < 5s) {
        const Look look = Area();
        if (look.kind == Look::Frame) latest = look.frame;
        if (Clock::now() - pressed > 2s && look.kind == Look::Frame) lateFrames.push_back(look.frame);
        if (!program_->Running()) break;
        std::this_thread::sleep_for(5ms);
    }
    display_->Key(XK_Return, false);
    ExpectAlive("while Enter was held");
    ASSERT_FALSE(lateFrames.empty()) << "no frame shown while Enter was held";
    // A repeat every 40 ms keeps the animation near its start.
    EXPECT_LT(*std::max_element(lateFrames.begin(), lateFrames.end()), 16) << "held Enter did not keep restarting the animation";

    // Released, the innermost run plays on.
    const std::vector<int> after = FramesDuring(400ms);
    EXPECT_GE(after.size(), 3u) << "the animation stopped when Enter was released (last frame " << latest << ")";

    Escape();
    const Look stopped = WaitUntilStill(3s, "after one Esc ended the held Enter's runs");
    ExpectUnchanged(stopped.picture, 300ms, "after Esc");
    display_->SendClose(window_);
    ExpectExitCode(WaitForExit(kExitBound), 0, "after a close request");
}

// The display server going away is fatal, and the program must say so and end, not hang.
class ServerDiesTest : public ProgramTest, public testing::WithParamInterface<bool> {};

TEST_P(ServerDiesTest, EndsTheProgramWithAMessageAndNonZeroCode) {
    if (GetParam()) {
        StartBy(Press::Enter);
        WaitForFrame(2s, "the animation to start");
    }
    x_ = nullptr;  // our own connection goes first
    display_->Crash();
    const auto status = WaitForExit(5s);
    ASSERT_TRUE(status) << "the program still runs 5 s after its display server was killed";
    ASSERT_TRUE(WIFEXITED(*status)) << DescribeStatus(status);
    EXPECT_NE(WEXITSTATUS(*status), 0);
    EXPECT_NE(ReadFile(*dir_ / "program.err"), "") << "no message on stderr";
}

INSTANTIATE_TEST_SUITE_P(When, ServerDiesTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "DuringARun" : "WhileIdle"; });

// Without a display there is nothing to show: one line on stderr and a non-zero code.
class NoDisplayTest : public testing::TestWithParam<const char*> {};

TEST_P(NoDisplayTest, ExitsNonZeroWithOneLineOnStderr) {
    TempDir dir;
    std::vector<std::string> env = {GetParam()};
    env.emplace_back("WAYLAND_DISPLAY");
    Process program({.argv = TestedProgram::Get().Argv(), .env = env, .outPath = dir / "out", .errPath = dir / "err"});
    const auto status = program.WaitExit(10s);
    ASSERT_TRUE(status) << "the program still runs 10 s after starting without a display";
    ASSERT_TRUE(WIFEXITED(*status)) << DescribeStatus(status);
    EXPECT_NE(WEXITSTATUS(*status), 0);
    std::string err = ReadFile(dir / "err");
    if (!err.empty() && err.back() == '\n') err.pop_back();
    EXPECT_FALSE(err.empty()) << "nothing on stderr";
    EXPECT_EQ(err.find('\n'), std::string::npos) << "more than one line on stderr:\n" << err;
}

// ":65000" is a display no test's Xvfb takes: they count up from 0.
INSTANTIATE_TEST_SUITE_P(Display, NoDisplayTest, testing::Values("DISPLAY", "DISPLAY=:65000"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param) == "DISPLAY" ? "Unset" : "NoServerThere"; });

}  // namespace
}  // namespace ui
