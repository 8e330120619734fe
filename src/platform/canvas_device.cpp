/*
 * Range checks and damage boxes for canvas devices. The box functions find the extent of a shape
 * in long long, add one to turn its last column and row into exclusive edges, and pass the result
 * to ClipToDevice.
 */
#include "canvas_device.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "graphics.h"

void CheckCanvasCoordinate(long long v) {
    if (v < -CanvasDevice::MaxCoordinate || v > CanvasDevice::MaxCoordinate)
        throw std::out_of_range("canvas coordinate " + std::to_string(v) + " is outside +-" +
                                std::to_string(CanvasDevice::MaxCoordinate));
}

void CheckCanvasCoordinates(std::span<const TPoint> points) {
    for (const TPoint& p : points) {
        CheckCanvasCoordinate(p.X);
        CheckCanvasCoordinate(p.Y);
    }
}

// A box wholly outside collapses to an empty one: columns 300 to 310 on a width of 256 become 256
// to 256.
TRect ClipToDevice(long long left, long long top, long long right, long long bottom, int width, int height) {
    const auto clamp = [](long long v, int limit) { return static_cast<int>(std::clamp(v, 0LL, static_cast<long long>(limit))); };
    return {clamp(left, width), clamp(top, height), clamp(right, width), clamp(bottom, height)};
}

TRect LineBox(int x1, int y1, int x2, int y2, int width, int height) {
    // A line from (5, 9) to (2, 3) gives {2, 3, 6, 10}. Adding 1LL widens first, so the largest
    // int does not overflow.
    return ClipToDevice(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1LL, std::max(y1, y2) + 1LL, width, height);
}

TRect PolygonBox(std::span<const TPoint> points, int width, int height) {
    if (points.empty()) return {};
    long long left = points[0].X, top = points[0].Y, right = left, bottom = top;
    for (const TPoint& p : points) {
        left = std::min<long long>(left, p.X), right = std::max<long long>(right, p.X);
        top = std::min<long long>(top, p.Y), bottom = std::max<long long>(bottom, p.Y);
    }
    return ClipToDevice(left, top, right + 1, bottom + 1, width, height);
}
