#include "activation_log.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "program_test.h"

namespace ui {

ActivationLog ReadActivationLog(const std::string& log) {
    static const std::regex surfaceMade(R"( -> xdg_wm_base@\d+\.get_xdg_surface\(new id (xdg_surface@\d+), (wl_surface@\d+)\))");
    static const std::regex activate(R"re( -> xdg_activation_v1@\d+\.activate\("([^"]*)", (wl_surface@\d+|nil)\))re");
    static const std::regex event(R"(^\[ *[0-9.]+\] (\{[^}]*\} )?[a-z_0-9]+@\d+\.)");
    std::optional<std::regex> ack, attach, commit;
    bool acked = false, attached = false, committed = false;
    ActivationLog result;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (result.toplevel.empty() && std::regex_search(line, m, surfaceMade)) {
            result.toplevel = m[2].str();
            ack.emplace(" -> " + m[1].str() + R"(\.ack_configure\()");
            attach.emplace(" -> " + result.toplevel + R"(\.attach\(wl_buffer@)");
            commit.emplace(" -> " + result.toplevel + R"(\.commit\(\))");
        } else if (std::regex_search(line, m, activate)) {
            result.activations.push_back({m[1].str(), m[2].str(), committed});
        } else if (ack && !committed) {
            if (std::regex_search(line, *ack)) acked = true;
            else if (acked && std::regex_search(line, *attach)) attached = true;
            else if (attached && std::regex_search(line, *commit)) committed = true;
        } else if (committed && std::regex_search(line, event)) {
            result.settled = true;
        }
    }
    return result;
}

const std::vector<ActivationCase> kActivationCases = {
    {"XdgActivationToken", {"XDG_ACTIVATION_TOKEN={token}"}, {}, true},
    {"DesktopStartupId", {"DESKTOP_STARTUP_ID={token}"}, {}, true},
    {"BothTheXdgOneFirst", {"XDG_ACTIVATION_TOKEN={token}", "DESKTOP_STARTUP_ID=not-this-one"}, {}, true},
    {"NoToken", {}, {}, false},
    {"MinimizedUsesItUpUnasked", {"XDG_ACTIVATION_TOKEN={token}"}, {"--minimized"}, false},
};

void StartWithToken(const ActivationCase& c, const std::string& token, std::vector<std::string> env, TempDir& dir,
                    std::optional<Process>& started) {
    env.insert(env.end(), {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID", "MORVELIN_BACKEND=wayland", "WAYLAND_DEBUG=1"});
    for (std::string variable : c.env) {
        if (const auto at = variable.find("{token}"); at != std::string::npos) variable.replace(at, 7, token);
        env.push_back(variable);
    }
    std::vector<std::string> argv = TestedProgram::Get().Argv();
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const std::string err = dir / "program.err";
    Process& program = started.emplace(Process::Options{.argv = argv, .env = env, .errPath = err});

    ActivationLog log;
    for (const auto deadline = Clock::now() + 10s; !log.settled && Clock::now() < deadline && program.Running(); std::this_thread::sleep_for(20ms))
        log = ReadActivationLog(ReadFile(err));
    const auto kept = [&] {
        dir.Keep();
        return " (token " + token + "; the program: " + DescribeStatus(program.WaitExit(0s)) + "; its protocol log: " + err + ")";
    };
    EXPECT_TRUE(log.settled) << "the program's toplevel had no buffer committed and no answer from the compositor within 10 s" << kept();
    if (!c.activates) {
        EXPECT_TRUE(log.activations.empty()) << "activate asked for" << kept();
    } else if (log.activations.size() != 1) {
        ADD_FAILURE() << log.activations.size() << " activate requests, not one" << kept();
    } else {
        const ActivateRequest& a = log.activations.front();
        EXPECT_EQ(a.token, token) << kept();
        EXPECT_EQ(a.surface, log.toplevel) << "activate names another surface than the toplevel's" << kept();
        EXPECT_TRUE(a.afterFirstBuffer) << "activate asked before the toplevel's first configure was acked and a buffer committed" << kept();
    }
}

}  // namespace ui
