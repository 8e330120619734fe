/*
 * Paints a button in layers: the face, the edges from the outside inwards, then the caption.
 * PaintButton narrows the clip to the button once, and every layer is drawn through that area.
 */
#include "button_painter.h"

#include <algorithm>

#include "font.h"

namespace {

// A raised or sunken edge of lines `line` pixels wide: the left and top lines in one colour,
// the bottom and right ones, corners included, in the other.
void Frame(const PixelView& target, const TRect& clip, const TRect& r, int line, TColor topLeft, TColor bottomRight) {
    // Too small for two opposite lines: no edge at all, rather than lines that overlap.
    if (r.Width() < 2 * line || r.Height() < 2 * line) return;
    const Pixel light = PixelFromColor(topLeft), dark = PixelFromColor(bottomRight);
    FillRect(target, clip, {r.Left, r.Top, r.Left + line, r.Bottom - line}, light);
    FillRect(target, clip, {r.Left, r.Top, r.Right - line, r.Top + line}, light);
    FillRect(target, clip, {r.Left, r.Bottom - line, r.Right, r.Bottom}, dark);
    FillRect(target, clip, {r.Right - line, r.Top, r.Right, r.Bottom}, dark);
}

TRect Inset(const TRect& r, int by) { return {r.Left + by, r.Top + by, r.Right - by, r.Bottom - by}; }

// Greys have three equal bytes, so the order of the channels doesn't matter.
constexpr TColor LightFace = 0xE3E3E3;  // the inner highlight of a raised edge
constexpr TColor DarkShadow = 0x696969;

}  // namespace

void FillRect(const PixelView& target, const TRect& clip, const TRect& r, Pixel colour) {
    const TRect area = Intersect(Intersect(r, clip), target.Bounds());
    for (int y = area.Top; y < area.Bottom; ++y) std::fill(target.Row(y) + area.Left, target.Row(y) + area.Right, colour);
}

void PaintButton(const PixelView& target, const TRect& clip, const LinuxFont* font, const ButtonLook& look) {
    const TRect area = Intersect(clip, look.bounds);
    if (area.Empty()) return;
    const int line = look.line;
    TRect r = look.bounds;
    FillRect(target, area, r, PixelFromColor(clBtnFace));
    if (look.isDefault || look.pressed) {
        Frame(target, area, r, line, clBlack, clBlack);
        // The remaining edges move inside the black one.
        r = Inset(r, line);
    }
    if (look.pressed) {
        Frame(target, area, r, line, clBtnShadow, clBtnShadow);
    } else {
        Frame(target, area, r, line, clBtnHighlight, DarkShadow);
        Frame(target, area, Inset(r, line), line, LightFace, clBtnShadow);
    }

    if (!font || look.caption.empty()) return;
    const int shift = look.pressed ? line : 0;
    const int left = look.bounds.Left + (look.bounds.Width() - font->Advance(look.caption)) / 2 + shift;
    const int baseline = look.bounds.Top + (look.bounds.Height() - (font->Ascent() + font->Descent())) / 2 + font->Ascent() + shift;
    font->Draw(target, area, left, baseline, look.caption, PixelFromColor(clBtnText));
}
