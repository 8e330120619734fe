// The Linux backends' painter keeps the window's pixels between paints and writes only what
// changed; whatever it skips must already be right. Every paint here is checked against a
// fresh painter's paint of the whole window.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "animation/frame.h"
#include "animation/swing_table.h"
#include "forms.h"
#include "layout.h"
#include "window_painter.h"

namespace {

class PaintedForm : public TForm {
public:
    explicit PaintedForm(bool stretch) {
        ClientWidth = 342;
        ClientHeight = 259;
        image = &AddControl<TImage>();
        image->Width = image->Height = 256;
        image->Stretch = stretch;
        button = &AddControl<TButton>();
        button->Left = 262;
        button->Top = 8;
        button->Width = 75;
        button->Height = 25;
        button->Caption = "START";
    }
    TImage* image;
    TButton* button;

protected:
    void DeclareBindings(LayoutBindings&) override {}
};

struct Target {
    Target(int width, int height) : pixels(static_cast<std::size_t>(width) * height, 0x123456) {}
    PixelView View(int width, int height) { return {pixels.data(), width, height, width}; }
    std::vector<Pixel> pixels;
};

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
    for (const int scale : {1, 2, 3})
        for (const bool stretch : {true, false}) {
            SCOPED_TRACE("factor " + std::to_string(scale) + (stretch ? ", stretched" : ", unstretched"));
            PaintedForm form(stretch);
            const int width = form.ClientWidth * scale, height = form.ClientHeight * scale;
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
