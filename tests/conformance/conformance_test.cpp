// Our software canvas against GDI: every frame and every case of cases.txt must come out with
// exactly the pixels GDI gave. MORVELIN_GDI_DIR names the folder gdi_reference wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "animation/frame.h"
#include "bitmap_picture.h"
#include "case_script.h"
#include "graphics.h"
#include "pnm.h"

namespace {

// An unset variable comes back as an empty string, which SetUp takes as the sign to skip. The null
// that getenv gives then must not be turned into a std::string.
std::string ReferenceDir() {
    const char* dir = std::getenv("MORVELIN_GDI_DIR");
    return dir ? dir : "";
}

pnm::Image ReadReference(const std::string& name) {
    // Binary mode keeps the pixel bytes of a P6 picture as they were written. A picture that is
    // absent throws, so its test fails instead of passing with nothing compared.
    std::ifstream in(ReferenceDir() + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("no reference picture " + name);
    return pnm::Read(in);
}

// Empty when equal; otherwise the number of differing pixels and the first few of them.
std::string Differences(const pnm::Image& ours, const pnm::Image& gdi) {
    // The sizes are settled first because the loop reads both pictures at the same coordinates.
    if (ours.width != gdi.width || ours.height != gdi.height) return "sizes differ";
    std::ostringstream out;
    // count goes up only for a differing pixel and before it is compared with 8, so all
    // differences are counted while the text lists the first eight: 20 wrong pixels give "20
    // pixels differ:" and eight positions.
    int count = 0;
    for (int y = 0; y < gdi.height; ++y)
        for (int x = 0; x < gdi.width; ++x)
            if (ours.At(x, y) != gdi.At(x, y) && ++count <= 8)
                out << std::hex << " (" << std::dec << x << "," << y << ") ours " << std::hex << ours.At(x, y) << " gdi " << gdi.At(x, y);
    return count ? std::to_string(count) + " pixels differ:" + out.str() : "";
}

// Gives Replay the method names it calls, so the list that drives GDI also drives our canvas. It
// holds only a reference: the canvas must outlive it.
class CanvasTarget {
public:
    explicit CanvasTarget(TCanvas& canvas) : canvas_(canvas) {}
    void Pen(long c) { canvas_.Pen.Color = static_cast<TColor>(c); }
    void Brush(long c) { canvas_.Brush.Color = static_cast<TColor>(c); }
    void Rect(long x1, long y1, long x2, long y2) { canvas_.Rectangle(x1, y1, x2, y2); }
    void Poly(const std::vector<long>& xy) {
        std::vector<TPoint> points;
        // Coordinates are taken in pairs: 0 0 10 0 10 10 becomes three points. ParseCases has
        // already refused an odd number of them.
        for (std::size_t i = 0; i + 1 < xy.size(); i += 2) points.push_back({static_cast<int>(xy[i]), static_cast<int>(xy[i + 1])});
        canvas_.Polygon(points);
    }
    void Move(long x, long y) { canvas_.MoveTo(x, y); }
    void Line(long x, long y) { canvas_.LineTo(x, y); }
    void Pixel(long x, long y, long c) { canvas_.Pixels[x][y] = static_cast<TColor>(c); }

private:
    TCanvas& canvas_;
};

class Conformance : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test's body from running, so no picture is looked for in an
        // unnamed folder.
        if (ReferenceDir().empty()) GTEST_SKIP() << "MORVELIN_GDI_DIR is not set";
    }
};

TEST_F(Conformance, EveryFrameMatchesGdi) {
    animation::SwingValues swing{};
    animation::BuildSwingTable(swing);
    // One bitmap serves all frames, so each is drawn over the one before. Anything DrawFrame left
    // of the previous frame would show up as differing pixels.
    TBitmap bitmap;
    bitmap.SetSize(animation::BitmapSize, animation::BitmapSize);
    for (int i = 0; i < animation::FrameCount; ++i) {
        animation::DrawFrame(bitmap.Canvas(), i, swing);
        const std::string name = pnm::FrameFileName(i);
        EXPECT_EQ(Differences(PictureOf(*bitmap.Surface()), ReadReference(name)), "") << name;
    }
}

TEST_F(Conformance, EveryCaseMatchesGdi) {
    std::ifstream in(MORVELIN_CASES);
    ASSERT_TRUE(in) << MORVELIN_CASES;
    const auto cases = conformance::ParseCases(in);
    // Without this an empty case list would pass with nothing compared.
    ASSERT_FALSE(cases.empty());
    int failed = 0;
    for (const auto& c : cases) {
        // A new bitmap and canvas for each case: colours, pen position and pixels do not carry
        // over to the next.
        TBitmap bitmap;
        bitmap.SetSize(c.width, c.height);
        CanvasTarget target(bitmap.Canvas());
        conformance::Replay(c, target);
        const std::string diff = Differences(PictureOf(*bitmap.Surface()), ReadReference(c.name + ".ppm"));
        EXPECT_EQ(diff, "") << c.name;
        failed += !diff.empty();
    }
    std::printf("%d of %zu cases identical to GDI\n", static_cast<int>(cases.size()) - failed, cases.size());
}

}  // namespace
