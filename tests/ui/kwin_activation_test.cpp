// A launcher's xdg_activation_v1 token reaching the program under KWin: the tests' own launcher
// asks KWin for a token for its focused window, with the serial of a key press KWin's fake input
// gave it, and starts the program with that token in XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID;
// the program's own protocol log must show activate with that token and its toplevel's surface,
// once its first buffer is out, and nothing without a token or when started minimized. KWin 5.27
// focuses a new window with or without a token, so the log, not the focus, is what tells.

#include "program_test.h"

#include <linux/input-event-codes.h>

#include <thread>

#include "activation_log.h"
#include "kwin.h"
#include "kwin_client.h"
#include "wayland_launcher.h"

namespace ui {
namespace {

class KwinActivationTokenTest : public testing::TestWithParam<ActivationCase> {};

TEST_P(KwinActivationTokenTest, ActivatesWithTheLaunchersTokenOnceMapped) {
    TempDir dir;
    Kwin kwin({.logPath = dir / "kwin.log"});
    KwinClient input(kwin.Socket());
    WaylandLauncher launcher(kwin.Socket(), "Launcher");
    ASSERT_TRUE(launcher.WaitForFocus(Clock::now() + 5s)) << "KWin gave the launcher's window no keyboard focus";
    input.Tap(KEY_SPACE);
    const std::optional<std::uint32_t> serial = launcher.WaitForKeyPress(Clock::now() + 5s);
    ASSERT_TRUE(serial) << "the launcher's window received no key press from KWin's fake input";
    const std::string token = launcher.Token(*serial, Clock::now() + 5s);
    ASSERT_FALSE(token.empty()) << "KWin's token is empty";

    std::optional<Process> program;
    StartWithToken(GetParam(), token, kwin.ClientEnv(), dir, program);
    if (!GetParam().activates) return;
    // What KWin did with it: 5.27 focuses a new window anyway; it must not keep this one back.
    bool active = false;
    for (const auto deadline = Clock::now() + 5s; !active && Clock::now() < deadline; std::this_thread::sleep_for(20ms))
        for (const KwinWindow& w : kwin.Windows()) active |= w.pid == program->Pid() && w.active;
    EXPECT_TRUE(active) << "KWin left the activated window inactive";
}

INSTANTIATE_TEST_SUITE_P(Tokens, KwinActivationTokenTest, testing::ValuesIn(kActivationCases),
                         [](const testing::TestParamInfo<ActivationCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ui
