// A window manager's ping (EWMH _NET_WM_PING) is answered at once in every state the program
// can be in: idle, playing, in runs nested by more presses of START, and by the failure window.

// GoogleTest before Xlib, whose macros (None, Bool) it would trip over.
#include "program_test.h"

#include <X11/Xlib.h>

#include "root_listener.h"

namespace ui {
namespace {

enum class State { Idle, Playing, Nested, FailureWindow };

const char* Name(State state) {
    constexpr const char* names[] = {"Idle", "Playing", "Nested", "FailureWindow"};
    return names[static_cast<int>(state)];
}

void PrintTo(State state, std::ostream* out) { *out << Name(state); }

class PingTest : public ProgramTest, public testing::WithParamInterface<State> {
protected:
    void SetUp() override {
        if (GetParam() == State::FailureWindow) {
            StartServer(false);
            StartProgram({MORVELIN_FAILURE_WINDOW_PROGRAM});
            window_ = display_->FindWindow("Morvelin", 10s);
            ASSERT_NE(window_, 0u) << "no failure window within 10 s; its stderr: " << ReadFile(*dir_ / "program.err");
        } else {
            Launch(false);
        }
        listener_.emplace(DisplayString(x_->Display()), false);
    }
    void TearDown() override {
        listener_.reset();  // before the server goes
        ProgramTest::TearDown();
    }

    std::optional<RootListener> listener_;
};

TEST_P(PingTest, EveryPingIsAnsweredToTheRoot) {
    EXPECT_TRUE(x_->HasAtom(window_, "WM_PROTOCOLS", "_NET_WM_PING"));
    EXPECT_TRUE(x_->HasAtom(window_, "WM_PROTOCOLS", "WM_DELETE_WINDOW"));
    const int runs = GetParam() == State::Playing ? 1 : GetParam() == State::Nested ? 3 : 0;
    for (int run = 1; run <= runs; ++run) {
        StartBy(Press::Enter);
        WaitForFrame(2s, "a frame past 4 of run " + std::to_string(run), [](int f) { return f > 4; });
    }

    // Answered one by one: a window manager waits for each before it sends the next.
    constexpr int kPings = 5;
    for (int i = 1; i <= kPings; ++i) {
        const long timestamp = 1000 + i;
        listener_->Ping(window_, timestamp);
        ASSERT_TRUE(listener_->Pump(5s, [&] { return listener_->Pongs().size() == static_cast<std::size_t>(i); }))
            << "ping " << i << " of " << kPings << " not answered within 5 s";
        const RootListener::Pong& pong = listener_->Pongs().back();
        EXPECT_EQ(pong.window, x_->Root()) << "the answer's window must be the root";
        EXPECT_EQ(pong.timestamp, timestamp);
        EXPECT_EQ(static_cast<XID>(pong.client), window_) << "the answer must name the window pinged";
    }
    EXPECT_TRUE(program_->Running()) << "after the pings: " << DescribeStatus(program_->WaitExit(0s));
    EXPECT_TRUE(x_->Viewable(window_)) << "the window is no longer viewable after the pings";
    if (runs > 0) {
        EXPECT_GE(FramesDuring(300ms).size(), 3u) << "the animation stopped under the pings";
    }
}

INSTANTIATE_TEST_SUITE_P(When, PingTest, testing::Values(State::Idle, State::Playing, State::Nested, State::FailureWindow),
                         [](const testing::TestParamInfo<State>& info) { return std::string(Name(info.param)); });

}  // namespace
}  // namespace ui
