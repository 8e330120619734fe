// System colours come from the user's colour scheme, as every Windows program shows them.
#include "color.h"

#include "win32_api.h"

TColor ColorToRGB(TColor color) {
    if ((static_cast<std::uint32_t>(color) & 0xFF000000u) != 0xFF000000u) return color & 0xFFFFFF;
    return static_cast<TColor>(GetSysColor(color & 0xFF));
}
