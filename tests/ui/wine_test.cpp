// What only the Windows program shows: the show state a launcher asks for (`start /max`,
// `start /min`), and the message box of a start-up failure. The Linux program has neither
// launcher show states nor a broken build of its own; options_test.cpp covers its command line.
#include "program_test.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <thread>

namespace ui {
namespace {

bool Eventually(const std::function<bool()>& condition, Clock::duration timeout = 5s) {
    for (const auto deadline = Clock::now() + timeout;; std::this_thread::sleep_for(20ms)) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
    }
}

// The program's window, mapped or not, through the whole tree (metacity reparents it).
XID FindAnyWindow(XSession& x, const std::string& name, Clock::duration timeout) {
    for (const auto deadline = Clock::now() + timeout;; std::this_thread::sleep_for(20ms)) {
        XID found = 0;
        const std::function<void(XID)> walk = [&](XID w) {
            if (found) return;
            if (x.WmName(w) == name) {
                found = w;
                return;
            }
            Window root, parent, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(x.Display(), w, &root, &parent, &children, &count)) return;
            const std::vector<Window> list(children, children + count);
            if (children) XFree(children);
            for (Window child : list) walk(child);
        };
        walk(x.Root());
        if (found || Clock::now() >= deadline) return found;
    }
}

class LauncherShowStateTest : public ProgramTest {
protected:
    void SetUp() override {
        if (!TestedProgram::Get().windows)
            GTEST_SKIP() << "a launcher's show state reaches only the Windows program; options_test.cpp starts the Linux one maximized and minimized";
        StartServer(true);
    }

    bool Maximized() {
        const auto g = x_->ClientGeometry(window_);
        return x_->HasAtom(window_, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT") &&
               x_->HasAtom(window_, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_HORZ") && g && g->width > kClientWidth &&
               g->height > kClientHeight;
    }
};

TEST_F(LauncherShowStateTest, StartMaxShowsTheWindowMaximizedFromTheStart) {
    StartProgram(TestedProgram::Get().Argv("/max"));
    window_ = x_->FindWindow("Morvelin", 30s);
    ASSERT_TRUE(window_) << "no viewable window; the launcher: " << DescribeStatus(program_->WaitExit(0s));
    windowPid_ = x_->NetWmPid(window_).value_or(0);
    EXPECT_TRUE(Eventually([&] { return Maximized(); })) << "not maximized";

    // Once painted: the controls at their places, the rest the window colour; and it plays there.
    const Box button{kButtonX, kButtonY, kButtonX + kButtonWidth - 1, kButtonY + kButtonHeight - 1};
    pnm::Image client;
    EXPECT_TRUE(Eventually([&] {
        client = Client();
        return InkBox(client, 0, 0, client.width - 1, client.height - 1) == button;
    })) << "the maximized window shows " << ToString(InkBox(client, 0, 0, client.width - 1, client.height - 1))
        << " besides the window colour, not the button alone (" << Save(client, "maximized") << ")";
    x_->MovePointer(window_, 300, 200);
    StartBy(Press::Enter);
    WaitForFrame(3s, "the animation in the maximized window");
    Escape();
    WaitUntilStill(2s, "after Esc");

    // Restored, it has its designed size.
    x_->RequestMaximize(window_, false);
    EXPECT_TRUE(Eventually([&] {
        const auto g = x_->ClientGeometry(window_);
        return g && g->width == kClientWidth && g->height == kClientHeight;
    })) << "restoring did not give " << kClientWidth << " x " << kClientHeight;
}

TEST_F(LauncherShowStateTest, StartMinShowsOnlyTheTaskbarButton) {
    StartProgram(TestedProgram::Get().Argv("/min"));
    window_ = FindAnyWindow(*x_, "Morvelin", 30s);
    ASSERT_TRUE(window_) << "no window named Morvelin; the launcher: " << DescribeStatus(program_->WaitExit(0s));
    windowPid_ = x_->NetWmPid(window_).value_or(0);
    EXPECT_TRUE(Eventually([&] { return x_->WmState(window_) == IconicState && x_->HasAtom(window_, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"); }))
        << "not minimized: WM_STATE " << x_->WmState(window_).value_or(-1);
    EXPECT_FALSE(x_->Viewable(window_)) << "a minimized window is not on screen";
    EXPECT_FALSE(x_->HasAtom(window_, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR")) << "it must keep its taskbar button";
    EXPECT_TRUE(program_->Running());

    // Its taskbar button brings it up, at its designed size and painted.
    x_->RequestActivate(window_);
    EXPECT_TRUE(Eventually([&] {
        const auto g = x_->ClientGeometry(window_);
        return x_->Viewable(window_) && x_->WmState(window_) == NormalState && g && g->width == kClientWidth && g->height == kClientHeight;
    })) << "activating the minimized window did not show it";
    // Until Wine has painted it, the restored window may show black for a moment: nothing but
    // the button differing from the window colour is the painted window.
    EXPECT_TRUE(Eventually([&] {
        const pnm::Image client = Client();
        return InkBox(client, 0, 0, kClientWidth - 1, kClientHeight - 1) == Box{kButtonX, kButtonY, kButtonX + kButtonWidth - 1, kButtonY + kButtonHeight - 1};
    })) << "the restored window is not painted with the window colour and the button";
}

// A layout resource that can't be read: a message box captioned "Morvelin" tells why, and once
// it is dismissed the program ends with code 1.
class StartUpFailureTest : public ProgramTest {
protected:
    void SetUp() override {
        if (!TestedProgram::Get().windows)
            GTEST_SKIP() << "the Linux build has no variant with a broken layout; its start-up failures are reported on stderr (lifetime_test.cpp)";
        broken_ = std::filesystem::path(TestedProgram::Get().path).parent_path() / "morvelin-broken-layout.exe";
        if (!std::filesystem::exists(broken_)) GTEST_SKIP() << broken_ << " is not built (the windows preset builds it with the tests)";
        StartServer(false);
    }
    std::filesystem::path broken_;
};

TEST_F(StartUpFailureTest, ShowsAMessageBoxAndExitsWithCodeOneOnceItIsDismissed) {
    TestedProgram broken{broken_.string(), true};
    StartProgram(broken.Argv());
    const XID box = x_->FindWindow("Morvelin", 30s);
    ASSERT_TRUE(box) << "no window named Morvelin; the program: " << DescribeStatus(program_->WaitExit(0s)) << ", its stderr: "
                     << ReadFile(*dir_ / "program.err");
    const auto g = x_->ClientGeometry(box);
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->width == kClientWidth && g->height == kClientHeight) << "the main window came up instead of a message";
    // The message waits for the user.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(program_->Running()) << "the program ended without waiting: " << DescribeStatus(program_->WaitExit(0s));
    EXPECT_NE(ReadFile(*dir_ / "program.err").find("TFORM1"), std::string::npos)
        << "stderr does not name the broken resource: " << ReadFile(*dir_ / "program.err");

    x_->Focus(box);
    x_->Sync();
    std::this_thread::sleep_for(200ms);
    x_->Tap(XK_Return);
    const auto status = WaitForExit(5s);
    ASSERT_TRUE(status) << "still running 5 s after Enter on the message box";
    ASSERT_TRUE(WIFEXITED(*status)) << DescribeStatus(status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
}

}  // namespace
}  // namespace ui
