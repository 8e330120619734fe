// Input as the Wayland backend queues it: taken from the compositor's events as they are read,
// handed to the form one at a time by the message loop, outside any libwayland callback.
#pragma once

#include <cstdint>

#include "display_scale.h"
#include "forms.h"

struct WaylandInput {
    // The mouse's left button, or the first finger on a touch screen; MouseCancel: a press that
    // ends with no release.
    enum Kind { KeyDown, KeyUp, MouseDown, MouseMove, MouseUp, MouseCancel, Close };
    explicit WaylandInput(Kind k) : kind(k) {}

    Kind kind;
    TKey key = TKey::Other;
    TShiftState shift;
    char character = 0;  // the key's character, 0 for none
    int x = 0, y = 0;    // in the form's coordinates
};

// The form coordinate of a pointer position on a window drawn at `scale`: fixed is a wl_fixed_t,
// surface units in 1/256. The output pixel it falls in, floor(v f), exactly, is taken back to the
// form as the painter rounds its edges, so a point on any pixel of a control lands in it.
int PointerToForm(std::int32_t fixed, DisplayScale scale);
