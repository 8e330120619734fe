// Colours as the class library keeps them.
#pragma once

#include <cstdint>

// 0x00BBGGRR for a plain colour; with the top byte 0xFF, the index of a system colour.
using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;

inline constexpr TColor SystemColor(int index) { return static_cast<TColor>(0xFF000000u | unsigned(index)); }
inline constexpr TColor clWindowText = SystemColor(8);
inline constexpr TColor clBtnFace = SystemColor(15);
inline constexpr TColor clBtnShadow = SystemColor(16);
inline constexpr TColor clBtnText = SystemColor(18);
inline constexpr TColor clBtnHighlight = SystemColor(20);

// A plain colour for any colour: system colours resolve through the platform's colour scheme
// (the standard Windows scheme where the platform has none).
TColor ColorToRGB(TColor color);

// A pixel as the surfaces store it: 0x00RRGGBB, the order of X11 TrueColor and of 32-bit DIBs.
using Pixel = std::uint32_t;

inline constexpr Pixel PixelFromRGB(TColor rgb) {
    const auto c = static_cast<std::uint32_t>(rgb);
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline constexpr TColor RGBFromPixel(Pixel p) {
    return static_cast<TColor>(((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu));
}
inline Pixel PixelFromColor(TColor color) { return PixelFromRGB(ColorToRGB(color)); }
