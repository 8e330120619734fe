// The Linux backends' painter keeps the window's pixels between paints and writes only what
// changed; whatever it skips must already be right. Every paint here is checked against a
// fresh painter's paint of the whole window.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "animation/frame.h"
#include "animation/swing_table.h"
#include "forms.h"
#include "layout.h"
#include "painted_form.h"
#include "window_painter.h"

namespace {

struct Target {
    Target(int width, int height) : pixels(static_cast<std::size_t>(width) * height, 0x123456) {}
    PixelView View(int width, int height) { return {pixels.data(), width, height, width}; }
    std::vector<Pixel> pixels;
};

// The whole factors, and the desktops' 125 %, 150 % and 175 %.
const DisplayScale kScales[] = {DisplayScale::Whole(1), DisplayScale::Whole(2), DisplayScale::Whole(3),
                                DisplayScale::InSteps(150), DisplayScale::InSteps(180), DisplayScale::InSteps(210)};

std::string Describe(DisplayScale scale) { return std::to_string(scale.InSteps()) + "/120"; }

std::string FirstDifference(const std::vector<Pixel>& a, const std::vector<Pixel>& b, int width) {
    std::ostringstream at;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            at << "(" << i % width << ", " << i / width << ")";
            return at.str();
        }
    return "none";
}

TEST(WindowPainter, PaintsOnlyWhatChangedAndLeavesTheRestRight) {
    animation::SwingValues swing;
    animation::BuildSwingTable(swing);
    for (const DisplayScale scale : kScales)
        for (const bool stretch : {true, false}) {
            SCOPED_TRACE("factor " + Describe(scale) + (stretch ? ", stretched" : ", unstretched"));
            PaintedForm form(stretch);
            const int width = scale.ToTarget(form.ClientWidth), height = scale.ToTarget(form.ClientHeight);
            WindowPainter painter(form, scale);
            Target kept(width, height);
            const PixelView view = kept.View(width, height);
            const TRect all = view.Bounds();
            const auto expectWhole = [&](const std::string& after) {
                WindowPainter fresh(form, scale);
                Target whole(width, height);
                fresh.Paint(whole.View(width, height), all, true);
                EXPECT_EQ(kept.pixels, whole.pixels) << "after " << after << ", first difference at " << FirstDifference(kept.pixels, whole.pixels, width);
            };
            // What a paint reports as written must hold every pixel it changed.
            const auto paint = [&](const TRect& area, const std::string& what) {
                const std::vector<Pixel> before = kept.pixels;
                const TRect written = painter.Paint(view, painter.ToTarget(area), true);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        const std::size_t i = static_cast<std::size_t>(y) * width + x;
                        if (before[i] != kept.pixels[i] && !written.Contains(x, y)) {
                            ADD_FAILURE() << what << " changed (" << x << ", " << y << ") outside what it reported";
                            return;
                        }
                    }
                expectWhole(what);
            };

            paint({0, 0, 342, 259}, "the first paint, before any picture");
            for (int frame = 0; frame < 70; ++frame) {
                animation::DrawFrame(form.image->Canvas(), frame % animation::FrameCount, swing);
                paint(form.image->BoundsRect(), "frame " + std::to_string(frame));
            }
            // A picture changed while another part was painted: its change is not lost.
            animation::DrawFrame(form.image->Canvas(), 5, swing);
            form.button->SetPressed(true);
            paint(form.button->BoundsRect(), "a pressed button, the picture changed meanwhile");
            // An expose across the picture's edge, then a lost target.
            paint({200, 100, 300, 200}, "an area across the picture's edge");
            painter.Forget();
            std::fill(kept.pixels.begin(), kept.pixels.end(), 0xABCDEF);
            animation::DrawFrame(form.image->Canvas(), 9, swing);
            paint({0, 0, 342, 259}, "a lost target painted whole");
        }
}

}  // namespace

namespace {

// ---- the rounding of a fractional factor ------------------------------------------------------

TEST(DisplayScale, EdgesMeetAndEveryPixelBelongsToOneCoordinate) {
    // Wayland's steps of 1/120 include factors that are no multiple of a quarter.
    for (const int steps : {120, 121, 144, 150, 180, 199, 210, 240, 270, 360, 480}) {
        const DisplayScale f = DisplayScale::InSteps(steps);
        SCOPED_TRACE(Describe(f));
        const int low = steps / 120, high = (steps + 119) / 120;
        for (int c = -300; c < 300; ++c) {
            const int from = f.ToTarget(c), to = f.ToTarget(c + 1);
            // Each coordinate covers floor(f) or ceil(f) pixels, starting where the last ended.
            ASSERT_TRUE(to - from == low || to - from == high) << "coordinate " << c << " covers " << to - from << " pixels";
            ASSERT_EQ(f.ToTarget(c), static_cast<int>(std::floor((c * steps + 60.0) / 120.0))) << "round(c f), halves up, for coordinate " << c;
            for (int p = from; p < to; ++p) ASSERT_EQ(f.ToForm(p), c) << "pixel " << p << " maps back to another coordinate";
        }
    }
}

TEST(DisplayScale, LinesAreWholePixelsNeverThinnerThanOne) {
    const struct {
        int steps, line;
    } cases[] = {{60, 1}, {120, 1}, {150, 1}, {179, 1}, {180, 2}, {210, 2}, {240, 2}, {299, 2}, {300, 3}, {480, 4}};
    for (const auto& c : cases) EXPECT_EQ(DisplayScale::InSteps(c.steps).Line(), c.line) << c.steps << "/120";
    EXPECT_EQ(DisplayScale::InSteps(0), DisplayScale::Whole(1)) << "no factor at all is taken as 1";
}

// ---- the window at a fractional factor ----------------------------------------------------------

TEST(WindowPainter, MagnifiesThePictureByNearestNeighbourAtFractionalFactors) {
    animation::SwingValues swing;
    animation::BuildSwingTable(swing);
    for (const DisplayScale scale : kScales) {
        SCOPED_TRACE("factor " + Describe(scale));
        PaintedForm form(true);
        animation::DrawFrame(form.image->Canvas(), 21, swing);
        const int width = scale.ToTarget(342), height = scale.ToTarget(259);
        Target target(width, height);
        WindowPainter(form, scale).Paint(target.View(width, height), {0, 0, width, height}, true);
        const BitmapSurface& picture = *form.image->Picture()->Surface();
        // The picture pixel whose square holds output pixel p: the last i with round(i f) <= p.
        const auto covering = [&](int p) {
            int i = static_cast<int>(p / scale.Value()) + 1;
            while (std::floor((i * scale.InSteps() + 60.0) / 120.0) > p) --i;
            return i;
        };
        int wrong = 0;
        for (int y = 0; y < scale.ToTarget(256); ++y)
            for (int x = 0; x < scale.ToTarget(256); ++x)
                wrong += target.pixels[static_cast<std::size_t>(y) * width + x] != picture.Bits()[static_cast<long>(covering(y)) * picture.Stride() + covering(x)];
        EXPECT_EQ(wrong, 0) << "pixels of the drawing area that are not the picture's pixel they cover";
    }
}

// START at 262, 8, 75 x 25, drawn as the default button: a black frame, then the white and the
// light face edges, each as wide as the factor rounded, at the rounded edges.
TEST(WindowPainter, DrawsTheButtonsEdgesOnWholePixelsAtFractionalFactors) {
    const struct {
        int steps;
        int left, top, right, bottom;  // the button's pixels, right and bottom excluded
        int line;
    } cases[] = {
        {120, 262, 8, 337, 33, 1},
        {150, 328, 10, 421, 41, 1},  // 327.5, 421.25, 10, 41.25
        {180, 393, 12, 506, 50, 2},  // 393, 505.5, 12, 49.5
        {210, 459, 14, 590, 58, 2},  // 458.5, 589.75, 14, 57.75
        {240, 524, 16, 674, 66, 2},
    };
    for (const auto& c : cases) {
        const DisplayScale scale = DisplayScale::InSteps(c.steps);
        SCOPED_TRACE("factor " + Describe(scale));
        PaintedForm form(true);
        const int width = scale.ToTarget(342), height = scale.ToTarget(259);
        Target target(width, height);
        WindowPainter(form, scale).Paint(target.View(width, height), {0, 0, width, height}, true);
        const auto at = [&](int x, int y) { return target.pixels[static_cast<std::size_t>(y) * width + x]; };
        const int middle = (c.top + c.bottom) / 2;
        // Left of the button the window colour, then each edge line by line.
        EXPECT_EQ(at(c.left - 1, middle), 0xF0F0F0u);
        for (int i = 0; i < c.line; ++i) {
            EXPECT_EQ(at(c.left + i, middle), 0x000000u) << "the black frame's column " << i;
            EXPECT_EQ(at(c.left + c.line + i, middle), 0xFFFFFFu) << "the white edge's column " << i;
            EXPECT_EQ(at(c.right - 1 - i, middle), 0x000000u) << "the black frame's right column " << i;
            EXPECT_EQ(at(c.right - 1 - c.line - i, middle), 0x696969u) << "the dark edge's column " << i;
            EXPECT_EQ(at(c.left + c.line + 2, c.top + i), 0x000000u) << "the black frame's row " << i;
            EXPECT_EQ(at(c.left + c.line + 2, c.bottom - 1 - i), 0x000000u) << "the black frame's bottom row " << i;
        }
        EXPECT_EQ(at(c.right, middle), 0xF0F0F0u);
        EXPECT_EQ(at(c.left + c.line * 2, middle), 0xE3E3E3u) << "the light face edge, inside the white one";
        EXPECT_EQ(at(c.left + 2, c.top - 1), 0xF0F0F0u);
        EXPECT_EQ(at(c.left + 2, c.bottom), 0xF0F0F0u);
    }
}

}  // namespace
