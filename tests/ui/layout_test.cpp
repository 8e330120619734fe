// The window as it first appears: its names, its size and what it shows before any START.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "program_test.h"

namespace ui {
namespace {

TEST_F(ProgramTest, NamesItselfToTheWindowManager) {
    if (OnWayland())
        GTEST_SKIP() << "WM_NAME, WM_CLASS, _NET_WM_PID and WM_PROTOCOLS are X11 properties; "
                        "WaylandWindowTest.NamesItselfToTheCompositor (wayland_test.cpp) checks the title, app id and client sway sees";
    EXPECT_EQ(x_->WmName(window_), "Morvelin");
    EXPECT_EQ(x_->NetWmName(window_), "Morvelin");
    if (TestedProgram::Get().windows) {
        // Wine's own: both parts are the executable's file name, in lower case.
        std::string exe = std::filesystem::path(TestedProgram::Get().path).filename().string();
        std::transform(exe.begin(), exe.end(), exe.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_EQ(x_->WmClass(window_), (std::vector<std::string>{exe, exe}));
    } else {
        EXPECT_EQ(x_->WmClass(window_), (std::vector<std::string>{"morvelin", "Morvelin"}));
    }
    EXPECT_EQ(x_->NetWmPid(window_), program_->Pid());
    // Without it a window manager closes the window by killing the client.
    const auto protocols = x_->AtomList(window_, "WM_PROTOCOLS");
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"), protocols.end());
}

TEST_F(ProgramTest, BeforeTheFirstStartShowsTheWindowColourAndTheButton) {
    const auto g = display_->ClientGeometry(window_);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, kClientWidth);
    EXPECT_EQ(g->height, kClientHeight);

    const pnm::Image client = Client();
    ASSERT_EQ(client.width, kClientWidth);
    ASSERT_EQ(client.height, kClientHeight);
    EXPECT_EQ(InkBox(client, 0, 0, kAreaSize - 1, kAreaSize - 1), Box{}) << "the drawing area before the first START";
    // Everything but the button is window colour, and the button reaches its whole rectangle.
    EXPECT_EQ(ToString(InkBox(client, 0, 0, kClientWidth - 1, kClientHeight - 1)),
              ToString(Box{kButtonX, kButtonY, kButtonX + kButtonWidth - 1, kButtonY + kButtonHeight - 1}));
}

}  // namespace
}  // namespace ui
