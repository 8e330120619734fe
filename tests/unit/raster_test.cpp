/*
 * Draws through TCanvas on small bitmaps and compares the resulting pixels, read back as text
 * rows, single colours or raw surface values, with answers fixed in advance. Together the tests
 * settle which pixels a primitive covers, what becomes of coordinates off the bitmap, when the
 * owner is notified and how colours are stored. The later tests concern damage, the area a surface
 * reports as changed: TakeDamage hands it over and resets it, so they drain it after the set-up
 * and before the drawing under test.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "graphics.h"
#include "raster.h"

namespace {

// The white pixels of a small canvas as text rows, '#' white and '.' black.
std::vector<std::string> Rows(TBitmap& bitmap) {
    std::vector<std::string> rows;
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::string row;
        // Pixels is indexed column first. Only exact clWhite becomes '#', so a pixel of another
        // colour looks the same as a black one here.
        for (int x = 0; x < bitmap.Width(); ++x) row += bitmap.Canvas().Pixels[x][y] == clWhite ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

struct Small {
    // Only the pen is set. The brush keeps its default, which the cases below rely on being white;
    // those that want a hollow figure set it to black themselves.
    Small(int w = 8, int h = 5) { bitmap.SetSize(w, h); bitmap.Canvas().Pen.Color = clWhite; }
    TCanvas& canvas() { return bitmap.Canvas(); }
    TBitmap bitmap;
};

TEST(Raster, CoverageOfEachPrimitive) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; whatever a case
        // needs must be set on the canvas it is given.
        void (*draw)(TCanvas&);
        std::vector<std::string> rows;
    };
    // The half-way case by numbers: from (0,0) to (4,1) the line is at y = x/4, so x = 2 gives 0.5
    // and stays in row 0, x = 3 gives 0.75 and goes to row 1, and x = 4 is the end point left out.
    const Case cases[] = {
        {"LineTo leaves out its end point", [](TCanvas& c) { c.MoveTo(1, 1); c.LineTo(6, 1); },
         {"........", ".#####..", "........", "........", "........"}},
        {"a line drawn back leaves out the other end", [](TCanvas& c) { c.MoveTo(6, 1); c.LineTo(1, 1); },
         {"........", "..#####.", "........", "........", "........"}},
        {"a flat line's half-way rows take the upper pixel", [](TCanvas& c) { c.MoveTo(0, 0); c.LineTo(4, 1); },
         {"###.....", "...#....", "........", "........", "........"}},
        {"drawn back, too", [](TCanvas& c) { c.MoveTo(4, 1); c.LineTo(0, 0); },
         {".##.....", "...##...", "........", "........", "........"}},
        {"a steep line's half-way columns take the left pixel", [](TCanvas& c) { c.MoveTo(1, 0); c.LineTo(2, 4); },
         {".#......", ".#......", ".#......", "..#.....", "........"}},
        {"Rectangle covers X1..X2-1 and Y1..Y2-1", [](TCanvas& c) { c.Brush.Color = clBlack; c.Rectangle(1, 1, 5, 4); },
         {"........", ".####...", ".#..#...", ".####...", "........"}},
        {"Rectangle takes its corners in any order", [](TCanvas& c) { c.Brush.Color = clBlack; c.Rectangle(5, 4, 1, 1); },
         {"........", ".####...", ".#..#...", ".####...", "........"}},
        {"Rectangle fills with the brush", [](TCanvas& c) { c.Rectangle(1, 1, 5, 4); },
         {"........", ".####...", ".####...", ".####...", "........"}},
        {"a one-pixel Rectangle draws nothing", [](TCanvas& c) { c.Rectangle(2, 2, 3, 3); },
         {"........", "........", "........", "........", "........"}},
        {"Polygon closes its outline", [](TCanvas& c) { c.Brush.Color = clBlack; c.Polygon(std::vector<TPoint>{{1, 0}, {6, 0}, {6, 4}}); },
         {".######.", "..#...#.", "...##.#.", ".....##.", "......#."}},
        {"Pixels sets exactly one pixel", [](TCanvas& c) { c.Pixels[7][4] = clWhite; },
         {"........", "........", "........", "........", ".......#"}},
    };
    for (const Case& c : cases) {
        // A new bitmap for each case keeps pen, brush and pixels from carrying over.
        Small s;
        c.draw(s.canvas());
        EXPECT_EQ(Rows(s.bitmap), c.rows) << c.name;
    }
}

TEST(Raster, PolygonFillsByTheAlternateRule) {
    // A square drawn twice over as one path: the doubly covered inside is left unfilled.
    Small s(12, 12);
    s.canvas().Pen.Color = clBlack;
    s.canvas().Brush.Color = clWhite;
    // Going from (5,5) to the outside crosses the outline twice, an even number, so the point
    // counts as outside and keeps the bitmap's black although the brush is white.
    s.canvas().Polygon(std::vector<TPoint>{{1, 1}, {10, 1}, {10, 10}, {1, 10}, {1, 1}, {10, 1}, {10, 10}, {1, 10}});
    EXPECT_EQ(s.canvas().Pixels[5][5], clBlack);
    // One circuit gives a single crossing, so the same point is now filled. It was black just
    // before, so the white can only come from this call.
    s.canvas().Polygon(std::vector<TPoint>{{1, 1}, {10, 1}, {10, 10}, {1, 10}});
    EXPECT_EQ(s.canvas().Pixels[5][5], clWhite);
}

TEST(Raster, DrawingOffTheBitmapIsClipped) {
    Small s;
    TCanvas& c = s.canvas();
    // The largest coordinate still accepted; the next test shows that one more throws.
    const int big = CanvasDevice::MaxCoordinate;
    c.Rectangle(-big, -big, big, big);
    c.Polygon(std::vector<TPoint>{{-big, -big}, {big, -big}, {big, big}});
    c.MoveTo(-big, 3);
    c.LineTo(big, 3);
    c.MoveTo(-big, -big);
    c.LineTo(big, big);
    c.Pixels[-1][0] = clBlack;
    // With rows of 8 pixels laid end to end, an unclipped (8,0) would be index 8, the first pixel
    // of row 1, and would show as a black dot there. (0,5) would be index 40, one past the last
    // pixel.
    c.Pixels[8][0] = clBlack;
    c.Pixels[0][5] = clBlack;
    c.Pixels[-big][big] = clBlack;
    EXPECT_EQ(Rows(s.bitmap), std::vector<std::string>(5, "########"));
    // Reading outside gives clNone, which keeps "no pixel" distinct from black.
    EXPECT_EQ(c.Pixels[8][0], clNone);
    EXPECT_EQ(c.Pixels[0][-1], clNone);
}

TEST(Raster, CoordinatesBeyondGdisRangeAreRejected) {
    Small s;
    TCanvas& c = s.canvas();
    const int over = CanvasDevice::MaxCoordinate + 1;
    EXPECT_THROW(c.Rectangle(0, 0, over, 4), std::out_of_range);
    EXPECT_THROW(c.Polygon(std::vector<TPoint>{{0, 0}, {4, 0}, {0, -over}}), std::out_of_range);
    // MoveTo must accept this position, since a throw here would fail the test; the range is
    // checked when LineTo uses it. The distance between these two ends does not fit an int, so the
    // check has to come before any subtraction.
    c.MoveTo(INT32_MIN, INT32_MIN);
    EXPECT_THROW(c.LineTo(INT32_MAX, INT32_MAX), std::out_of_range);
    // A rejected call must not leave part of its figure behind.
    EXPECT_EQ(Rows(s.bitmap), std::vector<std::string>(5, "........"));
}

TEST(Raster, EmptyBitmapDrawsNothing) {
    TBitmap bitmap;
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Surface(), nullptr);
    TCanvas& c = bitmap.Canvas();
    c.Rectangle(0, 0, 10, 10);
    c.LineTo(5, 5);
    // Without a surface the write is dropped, and the read below gives clNone rather than the
    // white just assigned.
    c.Pixels[0][0] = clWhite;
    EXPECT_EQ(c.Pixels[0][0], clNone);
}

TEST(Raster, EveryDrawingCallButMoveToTellsTheOwner) {
    Small s;
    TCanvas& c = s.canvas();
    int changes = 0;
    c.OnChange = [&] { ++changes; };
    c.MoveTo(1, 1);
    EXPECT_EQ(changes, 0);
    c.LineTo(3, 3);
    c.Rectangle(0, 0, 2, 2);
    c.Polygon(std::vector<TPoint>{{0, 0}, {3, 0}, {0, 3}});
    c.Pixels[1][1] = clWhite;
    // One notification per call, however many edges it draws: the three-cornered polygon counts
    // once.
    EXPECT_EQ(changes, 4);
    const TColor read = c.Pixels[1][1];
    EXPECT_EQ(read, clWhite);
    EXPECT_EQ(changes, 4) << "reading a pixel changes nothing";
}

TEST(Raster, ColoursAreStoredAsRgbPixels) {
    Small s;
    // The two formats hold red at opposite ends: 0x0000FF as a TColor is 0xFF0000 as a stored
    // pixel.
    s.canvas().Pixels[0][0] = 0x0000FF;  // red, as 0x00BBGGRR
    s.canvas().Pixels[1][0] = clBtnFace;
    EXPECT_EQ(s.bitmap.Surface()->Bits()[0], 0xFF0000u);
    EXPECT_EQ(s.canvas().Pixels[0][0], 0x0000FF);
    // The platform's scheme says which plain colour (Wine's button face is not Windows' own).
    const TColor face = ColorToRGB(clBtnFace);
    EXPECT_EQ(face & 0xFF000000, 0) << "system colours resolve to plain ones";
    // Reading back gives the resolved colour, not the clBtnFace constant that was assigned.
    EXPECT_EQ(s.canvas().Pixels[1][0], face);
    EXPECT_EQ(s.bitmap.Surface()->Bits()[1], PixelFromRGB(face));
}

}  // namespace

namespace {

// Every pixel that changed between two snapshots lies inside the damage reported.
TEST(Raster, DamageHoldsEveryChangedPixel) {
    struct Case {
        const char* name;
        void (*draw)(TCanvas&);
    };
    const Case cases[] = {
        {"a line", [](TCanvas& c) { c.MoveTo(3, 30); c.LineTo(60, 2); }},
        {"a line leaving the bitmap", [](TCanvas& c) { c.MoveTo(-20, 10); c.LineTo(40, 90); }},
        {"a polygon", [](TCanvas& c) { c.Polygon(std::vector<TPoint>{{5, 5}, {50, 9}, {20, 40}}); }},
        {"a black polygon over the figure", [](TCanvas& c) {
             c.Pen.Color = 0x00FF00;
             c.Brush.Color = clBlack;
             c.Polygon(std::vector<TPoint>{{10, 10}, {60, 12}, {30, 45}});
         }},
        {"a rectangle", [](TCanvas& c) { c.Brush.Color = 0x0000FF; c.Rectangle(10, 12, 30, 50); }},
        {"pixels", [](TCanvas& c) { c.Pixels[0][0] = clWhite; c.Pixels[63][47] = 0x00FF00; }},
        {"a clear in the colour the bitmap was cleared to",
         [](TCanvas& c) { c.Pen.Color = c.Brush.Color = clBlack; c.Rectangle(0, 0, 64, 48); }},
        {"a clear in another colour", [](TCanvas& c) { c.Pen.Color = c.Brush.Color = 0x808080; c.Rectangle(-5, -5, 70, 70); }},
        {"a clear, then drawing", [](TCanvas& c) {
             // The clear changes the old figure, columns 14 to 50, while the line runs from (1,1)
             // to (8,8), outside it. The damage has to join both; that of either step alone would
             // miss pixels.
             c.Pen.Color = c.Brush.Color = clBlack;
             c.Rectangle(0, 0, 64, 48);
             c.Pen.Color = clWhite;
             c.MoveTo(1, 1);
             c.LineTo(9, 9);
         }},
    };
    for (const Case& c : cases) {
        TBitmap bitmap;
        bitmap.SetSize(64, 48);
        BitmapSurface& surface = *bitmap.Surface();
        EXPECT_EQ(surface.TakeDamage(), (TRect{0, 0, 64, 48})) << "a new bitmap is all damage";
        // Something on the bitmap first: a clear, and a figure drawn since.
        TCanvas& canvas = bitmap.Canvas();
        canvas.Pen.Color = canvas.Brush.Color = clBlack;
        canvas.Rectangle(0, 0, 64, 48);
        canvas.Pen.Color = clWhite;
        canvas.Polygon(std::vector<TPoint>{{20, 3}, {44, 3}, {50, 20}, {44, 40}, {20, 40}, {14, 20}});
        // Drops the damage of the set-up, so that what is taken later belongs to the case alone.
        surface.TakeDamage();
        EXPECT_TRUE(surface.TakeDamage().Empty()) << c.name << ": nothing drawn, nothing damaged";

        const std::vector<Pixel> before(surface.Bits(), surface.Bits() + 64 * 48);
        c.draw(canvas);
        const TRect damage = surface.TakeDamage();
        int changed = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                if (surface.Bits()[y * 64 + x] != before[static_cast<std::size_t>(y * 64 + x)]) {
                    ++changed;
                    // Damage may be larger than the change but never smaller; only containment is
                    // checked.
                    EXPECT_TRUE(damage.Contains(x, y)) << c.name << ": (" << x << "," << y << ") changed outside the damage";
                }
        // Without a changed pixel the containment check would pass without testing anything.
        EXPECT_GT(changed, 0) << c.name;
    }
}

// The software raster's own economy; a GDI surface may report all of a clear.
TEST(Raster, AClearOnlyDamagesWhatWasDrawnSinceTheLastOne) {
    SoftwareRaster raster(256, 256);
    TCanvas canvas(&raster);
    canvas.Pen.Color = canvas.Brush.Color = clBlack;
    canvas.Rectangle(0, 0, 256, 256);
    canvas.Pen.Color = clWhite;
    canvas.MoveTo(80, 32);
    // Lights columns 80 to 175 of row 32, the end point being left out.
    canvas.LineTo(176, 32);
    raster.TakeDamage();
    canvas.Pen.Color = clBlack;
    // Same colour as the first clear, so only the line's pixels really change.
    canvas.Rectangle(0, 0, 256, 256);
    const TRect damage = raster.TakeDamage();
    EXPECT_FALSE(damage.Empty());
    // Right and Bottom are exclusive: the tightest answer is 80,32 to 176,33, and 177 leaves room
    // for a raster that counts the line's end point.
    EXPECT_TRUE(damage.Left >= 80 && damage.Top >= 32 && damage.Right <= 177 && damage.Bottom <= 33)
        << "only the line's row: " << damage.Left << "," << damage.Top << " to " << damage.Right << "," << damage.Bottom;
}

}  // namespace
