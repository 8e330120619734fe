// The application icon, from the built-in resource MAINICON (a 32 x 32 RGBA picture).
#pragma once

#include <cstdint>
#include <vector>

inline constexpr int AppIconSize = 32;

// 0xAARRGGBB, rows top-down; throws std::runtime_error if the resource is broken.
const std::vector<std::uint32_t>& AppIconPixels();
