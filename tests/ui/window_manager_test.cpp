// The window under a real window manager (metacity): its border can't be dragged to another
// size, and maximizing grows it with the controls where they were.
#include <stdexcept>
#include <thread>

#include "program_test.h"

namespace ui {
namespace {

// The two ways a drag resizes: on the frame's bottom-right corner, and by the EWMH request that
// a frame grip sends (_NET_WM_MOVERESIZE, direction 4: bottom-right).
enum class Drag { Border, MoveResizeRequest };

// googletest finds this by argument-dependent lookup and uses it to show the parameter in its
// messages.
void PrintTo(Drag how, std::ostream* out) { *out << (how == Drag::Border ? "Border" : "MoveResizeRequest"); }

// Presses 2 pixels outside the client area's bottom-right corner, where the frame is. For a 400 x
// 300 client at (100, 100) the press is at (502, 402) and the release at (602, 482). Throws if the
// window has no geometry.
void DragBottomRight(XSession& x, XID window, Drag how) {
    const auto g = x.ClientGeometry(window);
    if (!g) throw std::runtime_error("the window to drag is gone");
    const int fromX = g->x + g->width + 2, fromY = g->y + g->height + 2;
    x.MovePointerTo(fromX, fromY);
    x.Button(1, true);
    if (how == Drag::MoveResizeRequest) {
        // Sent with the button already down, as a grip would do it; the pause lets the window
        // manager take over the pointer before the first motion.
        x.RequestResizeDrag(window, fromX, fromY);
        std::this_thread::sleep_for(100ms);
    }
    // Moves in ten steps of 10 x 8 pixels, so that the window manager sees a series of motions,
    // not one jump.
    for (int step = 1; step <= 10; ++step) {
        x.MovePointerTo(fromX + 10 * step, fromY + 8 * step);
        std::this_thread::sleep_for(20ms);
    }
    x.Button(1, false);
    x.Sync();
    // The window manager resizes on its own time; callers read the geometry right after this
    // returns.
    std::this_thread::sleep_for(300ms);
}

class DragTest : public ManagedProgramTest, public testing::WithParamInterface<Drag> {};

TEST_P(DragTest, DoesNotResizeTheWindow) {
    // The same drag must resize a plain window, or this window manager tells us nothing.
    const XID plain = x_->CreatePlainWindow("plain", kClientWidth, kClientHeight);
    // A timeout isn't reported here; the checks after the drag fail then.
    for (const auto until = Clock::now() + 5s; !x_->Viewable(plain) && Clock::now() < until;) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);
    DragBottomRight(*x_, plain, GetParam());
    const auto grown = x_->ClientGeometry(plain);
    ASSERT_TRUE(grown);
    ASSERT_GT(grown->width, kClientWidth) << "the drag didn't resize even a plain window";
    // Gone before the second drag, so that it can't cover the corner pressed next.
    x_->DestroyWindow(plain);
    std::this_thread::sleep_for(200ms);

    DragBottomRight(*x_, window_, GetParam());
    const auto g = x_->ClientGeometry(window_);
    ASSERT_TRUE(g);
    // Compares the size only; the window may have moved.
    EXPECT_TRUE(g->width == kClientWidth && g->height == kClientHeight)
        << "the drag from the bottom-right corner made the window " << g->width << " x " << g->height;
    ExpectAlive("after the drag");
}

// The lambda's result ends the test's name, as in Drag/DragTest.DoesNotResizeTheWindow/Border.
INSTANTIATE_TEST_SUITE_P(Drag, DragTest, testing::Values(Drag::Border, Drag::MoveResizeRequest),
                         [](const testing::TestParamInfo<Drag>& info) { return info.param == Drag::Border ? "Border" : "MoveResizeRequest"; });

TEST_F(ManagedProgramTest, MaximizeKeepsTheControlsTopLeftAndTheRestWindowColour) {
    if (TestedProgram::Get().windows)
        GTEST_SKIP() << "Wine gives a window without a sizing border a minimum and maximum size hint of its own size, so metacity "
                        "neither offers nor carries out a maximize (its frame has a close button only, and Alt+Space is its own menu); "
                        "LauncherShowStateTest.StartMaxShowsTheWindowMaximizedFromTheStart shows the maximized window";
    StartBy(Press::Enter);
    WaitForFrame(2s, "a frame past 4", [](int f) { return f > 4; });
    Escape();
    // The frame it stopped on is the reference for the picture after maximizing and for the replay
    // further down.
    const Look stopped = WaitUntilStill(2s, "after Esc");

    x_->RequestMaximize(window_, true);
    std::optional<Geometry> g;
    // The request is only a message to the window manager, so the size is polled until both
    // dimensions have grown. The last reading stays in g for the failure message, empty if the
    // window is gone.
    for (const auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
        g = x_->ClientGeometry(window_);
        if (g && g->width > kClientWidth && g->height > kClientHeight) break;
    }
    ASSERT_TRUE(g && g->width > kClientWidth && g->height > kClientHeight)
        << "not maximized within 5 s: the window is " << (g ? std::to_string(g->width) + " x " + std::to_string(g->height) : "gone");

    // Let the repaint of the new size settle.
    pnm::Image client = Client();
    // Any change restarts the 150 ms of quiet, so the loop ends once several captures in a row are
    // equal, or after 3 s at the latest. The width is compared too, since equal pixels could be
    // arranged in another shape.
    for (auto since = Clock::now(), until = Clock::now() + 3s; Clock::now() - since < 150ms && Clock::now() < until;) {
        std::this_thread::sleep_for(20ms);
        pnm::Image now = Client();
        if (now.rgb != client.rgb || now.width != client.width) since = Clock::now();
        client = std::move(now);
    }
    ASSERT_GT(client.width, kClientWidth);
    // Cuts the top-left square out of the capture, row by row, so that it can be looked up among
    // the exported frames.
    pnm::Image area{kAreaSize, kAreaSize, {}};
    for (int y = 0; y < kAreaSize; ++y)
        for (int x = 0; x < kAreaSize; ++x) area.rgb.push_back(client.At(x, y));
    EXPECT_EQ(Frames::Exported().Find(area), stopped.frame) << "the drawing area after maximizing: " << DescribeAgainstFrames(area);
    // The box's corners are inclusive, hence the -1: a button at x = 10 that is 20 wide covers 10
    // to 29. Its expected place is the one from before maximizing.
    EXPECT_EQ(ToString(InkBox(client, kAreaSize, 0, client.width - 1, client.height - 1)),
              ToString(Box{kButtonX, kButtonY, kButtonX + kButtonWidth - 1, kButtonY + kButtonHeight - 1}))
        << "right of the drawing area only the button may differ from the window colour";
    // The check above covered the full height right of the area, so this strip, as wide as the
    // area, completes the rest of the window.
    EXPECT_EQ(ToString(InkBox(client, 0, kAreaSize, kAreaSize - 1, client.height - 1)), "nothing") << "below the drawing area";

    // It still plays, in the same place.
    StartBy(Press::Enter);
    // Any frame other than the stopped one proves that the animation moves again.
    WaitForFrame(2s, "the animation in the maximized window", [&](int f) { return f != stopped.frame; });
    Escape();
    WaitUntilStill(2s, "after Esc");

    x_->RequestMaximize(window_, false);
    // Restoring must give back exactly the original size. The loop itself fails nothing; after 5 s
    // the last reading goes to the checks below.
    for (const auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
        g = x_->ClientGeometry(window_);
        if (g && g->width == kClientWidth && g->height == kClientHeight) break;
    }
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, kClientWidth) << "after restoring";
    EXPECT_EQ(g->height, kClientHeight) << "after restoring";
}

}  // namespace
}  // namespace ui
