// A canvas device that writes down every call it gets, and can be told to fail.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "graphics.h"

// The texts in calls are a format others depend on: the run loop's tests read a frame number from
// what follows the first comma of a "line" entry.
class RecordingDevice : public CanvasDevice {
public:
    std::vector<std::string> calls;
    // With 2, two calls are recorded and the third throws.
    int failAfter = -1;  // throw on the call after this many more; -1 never

    void Rectangle(int x1, int y1, int x2, int y2, TColor pen, TColor brush) override {
        // Corners are separated by spaces here, while the other calls write each point as x,y.
        Record("rect " + Numbers({x1, y1, x2, y2}, " ") + " pen " + Hex(pen) + " brush " + Hex(brush));
    }
    void Polygon(std::span<const TPoint> points, TColor pen, TColor brush) override {
        std::string text = "poly";
        for (const TPoint& p : points) {
            text += ' ';
            text += Numbers({p.X, p.Y}, ",");
        }
        Record(text + " pen " + Hex(pen) + " brush " + Hex(brush));
    }
    void Line(int x1, int y1, int x2, int y2, TColor pen) override {
        Record("line " + Numbers({x1, y1}, ",") + " " + Numbers({x2, y2}, ",") + " pen " + Hex(pen));
    }
    void SetPixel(int x, int y, TColor color) override { Record("pixel " + Numbers({x, y}, ",") + " " + Hex(color)); }
    // No pixels are kept, and a read is neither recorded nor counted towards failAfter.
    TColor GetPixel(int, int) const override { return clNone; }

private:
    void Record(const std::string& call) {
        if (failAfter == 0) {
            // Disarmed before throwing, so drawing works again once the failure is caught. The
            // failed call is not recorded.
            failAfter = -1;
            throw std::runtime_error("canvas failure");
        }
        if (failAfter > 0) --failAfter;
        calls.push_back(call);
    }
    static std::string Numbers(std::initializer_list<int> values, const char* sep) {
        std::string text;
        for (int v : values) {
            if (!text.empty()) text += sep;
            text += std::to_string(v);
        }
        return text;
    }
    static std::string Hex(TColor c) {
        // Room enough: six digits at least, eight for a 32-bit value with its top byte set.
        char text[16];
        std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(c));
        return text;
    }
};
