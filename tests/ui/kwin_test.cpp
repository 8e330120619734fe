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
#include <thread>

#include "kwin.h"
#include "kwin_client.h"
#include "x11_desktop.h"

namespace ui {
namespace {

constexpr int kWidth = 342, kHeight = 259;
constexpr int kButtonX = 262, kButtonY = 8, kButtonWidth = 75, kButtonHeight = 25;
// Where the tests put the client area, in logical coordinates: a multiple of 4, so that at
// every factor in quarters it starts on a whole output pixel.
constexpr int kClientX = 40, kClientY = 60;

struct Factor {
    const char* name;
    double scale;  // KWin's output scale
    int dpi;       // the X11 desktop's Xft.dpi for the same factor
};
void PrintTo(const Factor& factor, std::ostream* out) { *out << factor.name; }

constexpr Factor kFactors[] = {{"OneAndAQuarter", 1.25, 120}, {"OneAndAHalf", 1.5, 144}, {"OneAndThreeQuarters", 1.75, 168}, {"Two", 2, 192}};
constexpr const Factor& kOneAndAQuarter = kFactors[0];
constexpr const Factor& kOneAndAHalf = kFactors[1];
constexpr const Factor& kTwo = kFactors[3];

// KWin 5.27 hands the pointer to clients at whole logical coordinates (a fake pointer sent to
// 336.75, by absolute or relative motion, arrives at 337), so a pixel of a window at factor f is
// reached only from a whole logical point L inside it: floor(L f) = pixel. At 1.5 one pixel in
// three has none.
std::optional<int> LogicalPointIn(int pixel, double f) {
    const int point = static_cast<int>(std::ceil(pixel / f));
    return static_cast<int>(std::floor(point * f)) == pixel ? std::optional<int>(point) : std::nullopt;
}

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

// The program under its own KWin, its client area put at (kClientX, kClientY) and painted.
class KwinProgram {
public:
    explicit KwinProgram(double scale)
        : kwin_({.width = 800, .height = 600, .scale = scale, .logPath = dir_ / "kwin.log"}), input_(kwin_.Socket()), scale_(scale) {
        Frames::Exported();  // fail early, before any window, if the frames can't be had
        std::vector<std::string> env = kwin_.ClientEnv();
        env.push_back("MORVELIN_BACKEND=wayland");
        program_.emplace(Process::Options{.argv = TestedProgram::Get().Argv(), .env = env, .outPath = dir_ / "program.out", .errPath = dir_ / "program.err"});
        if (!kwin_.WaitForWindow(program_->Pid(), Clock::now() + 10s))
            throw std::runtime_error("KWin shows no window of the program within 10 s; the program: " + DescribeStatus(program_->WaitExit(0s)) +
                                     ", its stderr: " + ReadFile(dir_ / "program.err"));
        kwin_.MoveClientArea(program_->Pid(), kClientX, kClientY);
        Settle();
    }

    Kwin& K() { return kwin_; }
    KwinClient& Input() { return input_; }
    long Pid() const { return program_->Pid(); }
    double Scale() const { return scale_; }
    // The output's scale changed, as in the desktop's display settings; the window is put back
    // in its place should KWin have moved it.
    void SetScale(double scale) {
        input_.SetOutputScale(scale);
        scale_ = scale;
        kwin_.MoveClientArea(Pid(), kClientX, kClientY);
        origin_.reset();
        Settle();
    }
    std::string Stderr() { return ReadFile(dir_ / "program.err"); }
    std::vector<std::string> Env() const { return kwin_.ClientEnv(); }
    std::string Dir(const std::string& name) const { return dir_ / name; }

    KwinWindow Window() {
        for (const KwinWindow& w : kwin_.Windows())
            if (w.pid == Pid()) return w;
        throw std::runtime_error("KWin no longer has the program's window; the program: " + DescribeStatus(program_->WaitExit(0s)));
    }

    // The client area in KWin's picture of the output, at the size it must have at the factor.
    pnm::Image Client() {
        const pnm::Image screen = kwin_.Screenshot();
        if (!origin_) origin_ = Locate(screen);
        if (!origin_) return {};
        return Crop(screen, origin_->first, origin_->second, Scaled(kWidth, Scale()), Scaled(kHeight, Scale()));
    }
    pnm::Image Area() { return Crop(Client(), 0, 0, Scaled(kAreaSize, Scale()), Scaled(kAreaSize, Scale())); }
    pnm::Image Settle() { return Settled([&] { return Client(); }, "the window under KWin"); }

    // A click at a point of the layout: its logical place on the output.
    void ClickAt(int x, int y) { input_.Click(kClientX + x, kClientY + y); }
    // A click on a pixel of the client area, from a whole logical point inside it (see
    // LogicalPointIn); false if it has none.
    bool ClickPixel(int x, int y) {
        const auto lx = LogicalPointIn(x, Scale()), ly = LogicalPointIn(y, Scale());
        if (!lx || !ly) return false;
        ClickAt(*lx, *ly);
        return true;
    }

    // The frames the drawing area shows until `count` are seen or the time is up; each picture
    // must be a frame magnified, or the window colour before the first.
    std::vector<int> Frames(std::size_t count, Clock::duration timeout) {
        std::vector<int> seen;
        for (const auto deadline = Clock::now() + timeout; seen.size() < count && Clock::now() < deadline;) {
            const pnm::Image area = Area();
            if (seen.empty() && IsPlain(area, kWindowColour)) continue;
            const int frame = FrameBlownUp(area, Scale());
            if (frame < 0) {
                Save(area, "area");
                throw std::runtime_error("the drawing area is not a frame magnified " + std::to_string(Scale()) + " times (saved in " +
                                         Dir("area.ppm") + ")");
            }
            if (seen.empty() || seen.back() != frame) seen.push_back(frame);
        }
        return seen;
    }

    std::string Save(const pnm::Image& picture, const std::string& name) { return SavePicture(dir_, picture, name); }

private:
    TempDir dir_;
    Kwin kwin_;
    KwinClient input_;
    double scale_;
    std::optional<Process> program_;
    std::optional<std::pair<int, int>> origin_;  // the client area's top-left pixel, once found

    // KWin rounds the frame's place to a whole pixel and then the client area's offset inside
    // it, so the client area is not always at its logical place times the scale: at 1.5, under a
    // 37-point title bar, logical row 60 is drawn from pixel row 91. It is found instead, within
    // 2 pixels of that place, as the layout's window-coloured top-left corner with no window
    // colour left of it or above it (KWin's title bar is #EFF0F1, the desktop black). That
    // corner is the drawing area's, so this is done before START, once for each scale: the
    // window stays where it is put.
    std::optional<std::pair<int, int>> Locate(const pnm::Image& screen) const {
        const int x0 = Scaled(kClientX, Scale()), y0 = Scaled(kClientY, Scale());
        for (int y = y0 - 2; y <= y0 + 2; ++y)
            for (int x = x0 - 2; x <= x0 + 2; ++x)
                if (screen.At(x, y) == kWindowColour && screen.At(x - 1, y) != kWindowColour && screen.At(x, y - 1) != kWindowColour)
                    return std::make_pair(x, y);
        return std::nullopt;
    }
};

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

    const pnm::Image client = program.Settle();
    const std::string difference = Difference(client, reference);
    if (!difference.empty()) {
        program.Save(client, "kwin");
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
        EXPECT_EQ(Difference(program.Settle(), reference), "") << "KWin's picture of the client area against the X11 window";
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
    EXPECT_EQ(Difference(program.Settle(), active), "") << "active at first";

    // Another window takes the focus: a small Wayland client of weston's demos, put beside ours.
    Process other({.argv = {"weston-simple-shm"}, .env = program.Env(), .errPath = program.Dir("other.err")});
    if (!program.K().WaitForWindow(other.Pid(), Clock::now() + 10s))
        FAIL() << "weston-simple-shm showed no window (Debian package weston; scripts/setup ui): " << DescribeStatus(other.WaitExit(0s)) << ", "
               << ReadFile(program.Dir("other.err"));
    program.K().MoveClientArea(other.Pid(), 480, 200);
    program.K().Activate(other.Pid());
    for (const auto deadline = Clock::now() + 5s; program.Window().active && Clock::now() < deadline;) std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(program.Window().active) << "KWin kept our window active";
    EXPECT_EQ(Difference(program.Settle(), inactive), "") << "inactive, START keeps its default look";

    // A click on the drawing area makes it active again.
    program.ClickAt(10, 10);
    EXPECT_TRUE(program.Window().active);
    EXPECT_EQ(Difference(program.Settle(), active), "") << "active again, START has its default look back";
}

}  // namespace
}  // namespace ui
