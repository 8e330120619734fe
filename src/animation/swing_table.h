// The table of horizontal swings that shapes every frame.
#pragma once

#include <array>
#include <cstdint>

namespace animation {

inline constexpr int FrameCount = 64;

using SwingValues = std::array<std::int32_t, FrameCount>;

// Entry k is 16 * sin(k * 2.8125 degrees), rounded to the nearest integer (ties to even): a half
// period rising from 0 to 16 and falling back to 1.
void BuildSwingTable(SwingValues& swingTable);

}  // namespace animation
