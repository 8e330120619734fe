#include "animation/swing_table.h"

#include <cmath>

namespace animation {

namespace {

// Round to nearest, ties to even, whatever the floating-point environment's rounding mode.
long double RoundHalfEven(long double v) {
    const long double down = std::floor(v);
    const long double diff = v - down;
    if (diff > 0.5L) return down + 1;
    if (diff < 0.5L) return down;
    return std::fmod(down, 2.0L) == 0 ? down : down + 1;
}

}  // namespace

void BuildSwingTable(SwingValues& swingTable) {
    // Extended precision where the compiler has it (x87 on both our targets); the table is the
    // same in double precision, since no entry lies within 0.02 of a tie.
    constexpr long double Pi = 3.141592653589793238462643383279502884L;
    double angle = 0.0;  // degrees; adding 2.8125 is exact, so entry k gets exactly k * 2.8125
    for (auto& entry : swingTable) {
        entry = static_cast<std::int32_t>(RoundHalfEven(16.0L * std::sin(angle * Pi / 180.0L)));
        angle += 2.8125;
    }
}

}  // namespace animation
