// System colours in the standard Windows scheme, for the builds whose platform has no scheme
// of its own.
#include "color.h"

TColor ColorToRGB(TColor color) {
    if ((static_cast<std::uint32_t>(color) & 0xFF000000u) != 0xFF000000u) return color & 0xFFFFFF;
    // The standard Windows colour scheme, as 0x00BBGGRR.
    switch (color & 0xFF) {
    case 8: return 0x000000;   // window text
    case 15: return 0xF0F0F0;  // button face
    case 16: return 0xA0A0A0;  // button shadow
    case 18: return 0x000000;  // button text
    case 20: return 0xFFFFFF;  // button highlight
    default: return 0x000000;
    }
}
