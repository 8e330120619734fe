// A launcher's xdg_activation_v1 token reaching the program under mutter, as under KWin
// (kwin_activation_test.cpp): the launcher's key press comes through mutter's remote desktop, and
// the window decorates itself through libdecor, mutter offering no xdg-decoration. mutter 43
// focuses a new window with or without a token: the program's protocol log is what tells.

#include "program_test.h"

#include <linux/input-event-codes.h>

#include "activation_log.h"
#include "mutter.h"
#include "wayland_launcher.h"

namespace ui {
namespace {

class MutterActivationTokenTest : public testing::TestWithParam<ActivationCase> {};

TEST_P(MutterActivationTokenTest, ActivatesWithTheLaunchersTokenOnceMapped) {
    if (ChosenDisplay() != DisplayKind::Wayland) GTEST_SKIP() << "tests the Wayland backend: the wayland.* run (MORVELIN_UI_DISPLAY=wayland) has it";
    TempDir dir;
    std::optional<Mutter> mutter;
    try {
        mutter.emplace(dir / "mutter.log");
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()).find("not installed") != std::string::npos) GTEST_SKIP() << e.what();
        throw;
    }
    WaylandLauncher launcher(mutter->Socket(), "Launcher");
    ASSERT_TRUE(launcher.WaitForFocus(Clock::now() + 5s)) << "mutter gave the launcher's window no keyboard focus";
    mutter->Tap(KEY_SPACE);
    const std::optional<std::uint32_t> serial = launcher.WaitForKeyPress(Clock::now() + 5s);
    ASSERT_TRUE(serial) << "the launcher's window received no key press from mutter's remote desktop";
    const std::string token = launcher.Token(*serial, Clock::now() + 5s);
    ASSERT_FALSE(token.empty()) << "mutter's token is empty";

    std::optional<Process> program;
    StartWithToken(GetParam(), token, mutter->ClientEnv(), dir, program);
}

INSTANTIATE_TEST_SUITE_P(Tokens, MutterActivationTokenTest, testing::ValuesIn(kActivationCases),
                         [](const testing::TestParamInfo<ActivationCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ui
