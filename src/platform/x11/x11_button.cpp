/*
 * Draws a push button straight onto an X drawable: the face first, then the nested edge lines,
 * then the centred caption through Xft. Each layer paints over the one before, so the order
 * matters. OpenX11Font supplies the font; when it gives null, DrawX11Button leaves the caption
 * out.
 */
#include "x11_button.h"

#include <X11/Xft/Xft.h>

#include <cstdio>
#include <string>

#include "color.h"

namespace {

void Fill(X11Display& x, Drawable target, GC gc, int left, int top, int width, int height) {
    XFillRectangle(x.display, target, gc, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

// A raised or sunken edge of lines `line` pixels wide: the left and top lines in one colour,
// the bottom and right ones, corners included, in the other.
void Frame(X11Display& x, Drawable target, GC gc, const TRect& r, int line, TColor topLeft, TColor bottomRight) {
    if (r.Width() < 2 * line || r.Height() < 2 * line) return;
    XSetForeground(x.display, gc, x.PixelOf(ColorToRGB(topLeft)));
    Fill(x, target, gc, r.Left, r.Top, line, r.Height() - line);
    Fill(x, target, gc, r.Left, r.Top, r.Width() - line, line);
    XSetForeground(x.display, gc, x.PixelOf(ColorToRGB(bottomRight)));
    Fill(x, target, gc, r.Left, r.Bottom - line, r.Width(), line);
    Fill(x, target, gc, r.Right - line, r.Top, line, r.Height());
}

TRect Inset(const TRect& r, int by) { return {r.Left + by, r.Top + by, r.Right - by, r.Bottom - by}; }

constexpr TColor LightFace = 0xE3E3E3;  // the inner highlight of a raised edge
constexpr TColor DarkShadow = 0x696969;

}  // namespace

void DrawX11Button(X11Display& x, Drawable target, GC gc, XftDraw* text, XftFont* font, const X11ButtonLook& look) {
    const int line = look.scale;
    TRect r = look.bounds;
    XSetForeground(x.display, gc, x.PixelOf(ColorToRGB(clBtnFace)));
    Fill(x, target, gc, r.Left, r.Top, r.Width(), r.Height());
    if (look.isDefault || look.pressed) {
        Frame(x, target, gc, r, line, clBlack, clBlack);
        r = Inset(r, line);
    }
    if (look.pressed) {
        Frame(x, target, gc, r, line, clBtnShadow, clBtnShadow);
    } else {
        Frame(x, target, gc, r, line, clBtnHighlight, DarkShadow);
        Frame(x, target, gc, Inset(r, line), line, LightFace, clBtnShadow);
    }

    if (!font || look.caption.empty()) return;
    const auto* utf8 = reinterpret_cast<const FcChar8*>(look.caption.data());
    const int length = static_cast<int>(look.caption.size());
    XGlyphInfo extents;
    XftTextExtentsUtf8(x.display, font, utf8, length, &extents);
    const int shift = look.pressed ? line : 0;
    // Centred by the advance width, not the inked width: a button 75 wide with an xOff of 30
    // starts its text 22 pixels in, one line further when pressed.
    const int left = look.bounds.Left + (look.bounds.Width() - extents.xOff) / 2 + shift;
    // The baseline lies the ascent below the top of the centred text line: height 25, ascent 12
    // and descent 3 give 5 + 12 = 17.
    const int baseline = look.bounds.Top + (look.bounds.Height() - (font->ascent + font->descent)) / 2 + font->ascent + shift;
    const int rgb = ColorToRGB(clBtnText);
    // Red is the low byte of rgb. Times 257 stretches 8 bits to 16 exactly, so 0xFF becomes
    // 0xFFFF.
    XRenderColor render{static_cast<unsigned short>((rgb & 0xFF) * 257), static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257),
                        static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257), 0xFFFF};
    XftColor colour;
    XftColorAllocValue(x.display, x.visual, x.colormap, &render, &colour);
    XftDrawStringUtf8(text, &colour, font, left, baseline, utf8, length);
    XftColorFree(x.display, x.visual, x.colormap, &colour);
}

XftFont* OpenX11Font(X11Display& x, const std::string& name, int height) {
    // The sign is dropped: -13 and 13 both ask for 13 pixels before scaling, and 0 falls back to
    // 11.
    const int pixels = (height < 0 ? -height : (height > 0 ? height : 11)) * x.scale;
    // Where the named face is missing, free sans-serif faces of about its size stand in.
    const std::string pattern = name + ",Liberation Sans,DejaVu Sans,sans-serif:pixelsize=" + std::to_string(pixels);
    XftFont* font = XftFontOpenName(x.display, x.screen, pattern.c_str());
    static bool told = false;
    if (!font && !told) {
        told = true;
        std::fputs("morvelin: no font is installed, so the window shows no text (Debian: apt install fonts-liberation2)\n", stderr);
    }
    return font;
}
