#include "wayland_input.h"

int PointerToForm(std::int32_t fixed, DisplayScale scale) {
    // v f = fixed steps / (256 x 120), rounded down also left of and above the window.
    const long long scaled = static_cast<long long>(fixed) * scale.InSteps();
    const long long units = 256LL * DisplayScale::Steps;
    const long long pixel = scaled / units - (scaled % units < 0);
    return scale.ToForm(static_cast<int>(pixel));
}
