// The window on a dense screen: shown f times larger (f whole, or 1.25, 1.5, 1.75), while the
// program keeps its 96-dpi layout. The desktop says how dense the screen is through GDK_SCALE
// or the Xft.dpi resource.

// GoogleTest before Xlib, whose macros (None, Bool) it would trip over.
#include "program_test.h"
#include "x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <thread>


namespace ui {
namespace {

constexpr int kWidth = 342, kHeight = 259;
constexpr int kButtonX = 262, kButtonY = 8, kButtonWidth = 75, kButtonHeight = 25;

struct Desktop {
    const char* name;
    const char* gdkScale;  // nullptr: not set
    const char* xftDpi;    // nullptr: no RESOURCE_MANAGER at all
    double factor;         // what the window must be scaled by
};

void PrintTo(const Desktop& desktop, std::ostream* out) { *out << desktop.name; }


// The program on its own Xvfb with the desktop's settings.
X11DesktopProgram Started(const Desktop& desktop) {
    const auto setting = [](const char* value) { return value ? std::optional<std::string>(value) : std::nullopt; };
    return X11DesktopProgram({setting(desktop.gdkScale), setting(desktop.xftDpi)});
}

// _NET_WM_ICON: each picture as its size, then its ARGB pixels (EWMH).
std::vector<std::pair<int, std::vector<unsigned long>>> Icons(XSession& x, XID window) {
    ::Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<std::pair<int, std::vector<unsigned long>>> icons;
    if (XGetWindowProperty(x.Display(), window, x.Intern("_NET_WM_ICON"), 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success || !data)
        return icons;
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long at = 0; at + 2 <= count;) {
        const unsigned long width = values[at], height = values[at + 1];
        if (width != height || at + 2 + width * height > count) break;
        icons.emplace_back(static_cast<int>(width), std::vector<unsigned long>(values + at + 2, values + at + 2 + width * height));
        at += 2 + width * height;
    }
    XFree(data);
    return icons;
}

// ---- the factor ---------------------------------------------------------------------------

class FactorTest : public testing::TestWithParam<Desktop> {};

TEST_P(FactorTest, SizesTheWindow) {
    const Desktop& desktop = GetParam();
    const double f = desktop.factor;
    X11DesktopProgram program = Started(desktop);
    const auto g = program.X().ClientGeometry(program.Handle());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, Scaled(kWidth, f));
    EXPECT_EQ(g->height, Scaled(kHeight, f));

    // The icon at 32 pixels, and on a scaled screen at the scaled size too: the same picture,
    // magnified by nearest neighbour.
    const auto icons = Icons(program.X(), program.Handle());
    ASSERT_EQ(icons.size(), f == 1 ? 1u : 2u);
    EXPECT_EQ(icons[0].first, 32);
    if (f == 1) return;
    const int size = Scaled(32, f);
    ASSERT_EQ(icons[1].first, size);
    pnm::Image small{32, 32, {}}, big{size, size, {}};
    for (unsigned long p : icons[0].second) small.rgb.push_back(static_cast<std::uint32_t>(p));
    for (unsigned long p : icons[1].second) big.rgb.push_back(static_cast<std::uint32_t>(p));
    const pnm::Image expected = BlownUp(small, f);
    int wrong = 0;
    for (std::size_t i = 0; i < big.rgb.size(); ++i) wrong += big.rgb[i] != expected.rgb[i];
    EXPECT_EQ(wrong, 0) << "pixels of the " << size << "-pixel icon that are not the 32-pixel icon's, magnified";
}

// Xft.dpi over 96 to the nearest quarter, within 1 to 4; GDK_SCALE, a whole factor, first.
INSTANTIATE_TEST_SUITE_P(
    Desktops, FactorTest,
    testing::Values(Desktop{"Plain", nullptr, nullptr, 1}, Desktop{"GdkScale2", "2", nullptr, 2}, Desktop{"GdkScale3", "3", nullptr, 3},
                    Desktop{"GdkScale4", "4", nullptr, 4}, Desktop{"GdkScaleWinsOverDpi", "1", "192", 1},
                    Desktop{"GdkScaleOutOfRangeLeavesDpi", "5", "192", 2}, Desktop{"GdkScaleNotWholeLeavesDpi", "1.5", "288", 3},
                    Desktop{"GdkScaleEmptyLeavesDpi", "", "192", 2}, Desktop{"GdkScaleWinsOverFractionalDpi", "2", "144", 2},
                    Desktop{"Dpi72", nullptr, "72", 1}, Desktop{"Dpi96", nullptr, "96", 1}, Desktop{"Dpi107", nullptr, "107", 1},
                    Desktop{"Dpi108", nullptr, "108", 1.25}, Desktop{"Dpi120", nullptr, "120", 1.25},
                    Desktop{"Dpi132", nullptr, "132", 1.5}, Desktop{"Dpi144", nullptr, "144", 1.5}, Desktop{"Dpi167", nullptr, "167", 1.75},
                    Desktop{"Dpi168", nullptr, "168", 1.75}, Desktop{"Dpi192", nullptr, "192", 2}, Desktop{"Dpi240", nullptr, "240", 2.5},
                    Desktop{"Dpi288", nullptr, "288", 3}, Desktop{"Dpi360", nullptr, "360", 3.75}, Desktop{"Dpi384", nullptr, "384", 4},
                    Desktop{"Dpi500", nullptr, "500", 4}, Desktop{"DpiNotANumber", nullptr, "high", 1}, Desktop{"DpiZero", nullptr, "0", 1},
                    Desktop{"DpiNegative", nullptr, "-144", 1}, Desktop{"DpiNaN", nullptr, "nan", 1},
                    Desktop{"DpiInfinite", nullptr, "inf", 4}),
    [](const testing::TestParamInfo<Desktop>& info) { return std::string(info.param.name); });

// ---- at factors 1.25, 1.5 and 2 ------------------------------------------------------------

class ScaledWindowTest : public testing::TestWithParam<Desktop> {};

TEST_P(ScaledWindowTest, ShowsTheLayoutLargerWithExactFramesAndInput) {
    const double f = GetParam().factor;
    X11DesktopProgram program = Started(GetParam());
    program.Focus(true);
    XSession& x = program.X();
    const int width = Scaled(kWidth, f), height = Scaled(kHeight, f), area = Scaled(kAreaSize, f);
    const auto g = x.ClientGeometry(program.Handle());
    ASSERT_TRUE(g);
    ASSERT_EQ(g->width, width);
    ASSERT_EQ(g->height, height);

    // Only the button differs from the window colour, its edges at the nearest pixels.
    const Box button{Scaled(kButtonX, f), Scaled(kButtonY, f), Scaled(kButtonX + kButtonWidth, f) - 1, Scaled(kButtonY + kButtonHeight, f) - 1};
    const pnm::Image client = program.Still();
    EXPECT_TRUE(IsPlain(Crop(client, 0, 0, area, area), kWindowColour)) << "the drawing area before the first START";
    EXPECT_EQ(ToString(InkBox(client, 0, 0, width - 1, height - 1)), ToString(button));
    // The default button's black frame, whole pixels: round(f) of them, never a blend.
    const int line = std::max(1, Scaled(1, f));
    for (int i = 0; i < line; ++i) EXPECT_EQ(client.At(button.left + i, (button.top + button.bottom) / 2), 0x000000u) << "column " << i << " of START";
    EXPECT_EQ(client.At(button.left + line, (button.top + button.bottom) / 2), 0xFFFFFFu) << "START's white edge inside its frame";

    // Clicks one pixel beside the button, on each side, press nothing.
    const struct { int x, y; } beside[] = {{button.left - 1, button.top + 5}, {button.right + 1, button.top + 5},
                                           {button.left + 5, button.top - 1}, {button.left + 5, button.bottom + 1}};
    for (const auto& c : beside) program.ClickAt(c.x, c.y);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(IsPlain(Crop(program.Still(), 0, 0, area, area), kWindowColour)) << "a click beside the button started the animation";

    // The button's outermost pixel presses it: the click is mapped back to the layout.
    program.ClickAt(button.right, button.bottom);
    std::vector<int> seen;
    for (const auto deadline = Clock::now() + 3s; seen.size() < 6 && Clock::now() < deadline; std::this_thread::sleep_for(2ms)) {
        const auto shown = x.Capture(program.Handle(), 0, 0, area, area);
        ASSERT_TRUE(shown);
        if (IsPlain(*shown, kWindowColour)) continue;
        const int frame = FrameBlownUp(*shown, f);
        ASSERT_GE(frame, 0) << "while playing, the drawing area is not a frame magnified " << f << " times: "
                            << DescribeAgainstFrames(Crop(*shown, 0, 0, 256, 256));
        if (seen.empty() || seen.back() != frame) seen.push_back(frame);
    }
    ASSERT_GE(seen.size(), 6u) << "the click on the button's bottom-right pixel did not start the animation";

    x.Tap(XK_Escape);
    const pnm::Image stopped = Crop(program.Still(), 0, 0, area, area);
    EXPECT_GE(FrameBlownUp(stopped, f), 0) << "the stopped picture is not a frame magnified " << f << " times";
    EXPECT_EQ(program.Stderr(), "");
}

TEST(DoubleTextTest, IsDrawnSharpAtTwiceTheSize) {
    // The caption's ink: what differs from the face colour inside the button's edges (three
    // lines of the scale's width when the button is the default).
    const auto caption = [](int n) {
        X11DesktopProgram program = Started({"", n == 1 ? nullptr : "2", nullptr, static_cast<double>(n)});
        program.Focus(true);
        const pnm::Image client = program.Still();
        const int inset = 3 * n;
        return std::make_pair(InkBox(client, (kButtonX + 0) * n + inset, kButtonY * n + inset, (kButtonX + kButtonWidth) * n - inset - 1,
                                     (kButtonY + kButtonHeight) * n - inset - 1),
                              client);
    };
    const auto [one, client1] = caption(1);
    const auto [two, client2] = caption(2);
    ASSERT_GE(one.right, one.left) << "no caption at factor 1";
    ASSERT_GE(two.right, two.left) << "no caption at factor 2";
    const int w1 = one.right - one.left + 1, h1 = one.bottom - one.top + 1;
    const int w2 = two.right - two.left + 1, h2 = two.bottom - two.top + 1;
    EXPECT_NEAR(w2, 2 * w1, 4) << "caption " << w1 << " x " << h1 << " at factor 1, " << w2 << " x " << h2 << " at factor 2";
    EXPECT_NEAR(h2, 2 * h1, 3) << "caption " << w1 << " x " << h1 << " at factor 1, " << w2 << " x " << h2 << " at factor 2";
    // Centred in the button as at factor 1, give or take the rounding of each size.
    EXPECT_NEAR(two.left + two.right, 2 * (one.left + one.right) + 1, 6);
    EXPECT_NEAR(two.top + two.bottom, 2 * (one.top + one.bottom) + 1, 6);

    // Drawn at 22 pixels, not the 11-pixel text enlarged: some 2 x 2 square of it is not of one colour.
    int mixed = 0;
    for (int y = two.top & ~1; y + 1 <= two.bottom; y += 2)
        for (int x = two.left & ~1; x + 1 <= two.right; x += 2) {
            const std::uint32_t p = client2.At(x, y);
            mixed += client2.At(x + 1, y) != p || client2.At(x, y + 1) != p || client2.At(x + 1, y + 1) != p;
        }
    EXPECT_GT(mixed, 0) << "the caption at factor 2 is the factor-1 caption with every pixel doubled";
}

INSTANTIATE_TEST_SUITE_P(Desktops, ScaledWindowTest,
                         testing::Values(Desktop{"GdkScale2", "2", nullptr, 2}, Desktop{"XftDpi192", nullptr, "192", 2},
                                         Desktop{"XftDpi120", nullptr, "120", 1.25}, Desktop{"XftDpi144", nullptr, "144", 1.5}),
                         [](const testing::TestParamInfo<Desktop>& info) { return std::string(info.param.name); });

// ---- the default look follows the focus ---------------------------------------------------------

// START is framed in black while the window has the focus, and plain (its white top-left edge
// outermost) while another window has it, back and forth.
class ActivationTest : public testing::TestWithParam<Desktop> {};

TEST_P(ActivationTest, StartsDefaultLookFollowsTheFocus) {
    const double f = GetParam().factor;
    X11DesktopProgram program = Started(GetParam());
    XSession& x = program.X();
    const int cornerX = Scaled(kButtonX, f), cornerY = Scaled(kButtonY, f);
    // Another top level to give the focus to, as when the user clicks another program.
    const XID other = XCreateSimpleWindow(x.Display(), x.Root(), 400, 400, 50, 50, 0, 0, 0);
    XMapWindow(x.Display(), other);
    x.Sync();
    const auto cornerOnceStill = [&](XID focus) {
        x.Focus(focus);
        x.Sync();
        std::optional<std::uint32_t> corner;
        for (const auto deadline = Clock::now() + 3s; Clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
            corner = program.Still().At(cornerX, cornerY);
            if (*corner == (focus == other ? 0xFFFFFFu : 0x000000u)) break;
        }
        return *corner;
    };
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(cornerOnceStill(program.Handle()), 0x000000u) << "the focused window's START is not framed in black, round " << round;
        EXPECT_EQ(cornerOnceStill(other), 0xFFFFFFu) << "START keeps the default look while another window has the focus, round " << round;
    }
    XDestroyWindow(x.Display(), other);
    EXPECT_EQ(program.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Desktops, ActivationTest,
                         testing::Values(Desktop{"Plain", nullptr, nullptr, 1}, Desktop{"XftDpi144", nullptr, "144", 1.5}),
                         [](const testing::TestParamInfo<Desktop>& info) { return std::string(info.param.name); });

// ---- the pressed button ---------------------------------------------------------------------

// While the mouse button is held on START, its caption moves right and down by the width of one
// of its lines, round(f), as a pushed-in button's does, and is otherwise the same text.
class PressedCaptionTest : public testing::TestWithParam<Desktop> {};

TEST_P(PressedCaptionTest, MovesByALinesWidth) {
    const double f = GetParam().factor;
    X11DesktopProgram program = Started(GetParam());
    program.Focus(true);
    XSession& x = program.X();
    // The caption's ink: inside the button's edges, three lines on each side in either look.
    const int line = std::max(1, Scaled(1, f));
    const int left = Scaled(kButtonX, f) + 3 * line, top = Scaled(kButtonY, f) + 3 * line;
    const int right = Scaled(kButtonX + kButtonWidth, f) - 1 - 3 * line, bottom = Scaled(kButtonY + kButtonHeight, f) - 1 - 3 * line;
    const pnm::Image raised = program.Still();
    const Box up = InkBox(raised, left, top, right, bottom);
    ASSERT_GE(up.right, up.left) << "no caption on the raised button";

    x.MovePointer(program.Handle(), Scaled(kButtonX + 10, f), Scaled(kButtonY + 5, f));
    x.Button(1, true);
    x.Sync();
    pnm::Image sunken = raised;
    for (const auto deadline = Clock::now() + 3s; sunken.rgb == raised.rgb && Clock::now() < deadline;) sunken = program.Still();
    // Released beside the button, so nothing starts.
    x.MovePointer(program.Handle(), Scaled(kButtonX - 20, f), Scaled(kButtonY + 5, f));
    x.Button(1, false);
    x.Sync();
    ASSERT_NE(sunken.rgb, raised.rgb) << "START does not look pressed while the mouse button is held on it";
    const Box down = InkBox(sunken, left, top, right, bottom);
    ASSERT_GE(down.right, down.left) << "no caption on the pressed button";

    EXPECT_EQ(down.left - up.left, line) << "raised " << ToString(up) << ", pressed " << ToString(down);
    EXPECT_EQ(down.top - up.top, line) << "raised " << ToString(up) << ", pressed " << ToString(down);
    const int width = up.right - up.left + 1, height = up.bottom - up.top + 1;
    ASSERT_EQ(down.right - down.left + 1, width) << "raised " << ToString(up) << ", pressed " << ToString(down);
    ASSERT_EQ(down.bottom - down.top + 1, height) << "raised " << ToString(up) << ", pressed " << ToString(down);
    EXPECT_EQ(Difference(Crop(sunken, down.left, down.top, width, height), Crop(raised, up.left, up.top, width, height)), "")
        << "the pressed caption is not the raised one moved";
    EXPECT_EQ(program.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Desktops, PressedCaptionTest,
                         testing::Values(Desktop{"Plain", nullptr, nullptr, 1}, Desktop{"XftDpi120", nullptr, "120", 1.25},
                                         Desktop{"XftDpi144", nullptr, "144", 1.5}, Desktop{"XftDpi168", nullptr, "168", 1.75},
                                         Desktop{"XftDpi192", nullptr, "192", 2}),
                         [](const testing::TestParamInfo<Desktop>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ui
