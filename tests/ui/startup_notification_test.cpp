// How the program ends a launcher's feedback on X11 (freedesktop startup notification): started
// with DESKTOP_STARTUP_ID, it names the launch on its window before the map, takes the launching
// action's time as its first user time, and once mapped broadcasts "remove" for it; each key or
// button press then brings the user time up to date.

// GoogleTest before Xlib, whose macros (None, Bool) it would trip over.
#include "program_test.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <stdexcept>
#include <thread>

#include "root_listener.h"

namespace ui {
namespace {

class LaunchTest : public ProgramTest {
protected:
    void SetUp() override {}  // each test starts the program itself
    void TearDown() override {
        listener_.reset();  // before the server goes
        ProgramTest::TearDown();
    }

    // The server (with metacity, or with the listener in the window manager's place for map
    // requests), the listener on its root, then the program with the launcher's variable set
    // ("NAME=value") or removed ("NAME").
    void Start(bool withWindowManager, const std::string& startupVariable, const std::vector<std::string>& arguments = {}) {
        StartServer(withWindowManager);
        listener_.emplace(DisplayString(x_->Display()), !withWindowManager);
        std::vector<std::string> env = display_->ProgramEnv();
        env.push_back(startupVariable);
        std::vector<std::string> argv = TestedProgram::Get().Argv();
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        program_ = std::make_unique<Process>(
            Process::Options{.argv = argv, .env = env, .outPath = *dir_ / "program.out", .errPath = *dir_ / "program.err"});
    }

    // What the program's main window carried when its map was asked for.
    RootListener::RequestedMap AwaitMapRequest() {
        if (!listener_->Pump(10s, [&] { return !listener_->MapRequests().empty(); }))
            throw std::runtime_error("no map request within 10 s; the program: " + ProgramState());
        return listener_->MapRequests().front();
    }

    std::string ProgramState() { return DescribeStatus(program_->WaitExit(0s)) + ", its stderr: " + ReadFile(*dir_ / "program.err"); }

    std::optional<RootListener> listener_;
};

struct LaunchCase {
    const char* name;
    const char* variable;     // DESKTOP_STARTUP_ID=..., or the name alone: unset
    const char* startupId;    // what _NET_STARTUP_ID must say; nullptr: absent
    const char* message;      // the one startup notification message; nullptr: none
    std::optional<long> userTime;
};

void PrintTo(const LaunchCase& launch, std::ostream* out) { *out << launch.name; }

// The message is sent 20 bytes at a time, its nul included: "remove: ID=\"" and the closing
// quote take 13, so a 6-byte ID fills one message exactly and a 7-byte one needs a second for
// the nul alone.
const LaunchCase kLaunches[] = {
    {"Plain", "DESKTOP_STARTUP_ID=launcher/4711-0-desk_TIME4242", "launcher/4711-0-desk_TIME4242",
     "remove: ID=\"launcher/4711-0-desk_TIME4242\"", 4242},
    {"QuotesBackslashAndSpace", "DESKTOP_STARTUP_ID=say \"hi\" C:\\dir here_TIME17", "say \"hi\" C:\\dir here_TIME17",
     "remove: ID=\"say \\\"hi\\\" C:\\\\dir here_TIME17\"", 17},
    {"TimeZeroAsksNotToFocus", "DESKTOP_STARTUP_ID=menu-7_TIME0", "menu-7_TIME0", "remove: ID=\"menu-7_TIME0\"", 0},
    {"NoTimeInTheId", "DESKTOP_STARTUP_ID=no-timestamp", "no-timestamp", "remove: ID=\"no-timestamp\"", std::nullopt},
    {"TimeOutOfRange", "DESKTOP_STARTUP_ID=x_TIME4294967296", "x_TIME4294967296", "remove: ID=\"x_TIME4294967296\"", std::nullopt},
    {"FillsOneMessage", "DESKTOP_STARTUP_ID=id-six", "id-six", "remove: ID=\"id-six\"", std::nullopt},
    {"NulInASecondMessage", "DESKTOP_STARTUP_ID=id-svn7", "id-svn7", "remove: ID=\"id-svn7\"", std::nullopt},
    {"Empty", "DESKTOP_STARTUP_ID=", nullptr, nullptr, std::nullopt},
    {"Unset", "DESKTOP_STARTUP_ID", nullptr, nullptr, std::nullopt},
};

class StartupNotificationTest : public LaunchTest, public testing::WithParamInterface<LaunchCase> {};

TEST_P(StartupNotificationTest, NamesTheLaunchBeforeTheMapAndEndsItOnce) {
    const LaunchCase& launch = GetParam();
    Start(false, launch.variable);
    const RootListener::RequestedMap map = AwaitMapRequest();
    EXPECT_TRUE(listener_->StartupMessages().empty()) << "the launch was ended before the window's map was asked for";

    if (launch.startupId) EXPECT_EQ(map.startupId.value_or("(absent)"), launch.startupId) << "_NET_STARTUP_ID";
    else EXPECT_FALSE(map.startupId) << "_NET_STARTUP_ID is \"" << *map.startupId << "\" with no launch to name";
    ASSERT_NE(map.userTimeWindow, 0u) << "no _NET_WM_USER_TIME_WINDOW";
    EXPECT_NE(map.userTimeWindow, map.window);
    EXPECT_EQ(map.userTime, launch.userTime) << "the first _NET_WM_USER_TIME";
    EXPECT_FALSE(listener_->Cardinal(map.window, "_NET_WM_USER_TIME"))
        << "the user time is on the window itself, whose every change wakes the window manager";

    // Its first paint comes after the message in the program's requests, and the barrier after
    // the paint: whatever it sent has arrived by then.
    AwaitPaintedWindow();
    EXPECT_EQ(window_, map.window);
    listener_->Barrier();
    const std::vector<std::string> expected = launch.message ? std::vector<std::string>{launch.message} : std::vector<std::string>{};
    EXPECT_EQ(listener_->StartupMessages(), expected);
}

INSTANTIATE_TEST_SUITE_P(Id, StartupNotificationTest, testing::ValuesIn(kLaunches),
                         [](const testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

// Under a window manager, maximized or minimized (never mapped by it, so never painted), the
// launch ends all the same.
class StartupShowStateTest : public LaunchTest, public testing::WithParamInterface<const char*> {};

TEST_P(StartupShowStateTest, EndsTheLaunch) {
    Start(true, "DESKTOP_STARTUP_ID=panel-3_TIME99", {GetParam()});
    ASSERT_TRUE(listener_->Pump(10s, [&] { return !listener_->StartupMessages().empty(); }))
        << "no startup notification message within 10 s; the program: " << ProgramState();
    EXPECT_EQ(listener_->StartupMessages(), std::vector<std::string>{"remove: ID=\"panel-3_TIME99\""});
    EXPECT_TRUE(program_->Running()) << ProgramState();
}

INSTANTIATE_TEST_SUITE_P(Shown, StartupShowStateTest, testing::Values("--maximized", "--minimized"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param + 2); });

// A press in the window makes its time the window's user time, on the user-time window.
enum class UserAction { Key, Button };

const char* Name(UserAction action) { return action == UserAction::Key ? "Key" : "Button"; }
void PrintTo(UserAction action, std::ostream* out) { *out << Name(action); }

class UserTimeTest : public LaunchTest, public testing::WithParamInterface<UserAction> {};

TEST_P(UserTimeTest, FollowsThePress) {
    Start(false, "DESKTOP_STARTUP_ID=menu_TIME0");
    const XID userTimeWindow = AwaitMapRequest().userTimeWindow;
    AwaitPaintedWindow();
    ASSERT_NE(userTimeWindow, 0u);
    ASSERT_EQ(listener_->Cardinal(userTimeWindow, "_NET_WM_USER_TIME"), 0L);

    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        const long before = static_cast<long>(listener_->Barrier());
        if (GetParam() == UserAction::Key) display_->Tap(XK_a);
        else ClickAt(300, 200);  // away from START
        std::optional<long> time;
        for (const auto deadline = Clock::now() + 5s; Clock::now() < deadline; std::this_thread::sleep_for(10ms))
            if ((time = listener_->Cardinal(userTimeWindow, "_NET_WM_USER_TIME")) && *time >= before) break;
        EXPECT_GE(time.value_or(-1), before) << "the user time did not follow the press";
    }
    EXPECT_FALSE(listener_->Cardinal(window_, "_NET_WM_USER_TIME"));
    ExpectAlive("after the presses");
}

INSTANTIATE_TEST_SUITE_P(Press, UserTimeTest, testing::Values(UserAction::Key, UserAction::Button),
                         [](const testing::TestParamInfo<UserAction>& info) { return std::string(Name(info.param)); });

}  // namespace
}  // namespace ui
