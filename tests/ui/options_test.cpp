// The Linux program's command line: --help and --version answer without a display, a wrong
// argument is refused before any window, and the show-state options start the window
// maximized or minimized under a window manager.

// GoogleTest before Xlib, whose macros (None, Bool) it would trip over.
#include "program_test.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>


namespace ui {
namespace {


struct Outcome {
    std::optional<int> status;
    std::string out, err;
};

Outcome RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& env) {
    TempDir dir;
    std::vector<std::string> argv = TestedProgram::Get().Argv();
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Process program({.argv = argv, .env = env, .outPath = dir / "out", .errPath = dir / "err"});
    Outcome outcome{program.WaitExit(10s), "", ""};
    outcome.out = ReadFile(dir / "out");
    outcome.err = ReadFile(dir / "err");
    return outcome;
}

std::string Describe(const std::vector<std::string>& arguments) {
    std::string text = "morvelin";
    for (const auto& a : arguments) text += " '" + a + "'";
    return text;
}

struct CommandLine {
    std::vector<std::string> arguments;
    int exitCode;
    const char* out;  // a pattern for the whole of stdout
    const char* err;  // and of stderr
};

// Without DISPLAY: none of these may need a display, and a wrong argument is refused before
// the program would find it has none.
TEST(CommandLineTest, AnswersWithoutADisplay) {
    const CommandLine cases[] = {
        {{"--help"}, 0, "Usage: morvelin \\[OPTION\\]\\.\\.\\.\n(.*\n)*", ""},
        {{"--version"}, 0, "morvelin [0-9]+\\.[0-9]+\\.[0-9]+\n", ""},
        {{"--maximized", "--version"}, 0, "morvelin [0-9]+\\.[0-9]+\\.[0-9]+\n", ""},
        {{"--bogus"}, 2, "", "morvelin: .*'--bogus'.*--help.*\n"},
        {{"picture.png"}, 2, "", "morvelin: .*'picture\\.png'.*--help.*\n"},
        {{"-maximized"}, 2, "", "morvelin: .*'-maximized'.*--help.*\n"},
        {{"--help=all"}, 2, "", "morvelin: .*'--help=all'.*--help.*\n"},
        {{""}, 2, "", "morvelin: .*''.*--help.*\n"},
        {{"--minimized", "--nope", "--help"}, 2, "", "morvelin: .*'--nope'.*--help.*\n"},
        {{"--version", "--bogus"}, 2, "", "morvelin: .*'--bogus'.*--help.*\n"},
        {{"--help", "--bogus"}, 2, "", "morvelin: .*'--bogus'.*--help.*\n"},
        {{"--help", "--maximized", "-x"}, 2, "", "morvelin: .*'-x'.*--help.*\n"},
        {{"--version", "--help"}, 0, "morvelin [0-9]+\\.[0-9]+\\.[0-9]+\n", ""},
        {{"--help", "--version"}, 0, "Usage: morvelin \\[OPTION\\]\\.\\.\\.\n(.*\n)*", ""},
    };
    for (const CommandLine& c : cases) {
        SCOPED_TRACE(Describe(c.arguments));
        const Outcome o = RunProgram(c.arguments, {"DISPLAY", "WAYLAND_DISPLAY"});
        EXPECT_EQ(DescribeStatus(o.status), "exit code " + std::to_string(c.exitCode));
        EXPECT_TRUE(std::regex_match(o.out, std::regex(c.out))) << "stdout: " << o.out;
        EXPECT_TRUE(std::regex_match(o.err, std::regex(c.err))) << "stderr: " << o.err;
    }
    // The usage names every option.
    const std::string help = RunProgram({"--help"}, {"DISPLAY", "WAYLAND_DISPLAY"}).out;
    for (const char* option : {"--maximized", "--minimized", "-iconic", "--help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << "--help does not mention " << option;
}

// The program on its own Xvfb under metacity, started with a show-state option.
class ShowStateTest : public ProgramTest {
protected:
    void SetUp() override {}  // each test starts the program itself

    void Start(const std::string& option) {
        StartServer(true);
        std::vector<std::string> argv = TestedProgram::Get().Argv();
        argv.push_back(option);
        StartProgram(argv);
    }

    // The program's window, mapped or not, found through the whole tree (metacity reparents it).
    XID Find(Clock::duration timeout) {
        for (const auto deadline = Clock::now() + timeout;; std::this_thread::sleep_for(10ms)) {
            XID found = 0;
            const std::function<void(XID)> walk = [&](XID w) {
                if (found) return;
                if (x_->WmName(w) == "Morvelin") {
                    found = w;
                    return;
                }
                Window root, parent, *children = nullptr;
                unsigned count = 0;
                if (!XQueryTree(x_->Display(), w, &root, &parent, &children, &count)) return;
                const std::vector<Window> list(children, children + count);
                if (children) XFree(children);
                for (Window child : list) walk(child);
            };
            walk(x_->Root());
            if (found || Clock::now() >= deadline) return found;
        }
    }

    // ICCCM 4.1.3.1: the state the window manager says the window is in.
    std::optional<long> WmState(XID window) {
        const ::Atom wmState = x_->Intern("WM_STATE");
        ::Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::optional<long> state;
        if (XGetWindowProperty(x_->Display(), window, wmState, 0, 2, False, wmState, &type, &format, &count, &after, &data) == Success && data) {
            if (format == 32 && count >= 1) state = reinterpret_cast<long*>(data)[0];
            XFree(data);
        }
        return state;
    }

    bool HasState(XID window, const char* name) {
        const auto states = x_->AtomList(window, "_NET_WM_STATE");
        return std::find(states.begin(), states.end(), name) != states.end();
    }

    // Waits for what the window manager must have done; false at the deadline.
    bool Eventually(const std::function<bool()>& condition, Clock::duration timeout = 5s) {
        for (const auto deadline = Clock::now() + timeout;; std::this_thread::sleep_for(20ms)) {
            if (condition()) return true;
            if (Clock::now() >= deadline) return false;
        }
    }

    // As a taskbar does on a click on the window's button (EWMH _NET_ACTIVE_WINDOW, source: a pager).
    void Activate(XID window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = x_->Intern("_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x_->Display(), x_->Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        x_->Sync();
    }
};

TEST_F(ShowStateTest, MaximizedStartsMaximized) {
    Start("--maximized");
    AwaitPaintedWindow();
    const XID window = window_;
    EXPECT_TRUE(Eventually([&] {
        const auto g = x_->ClientGeometry(window);
        return HasState(window, "_NET_WM_STATE_MAXIMIZED_VERT") && HasState(window, "_NET_WM_STATE_MAXIMIZED_HORZ") && g &&
               g->width > kClientWidth && g->height > kClientHeight;
    })) << "not maximized";
    // Restoring gives the designed size.
    x_->RequestMaximize(window, false);
    EXPECT_TRUE(Eventually([&] {
        const auto g = x_->ClientGeometry(window);
        return g && g->width == kClientWidth && g->height == kClientHeight;
    })) << "restoring did not give the designed size";
}

TEST_F(ShowStateTest, MinimizedAndIconicStartMinimized) {
    for (const char* option : {"--minimized", "-iconic"}) {
        SCOPED_TRACE(option);
        Start(option);
        const XID window = Find(10s);
        ASSERT_TRUE(window) << "no window named Morvelin; the program: " << DescribeStatus(program_->WaitExit(0s));
        EXPECT_TRUE(Eventually([&] { return WmState(window) == IconicState && HasState(window, "_NET_WM_STATE_HIDDEN"); }))
            << "not minimized: WM_STATE " << WmState(window).value_or(-1);
        EXPECT_FALSE(x_->Viewable(window));
        EXPECT_TRUE(program_->Running());

        // Its taskbar button brings it up at its designed size.
        Activate(window);
        EXPECT_TRUE(Eventually([&] {
            const auto g = x_->ClientGeometry(window);
            return x_->Viewable(window) && WmState(window) == NormalState && g && g->width == kClientWidth && g->height == kClientHeight;
        })) << "activating the minimized window did not show it";
        program_.reset();
        wm_.reset();
        x_ = nullptr;
        display_.reset();
    }
}

// No font at all (fontconfig given an empty configuration): the window still comes, without a
// caption on its button, and the program says once why.
TEST(NoFontTest, StartsAndSaysSoOnce) {
    TempDir dir;
    {
        std::ofstream config(dir / "fonts.conf");
        config << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig><cachedir>" << dir.Path()
               << "</cachedir></fontconfig>\n";
    }
    XServer server(dir / "xvfb.log");
    XSession x(server.Name());
    Process program({.argv = TestedProgram::Get().Argv(),
                     .env = {"DISPLAY=" + server.Name(), "WAYLAND_DISPLAY", "FONTCONFIG_FILE=" + dir / "fonts.conf"},
                     .outPath = dir / "out",
                     .errPath = dir / "err"});
    ASSERT_TRUE(x.FindWindow("Morvelin", 10s)) << "no window; the program: " << DescribeStatus(program.WaitExit(0s)) << ", stderr: " << ReadFile(dir / "err");
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(program.Running());
    EXPECT_TRUE(std::regex_match(ReadFile(dir / "err"), std::regex("morvelin: no font [^\n]*\n"))) << "stderr: " << ReadFile(dir / "err");
}

}  // namespace
}  // namespace ui
