// Our own drawn push button, in the look of a Windows button of the standard colour scheme.
#pragma once

#include <string>

#include "classes.h"
#include "pixel_view.h"

class LinuxFont;

struct ButtonLook {
    TRect bounds;  // in the target's pixels
    std::string caption;
    bool pressed = false;
    bool isDefault = false;  // the focused button of an active window: framed in black
    int line = 1;            // the width of a line, and the shift of the text when pressed: whole pixels
};

// Paints the button into target, only where it meets clip. Without a font the caption is left out.
void PaintButton(const PixelView& target, const TRect& clip, const LinuxFont* font, const ButtonLook& look);

// Fills the part of r inside clip with one colour.
void FillRect(const PixelView& target, const TRect& clip, const TRect& r, Pixel colour);
