// The golden pictures: the 64 frames as the export tool writes them (checked against GDI by the
// conformance test), and the window colour.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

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

}  // namespace ui
