/*
 * Checks the drawing of one animation frame, pixel by pixel on a bitmap and call by call on a
 * recording device. The fixture builds the swing table and a 256 by 256 bitmap before each test,
 * and expected positions come from that table. For frame i with a = swing[i], the white outline
 * has its side vertices at 96 - a and 160 + a on row i, a chord joins them, and each row k has a
 * dot at 128 + swing[k].
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "animation/frame.h"
#include "recording_device.h"

namespace {

using animation::FrameCount;

class Frames : public testing::Test {
protected:
    void SetUp() override {
        animation::BuildSwingTable(swing);
        bitmap.SetSize(256, 256);
    }
    void Draw(int i) { animation::DrawFrame(bitmap.Canvas(), i, swing); }
    bool White(int x, int y) { return bitmap.Canvas().Pixels[x][y] == clWhite; }
    std::vector<Pixel> Pixels() const {
        const BitmapSurface& s = *bitmap.Surface();
        return {s.Bits(), s.Bits() + s.Stride() * s.Height()};
    }

    animation::SwingValues swing{};
    TBitmap bitmap;
};

TEST_F(Frames, OnlyBlackAndWhiteInsideTheFiguresBox) {
    for (int i = 0; i < FrameCount; ++i) {
        Draw(i);
        int outside = 0, grey = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const TColor c = bitmap.Canvas().Pixels[x][y];
                grey += c != clWhite && c != clBlack;
                // The box is rows 0 to 63 and columns 80 to 176, which the widest swing of 16 just
                // fills: 96 - 16 = 80 and 160 + 16 = 176.
                outside += c == clWhite && (y > 63 || x < 80 || x > 176);
            }
        EXPECT_EQ(grey, 0) << "frame " << i;
        EXPECT_EQ(outside, 0) << "frame " << i;
    }
}

TEST_F(Frames, VerticesChordAndArc) {
    for (int i = 0; i < FrameCount; ++i) {
        Draw(i);
        // For frame 32 this is 16: the loop covers 80 to 175, the right vertex 176 has its own
        // check, and 79 and 177 must be black.
        const int a = swing[i];
        // The chord covers its row from the left vertex up to the right one.
        for (int x = 96 - a; x < 160 + a; ++x) ASSERT_TRUE(White(x, i)) << "chord of frame " << i << " at " << x;
        EXPECT_TRUE(White(160 + a, i)) << "right vertex of frame " << i;
        EXPECT_FALSE(White(95 - a, i)) << "left of the left vertex, frame " << i;
        EXPECT_FALSE(White(161 + a, i)) << "right of the right vertex, frame " << i;
        for (int k = 0; k < FrameCount; ++k) EXPECT_TRUE(White(128 + swing[k], k)) << "dot " << k << " of frame " << i;
        // The top and bottom edges span the four fixed corners.
        for (int x = 96; x <= 160; ++x) {
            EXPECT_TRUE(White(x, 0)) << "top edge of frame " << i << " at " << x;
            EXPECT_TRUE(White(x, 63)) << "bottom edge of frame " << i << " at " << x;
        }
    }
}

TEST_F(Frames, InsideTheOutlineOnlyTheDots) {
    // Away from the chord and the slanted sides, the interior is black but for the arc's dot.
    for (int i = 0; i < FrameCount; ++i) {
        Draw(i);
        for (int y = 1; y < 63; ++y) {
            // The chord whitens its row from side to side, so that row cannot be tested for a lone
            // dot.
            if (y == i) continue;
            for (int x = 97; x < 160; ++x)
                EXPECT_EQ(White(x, y), x == 128 + swing[y]) << "frame " << i << " at (" << x << "," << y << ")";
        }
    }
}

TEST_F(Frames, TellingFrames) {
    const struct { int frame, left, right; } cases[] = {{0, 96, 160}, {32, 80, 176}, {63, 95, 161}};
    for (const auto& c : cases) {
        Draw(c.frame);
        int whiteOnRow = 0;
        // Counts across the full row, so white beyond either end shows too: frame 32 expects 176 -
        // 80 + 1 = 97.
        for (int x = 0; x < 256; ++x) whiteOnRow += White(x, c.frame);
        EXPECT_EQ(whiteOnRow, c.right - c.left + 1) << "frame " << c.frame;
        EXPECT_TRUE(White(c.left, c.frame) && White(c.right, c.frame)) << "frame " << c.frame;
    }
    // Frame 0 is the plain rectangle from (96, 0) to (160, 63).
    Draw(0);
    for (int y = 0; y <= 63; ++y)
        for (int x = 80; x <= 176; ++x) {
            const bool expected = ((y == 0 || y == 63) && x >= 96 && x <= 160) || x == 96 || x == 160 || x == 128 + swing[y];
            EXPECT_EQ(White(x, y), expected) << "(" << x << "," << y << ")";
        }
}

TEST_F(Frames, NothingOfAnEarlierFrameSurvives) {
    Draw(5);
    const std::vector<Pixel> first = Pixels();
    Draw(5);
    EXPECT_EQ(Pixels(), first) << "same frame twice";
    // Frame 40 has its chord on another row, so anything it left behind would differ from the
    // first picture.
    Draw(40);
    Draw(5);
    EXPECT_EQ(Pixels(), first) << "frame 5 after frame 40";
}

TEST_F(Frames, OneCanvasCallPerOperation) {
    RecordingDevice device;
    TCanvas canvas(&device);
    int changes = 0;
    canvas.OnChange = [&] { ++changes; };
    animation::DrawFrame(canvas, 32, swing);
    // One rectangle to clear, one polygon, one chord and 64 dots make 67. Dot k is therefore call
    // 3 + k, and calls[66] is row 63 with a swing of 1.
    ASSERT_EQ(device.calls.size(), 67u);
    EXPECT_EQ(device.calls[0], "rect 0 0 256 256 pen 000000 brush 000000");
    EXPECT_EQ(device.calls[1], "poly 96,0 160,0 176,32 160,63 96,63 80,32 pen ffffff brush 000000");
    EXPECT_EQ(device.calls[2], "line 80,32 176,32 pen ffffff");
    EXPECT_EQ(device.calls[3], "pixel 128,0 ffffff");
    EXPECT_EQ(device.calls[66], "pixel 129,63 ffffff");
    EXPECT_EQ(changes, 67) << "every call but MoveTo tells the owner";
}

TEST_F(Frames, FrameOutsideTheTableIsRejected) {
    Draw(7);
    // Comparing with a drawn frame also catches a call that clears the canvas before it checks the
    // index.
    const std::vector<Pixel> before = Pixels();
    for (int i : {-1, 64, 1 << 30, -(1 << 30)}) {
        EXPECT_THROW(Draw(i), std::out_of_range) << i;
        EXPECT_EQ(Pixels(), before) << "nothing drawn for " << i;
    }
}

}  // namespace
