// Our own drawn push button, in the look of a Windows button of the standard colour scheme.
#pragma once

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <string>

#include "classes.h"
#include "x11_display.h"

struct X11ButtonLook {
    TRect bounds;
    std::string caption;
    bool pressed = false;
    bool isDefault = false;  // the focused button: framed in black
    int scale = 1;           // the width of a line, and the shift of the text when pressed
};

// Draws the button onto target, whose XftDraw is text.
void DrawX11Button(X11Display& x, Drawable target, GC gc, XftDraw* text, XftFont* font, const X11ButtonLook& look);

// The font for a form's font name and height (negative: pixel height of the characters), at the
// display's scale, with sans-serif fallbacks where the named font is not installed. Null when
// there is no font at all, which is said once on stderr: the text is then left out.
XftFont* OpenX11Font(X11Display& x, const std::string& name, int height);
