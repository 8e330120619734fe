// The reference pictures: draws the animation's 64 frames and every case of a case list with
// the real GDI of the system it runs on (Windows, or Wine), on a 32-bit top-down DIB section.
// Usage: gdi_reference CASES OUTDIR
// Writes OUTDIR/frame-NN.pbm (plain PBM) and OUTDIR/NAME.ppm (P6) for every case.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "case_script.h"
#include "pnm.h"

namespace {

// A memory DC with a DIB section selected into it, so that GDI draws into memory At can read. It
// owns the DC, the bitmap and the current pen and brush, which is why it can't be copied: two
// destructors would delete the same handles. bits_ points into the bitmap's memory and is not
// freed separately.
class DibCanvas {
public:
    DibCanvas(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        // A negative height makes the bitmap top-down, so row 0 comes first and At can index by y
        // * width_. At 32 bits a pixel the rows need no padding.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        if (!dc_ || !bitmap_) throw std::runtime_error("cannot create a DIB section");
        old_ = SelectObject(dc_, bitmap_);
        // A case that sets no colours draws with a black outline and a white fill.
        Pen(0x000000);
        Brush(0xFFFFFF);
    }
    ~DibCanvas() {
        // The DC's first bitmap goes back before ours is deleted, as a bitmap must not be deleted
        // while a DC holds it.
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        if (pen_) DeleteObject(pen_);
        if (brush_) DeleteObject(brush_);
        DeleteDC(dc_);
    }
    DibCanvas(const DibCanvas&) = delete;
    DibCanvas& operator=(const DibCanvas&) = delete;

    // colour is a COLORREF, with red in the lowest byte: 0x0000FF is red, which At gives back as
    // 0xFF0000. The new pen is selected before the old one is deleted, since a pen still in use by
    // the DC can't be deleted. At the first call pen_ is null and the DC's stock pen is left
    // alone.
    void Pen(long colour) {
        HPEN pen = CreatePen(PS_SOLID, 1, static_cast<COLORREF>(colour));
        SelectObject(dc_, pen);
        if (pen_) DeleteObject(pen_);
        pen_ = pen;
    }
    void Brush(long colour) {
        HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(colour));
        SelectObject(dc_, brush);
        if (brush_) DeleteObject(brush_);
        brush_ = brush;
    }
    void Rect(long x1, long y1, long x2, long y2) { ::Rectangle(dc_, x1, y1, x2, y2); }
    void Poly(const std::vector<long>& xy) {
        std::vector<POINT> points;
        for (std::size_t i = 0; i + 1 < xy.size(); i += 2) points.push_back({xy[i], xy[i + 1]});
        ::Polygon(dc_, points.data(), static_cast<int>(points.size()));
    }
    void Move(long x, long y) { MoveToEx(dc_, x, y, nullptr); }
    void Line(long x, long y) { LineTo(dc_, x, y); }
    void Pixel(long x, long y, long colour) { SetPixel(dc_, x, y, static_cast<COLORREF>(colour)); }

    // 0x00RRGGBB, as a 32-bit DIB stores it.
    std::uint32_t At(int x, int y) const {
        // GDI may hold drawing calls back in a batch. The flush completes them before the memory
        // is read directly.
        GdiFlush();
        // The top byte of a pixel carries no colour in this format, so it is masked off to keep it
        // out of comparisons.
        return bits_[y * width_ + x] & 0xFFFFFFu;
    }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    HPEN pen_ = nullptr;
    HBRUSH brush_ = nullptr;
    std::uint32_t* bits_ = nullptr;
};

// The frames, drawn here from their own definition rather than from the program's code.
void DrawFrame(DibCanvas& canvas, const std::vector<long>& swing, int i) {
    const long a = swing[i];
    canvas.Pen(0x000000);
    canvas.Brush(0x000000);
    // Rectangle leaves out its right and bottom edges, so this covers pixels 0 to 255 both ways
    // and wipes the previous frame from the shared canvas.
    canvas.Rect(0, 0, 256, 256);
    canvas.Pen(0xFFFFFF);
    // A hexagon whose side corners lie at height i and move out by a. For i = 32, a is 16 and the
    // corners are (176, 32) and (80, 32).
    canvas.Poly({96, 0, 160, 0, 160 + a, i, 160, 63, 96, 63, 96 - a, i});
    canvas.Move(96 - a, i);
    // LineTo does not draw its end point, but the polygon's outline has already drawn that corner.
    canvas.Line(160 + a, i);
    for (int k = 0; k < 64; ++k) canvas.Pixel(128 + swing[k], k, 0xFFFFFF);
}

std::vector<long> SwingTable() {
    std::vector<long> swing;
    const long double pi = 3.14159265358979323846264338327950288L;
    // Half a sine wave in 64 steps of 2.8125 degrees, rounded to the nearest whole pixel: k = 16
    // is 45 degrees, 11.31, so 11; k = 32 is 90 degrees, so 16.
    for (int k = 0; k < 64; ++k) swing.push_back(std::lrint(16.0L * std::sin(k * 2.8125L * pi / 180.0L)));
    return swing;
}

pnm::Image Picture(const DibCanvas& canvas) {
    pnm::Image image{canvas.Width(), canvas.Height(), {}};
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x) image.rgb.push_back(canvas.At(x, y));
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gdi_reference CASES OUTDIR\n");
        return 2;
    }
    try {
        // Opened before anything is drawn, so an unreadable case list ends the run with no
        // pictures written.
        std::ifstream in(argv[1]);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const std::string dir = argv[2];
        const std::vector<long> swing = SwingTable();
        DibCanvas frame(256, 256);
        for (int i = 0; i < 64; ++i) {
            DrawFrame(frame, swing, i);
            std::ofstream out(dir + "/" + pnm::FrameFileName(i));
            pnm::WritePbm(out, Picture(frame));
        }
        // The whole list is parsed before the first case is drawn. A bad line therefore throws
        // before any case picture is written, though the frames are already there.
        for (const conformance::Case& c : conformance::ParseCases(in)) {
            DibCanvas canvas(c.width, c.height);
            conformance::Replay(c, canvas);
            // P6 holds raw bytes: in text mode Windows would write each byte 0x0A as 0x0D 0x0A and
            // shift the pixels after it. The plain PBM above is text and does not need this.
            std::ofstream out(dir + "/" + c.name + ".ppm", std::ios::binary);
            pnm::WritePpm(out, Picture(canvas));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gdi_reference: %s\n", e.what());
        return 1;
    }
    return 0;
}
