// The Wayland window under KWin, which offers fractional scales (wp_fractional_scale_v1 with
// wp_viewporter): drawn natively at the output's factor, so that KWin's picture of it at the
// output's own resolution is, pixel for pixel, the X11 window of the same program at the
// matching Xft.dpi. The X server path draws the reference; nothing here comes from the code
// under test. Each test has its own headless KWin.

// GoogleTest before Xlib, whose macros (None, Bool) it would trip over.
#include "program_test.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <linux/input-event-codes.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "kwin_program.h"
#include "x11_desktop.h"

namespace ui {
namespace {

constexpr Factor kFactors[] = {{"OneAndAQuarter", 1.25, 120}, {"OneAndAHalf", 1.5, 144}, {"OneAndThreeQuarters", 1.75, 168}, {"Two", 2, 192}};
constexpr const Factor& kOneAndAQuarter = kFactors[0];
constexpr const Factor& kOneAndAHalf = kFactors[1];
constexpr const Factor& kTwo = kFactors[3];

// The reference: the program on its own Xvfb with the desktop's Xft.dpi; the client area with
// the focus (START's default look, as in an active window) or without it.
pnm::Image X11Picture(X11DesktopProgram& x11, bool focused) {
    x11.Focus(focused);
    return x11.Still();
}
pnm::Image X11Picture(int dpi) {
    X11DesktopProgram x11({.gdkScale = std::nullopt, .xftDpi = std::to_string(dpi)});
    return X11Picture(x11, true);
}

// ---- the window at every factor -----------------------------------------------------------------

class KwinFactorTest : public testing::TestWithParam<Factor> {};

TEST_P(KwinFactorTest, IsTheX11WindowPixelForPixel) {
    const Factor& factor = GetParam();
    const pnm::Image reference = X11Picture(factor.dpi);
    ASSERT_EQ(reference.width, Scaled(kWidth, factor.scale)) << "the X11 window at " << factor.dpi << " dpi";
    ASSERT_EQ(reference.height, Scaled(kHeight, factor.scale)) << "the X11 window at " << factor.dpi << " dpi";

    KwinProgram program(factor.scale);
    // The surface is the layout's size in logical coordinates, whatever its buffer's size.
    const KwinWindow w = program.Window();
    EXPECT_EQ(w.buffer.x, kClientX);
    EXPECT_EQ(w.buffer.y, kClientY);
    EXPECT_EQ(w.buffer.width, kWidth);
    EXPECT_EQ(w.buffer.height, kHeight);
    EXPECT_TRUE(w.active);
    EXPECT_EQ(w.caption, "Morvelin");
    EXPECT_EQ(w.appId, "morvelin");

    const std::string difference = program.SettlesOn(reference);
    if (!difference.empty()) {
        program.Save(program.Settle(), "kwin");
        program.Save(reference, "x11");
    }
    EXPECT_EQ(difference, "") << "KWin's picture of the client area against the X11 window (saved as " << program.Dir("kwin.ppm") << " and "
                              << program.Dir("x11.ppm") << ")";
    EXPECT_EQ(program.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Scales, KwinFactorTest, testing::ValuesIn(kFactors),
                         [](const testing::TestParamInfo<Factor>& info) { return std::string(info.param.name); });

TEST(KwinScaleChangeTest, RedrawsAtEachNewFactorWhileShown) {
    KwinProgram program(kOneAndAHalf.scale);
    // Up to a whole factor, then down to a fractional one again.
    for (const Factor* factor : {&kOneAndAHalf, &kTwo, &kOneAndAQuarter}) {
        SCOPED_TRACE(factor->name);
        if (factor->scale != program.Scale()) program.SetScale(factor->scale);
        const pnm::Image reference = X11Picture(factor->dpi);
        const KwinWindow w = program.Window();
        EXPECT_EQ(w.buffer.width, kWidth);
        EXPECT_EQ(w.buffer.height, kHeight);
        EXPECT_EQ(program.SettlesOn(reference), "") << "KWin's picture of the client area against the X11 window";
    }
    EXPECT_EQ(program.Stderr(), "");
}

// ---- at 1.5 ------------------------------------------------------------------------------------

enum class Start { Click, Enter };
void PrintTo(Start how, std::ostream* out) { *out << (how == Start::Click ? "a click" : "Enter"); }

class KwinStartTest : public testing::TestWithParam<Start> {};

TEST_P(KwinStartTest, PlaysExactFramesUntilEsc) {
    KwinProgram program(kOneAndAHalf.scale);
    const double f = program.Scale();
    if (GetParam() == Start::Click)
        program.ClickAt(kButtonX + kButtonWidth / 2, kButtonY + kButtonHeight / 2);
    else
        program.Input().Tap(KEY_ENTER);
    const std::vector<int> seen = program.Frames(6, 5s);
    ASSERT_GE(seen.size(), 6u) << "START did not start the animation";

    program.Input().Tap(KEY_ESC);
    const pnm::Image stopped = program.Settle();
    EXPECT_GE(FrameBlownUp(Crop(stopped, 0, 0, Scaled(kAreaSize, f), Scaled(kAreaSize, f)), f), 0) << "the stopped picture is not a frame";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Difference(program.Client(), stopped), "") << "the animation went on after Esc";
    EXPECT_EQ(program.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(At150, KwinStartTest, testing::Values(Start::Click, Start::Enter),
                         [](const testing::TestParamInfo<Start>& info) { return std::string(info.param == Start::Click ? "Click" : "Enter"); });

TEST(KwinInputTest, AClickOnStartsEdgePixelsPressesItAndOneBesideDoesNot) {
    KwinProgram program(kOneAndAHalf.scale);
    const double f = program.Scale();
    // START's outermost output pixels, on each side, through the middle of the others; beside
    // each, the nearest pixel outside that a whole logical point reaches (one or two away).
    const auto reachable = [&](int pixel, int step) { return LogicalPointIn(pixel, f) ? pixel : pixel + step; };
    const int left = Scaled(kButtonX, f), right = Scaled(kButtonX + kButtonWidth, f) - 1;
    const int top = Scaled(kButtonY, f), bottom = Scaled(kButtonY + kButtonHeight, f) - 1;
    const int midX = reachable((left + right) / 2, 1), midY = reachable((top + bottom) / 2, 1);
    const auto beside = [&](int edge, int outward) { return reachable(edge + outward, outward); };
    const struct Edge {
        const char* name;
        int x, y, outX, outY;
    } edges[] = {{"left", left, midY, beside(left, -1), midY},
                 {"right", right, midY, beside(right, 1), midY},
                 {"top", midX, top, midX, beside(top, -1)},
                 {"bottom", midX, bottom, midX, beside(bottom, 1)}};

    for (const Edge& e : edges)
        ASSERT_TRUE(program.ClickPixel(e.outX, e.outY)) << "no whole logical point in pixel (" << e.outX << ", " << e.outY << ") beside START's " << e.name << " edge";
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(IsPlain(program.Area(), kWindowColour)) << "a click beside START started the animation";

    for (const Edge& e : edges) {
        SCOPED_TRACE(std::string("START's ") + e.name + " edge pixel (" + std::to_string(e.x) + ", " + std::to_string(e.y) + ")");
        const pnm::Image before = program.Area();
        ASSERT_TRUE(program.ClickPixel(e.x, e.y)) << "no whole logical point in the edge pixel";
        bool changed = false;
        for (const auto deadline = Clock::now() + 3s; !changed && Clock::now() < deadline;) changed = program.Area().rgb != before.rgb;
        EXPECT_TRUE(changed) << "the click did not start the animation";
        program.Input().Tap(KEY_ESC);
        program.Settle();
    }
}

// ---- START's default look follows activation ----------------------------------------------------

TEST(KwinActivationTest, StartsDefaultLookFollowsTheWindowsActivation) {
    X11DesktopProgram x11({.gdkScale = std::nullopt, .xftDpi = std::to_string(kOneAndAHalf.dpi)});
    const pnm::Image active = X11Picture(x11, true), inactive = X11Picture(x11, false);
    ASSERT_NE(Difference(active, inactive), "") << "the X11 window looks the same with the focus and without";

    KwinProgram program(kOneAndAHalf.scale);
    EXPECT_EQ(program.SettlesOn(active), "") << "active at first";

    // Another window takes the focus: a small Wayland client of weston's demos, put beside ours.
    Process other({.argv = {"weston-simple-shm"}, .env = program.Env(), .errPath = program.Dir("other.err")});
    if (!program.K().WaitForWindow(other.Pid(), Clock::now() + 10s))
        FAIL() << "weston-simple-shm showed no window (Debian package weston; scripts/setup ui): " << DescribeStatus(other.WaitExit(0s)) << ", "
               << ReadFile(program.Dir("other.err"));
    program.K().MoveClientArea(other.Pid(), 480, 200);
    program.K().Activate(other.Pid());
    for (const auto deadline = Clock::now() + 5s; program.Window().active && Clock::now() < deadline;) std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(program.Window().active) << "KWin kept our window active";
    EXPECT_EQ(program.SettlesOn(inactive), "") << "inactive, START keeps its default look";

    // A click on the drawing area makes it active again.
    program.ClickAt(10, 10);
    EXPECT_TRUE(program.Window().active);
    EXPECT_EQ(program.SettlesOn(active), "") << "active again, START has its default look back";
}

// ---- maximized and restored ---------------------------------------------------------------------

// The client area in KWin's picture of the output: its top-left pixel found within 2 pixels of
// where its logical place falls (KWin rounds the frame's place, then the client area's offset in
// it) as a window-coloured pixel with no window colour left of it or above it; from there
// width x height pixels, as far as the output reaches. Empty if there is no such corner.
pnm::Image ClientIn(const pnm::Image& screen, double x, double y, int width, int height, double f) {
    const auto windowColoured = [&](int px, int py) {
        return px >= 0 && py >= 0 && px < screen.width && py < screen.height && screen.At(px, py) == kWindowColour;
    };
    const int x0 = static_cast<int>(std::lround(x * f)), y0 = static_cast<int>(std::lround(y * f));
    for (int py = y0 - 2; py <= y0 + 2; ++py)
        for (int px = x0 - 2; px <= x0 + 2; ++px)
            if (windowColoured(px, py) && !windowColoured(px - 1, py) && !windowColoured(px, py - 1))
                return Crop(screen, px, py, std::min(width, screen.width - px), std::min(height, screen.height - py));
    return {};
}

// The program's window once `done` holds for it, or as it is at the deadline.
template <typename Done>
KwinWindow WaitForWindowWhere(KwinProgram& program, Done done) {
    KwinWindow w = program.Window();
    for (const auto deadline = Clock::now() + 5s; !done(w) && Clock::now() < deadline; std::this_thread::sleep_for(20ms)) w = program.Window();
    return w;
}

// Maximized, the window takes the size KWin configures, the output's less its title bar, and
// draws all of it at 1.5: the layout top-left as the X11 window at 144 dpi shows it, the window
// colour everywhere else. Restored, it is that window again. Twice, so neither way works only
// from the size the window started at.
TEST(KwinMaximizeTest, FillsTheConfiguredSizeAndIsTheX11WindowAgainRestored) {
    const double f = kOneAndAHalf.scale;
    const pnm::Image reference = X11Picture(kOneAndAHalf.dpi);
    KwinProgram program(f);
    const KwinWindow restored = program.Window();
    const pnm::Image screen = program.K().Screenshot();
    const double outputWidth = screen.width / f, outputHeight = screen.height / f;
    // What KWin's decoration adds around the client area on each side.
    const double left = restored.buffer.x - restored.frame.x, top = restored.buffer.y - restored.frame.y;
    const double right = restored.frame.x + restored.frame.width - (restored.buffer.x + restored.buffer.width);
    const double bottom = restored.frame.y + restored.frame.height - (restored.buffer.y + restored.buffer.height);
    const LogicalRect configured{left, top, outputWidth - left - right, outputHeight - top - bottom};
    const auto describe = [](const LogicalRect& r) {
        std::ostringstream text;
        text << r.width << " x " << r.height << " at (" << r.x << ", " << r.y << ")";
        return text.str();
    };

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        program.K().SetMaximized(program.Pid(), true);
        const KwinWindow maximized = WaitForWindowWhere(program, [&](const KwinWindow& w) { return w.buffer.width != kWidth; });
        ASSERT_EQ(describe(maximized.frame), describe({0, 0, outputWidth, outputHeight})) << "the maximized frame does not fill the output";
        ASSERT_EQ(describe(maximized.buffer), describe(configured)) << "the maximized window's surface is not the size KWin configured";

        const int width = Scaled(static_cast<int>(configured.width), f), height = Scaled(static_cast<int>(configured.height), f);
        const pnm::Image client = Settled(
            [&] { return ClientIn(program.K().Screenshot(), configured.x, configured.y, width, height, f); }, "the maximized window under KWin");
        const std::string layout = Difference(Crop(client, 0, 0, reference.width, reference.height), reference);
        int elsewhere = 0;
        for (int y = 0; y < client.height; ++y)
            for (int x = 0; x < client.width; ++x)
                elsewhere += (x >= reference.width || y >= reference.height) && client.At(x, y) != kWindowColour;
        if (!layout.empty() || elsewhere != 0) {
            program.Save(client, "maximized");
            program.Save(reference, "x11");
        }
        EXPECT_EQ(layout, "") << "the maximized window's top-left " << reference.width << " x " << reference.height
                              << " pixels against the X11 window (saved as " << program.Dir("maximized.ppm") << " and " << program.Dir("x11.ppm") << ")";
        EXPECT_EQ(elsewhere, 0) << "pixels of the maximized window beside the layout that are not the window colour";

        program.K().SetMaximized(program.Pid(), false);
        const KwinWindow back = WaitForWindowWhere(program, [&](const KwinWindow& w) { return w.buffer.width == kWidth; });
        ASSERT_EQ(describe(back.buffer), describe(restored.buffer)) << "the restored window's surface is not where and what it was";
        EXPECT_EQ(program.SettlesOn(reference), "") << "the restored window against the X11 window";
    }
    EXPECT_EQ(program.Stderr(), "");
}

// ---- the pointer's cursor -----------------------------------------------------------------------

// The buffer scale of the cursor a client last set, from libwayland's log of its requests
// (WAYLAND_DEBUG=1, "[time]  -> wl_surface@23.set_buffer_scale(2)"): that of the surface its
// last wl_pointer.set_cursor named, as set since the surface was made (1 if never); nothing
// while it has set no cursor.
std::optional<int> CursorBufferScale(const std::string& log) {
    static const std::regex setCursor(R"( -> wl_pointer@\d+\.set_cursor\(\d+, wl_surface@(\d+),)");
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (std::size_t i = lines.size(); i-- > 0;) {
        std::smatch m;
        if (!std::regex_search(lines[i], m, setCursor)) continue;
        const std::string surface = "wl_surface@" + m[1].str();
        const std::regex made(" -> wl_compositor@\\d+\\.create_surface\\(new id " + surface + "\\)");
        const std::regex scaled(" -> " + surface + "\\.set_buffer_scale\\((-?\\d+)\\)");
        for (std::size_t j = i; j-- > 0;) {
            std::smatch s;
            if (std::regex_search(lines[j], s, scaled)) return std::stoi(s[1].str());
            if (std::regex_search(lines[j], made)) break;
        }
        return 1;
    }
    return std::nullopt;
}

struct CursorCase {
    const char* name;
    double scale;
    int bufferScale;  // the whole scale at or above it: no buffer scale is fractional
};
void PrintTo(const CursorCase& c, std::ostream* out) { *out << c.name; }

class KwinCursorTest : public testing::TestWithParam<CursorCase> {};

// The arrow over the window comes at the next whole scale, which KWin shrinks a little, rather
// than the one below, which it would blow up.
TEST_P(KwinCursorTest, ComesAtTheWholeScaleAtOrAboveTheFactor) {
    KwinProgram program(GetParam().scale, true, {"WAYLAND_DEBUG=1"});

    // Onto the drawing area.
    program.Input().MovePointerTo(kClientX + 10, kClientY + 10);
    program.Input().Sync();
    std::optional<int> scale;
    for (const auto deadline = Clock::now() + 5s; !scale && Clock::now() < deadline; std::this_thread::sleep_for(20ms))
        scale = CursorBufferScale(program.Stderr());
    if (!scale || *scale != GetParam().bufferScale) program.Keep();
    ASSERT_TRUE(scale) << "the program set no cursor for the pointer over its window (its requests in " << program.Dir("program.err") << ")";
    EXPECT_EQ(*scale, GetParam().bufferScale) << "the cursor surface's buffer scale (the program's requests in " << program.Dir("program.err") << ")";
}

INSTANTIATE_TEST_SUITE_P(Scales, KwinCursorTest,
                         testing::Values(CursorCase{"One", 1, 1}, CursorCase{"OneAndAQuarter", 1.25, 2}, CursorCase{"OneAndAHalf", 1.5, 2},
                                         CursorCase{"OneAndThreeQuarters", 1.75, 2}),
                         [](const testing::TestParamInfo<CursorCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ui
