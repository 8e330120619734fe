// The Wayland backend's pointer mapping: a position in surface units (wl_fixed_t, 1/256) on a
// window drawn at factor f lands on the form coordinate whose output pixels hold floor(v f). The
// expected answers come from the window's pixels, START at output pixels round(262 f) to
// round(337 f) - 1, computed here in floating point.
#include <gtest/gtest.h>

#include <cmath>

#include "wayland_input.h"

namespace {

constexpr int ButtonLeft = 262, ButtonRight = 262 + 75;  // START, one past its right edge

// Factors whose products with a multiple of 1/256 are exact in a double.
constexpr int StepsCases[] = {120, 150, 180, 210, 240, 360};

TEST(WaylandPointerTest, EveryOutputPixelOfStartLandsInStartAndNoneBeside) {
    for (const int steps : StepsCases) {
        const DisplayScale scale = DisplayScale::InSteps(steps);
        const double f = steps / 120.0;
        const long long first = static_cast<long long>(std::floor(ButtonLeft * f + 0.5));
        const long long end = static_cast<long long>(std::floor(ButtonRight * f + 0.5));
        // Every position from two form pixels left of START to two right of it.
        for (int fixed = (ButtonLeft - 2) * 256; fixed < (ButtonRight + 2) * 256; ++fixed) {
            const long long pixel = static_cast<long long>(std::floor(fixed / 256.0 * f));
            const bool onStart = pixel >= first && pixel < end;
            const int x = PointerToForm(fixed, scale);
            ASSERT_EQ(x >= ButtonLeft && x < ButtonRight, onStart)
                << "at factor " << f << ", " << fixed << "/256 (output pixel " << pixel << ") lands on form x " << x;
        }
    }
}

TEST(WaylandPointerTest, AtWholeFactorsIsTheSurfaceCoordinateRoundedDown) {
    for (const int factor : {1, 2, 3, 4})
        for (const int fixed : {0, 1, 255, 256, 257, 342 * 256 - 1, -1, -255, -256, -257, -1000})
            EXPECT_EQ(PointerToForm(fixed, DisplayScale::Whole(factor)), static_cast<int>(std::floor(fixed / 256.0)))
                << "at factor " << factor << ", " << fixed << "/256";
}

}  // namespace
