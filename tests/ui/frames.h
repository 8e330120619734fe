// The golden pictures: the 64 frames as the export tool writes them (checked against GDI by the
// conformance test), and the window colour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "harness.h"
#include "pnm.h"

namespace ui {

inline constexpr std::uint32_t kWindowColour = 0xF0F0F0;  // clBtnFace, RGB(240, 240, 240)
inline constexpr int kAreaSize = 256;
inline constexpr int kFrameCount = 64;

class Frames {
public:
    // Runs the export tool once per process into a scratch directory and reads the 64 files.
    static const Frames& Exported();

    // The frame a 256 x 256 picture is, pixel for pixel, or -1.
    int Find(const pnm::Image& picture) const;
    const pnm::Image& operator[](int i) const { return frames_.at(static_cast<std::size_t>(i)); }

private:
    std::vector<pnm::Image> frames_;
    std::unordered_map<std::string, int> index_;  // pixels as '0' (white) and '1' (black)
};

bool IsPlain(const pnm::Image& picture, std::uint32_t colour);

// round(c f), halves rounded up: where a coordinate's edge lies at factor f.
int Scaled(int coordinate, double f);
// The picture magnified f times by nearest neighbour: pixel i covers pixels round(i f) to
// round((i + 1) f) - 1 on each axis (an n x n square at a whole factor n).
pnm::Image BlownUp(const pnm::Image& picture, double f);
pnm::Image Crop(const pnm::Image& picture, int left, int top, int width, int height);
// The frame a picture of the drawing area at factor f is, blown up exactly; -1 for anything else.
int FrameBlownUp(const pnm::Image& picture, double f);

// A short account of how a picture differs from the nearest frame, for failure messages.
std::string DescribeAgainstFrames(const pnm::Image& picture);

// "#F0F0F0".
std::string Hex(std::uint32_t rgb);
// How two pictures differ, for failure messages: "" when they are equal; else their sizes, or
// how many pixels differ and the first.
std::string Difference(const pnm::Image& got, const pnm::Image& want);
// Writes the picture into dir as NAME.ppm and keeps dir; returns the file's path.
std::string SavePicture(TempDir& dir, const pnm::Image& picture, const std::string& name);

// Polls take() until the window it reads has been painted (something besides the window colour,
// and its bottom-right corner in the window colour) and has not changed for 100 ms.
template <typename Take>
pnm::Image Settled(Take take, const std::string& what, Clock::duration timeout = std::chrono::seconds(10)) {
    std::optional<pnm::Image> last;
    auto since = Clock::now();
    for (const auto deadline = Clock::now() + timeout;; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        pnm::Image now = take();
        const bool painted = !now.rgb.empty() && !IsPlain(now, kWindowColour) && now.At(now.width - 1, now.height - 1) == kWindowColour;
        if (!last || now.rgb != last->rgb || !painted) since = Clock::now();
        else if (Clock::now() - since >= std::chrono::milliseconds(100)) return now;
        last = std::move(now);
        if (Clock::now() >= deadline) throw std::runtime_error(what + " did not settle within the time allowed");
    }
}

}  // namespace ui
