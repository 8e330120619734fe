// A touch screen under KWin: its first finger is the left mouse button, at any factor, through
// KWin's fake input, which makes a touch screen for the client that drives it (its seat offers
// touch only while there is one). KWin passes on no wl_touch.frame here, so these show too that
// nothing waits for one. START's looks come from the X11 window, at rest and held down by the
// mouse; nothing here comes from the code under test. The failure window's OK takes the mouse
// and a finger alike; its looks are its own from before the press.

#include "kwin_program.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <set>
#include <thread>

#include "x11_desktop.h"

namespace ui {
namespace {

constexpr Factor kFactors[] = {{"One", 1, 96}, {"OneAndAHalf", 1.5, 144}};

// START's output pixels in a picture of the client area at factor f.
pnm::Image StartIn(const pnm::Image& client, double f) {
    const int left = Scaled(kButtonX, f), top = Scaled(kButtonY, f);
    return Crop(client, left, top, Scaled(kButtonX + kButtonWidth, f) - left, Scaled(kButtonY + kButtonHeight, f) - top);
}

// START in the active X11 window at the same factor: at rest, and held down by the mouse.
struct StartLooks {
    pnm::Image rest, held;
};
StartLooks X11StartLooks(const Factor& factor) {
    X11DesktopProgram x11({.gdkScale = std::nullopt, .xftDpi = std::to_string(factor.dpi)});
    x11.Focus(true);
    StartLooks looks;
    looks.rest = StartIn(x11.Still(), factor.scale);
    x11.X().MovePointer(x11.Handle(), Scaled(kButtonX + kButtonWidth / 2, factor.scale), Scaled(kButtonY + kButtonHeight / 2, factor.scale));
    x11.X().Button(1, true);
    x11.X().Sync();
    looks.held = StartIn(x11.Still(), factor.scale);
    if (looks.held.rgb == looks.rest.rgb) throw std::runtime_error("START in the X11 window looks the same held down and at rest");
    return looks;
}

// A point of the layout, fractions kept.
struct Point {
    double x, y;
};
constexpr Point kOnStart{kButtonX + kButtonWidth / 2.0, kButtonY + kButtonHeight / 2.0};
constexpr Point kOnArea{128, 128};
constexpr Point kBeyondRight{kWidth + 30.0, 100};  // off the window: KWin still sends it to the window
// Where the pointer waits, off the window, so that no surface of ours is under it: a finger's
// place must not depend on what the pointer is over.
constexpr Point kPointerAway{kWidth + 100.0, kHeight + 100.0};

// A point in the middle of output column `pixel` of the client area, on START's middle row.
Point InColumn(int pixel, double f) { return {(pixel + 0.5) / f, kOnStart.y}; }

// The fingers on KWin's touch screen, at points of the layout on the client area where the tests
// put it; which are still down, so that a case can leave some resting and have them lifted after.
class Fingers {
public:
    explicit Fingers(KwinClient& input) : input_(input) {}
    void Down(std::uint32_t id, Point p) {
        input_.TouchDown(id, kClientX + p.x, kClientY + p.y);
        down_.insert(id);
    }
    void Move(std::uint32_t id, Point p) { input_.TouchMotion(id, kClientX + p.x, kClientY + p.y); }
    void Up(std::uint32_t id) {
        input_.TouchUp(id);
        down_.erase(id);
    }
    void Cancel() {
        input_.TouchCancel();
        down_.clear();
    }
    // Every finger still down lifts, off START (a finger lifted there would press it).
    void LiftAll() {
        for (const std::uint32_t id : std::set(down_)) {
            Move(id, kOnArea);
            Up(id);
        }
        input_.Sync();
    }

private:
    KwinClient& input_;
    std::set<std::uint32_t> down_;
};

// Whether the drawing area changes from `before` within the time given: a run has started.
bool Plays(KwinProgram& program, const pnm::Image& before, Clock::duration within) {
    for (const auto deadline = Clock::now() + within; Clock::now() < deadline;)
        if (program.Area().rgb != before.rgb) return true;
    return false;
}

// START's look in the window under KWin, once it has stayed the same for 100 ms.
pnm::Image StartLook(KwinProgram& program) { return StartIn(program.Settle(), program.Scale()); }

class KwinTouchTest : public testing::TestWithParam<Factor> {};

TEST_P(KwinTouchTest, TheFirstFingerIsTheMouseButton) {
    const Factor& factor = GetParam();
    const StartLooks x11 = X11StartLooks(factor);
    KwinProgram program(factor.scale);
    Fingers fingers(program.Input());
    program.Input().MovePointerTo(kClientX + kPointerAway.x, kClientY + kPointerAway.y);

    const struct Case {
        const char* name;
        void (*touch)(Fingers&, double f);
        bool plays;
        bool held;  // START's look after, with the fingers still resting where they are
    } cases[] = {
        {"a tap on START plays", [](Fingers& t, double) { t.Down(0, kOnStart); t.Up(0); }, true, false},
        {"a finger resting on START holds it down and plays nothing", [](Fingers& t, double) { t.Down(0, kOnStart); }, false, true},
        {"a finger slid off START lets it up", [](Fingers& t, double) { t.Down(0, kOnStart); t.Move(0, kOnArea); }, false, false},
        {"slid off the window and lifted there, it plays nothing",
         [](Fingers& t, double) { t.Down(0, kOnStart); t.Move(0, kBeyondRight); t.Up(0); }, false, false},
        {"slid off and back onto START and lifted there, it plays",
         [](Fingers& t, double) { t.Down(0, kOnStart); t.Move(0, kBeyondRight); t.Move(0, {kOnStart.x + 20, kOnStart.y + 5}); t.Up(0); }, true, false},
        {"a cancel lets START up and plays nothing", [](Fingers& t, double) { t.Down(0, kOnStart); t.Cancel(); }, false, false},
        {"a second finger tapping START while the first rests on the drawing area does nothing",
         [](Fingers& t, double) { t.Down(0, kOnArea); t.Down(1, kOnStart); t.Up(1); }, false, false},
        {"a second finger sliding off the window and lifting there leaves START held by the first",
         [](Fingers& t, double) { t.Down(0, kOnStart); t.Down(1, kOnArea); t.Move(1, kBeyondRight); t.Up(1); }, false, true},
        {"a second finger resting on START does not hold it down", [](Fingers& t, double) { t.Down(0, kOnArea); t.Down(1, kOnStart); }, false, false},
        {"a tap on START's first output column plays", [](Fingers& t, double f) { t.Down(0, InColumn(Scaled(kButtonX, f), f)); t.Up(0); }, true, false},
        {"a tap on the output column left of START plays nothing",
         [](Fingers& t, double f) { t.Down(0, InColumn(Scaled(kButtonX, f) - 1, f)); t.Up(0); }, false, false},
        {"a tap on START's last output column plays",
         [](Fingers& t, double f) { t.Down(0, InColumn(Scaled(kButtonX + kButtonWidth, f) - 1, f)); t.Up(0); }, true, false},
        {"a tap on the output column right of START plays nothing",
         [](Fingers& t, double f) { t.Down(0, InColumn(Scaled(kButtonX + kButtonWidth, f), f)); t.Up(0); }, false, false},
        {"slid to START's last output column and lifted there, it plays",
         [](Fingers& t, double f) { t.Down(0, kOnStart); t.Move(0, InColumn(Scaled(kButtonX + kButtonWidth, f) - 1, f)); t.Up(0); }, true, false},
        {"slid to the output column right of START and lifted there, it plays nothing",
         [](Fingers& t, double f) { t.Down(0, kOnStart); t.Move(0, InColumn(Scaled(kButtonX + kButtonWidth, f), f)); t.Up(0); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pnm::Image before = program.Area();
        c.touch(fingers, factor.scale);
        program.Input().Sync();
        const bool played = Plays(program, before, c.plays ? 3s : 300ms);
        EXPECT_EQ(played, c.plays);
        if (played) program.Input().Tap(KEY_ESC);
        const pnm::Image start = StartLook(program);
        const pnm::Image& reference = c.held ? x11.held : x11.rest;
        if (start.rgb != reference.rgb) {
            program.Save(start, "start");
            program.Save(reference, "x11_start");
        }
        EXPECT_EQ(Difference(start, reference), "")
            << "START under KWin against the X11 window's " << (c.held ? "held down" : "at rest") << " (saved as " << program.Dir("start.ppm") << " and "
            << program.Dir("x11_start.ppm") << ")";
        fingers.LiftAll();
        EXPECT_EQ(Difference(StartLook(program), x11.rest), "") << "START once every finger has lifted off the drawing area";
    }
    EXPECT_EQ(program.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Scales, KwinTouchTest, testing::ValuesIn(kFactors),
                         [](const testing::TestParamInfo<Factor>& info) { return std::string(info.param.name); });

// KWin's seat offers touch only while a touch screen is there: here one comes after the window is
// up, goes, and comes again, and goes while a finger holds START down.
TEST(KwinTouchSeatTest, ATouchScreenMayComeAndGoWhileTheWindowIsUp) {
    const Factor& factor = kFactors[1];
    const StartLooks x11 = X11StartLooks(factor);
    KwinProgram program(factor.scale, false);

    for (const char* round : {"arriving after the window", "arriving again after it went"}) {
        SCOPED_TRACE(round);
        KwinClient screen(program.K().Socket());
        Fingers fingers(screen);
        // The program hears of the new device and binds it while KWin goes on.
        std::this_thread::sleep_for(300ms);
        const pnm::Image before = program.Area();
        fingers.Down(0, kOnStart);
        screen.Sync();
        EXPECT_EQ(Difference(StartLook(program), x11.held), "") << "START held down by the finger";
        fingers.Up(0);
        screen.Sync();
        EXPECT_TRUE(Plays(program, before, 3s)) << "the tap did not start the animation";
        screen.Tap(KEY_ESC);
        program.Settle();
    }

    pnm::Image before;
    {
        KwinClient screen(program.K().Socket());
        std::this_thread::sleep_for(300ms);
        Fingers(screen).Down(0, kOnStart);
        screen.Sync();
        EXPECT_EQ(Difference(StartLook(program), x11.held), "") << "START held down by the finger";
        before = program.Area();
    }
    EXPECT_FALSE(Plays(program, before, 300ms)) << "the touch screen going pressed START";
    EXPECT_EQ(Difference(StartLook(program), x11.rest), "") << "START once the touch screen has gone with the finger on it";
    EXPECT_EQ(program.Stderr(), "");
}

// The failure window: OK pressed by the mouse or a finger and let go off it, or the finger
// cancelled, comes up again, and the window stays; a click on OK closes it. The window's looks are its own, from before the press.
TEST_P(KwinTouchTest, TheFailureWindowsOkComesUpWhenLetGoOffIt) {
    // Its layout with one line of text, at factor 1 (the painter's): OK at the bottom right.
    constexpr int kMessageWidth = 380, kMessageHeight = 88;
    constexpr Point kOnOk{kMessageWidth - 87 + 37, kMessageHeight - 37 + 12}, kOnText{40, 30};
    KwinProgram program(GetParam().scale, true, {},
                        {.argv = {MORVELIN_FAILURE_WINDOW_PROGRAM}, .width = kMessageWidth, .height = kMessageHeight});
    KwinClient& input = program.Input();
    const pnm::Image rest = program.Settle();

    const struct Case {
        const char* name;
        void (*press)(KwinClient&, Point);
        void (*letGo)(KwinClient&, Point);
    } cases[] = {
        {"the mouse", [](KwinClient& in, Point p) { in.MovePointerTo(kClientX + p.x, kClientY + p.y); in.Button(BTN_LEFT, true); },
         [](KwinClient& in, Point p) { in.MovePointerTo(kClientX + p.x, kClientY + p.y); in.Button(BTN_LEFT, false); }},
        {"a finger", [](KwinClient& in, Point p) { in.TouchDown(0, kClientX + p.x, kClientY + p.y); },
         [](KwinClient& in, Point p) { in.TouchMotion(0, kClientX + p.x, kClientY + p.y); in.TouchUp(0); }},
        {"a finger cancelled", [](KwinClient& in, Point p) { in.TouchDown(0, kClientX + p.x, kClientY + p.y); },
         [](KwinClient& in, Point) { in.TouchCancel(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.press(input, kOnOk);
        input.Sync();
        EXPECT_TRUE(Within(5s, [&] { return program.Client().rgb != rest.rgb; })) << "OK does not look pressed";
        c.letGo(input, kOnText);
        input.Sync();
        const std::string difference = program.SettlesOn(rest);
        if (!difference.empty()) program.Save(program.Client(), "let_go");
        EXPECT_EQ(difference, "") << "the window once OK was let go off it, against its look before the press (saved as "
                                  << program.Dir("let_go.ppm") << ")";
        EXPECT_TRUE(program.K().WaitForWindow(program.Pid(), Clock::now())) << "OK let go off it closed the window";
    }

    input.Click(kClientX + kOnOk.x, kClientY + kOnOk.y);
    const auto open = [&] {
        const std::vector<KwinWindow> windows = program.K().Windows();
        return std::any_of(windows.begin(), windows.end(), [&](const KwinWindow& w) { return w.pid == program.Pid(); });
    };
    EXPECT_TRUE(Within(5s, [&] { return !open(); })) << "a click on OK did not close the window";
    EXPECT_EQ(program.Stderr(), "morvelin: a failure for the tests of this window\n");
}

}  // namespace
}  // namespace ui
