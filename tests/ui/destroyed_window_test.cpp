// A window of ours destroyed by another program (as `xdotool windowclose` does) ends the program
// at once: one line on stderr and exit code 1, whether idle or playing, and no X error. The same
// for the failure window.

// GoogleTest before Xlib, whose macros (None, Bool) it would trip over.
#include "program_test.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "root_listener.h"

namespace ui {
namespace {

struct Destruction {
    const char* name;
    bool windowManager;
    int runs;             // nested runs playing when it comes
    bool userTimeWindow;  // the window's unmapped helper rather than the window
    bool failureWindow;   // the failure window, alone, rather than the main window
};

void PrintTo(const Destruction& d, std::ostream* out) { *out << d.name; }

const Destruction kDestructions[] = {
    {"Idle", false, 0, false, false},
    {"Playing", false, 1, false, false},
    {"Nested", false, 3, false, false},
    {"PlayingUnderAWindowManager", true, 1, false, false},
    {"UserTimeWindowIdle", false, 0, true, false},
    {"FailureWindow", false, 0, false, true},
    {"FailureWindowUnderAWindowManager", true, 0, false, true},
};

class DestroyedWindowTest : public ProgramTest, public testing::WithParamInterface<Destruction> {
protected:
    void SetUp() override {
        if (!GetParam().failureWindow) return Launch(GetParam().windowManager);
        StartServer(GetParam().windowManager);
        StartProgram({MORVELIN_FAILURE_WINDOW_PROGRAM});
        window_ = display_->FindWindow("Morvelin", 10s);
        ASSERT_NE(window_, 0u) << "no failure window within 10 s; its stderr: " << ReadFile(*dir_ / "program.err");
    }
};

void ExpectEndedByTheDestruction(std::optional<int> status, const std::string& err) {
    ASSERT_TRUE(status) << "the program still runs 3 s after its window was destroyed";
    ASSERT_TRUE(WIFEXITED(*status)) << DescribeStatus(status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(err, "morvelin: the window was destroyed by another program\n");
}

TEST_P(DestroyedWindowTest, EndsTheProgramWithOneLineAndCodeOne) {
    const Destruction& d = GetParam();
    for (int run = 1; run <= d.runs; ++run) {
        StartBy(Press::Enter);
        WaitForFrame(2s, "a frame past 4 of run " + std::to_string(run), [](int f) { return f > 4; });
    }
    const XID target =
        d.userTimeWindow ? RootListener(DisplayString(x_->Display()), false).WindowProperty(window_, "_NET_WM_USER_TIME_WINDOW") : window_;
    ASSERT_NE(target, 0u) << "no _NET_WM_USER_TIME_WINDOW";
    // Only what it says from here on counts: the failure window's program has said its failure.
    const std::string before = ReadFile(*dir_ / "program.err");
    x_->DestroyWindow(target);

    const auto status = WaitForExit(3s);
    ExpectEndedByTheDestruction(status, ReadFile(*dir_ / "program.err").substr(before.size()));
}

INSTANTIATE_TEST_SUITE_P(When, DestroyedWindowTest, testing::ValuesIn(kDestructions),
                         [](const testing::TestParamInfo<Destruction>& info) { return std::string(info.param.name); });

// Requests on the window sent before it went meet X errors, which can be read before its
// DestroyNotify is handled: they end the program the same way. A server grab holds back the
// frames the program sends while it plays; it is stopped while the window goes and the grab
// ends, so that when it goes on it reads the errors its frames met beside the DestroyNotify.
TEST_F(ProgramTest, WindowDestroyedUnderFramesSentEndsItTheSameWay) {
    StartBy(Press::Enter);
    WaitForFrame(2s, "a frame past 4", [](int f) { return f > 4; });
    XGrabServer(x_->Display());
    x_->Sync();
    // Time for a frame or more to be sent; should none be, the DestroyNotify alone ends it, as
    // in the cases above.
    std::this_thread::sleep_for(200ms);
    program_->Signal(SIGSTOP);
    x_->DestroyWindow(window_);
    XUngrabServer(x_->Display());
    x_->Sync();
    // The server, idle but for them, meets the held frames' errors at once.
    std::this_thread::sleep_for(100ms);
    program_->Signal(SIGCONT);
    const auto status = WaitForExit(3s);
    ExpectEndedByTheDestruction(status, ReadFile(*dir_ / "program.err"));
}

}  // namespace
}  // namespace ui
