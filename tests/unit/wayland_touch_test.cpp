// The Wayland backend's touch points: the first finger down on one of our surfaces is the left
// mouse button, every other one is ignored until it lifts, and each event goes out as it comes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wayland_touch.h"

namespace {

using Log = std::vector<std::string>;

// Two surfaces of ours; the tracker only compares their addresses.
char surfaces[2];
wl_surface* const A = reinterpret_cast<wl_surface*>(&surfaces[0]);
wl_surface* const B = reinterpret_cast<wl_surface*>(&surfaces[1]);

std::string Describe(wl_surface* surface, const WaylandInput& input) {
    const char* kinds[] = {"key down", "key up", "down", "move", "up", "cancel", "close"};
    return std::string(surface == A ? "A " : surface == B ? "B " : "? ") + kinds[input.kind] + " " + std::to_string(input.x) + "," + std::to_string(input.y);
}

TEST(WaylandTouchTest, TheFirstFingerAloneIsTheMouseButton) {
    const struct {
        const char* name;
        void (*touch)(WaylandTouch&);
        Log log;
    } cases[] = {
        {"a tap presses and releases where it went down", [](WaylandTouch& t) { t.Down(5, A, 270, 10); t.Up(5); }, {"A down 270,10", "A up 270,10"}},
        {"a release is where the finger last moved to",
         [](WaylandTouch& t) { t.Down(0, A, 270, 10); t.Motion(0, 100, 100); t.Motion(0, -3, 400); t.Up(0); },
         {"A down 270,10", "A move 100,100", "A move -3,400", "A up -3,400"}},
        {"a second finger is ignored, down, moving and up",
         [](WaylandTouch& t) { t.Down(1, A, 10, 10); t.Down(2, A, 270, 10); t.Motion(2, 280, 12); t.Up(2); t.Up(1); },
         {"A down 10,10", "A up 10,10"}},
        {"a second finger stays ignored once the first has lifted",
         [](WaylandTouch& t) { t.Down(1, A, 10, 10); t.Down(2, A, 270, 10); t.Up(1); t.Motion(2, 280, 12); t.Up(2); },
         {"A down 10,10", "A up 10,10"}},
        {"a second finger moving and lifting leaves the first down where it is",
         [](WaylandTouch& t) { t.Down(1, A, 270, 10); t.Down(2, A, 10, 10); t.Motion(2, 20, 20); t.Up(2); t.Motion(1, 280, 12); t.Up(1); },
         {"A down 270,10", "A move 280,12", "A up 280,12"}},
        {"the next finger down after the first lifts is the first",
         [](WaylandTouch& t) { t.Down(1, A, 10, 10); t.Up(1); t.Down(2, B, 270, 10); t.Up(2); },
         {"A down 10,10", "A up 10,10", "B down 270,10", "B up 270,10"}},
        {"the same id again is a new first finger", [](WaylandTouch& t) { t.Down(3, A, 1, 2); t.Up(3); t.Down(3, A, 4, 5); t.Up(3); },
         {"A down 1,2", "A up 1,2", "A down 4,5", "A up 4,5"}},
        {"everything goes to the surface it went down on",
         [](WaylandTouch& t) { t.Down(1, B, 270, 10); t.Motion(1, 900, 900); t.Up(1); }, {"B down 270,10", "B move 900,900", "B up 900,900"}},
        {"a cancel ends the press with no release",
         [](WaylandTouch& t) { t.Down(1, A, 270, 10); t.Cancel(); t.Motion(1, 271, 11); t.Up(1); }, {"A down 270,10", "A cancel 270,10"}},
        {"after a cancel, a new finger is the first",
         [](WaylandTouch& t) { t.Down(1, A, 10, 10); t.Down(2, A, 20, 20); t.Cancel(); t.Down(3, A, 270, 10); t.Up(3); t.Up(2); },
         {"A down 10,10", "A cancel 10,10", "A down 270,10", "A up 270,10"}},
        {"a cancel with no finger down says nothing", [](WaylandTouch& t) { t.Cancel(); t.Up(0); t.Motion(0, 1, 1); }, {}},
        {"a finger on a surface that went reaches nothing more, and is still the first",
         [](WaylandTouch& t) { t.Down(1, A, 270, 10); t.Forget(A); t.Down(2, B, 5, 5); t.Motion(1, 2, 2); t.Up(1); t.Down(3, B, 6, 6); t.Up(3); },
         {"A down 270,10", "B down 6,6", "B up 6,6"}},
        {"another surface going changes nothing", [](WaylandTouch& t) { t.Down(1, A, 270, 10); t.Forget(B); t.Up(1); }, {"A down 270,10", "A up 270,10"}},
    };
    for (const auto& c : cases) {
        Log log;
        WaylandTouch touch([&](wl_surface* surface, const WaylandInput& input) { log.push_back(Describe(surface, input)); });
        c.touch(touch);
        EXPECT_EQ(log, c.log) << c.name;
        EXPECT_EQ(touch.Surface(), nullptr) << c.name << ": no finger is left down";
    }
}

}  // namespace
