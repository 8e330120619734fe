// What only the Wayland backend shows: how the window names itself to sway, the key repeat the
// compositor sets, the window at the output's scale against the X11 window at the same factor,
// the compositor going away, which backend the environment chooses, and under weston (no
// xdg-decoration there) the title bar the program draws itself and the maximized window.
#include "program_test.h"

#include <X11/keysym.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "sway_display_server.h"
#include "weston.h"
#include "x11_display_server.h"

namespace ui {
namespace {

constexpr int kWidth = 342, kHeight = 259;
constexpr int kButtonRight = 262 + 75, kButtonBottom = 8 + 25;  // one past the button, in layout pixels

void ExpectOneLine(const std::string& err, const std::string& what) {
    std::string text = err;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    EXPECT_FALSE(text.empty()) << what << ": nothing on stderr";
    EXPECT_EQ(text.find('\n'), std::string::npos) << what << ": more than one line on stderr:\n" << err;
}

void ExpectExitCode(std::optional<int> status, int code, const std::string& what) {
    ASSERT_TRUE(status) << what << ": the program is still running";
    ASSERT_TRUE(WIFEXITED(*status)) << what << ": " << DescribeStatus(status);
    EXPECT_EQ(WEXITSTATUS(*status), code) << what;
}

// ---- the window as sway sees it ------------------------------------------------------------

class WaylandWindowTest : public ProgramTest {
protected:
    Sway& Compositor() { return dynamic_cast<SwayDisplayServer&>(*display_).Compositor(); }
};

TEST_F(WaylandWindowTest, NamesItselfToTheCompositor) {
    const auto w = Compositor().Window(static_cast<long>(window_));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->name, "Morvelin");
    EXPECT_EQ(w->appId, "morvelin");
    EXPECT_EQ(w->shell, "xdg_shell") << "not a native Wayland window";
    EXPECT_EQ(w->pid, program_->Pid());
    // Sway floats it at its own size; with xdg-decoration on offer the frame is sway's.
    EXPECT_TRUE(w->floating);
    EXPECT_EQ(w->content.width, kWidth);
    EXPECT_EQ(w->content.height, kHeight);
    EXPECT_NE(w->border, "csd") << "the window draws its own decorations though sway offers server-side ones";
}

// ---- the key repeat is the compositor's ------------------------------------------------------

// Sway's repeat settings reach the program as wl_keyboard.repeat_info; the program repeats a
// held Enter itself at that rate, after that delay. (Sway's own, 25 a second after 600 ms, is
// lifetime_test.cpp's HeldEnter case.)
struct Repeat {
    const char* name;
    int rate;     // a second; 0: no repeat
    int delayMs;
};

void PrintTo(const Repeat& repeat, std::ostream* out) { *out << repeat.name; }

class RepeatInfoTest : public ProgramTest, public testing::WithParamInterface<Repeat> {
protected:
    void SetUp() override {
        compositorConfig_ = {"input type:keyboard repeat_rate " + std::to_string(GetParam().rate),
                             "input type:keyboard repeat_delay " + std::to_string(GetParam().delayMs)};
        Launch(false);
    }
};

TEST_P(RepeatInfoTest, HeldEnterRepeatsAsTheCompositorSays) {
    const Repeat& repeat = GetParam();
    display_->Key(XK_Return, true);
    const auto pressed = Clock::now();
    // Until the first repeat is due, the one run plays on: within 1.2 s it can't come round to
    // frame 0 again (64 frames, 20 ms each), so every step must be forward.
    const auto quiet = repeat.rate == 0 ? 1100ms : std::chrono::milliseconds(repeat.delayMs) - 150ms;
    std::vector<int> early;
    while (Clock::now() - pressed < quiet) {
        const Look look = Area();
        if (look.kind == Look::Frame && (early.empty() || early.back() != look.frame)) early.push_back(look.frame);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_FALSE(early.empty()) << "held Enter started nothing";
    for (std::size_t i = 1; i < early.size(); ++i)
        EXPECT_GT(early[i], early[i - 1]) << "the run restarted before the first repeat was due (frame " << early[i] << " after " << early[i - 1] << ")";
    EXPECT_GE(early.back(), 20) << "the run did not get far before the first repeat was due";

    if (repeat.rate > 0) {
        // Well past the delay, each repeat restarts the run before it gets far.
        std::this_thread::sleep_until(pressed + std::chrono::milliseconds(repeat.delayMs) + 500ms);
        const std::vector<int> late = FramesDuring(500ms);
        ASSERT_FALSE(late.empty());
        EXPECT_LT(*std::max_element(late.begin(), late.end()), 16) << "held Enter did not keep restarting the animation after the delay";
    }
    display_->Key(XK_Return, false);
    Escape();
    WaitUntilStill(3s, "after Esc");
    ExpectAlive("after the held Enter");
}

INSTANTIATE_TEST_SUITE_P(Repeat, RepeatInfoTest, testing::Values(Repeat{"None", 0, 600}, Repeat{"AfterOneSecond", 25, 1000}),
                         [](const testing::TestParamInfo<Repeat>& info) { return std::string(info.param.name); });

// ---- the compositor going away ---------------------------------------------------------------

class CompositorGoneTest : public ProgramTest, public testing::WithParamInterface<bool> {};

TEST_P(CompositorGoneTest, EndsTheProgramWithOneLineAndCodeOne) {
    if (GetParam()) {
        StartBy(Press::Enter);
        WaitForFrame(2s, "the animation to start");
    }
    display_->Crash();
    const auto status = WaitForExit(5s);
    ExpectExitCode(status, 1, "after sway was killed");
    const std::string err = ReadFile(*dir_ / "program.err");
    ExpectOneLine(err, "after sway was killed");
    EXPECT_NE(err.find("the connection to the Wayland compositor was lost"), std::string::npos) << "stderr: " << err;
}

INSTANTIATE_TEST_SUITE_P(When, CompositorGoneTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "DuringARun" : "WhileIdle"; });

// ---- no display at all -------------------------------------------------------------------------

TEST(NoDisplayAtAllTest, SaysSoInOneLineNamingBothVariables) {
    TempDir dir;
    Process program({.argv = TestedProgram::Get().Argv(),
                     .env = {"WAYLAND_DISPLAY", "DISPLAY", "MORVELIN_BACKEND", "WAYLAND_SOCKET"},
                     .outPath = dir / "out",
                     .errPath = dir / "err"});
    ExpectExitCode(program.WaitExit(10s), 1, "with neither WAYLAND_DISPLAY nor DISPLAY");
    const std::string err = ReadFile(dir / "err");
    ExpectOneLine(err, "with neither WAYLAND_DISPLAY nor DISPLAY");
    EXPECT_NE(err.find("WAYLAND_DISPLAY"), std::string::npos) << "stderr: " << err;
    EXPECT_TRUE(std::regex_search(err, std::regex("(^|[^_A-Z])DISPLAY"))) << "stderr does not name DISPLAY: " << err;
}

// ---- the program on a display server of the test's own ---------------------------------------

// The program started on a display server, its window found; pictures of its whole client area
// once they have settled.
class Shown {
public:
    // focused: given the focus, as a window manager gives a new window (an active window's
    // START has the default look).
    Shown(DisplayServer& display, const TempDir& dir, const std::string& name, const std::vector<std::string>& env = {},
          const std::vector<std::string>& arguments = {}, bool focused = true)
        : display_(display), dir_(dir), name_(name) {
        std::vector<std::string> all = display.ProgramEnv();
        all.insert(all.end(), env.begin(), env.end());
        std::vector<std::string> argv = TestedProgram::Get().Argv();
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        program_.emplace(Process::Options{.argv = argv, .env = all, .outPath = dir / (name + ".out"), .errPath = dir / (name + ".err")});
        window_ = display.FindWindow("Morvelin", 10s);
        if (!window_)
            throw std::runtime_error("no window of the program on " + name + " within 10 s; the program: " + DescribeStatus(program_->WaitExit(0s)) +
                                     ", its stderr: " + Stderr());
        if (focused) {
            display.Focus(window_);
            display.Sync();
        }
    }

    WindowId Window() const { return window_; }
    Process& Program() { return *program_; }
    std::string Stderr() const { return ReadFile(dir_ / (name_ + ".err")); }

    pnm::Image Client() {
        const auto g = display_.ClientGeometry(window_);
        auto picture = g ? display_.Capture(window_, 0, 0, g->width, g->height) : std::nullopt;
        if (!picture) throw std::runtime_error("the window on " + name_ + " can't be read; the program: " + DescribeStatus(program_->WaitExit(0s)));
        return std::move(*picture);
    }

    // Painted and unchanged for 100 ms.
    pnm::Image Still(Clock::duration timeout = 5s) { return Settled([&] { return Client(); }, "the window on " + name_, timeout); }

    void ClickAt(int x, int y) {
        display_.MovePointer(window_, x, y);
        display_.Button(1, true);
        display_.Button(1, false);
        display_.Sync();
    }

private:
    DisplayServer& display_;
    const TempDir& dir_;
    std::string name_;
    std::optional<Process> program_;
    WindowId window_ = 0;
};

// ---- at the output's scale -------------------------------------------------------------------

// The window at output scale N is the X11 window at factor N (GDK_SCALE=N), pixel for pixel:
// the X11 program on a private Xvfb is the reference. Both are driven alike: a click on the
// button's outermost pixel at the factor starts the run, its frames are the frames blown up N
// times, and once Esc has stopped it, all but the drawing area is the same on both.
class WaylandScaleTest : public testing::TestWithParam<int> {};

TEST_P(WaylandScaleTest, ShowsTheX11WindowAtTheSameFactorPixelForPixel) {
    const int n = GetParam();
    TempDir dir;
    X11DisplayServer x11(dir / "xvfb.log");
    SwayDisplayServer sway({.scale = n, .refreshHz = 240, .logPath = dir / "sway.log"});
    Shown onX11(x11, dir, "x11", {"GDK_SCALE=" + std::to_string(n)});
    Shown onWayland(sway, dir, "wayland");

    for (auto* shown : {&onX11, &onWayland}) {
        const auto g = (shown == &onX11 ? static_cast<DisplayServer&>(x11) : sway).ClientGeometry(shown->Window());
        ASSERT_TRUE(g);
        EXPECT_EQ(g->width, kWidth * n) << (shown == &onX11 ? "on X11" : "on Wayland");
        EXPECT_EQ(g->height, kHeight * n) << (shown == &onX11 ? "on X11" : "on Wayland");
    }
    const pnm::Image reference = onX11.Still(), picture = onWayland.Still();
    const std::string idle = Difference(picture, reference);
    if (!idle.empty()) dir.Keep();
    EXPECT_EQ(idle, "") << "before any START, the Wayland window against the X11 one (" << SavePicture(dir, picture, "wayland-idle") << ", "
                        << SavePicture(dir, reference, "x11-idle") << ")";

    const auto run = [&](Shown& shown, DisplayServer& display, const std::string& where) {
        shown.ClickAt(kButtonRight * n - 1, kButtonBottom * n - 1);
        std::vector<int> seen;
        for (const auto deadline = Clock::now() + 3s; seen.size() < 6 && Clock::now() < deadline; std::this_thread::sleep_for(2ms)) {
            const auto area = display.Capture(shown.Window(), 0, 0, kAreaSize * n, kAreaSize * n);
            if (!area) throw std::runtime_error("the drawing area on " + where + " can't be read");
            if (IsPlain(*area, kWindowColour)) continue;
            const int frame = FrameBlownUp(*area, n);
            if (frame < 0)
                throw std::runtime_error("while playing on " + where + ", the drawing area is not a frame blown up " + std::to_string(n) + " times (" +
                                         SavePicture(dir, *area, where + "-playing") + ")");
            if (seen.empty() || seen.back() != frame) seen.push_back(frame);
        }
        if (seen.size() < 6) throw std::runtime_error("the click on the button's bottom-right pixel did not start the animation on " + where);
        display.Tap(XK_Escape);
        return shown.Still();
    };
    const pnm::Image stoppedX11 = run(onX11, x11, "x11"), stoppedWayland = run(onWayland, sway, "wayland");
    EXPECT_GE(FrameBlownUp(Crop(stoppedWayland, 0, 0, kAreaSize * n, kAreaSize * n), n), 0) << "the stopped picture is not a frame blown up";
    // The same drawing area on both, so that only the rest is compared.
    pnm::Image masked = stoppedWayland;
    for (int y = 0; y < kAreaSize * n; ++y)
        for (int x = 0; x < kAreaSize * n; ++x) masked.rgb[static_cast<std::size_t>(y) * masked.width + x] = stoppedX11.At(x, y);
    const std::string after = Difference(masked, stoppedX11);
    if (!after.empty()) dir.Keep();
    EXPECT_EQ(after, "") << "after a run, outside the drawing area (" << SavePicture(dir, stoppedWayland, "wayland-after") << ", "
                         << SavePicture(dir, stoppedX11, "x11-after") << ")";
    EXPECT_EQ(onWayland.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Factor, WaylandScaleTest, testing::Values(1, 2), [](const testing::TestParamInfo<int>& info) {
    return "Factor" + std::to_string(info.param);
});

// ---- which backend -----------------------------------------------------------------------------

enum class Backend { Wayland, X11, None };

struct Environment {
    const char* name;
    enum { Sway, NoSocket, Unset } waylandDisplay;  // sway's socket, a name with no socket behind it, or none
    bool display;                                   // DISPLAY names the Xvfb, or is unset
    const char* forced;                             // MORVELIN_BACKEND, or nullptr
    Backend expected;
};

void PrintTo(const Environment& e, std::ostream* out) { *out << e.name; }

const Environment kEnvironments[] = {
    {"BothSetTakesWayland", Environment::Sway, true, nullptr, Backend::Wayland},
    {"OnlyWaylandDisplay", Environment::Sway, false, nullptr, Backend::Wayland},
    {"OnlyDisplay", Environment::Unset, true, nullptr, Backend::X11},
    {"WaylandDisplayWithNoCompositorFallsBackToX11", Environment::NoSocket, true, nullptr, Backend::X11},
    {"ForcedX11WithBoth", Environment::Sway, true, "x11", Backend::X11},
    {"ForcedWaylandWithBoth", Environment::Sway, true, "wayland", Backend::Wayland},
    {"ForcedWaylandWithOnlyDisplay", Environment::Unset, true, "wayland", Backend::None},
    {"ForcedWaylandWithNoCompositor", Environment::NoSocket, true, "wayland", Backend::None},
    {"ForcedX11WithOnlyWaylandDisplay", Environment::Sway, false, "x11", Backend::None},
};

class BackendChoiceTest : public testing::TestWithParam<Environment> {};

// Where the window comes up tells which backend the program took: a native xdg_toplevel in
// sway's tree (its Xwayland is off), or a window on the Xvfb.
TEST_P(BackendChoiceTest, FollowsWaylandDisplayDisplayAndMorvelinBackend) {
    const Environment& e = GetParam();
    TempDir dir;
    X11DisplayServer x11(dir / "xvfb.log");
    SwayDisplayServer sway({.logPath = dir / "sway.log"});
    const std::string emptyRuntime = dir / "runtime";
    mkdir(emptyRuntime.c_str(), 0700);

    std::vector<std::string> env = {"WAYLAND_SOCKET", e.display ? "DISPLAY=" + x11.Name() : "DISPLAY",
                                    e.forced ? std::string("MORVELIN_BACKEND=") + e.forced : "MORVELIN_BACKEND"};
    switch (e.waylandDisplay) {
    case Environment::Sway: env.insert(env.end(), {"WAYLAND_DISPLAY=" + sway.Compositor().Display(), "XDG_RUNTIME_DIR=" + sway.Compositor().RuntimeDir()}); break;
    case Environment::NoSocket: env.insert(env.end(), {"WAYLAND_DISPLAY=wayland-none", "XDG_RUNTIME_DIR=" + sway.Compositor().RuntimeDir()}); break;
    case Environment::Unset: env.insert(env.end(), {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR=" + emptyRuntime}); break;
    }
    Process program({.argv = TestedProgram::Get().Argv(), .env = env, .outPath = dir / "out", .errPath = dir / "err"});

    Backend took = Backend::None;
    for (const auto deadline = Clock::now() + 10s; took == Backend::None && Clock::now() < deadline && program.Running();
         std::this_thread::sleep_for(10ms)) {
        if (sway.Compositor().FindWindow("morvelin", Clock::now())) took = Backend::Wayland;
        else if (x11.FindWindow("Morvelin", 0s)) took = Backend::X11;
    }
    const char* names[] = {"Wayland", "X11", "neither"};
    EXPECT_STREQ(names[static_cast<int>(took)], names[static_cast<int>(e.expected)])
        << "the program: " << DescribeStatus(program.WaitExit(0s)) << ", its stderr: " << ReadFile(dir / "err");
    if (took == Backend::Wayland) {
        EXPECT_EQ(x11.FindWindow("Morvelin", 200ms), 0u) << "a window on X11 as well";
    }
    if (took == Backend::X11) {
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(sway.Compositor().FindWindow("morvelin", Clock::now())) << "a window on Wayland as well";
    }
    if (e.expected == Backend::None) {
        ExpectExitCode(program.WaitExit(10s), 1, "with no display of the backend asked for");
        ExpectOneLine(ReadFile(dir / "err"), "with no display of the backend asked for");
    }
}

INSTANTIATE_TEST_SUITE_P(Environment, BackendChoiceTest, testing::ValuesIn(kEnvironments),
                         [](const testing::TestParamInfo<Environment>& info) { return std::string(info.param.name); });

// ---- under weston: the program's own title bar ------------------------------------------------

// Where `part` lies in `whole`, pixel for pixel.
std::optional<std::pair<int, int>> Locate(const pnm::Image& whole, const pnm::Image& part) {
    for (int y = 0; y + part.height <= whole.height; ++y)
        for (int x = 0; x + part.width <= whole.width; ++x) {
            bool same = true;
            for (int py = 0; py < part.height && same; ++py)
                same = std::equal(part.rgb.begin() + static_cast<std::ptrdiff_t>(py) * part.width,
                                  part.rgb.begin() + static_cast<std::ptrdiff_t>(py + 1) * part.width,
                                  whole.rgb.begin() + static_cast<std::ptrdiff_t>(y + py) * whole.width + x);
            if (same) return std::make_pair(x, y);
        }
    return std::nullopt;
}

bool Grey(std::uint32_t p) {
    const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return std::abs(r - g) <= 8 && std::abs(g - b) <= 8;
}
int Brightness(std::uint32_t p) { return ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3; }

// How many rows of a bar lie straight above (left, top) across `width`: rows of grey pixels,
// dark on the whole (libdecor's bar without the keyboard focus: grey title on dark grey).
int BarRowsAbove(const pnm::Image& shot, int left, int top, int width) {
    int rows = 0;
    for (int y = top - 1; y >= 0; --y, ++rows) {
        int dark = 0;
        for (int x = left; x < left + width; ++x) {
            if (!Grey(shot.At(x, y))) return rows;
            dark += Brightness(shot.At(x, y)) < 0x60;
        }
        if (dark * 2 < width) return rows;
    }
    return rows;
}

// Weston offers no xdg-decoration and has no seat: the window's title bar is libdecor's, drawn
// inactive. The client area below it must be the inactive X11 window at factor 1, pixel for pixel.
// Sway can't show these: it draws server-side decorations, and never maximizes a floating window.
class WestonTest : public testing::Test {
protected:
    void SetUp() override {
        X11DisplayServer x11(dir_ / "xvfb.log");
        Shown reference(x11, dir_, "x11", {}, {}, false);
        reference_ = reference.Still();
        try {
            weston_.emplace(Weston::Options{.logPath = dir_ / "weston.log"});
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()).find("not installed") != std::string::npos) GTEST_SKIP() << e.what();
            throw;
        }
    }

    void Start(const std::vector<std::string>& arguments) {
        std::vector<std::string> env = weston_->ClientEnv();
        env.emplace_back("MORVELIN_BACKEND");
        std::vector<std::string> argv = TestedProgram::Get().Argv();
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        program_.emplace(Process::Options{.argv = argv, .env = env, .outPath = dir_ / "program.out", .errPath = dir_ / "program.err"});
    }

    // The first screenshot that `done` takes, or the last one at the deadline.
    pnm::Image ShotWhen(const std::function<bool(const pnm::Image&)>& done, Clock::duration timeout = 10s) {
        pnm::Image shot;
        for (const auto deadline = Clock::now() + timeout;; std::this_thread::sleep_for(50ms)) {
            if (auto taken = weston_->Screenshot()) shot = std::move(*taken);
            if ((!shot.rgb.empty() && done(shot)) || Clock::now() >= deadline || !program_->Running()) return shot;
        }
    }

    // Where the client area's top-left corner is in a picture of weston's output: found by the
    // drawing area and what lies below it, which hold no control.
    std::optional<std::pair<int, int>> Place(const pnm::Image& shot) const { return Locate(shot, Crop(reference_, 0, 0, kAreaSize, kHeight)); }

    std::string Kept(const pnm::Image& shot, const std::string& name) {
        dir_.Keep();
        return SavePicture(dir_, shot, name) + " against " + SavePicture(dir_, reference_, "x11-reference") + "; the program: " + DescribeStatus(program_->WaitExit(0s)) + ", its stderr: " + ReadFile(dir_ / "program.err");
    }

    // Weston gives no seat, so the window is never active: the X11 window without the focus is
    // its picture, START in its plain look.
    void ExpectAsTheInactiveX11Window(const pnm::Image& client, const std::string& where) {
        EXPECT_EQ(Difference(client, reference_), "") << where;
        EXPECT_EQ(client.At(262, 8), 0xFFFFFFu) << "START's top-left corner: an inactive window's button is not framed in black; " << where;
    }

    TempDir dir_;
    pnm::Image reference_;
    std::optional<Weston> weston_;
    std::optional<Process> program_;
};

TEST_F(WestonTest, ShowsTheTitleBarAboveTheExactClientArea) {
    Start({});
    const pnm::Image shot = ShotWhen([&](const pnm::Image& s) { return Place(s).has_value(); });
    const auto at = Place(shot);
    ASSERT_TRUE(at) << "the X11 window's drawing area is nowhere in weston's picture (" << Kept(shot, "weston") << ")";
    ASSERT_LE(at->first + kWidth, shot.width);
    ExpectAsTheInactiveX11Window(Crop(shot, at->first, at->second, kWidth, kHeight),
                                         "the client area against the X11 window's (" + Kept(shot, "weston") + ")");
    const int rows = BarRowsAbove(shot, at->first, at->second, kWidth);
    EXPECT_GE(rows, 16) << "no title bar straight above the client area, only " << rows << " dark grey row(s) (" << Kept(shot, "weston") << ")";
    EXPECT_TRUE(program_->Running());
}

TEST_F(WestonTest, MaximizedFillsTheConfiguredSizeWithTheControlsTopLeft) {
    Start({"--maximized"});
    // Maximized: the client area starts at the output's left edge, below the bar, and is as
    // wide as the output.
    const auto maximized = [&](const pnm::Image& s) {
        const auto at = Place(s);
        return at && at->first == 0 && at->second > 0 && s.At(s.width - 1, s.height - 1) == kWindowColour;
    };
    const pnm::Image shot = ShotWhen(maximized);
    ASSERT_TRUE(maximized(shot)) << "not maximized: the X11 window's drawing area is not at the left edge below a bar, or the window "
                                    "does not reach the output's far corner ("
                                 << Kept(shot, "weston") << ")";
    const int top = Place(shot)->second;
    EXPECT_EQ(BarRowsAbove(shot, 0, top, shot.width), top) << "the bar above the client area does not fill the width (" << Kept(shot, "weston") << ")";
    // The controls where they are designed to be; the rest of the output, right of and below
    // the designed area, the window colour.
    ExpectAsTheInactiveX11Window(Crop(shot, 0, top, kWidth, kHeight),
                                         "the designed area of the maximized window against the X11 window (" + Kept(shot, "weston") + ")");
    int other = 0;
    for (int y = top; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if ((x >= kWidth || y >= top + kHeight) && shot.At(x, y) != kWindowColour) ++other;
    EXPECT_EQ(other, 0) << "pixels of the maximized window beyond the designed area that are not the window colour (" << Kept(shot, "weston") << ")";
    EXPECT_TRUE(program_->Running());
}

TEST_F(WestonTest, MinimizedShowsNoWindow) {
    Start({"--minimized"});
    // Weston's shell hides a minimized window; nothing brings it back here (no seat, no panel).
    std::this_thread::sleep_for(1500ms);
    const pnm::Image shot = ShotWhen([](const pnm::Image&) { return true; });
    ASSERT_TRUE(program_->Running()) << "the program ended: " << DescribeStatus(program_->WaitExit(0s)) << ", its stderr: " << ReadFile(dir_ / "program.err");
    EXPECT_EQ(std::count(shot.rgb.begin(), shot.rgb.end(), kWindowColour), 0) << "the window is on the screen (" << Kept(shot, "weston") << ")";
}

}  // namespace
}  // namespace ui
