#include "x11_button.h"

#include <X11/Xft/Xft.h>

#include <string>

#include "color.h"

namespace {

void Frame(X11Display& x, Drawable target, GC gc, const TRect& r, TColor topLeft, TColor bottomRight) {
    if (r.Width() < 2 || r.Height() < 2) return;
    XSetForeground(x.display, gc, x.PixelOf(ColorToRGB(topLeft)));
    XDrawLine(x.display, target, gc, r.Left, r.Bottom - 2, r.Left, r.Top);
    XDrawLine(x.display, target, gc, r.Left, r.Top, r.Right - 2, r.Top);
    XSetForeground(x.display, gc, x.PixelOf(ColorToRGB(bottomRight)));
    XDrawLine(x.display, target, gc, r.Left, r.Bottom - 1, r.Right - 1, r.Bottom - 1);
    XDrawLine(x.display, target, gc, r.Right - 1, r.Bottom - 1, r.Right - 1, r.Top);
}

TRect Inset(const TRect& r, int by) { return {r.Left + by, r.Top + by, r.Right - by, r.Bottom - by}; }

constexpr TColor LightFace = 0xE3E3E3;  // the inner highlight of a raised edge
constexpr TColor DarkShadow = 0x696969;

}  // namespace

void DrawX11Button(X11Display& x, Drawable target, GC gc, XftDraw* text, XftFont* font, const X11ButtonLook& look) {
    TRect r = look.bounds;
    XSetForeground(x.display, gc, x.PixelOf(ColorToRGB(clBtnFace)));
    XFillRectangle(x.display, target, gc, r.Left, r.Top, static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()));
    if (look.isDefault || look.pressed) {
        Frame(x, target, gc, r, clBlack, clBlack);
        r = Inset(r, 1);
    }
    if (look.pressed) {
        Frame(x, target, gc, r, clBtnShadow, clBtnShadow);
    } else {
        Frame(x, target, gc, r, clBtnHighlight, DarkShadow);
        Frame(x, target, gc, Inset(r, 1), LightFace, clBtnShadow);
    }

    if (!font || look.caption.empty()) return;
    const auto* utf8 = reinterpret_cast<const FcChar8*>(look.caption.data());
    const int length = static_cast<int>(look.caption.size());
    XGlyphInfo extents;
    XftTextExtentsUtf8(x.display, font, utf8, length, &extents);
    const int shift = look.pressed ? 1 : 0;
    const int left = look.bounds.Left + (look.bounds.Width() - extents.xOff) / 2 + shift;
    const int baseline = look.bounds.Top + (look.bounds.Height() - (font->ascent + font->descent)) / 2 + font->ascent + shift;
    const int rgb = ColorToRGB(clBtnText);
    XRenderColor render{static_cast<unsigned short>((rgb & 0xFF) * 257), static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257),
                        static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257), 0xFFFF};
    XftColor colour;
    XftColorAllocValue(x.display, x.visual, x.colormap, &render, &colour);
    XftDrawStringUtf8(text, &colour, font, left, baseline, utf8, length);
    XftColorFree(x.display, x.visual, x.colormap, &colour);
}

XftFont* OpenX11Font(X11Display& x, const std::string& name, int height) {
    const int pixels = height < 0 ? -height : (height > 0 ? height : 11);
    // Where the named face is missing, free sans-serif faces of about its size stand in.
    const std::string pattern = name + ",Liberation Sans,DejaVu Sans,sans-serif:pixelsize=" + std::to_string(pixels);
    return XftFontOpenName(x.display, x.screen, pattern.c_str());
}
