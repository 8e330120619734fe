// Input as the Wayland backend queues it: taken from the compositor's events as they are read,
// handed to the form one at a time by the message loop, outside any libwayland callback.
#pragma once

#include "forms.h"

struct WaylandInput {
    enum Kind { KeyDown, KeyUp, MouseDown, MouseMove, MouseUp, Close };
    explicit WaylandInput(Kind k) : kind(k) {}

    Kind kind;
    TKey key = TKey::Other;
    TShiftState shift;
    char character = 0;  // the key's character, 0 for none
    int x = 0, y = 0;    // in the form's coordinates
};
