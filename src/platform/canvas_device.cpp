#include "canvas_device.h"

#include <stdexcept>
#include <string>

void CheckCanvasCoordinate(long long v) {
    if (v < -CanvasDevice::MaxCoordinate || v > CanvasDevice::MaxCoordinate)
        throw std::out_of_range("canvas coordinate " + std::to_string(v) + " is outside +-" +
                                std::to_string(CanvasDevice::MaxCoordinate));
}
