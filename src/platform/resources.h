// Resources built into the executable, by name (the layout description TFORM1, say).
#pragma once

#include <string_view>

// The resource's bytes; throws std::runtime_error when the executable has no such resource.
std::string_view FindResourceText(std::string_view name);
