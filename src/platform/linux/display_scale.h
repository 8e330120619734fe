// How many times larger than at 96 dpi a window is shown: a whole factor, or a fractional one in
// Wayland's steps of 1/120 (125 %, 150 %, 175 %). The form keeps its 96-dpi coordinates; every
// edge goes to the nearest output pixel, so neighbouring edges meet exactly and a run of form
// pixels covers floor(f) or ceil(f) output pixels each.
#pragma once

#include <algorithm>

#include "classes.h"

class DisplayScale {
public:
    static constexpr int Steps = 120;  // per whole factor

    constexpr DisplayScale() = default;
    // steps / 120; below 1/120 it is taken as 1.
    static constexpr DisplayScale InSteps(int steps) { return DisplayScale(steps > 0 ? steps : Steps); }
    static constexpr DisplayScale Whole(int factor) { return DisplayScale(factor > 0 ? factor * Steps : Steps); }

    constexpr int InSteps() const { return steps_; }
    constexpr double Value() const { return static_cast<double>(steps_) / Steps; }
    // The factor rounded up: the nearest whole scale that is not smaller.
    constexpr int Ceiling() const { return (steps_ + Steps - 1) / Steps; }
    // round(f), never below 1: the width of a line that must stay a whole pixel.
    constexpr int Line() const { return std::max(1, (steps_ + Steps / 2) / Steps); }

    // The output pixel edge of a form coordinate: round(c f), halves rounded up.
    long long ToTarget(long long coordinate) const { return FloorDiv(coordinate * steps_ + Steps / 2, Steps); }
    int ToTarget(int coordinate) const { return static_cast<int>(ToTarget(static_cast<long long>(coordinate))); }
    TRect ToTarget(const TRect& r) const { return {ToTarget(r.Left), ToTarget(r.Top), ToTarget(r.Right), ToTarget(r.Bottom)}; }
    // The form coordinate whose output pixels hold `pixel`: the largest c with ToTarget(c) <= pixel,
    // also left of and above the window.
    int ToForm(int pixel) const { return static_cast<int>(FloorDiv(static_cast<long long>(pixel) * Steps + Steps / 2 - 1, steps_)); }

    constexpr bool operator==(const DisplayScale&) const = default;

private:
    constexpr explicit DisplayScale(int steps) : steps_(steps) {}
    static long long FloorDiv(long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

    int steps_ = Steps;
};
