// A launcher's xdg_activation_v1 token reaching the program under KWin: the tests' own launcher
// asks KWin for a token for its focused window, with the serial of a key press KWin's fake input
// gave it, and starts the program with that token in XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID;
// the program's own protocol log must show activate with that token and its toplevel's surface,
// once its first buffer is out, and nothing without a token or when started minimized. KWin 5.27
// focuses a new window with or without a token, so the log, not the focus, is what tells.

#include "program_test.h"

#include <linux/input-event-codes.h>
#include <unistd.h>

#include <thread>

#include "activation_log.h"
#include "kwin.h"
#include "kwin_client.h"
#include "wayland_launcher.h"

namespace ui {
namespace {

// "{token}" in a variable's value stands for the launcher's token.
struct ActivationCase {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> arguments;
    bool activates;
};
void PrintTo(const ActivationCase& c, std::ostream* out) { *out << c.name; }

const ActivationCase kActivationCases[] = {
    {"XdgActivationToken", {"XDG_ACTIVATION_TOKEN={token}"}, {}, true},
    {"DesktopStartupId", {"DESKTOP_STARTUP_ID={token}"}, {}, true},
    {"BothTheXdgOneFirst", {"XDG_ACTIVATION_TOKEN={token}", "DESKTOP_STARTUP_ID=not-this-one"}, {}, true},
    {"NoToken", {}, {}, false},
    {"MinimizedUsesItUpUnasked", {"XDG_ACTIVATION_TOKEN={token}"}, {"--minimized"}, false},
};

std::string WithToken(std::string value, const std::string& token) {
    if (const auto at = value.find("{token}"); at != std::string::npos) value.replace(at, 7, token);
    return value;
}

class KwinActivationTokenTest : public testing::TestWithParam<ActivationCase> {};

TEST_P(KwinActivationTokenTest, ActivatesWithTheLaunchersTokenOnceMapped) {
    const ActivationCase& c = GetParam();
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

    std::vector<std::string> env = kwin.ClientEnv();
    env.insert(env.end(), {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID", "MORVELIN_BACKEND=wayland", "WAYLAND_DEBUG=1"});
    for (const std::string& variable : c.env) env.push_back(WithToken(variable, token));
    std::vector<std::string> argv = TestedProgram::Get().Argv();
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const std::string err = dir / "program.err";
    Process program({.argv = argv, .env = env, .errPath = err});

    ActivationLog log;
    for (const auto deadline = Clock::now() + 10s; !log.settled && Clock::now() < deadline && program.Running(); std::this_thread::sleep_for(20ms))
        log = ReadActivationLog(ReadFile(err));
    const auto kept = [&] {
        dir.Keep();
        return " (token " + token + "; the program: " + DescribeStatus(program.WaitExit(0s)) + "; its protocol log: " + err + ")";
    };
    ASSERT_TRUE(log.settled) << "the program's toplevel had no buffer committed and no answer from KWin within 10 s" << kept();
    if (!c.activates) {
        EXPECT_TRUE(log.activations.empty()) << "activate asked for" << kept();
        return;
    }
    ASSERT_EQ(log.activations.size(), 1u) << "activate requests" << kept();
    const ActivateRequest& a = log.activations.front();
    EXPECT_EQ(a.token, token) << kept();
    EXPECT_EQ(a.surface, log.toplevel) << "activate names another surface than the toplevel's" << kept();
    EXPECT_TRUE(a.afterFirstBuffer) << "activate asked before the toplevel's first configure was acked and a buffer committed" << kept();
    // What KWin did with it: 5.27 focuses the new window anyway, but never refuses it the focus.
    const auto window = kwin.WaitForWindow(program.Pid(), Clock::now() + 5s);
    ASSERT_TRUE(window) << kept();
    bool active = window->active;
    for (const auto deadline = Clock::now() + 5s; !active && Clock::now() < deadline; std::this_thread::sleep_for(20ms))
        for (const KwinWindow& w : kwin.Windows()) active |= w.pid == program.Pid() && w.active;
    EXPECT_TRUE(active) << "KWin left the activated window inactive" << kept();
}

INSTANTIATE_TEST_SUITE_P(Tokens, KwinActivationTokenTest, testing::ValuesIn(kActivationCases),
                         [](const testing::TestParamInfo<ActivationCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ui
