// The program under a private headless KWin, its client area put at a known place and read back
// from KWin's pictures of the output; what the KWin tests share.
#pragma once

// GoogleTest before Xlib, whose macros (None, Bool) it would trip over.
#include "program_test.h"

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "frames.h"
#include "kwin.h"
#include "kwin_client.h"

namespace ui {

inline constexpr int kWidth = 342, kHeight = 259;
inline constexpr int kButtonX = 262, kButtonY = 8, kButtonWidth = 75, kButtonHeight = 25;
// Where the tests put the client area, in logical coordinates: a multiple of 4, so that at
// every factor in quarters it starts on a whole output pixel.
inline constexpr int kClientX = 40, kClientY = 60;

// A factor as both desktops set it.
struct Factor {
    const char* name;
    double scale;  // KWin's output scale
    int dpi;       // the X11 desktop's Xft.dpi for the same factor
};
void PrintTo(const Factor& factor, std::ostream* out);

// KWin 5.27 hands the pointer to clients at whole logical coordinates (a fake pointer sent to
// 336.75, by absolute or relative motion, arrives at 337), so a pixel of a window at factor f is
// reached only from a whole logical point L inside it: floor(L f) = pixel. At 1.5 one pixel in
// three has none.
std::optional<int> LogicalPointIn(int pixel, double f);

// What KwinProgram starts: the program under test, or another of ours, and the size of the
// client area its window has at factor 1.
struct KwinLaunch {
    std::vector<std::string> argv;  // empty: the program under test
    int width = kWidth, height = kHeight;
};

// The program under its own KWin, its client area put at (kClientX, kClientY) and painted.
class KwinProgram {
public:
    // The tests' input client connects before the program starts, so that KWin's seat offers
    // its touch screen from the first; or, inputFirst false, at the first call of Input(). env:
    // more of the program's environment (WAYLAND_DEBUG, say).
    explicit KwinProgram(double scale, bool inputFirst = true, const std::vector<std::string>& env = {}, const KwinLaunch& launch = {});

    Kwin& K() { return kwin_; }
    KwinClient& Input();
    long Pid() const { return program_->Pid(); }
    double Scale() const { return scale_; }
    // The output's scale changed, as in the desktop's display settings; the window is put back
    // in its place should KWin have moved it.
    void SetScale(double scale);
    std::string Stderr() { return ReadFile(dir_ / "program.err"); }
    // The test's files stay for a look once it is over.
    void Keep() { dir_.Keep(); }
    std::vector<std::string> Env() const { return kwin_.ClientEnv(); }
    std::string Dir(const std::string& name) const { return dir_ / name; }

    KwinWindow Window();

    // The client area in KWin's picture of the output, at the size it must have at the factor.
    pnm::Image Client();
    pnm::Image Area() { return Crop(Client(), 0, 0, Scaled(kAreaSize, Scale()), Scaled(kAreaSize, Scale())); }
    pnm::Image Settle() { return Settled([&] { return Client(); }, "the window under KWin"); }
    // How the picture the window settles on within the timeout differs from want: "" once it is
    // want. A look that follows KWin's word (activation, a new size) may come after a first still
    // picture when the program is slow to answer (an emulated one).
    std::string SettlesOn(const pnm::Image& want, Clock::duration timeout = 5s);

    // A click at a point of the layout: its logical place on the output.
    void ClickAt(int x, int y) { Input().Click(kClientX + x, kClientY + y); }
    // A click on a pixel of the client area, from a whole logical point inside it (see
    // LogicalPointIn); false if it has none.
    bool ClickPixel(int x, int y);

    // The frames the drawing area shows until `count` are seen or the time is up; each picture
    // must be a frame magnified, or the window colour before the first.
    std::vector<int> Frames(std::size_t count, Clock::duration timeout);

    std::string Save(const pnm::Image& picture, const std::string& name) { return SavePicture(dir_, picture, name); }

private:
    TempDir dir_;
    Kwin kwin_;
    std::optional<KwinClient> input_;
    double scale_;
    int width_, height_;  // the client area at factor 1
    std::optional<Process> program_;
    std::optional<std::pair<int, int>> origin_;  // the client area's top-left pixel, once found

    // KWin rounds the frame's place to a whole pixel and then the client area's offset inside
    // it, so the client area is not always at its logical place times the scale: at 1.5, under a
    // 37-point title bar, logical row 60 is drawn from pixel row 91. It is found instead, within
    // 2 pixels of that place, as the layout's window-coloured top-left corner with no window
    // colour left of it or above it (KWin's title bar is #EFF0F1, the desktop black). That
    // corner is the drawing area's, so this is done before START, once for each scale: the
    // window stays where it is put.
    std::optional<std::pair<int, int>> Locate(const pnm::Image& screen) const;
};

}  // namespace ui
