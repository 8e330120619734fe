// START and Esc: how the animation starts, plays, restarts and stops.
#include <X11/keysym.h>

#include "program_test.h"

namespace ui {
namespace {

// Frames come at most every 20 ms, so within `d` a run can't get further than this many frames.
int MostFramesWithin(Clock::duration d) { return static_cast<int>(d / 20ms) + 1; }

// Consecutive frames seen must step forward, modulo 64; a step back means a frame out of order.
void ExpectForward(const std::vector<int>& frames, const std::string& what) {
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const int step = (frames[i] - frames[i - 1] + kFrameCount) % kFrameCount;
        EXPECT_TRUE(step >= 1 && step < kFrameCount / 2) << what << ": frame " << frames[i] << " came after frame " << frames[i - 1];
    }
}

class StartTest : public ProgramTest, public testing::WithParamInterface<Press> {};

// Enter fires at key-down; a click and Space only once released.
TEST_P(StartTest, PlaysFromFrameZeroInOrderUntilEscLeavesTheLastFrame) {
    const Press how = GetParam();
    PressDown(how);
    Look first;
    if (how == Press::Enter) {
        first = WaitForFrame(2s, "the animation to start while Enter is held down");
    } else {
        // Held past the keyboard's repeat delay: a repeated Space must not count as a release.
        ExpectUnchanged(WindowColourArea(), 1200ms, "while the press is held, before its release");
        PressUp(how);
        first = WaitForFrame(2s, "the animation to start on the release");
    }
    if (how == Press::Enter) PressUp(how);
    // Frame 0 stays on screen for a whole frame period; a few frames' grace for a slow capture.
    EXPECT_LT(first.frame, 4) << "a run starts at frame 0";

    const std::vector<int> played = FramesDuring(600ms);
    EXPECT_GE(played.size(), 5u) << "frames seen in 600 ms: " << played.size();
    ExpectForward(played, "while playing");

    Escape();
    const Look stopped = WaitUntilStill(2s, "after Esc");
    ExpectUnchanged(stopped.picture, 300ms, "after Esc stopped the animation on frame " + std::to_string(stopped.frame));

    // The next run starts at frame 0 again, wherever the last one stopped.
    StartBy(how);
    const Look again = WaitForFrame(2s, "the animation to start again", [&](int f) { return f != stopped.frame; });
    if (stopped.frame >= 8) {
        EXPECT_LT(again.frame, 4) << "the second run started at frame " << again.frame;
    }
    Escape();
    WaitUntilStill(2s, "after the second Esc");
}

// The button answers anywhere inside its rectangle, corners included.
TEST_F(ProgramTest, ClickAnywhereOnTheButtonStarts) {
    const struct { int x, y; } corners[] = {
        {kButtonX, kButtonY},
        {kButtonX + kButtonWidth - 1, kButtonY},
        {kButtonX, kButtonY + kButtonHeight - 1},
        {kButtonX + kButtonWidth - 1, kButtonY + kButtonHeight - 1},
    };
    pnm::Image before = WindowColourArea();
    for (const auto& c : corners) {
        SCOPED_TRACE("click at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
        ClickAt(c.x, c.y);
        WaitForFrame(2s, "the animation to start", [&](int f) { return f != Frames::Exported().Find(before); });
        Escape();
        before = WaitUntilStill(2s, "after Esc").picture;
    }
}

TEST_F(ProgramTest, EscBeforeTheFirstStartDoesNothing) {
    Escape();
    ExpectUnchanged(WindowColourArea(), 300ms, "after Esc with no animation");
    ExpectAlive("after Esc with no animation");
    StartBy(Press::Enter);
    const Look first = WaitForFrame(2s, "the animation to start");
    EXPECT_LT(first.frame, 4);
    const std::vector<int> played = FramesDuring(300ms);
    EXPECT_GE(played.size(), 3u);
    ExpectForward(played, "after an early Esc");
}

// Esc that arrives during the first 20 ms sleep ends the run before it draws anything.
class StartAndEscTogetherTest : public ProgramTest, public testing::WithParamInterface<Press> {
protected:
    void StartAndEsc() {
        StartBy(GetParam());
        Escape();
    }
};

TEST_P(StartAndEscTogetherTest, LeaveThePictureAsItWas) {
    StartAndEsc();
    ExpectUnchanged(WindowColourArea(), 400ms, "after START and Esc within one frame period, before any run");

    StartBy(Press::Enter);
    WaitForFrame(2s, "a frame of a first run", [](int f) { return f >= 3; });
    Escape();
    const Look stopped = WaitUntilStill(2s, "after Esc");

    StartAndEsc();
    ExpectUnchanged(stopped.picture, 400ms, "after START and Esc within one frame period");

    StartBy(GetParam());
    WaitForFrame(2s, "the next START to play", [&](int f) { return f != stopped.frame; });
    Escape();
    WaitUntilStill(2s, "after Esc");
}

// START during a run restarts it at frame 0, inside the running one; one Esc ends them all.
TEST_P(StartTest, DuringARunRestartsAndOneEscEndsEveryRun) {
    StartBy(Press::Enter);
    for (int level = 2; level <= 3; ++level) {
        SCOPED_TRACE("nesting level " + std::to_string(level));
        const int at = WaitForFrame(3s, "a frame from 6 to 14", [](int f) { return f >= 6 && f <= 14; }).frame;
        StartBy(GetParam());
        // Without a restart the run can't get from `at` round to a lower frame this soon.
        const auto window = 800ms;
        ASSERT_LT(at + MostFramesWithin(window), kFrameCount);
        WaitForFrame(window, "a frame before " + std::to_string(at) + " after START at frame " + std::to_string(at),
                     [&](int f) { return f < at; });
    }
    Escape();
    const Look stopped = WaitUntilStill(2s, "after one Esc ended nested runs");
    ExpectUnchanged(stopped.picture, 400ms, "after one Esc ended nested runs");
    ExpectAlive("after nested runs ended");
}

INSTANTIATE_TEST_SUITE_P(Press, StartTest, testing::Values(Press::Click, Press::Enter, Press::Space), PressName);
INSTANTIATE_TEST_SUITE_P(Press, StartAndEscTogetherTest, testing::Values(Press::Click, Press::Enter, Press::Space), PressName);

// Input that is not START: when idle it starts nothing, during a run it neither restarts nor
// stops the animation, and afterwards Enter still reaches the button, which kept the focus.
struct OtherInput {
    const char* name;
    void (*send)(DisplayServer& d, WindowId window);
};

void Key(DisplayServer& d, unsigned long key, std::vector<unsigned long> modifiers = {}) { d.Tap(key, modifiers); }
void Click(DisplayServer& d, WindowId window, int cx, int cy) {
    d.MovePointer(window, cx, cy);
    d.Button(1, true);
    d.Button(1, false);
}

const OtherInput kOtherInputs[] = {
    {"ShiftEnter", [](DisplayServer& d, WindowId) { Key(d, XK_Return, {XK_Shift_L}); }},
    {"CtrlEnter", [](DisplayServer& d, WindowId) { Key(d, XK_Return, {XK_Control_L}); }},
    {"AltEnter", [](DisplayServer& d, WindowId) { Key(d, XK_Return, {XK_Alt_L}); }},
    {"Tab", [](DisplayServer& d, WindowId) { Key(d, XK_Tab); }},
    {"ShiftTab", [](DisplayServer& d, WindowId) { Key(d, XK_Tab, {XK_Shift_L}); }},
    {"LetterA", [](DisplayServer& d, WindowId) { Key(d, XK_a); }},
    {"ArrowDown", [](DisplayServer& d, WindowId) { Key(d, XK_Down); }},
    {"ClickOnTheDrawingArea", [](DisplayServer& d, WindowId w) { Click(d, w, 128, 128); }},
    {"ClickOnTheWindow", [](DisplayServer& d, WindowId w) { Click(d, w, 300, 150); }},
    {"ClickLeftOfTheButton", [](DisplayServer& d, WindowId w) { Click(d, w, 261, 20); }},
    {"ClickRightOfTheButton", [](DisplayServer& d, WindowId w) { Click(d, w, 337, 20); }},
    {"ClickAboveTheButton", [](DisplayServer& d, WindowId w) { Click(d, w, 299, 7); }},
    {"ClickBelowTheButton", [](DisplayServer& d, WindowId w) { Click(d, w, 299, 33); }},
    {"PressOnTheButtonReleaseBesideIt", [](DisplayServer& d, WindowId w) {
         d.MovePointer(w, 299, 20);
         d.Button(1, true);
         d.MovePointer(w, 299, 60);
         d.Button(1, false);
     }},
};

void PrintTo(const OtherInput& input, std::ostream* out) { *out << input.name; }

class OtherInputTest : public ProgramTest, public testing::WithParamInterface<OtherInput> {};

TEST_P(OtherInputTest, NeitherStartsNorStopsAndTheFocusStaysOnStart) {
    const OtherInput& input = GetParam();
    input.send(*display_, window_);
    ExpectUnchanged(WindowColourArea(), 300ms, std::string("after ") + input.name + " with no animation");

    StartBy(Press::Enter);
    const Look first = WaitForFrame(2s, std::string("Enter after ") + input.name + " to start");
    EXPECT_LT(first.frame, 4);

    const int at = WaitForFrame(3s, "a frame from 6 to 14", [](int f) { return f >= 6 && f <= 14; }).frame;
    input.send(*display_, window_);
    const auto window = 600ms;
    ASSERT_LT(at + MostFramesWithin(window), kFrameCount);
    const std::vector<int> after = FramesDuring(window);
    for (int f : after) EXPECT_GE(f, at) << input.name << " during a run restarted it (frame " << f << " after frame " << at << ")";
    EXPECT_GE(after.size(), 5u) << input.name << " during a run stopped it";

    Escape();
    WaitUntilStill(2s, "after Esc");
}

INSTANTIATE_TEST_SUITE_P(Input, OtherInputTest, testing::ValuesIn(kOtherInputs),
                         [](const testing::TestParamInfo<OtherInput>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ui
