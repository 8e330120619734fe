// The order of the program's first requests when it starts --maximized, read from its own
// protocol log (WAYLAND_DEBUG=1): the maximize request goes out before the window's surface is
// first committed (the commit without a buffer that asks for the first configure), so that
// configure already answers it and no buffer at the normal size is ever sent. Under weston the window decorates itself through libdecor, under
// sway the decorations are the compositor's (xdg-decoration): the two ways to the toplevel.
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "program_test.h"
#include "sway.h"
#include "weston.h"

namespace ui {
namespace {

struct Compositor {
    const char* name;
    // The size of the configure the first buffer answers: the output's, when the compositor
    // grants maximize to a floating window; nothing when it does not (sway).
    std::optional<std::pair<int, int>> firstSize;
};

void PrintTo(const Compositor& c, std::ostream* out) { *out << c.name; }

// What the log says of the window's surface: where it is first committed, where its first buffer
// is attached, and where the maximize request is, as line numbers (nothing: absent).
struct Order {
    std::optional<std::size_t> maximize, firstCommit, firstAttach;
    std::optional<std::pair<int, int>> configuredSize;  // the last configure before firstAttach
};

Order Read(const std::string& log) {
    static const std::regex surfaceMade(R"( -> xdg_wm_base@\d+\.get_xdg_surface\(new id xdg_surface@\d+, wl_surface@(\d+)\))");
    static const std::regex maximize(R"( -> xdg_toplevel@\d+\.set_maximized\(\))");
    static const std::regex configure(R"(\] xdg_toplevel@\d+\.configure\((-?\d+), (-?\d+), )");
    std::optional<std::regex> commit, attach;
    Order order;
    std::istringstream in(log);
    std::size_t number = 0;
    for (std::string line; std::getline(in, line) && !order.firstAttach; ++number) {
        std::smatch m;
        if (!attach && std::regex_search(line, m, surfaceMade)) {
            commit.emplace(" -> wl_surface@" + m[1].str() + R"(\.commit\(\))");
            attach.emplace(" -> wl_surface@" + m[1].str() + R"(\.attach\(wl_buffer@)");
        } else if (!order.maximize && std::regex_search(line, maximize))
            order.maximize = number;
        else if (std::regex_search(line, m, configure))
            order.configuredSize = std::pair{std::stoi(m[1].str()), std::stoi(m[2].str())};
        else if (commit && !order.firstCommit && std::regex_search(line, *commit))
            order.firstCommit = number;
        else if (attach && std::regex_search(line, *attach))
            order.firstAttach = number;
    }
    return order;
}

class WaylandOrderTest : public testing::TestWithParam<Compositor> {
protected:
    void SetUp() override {
        const std::string log = dir_ / "compositor.log";
        try {
            if (std::string(GetParam().name) == "Weston") env_ = weston_.emplace(Weston::Options{.logPath = log}).ClientEnv();
            else env_ = sway_.emplace(Sway::Options{.logPath = log}).ClientEnv();
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()).find("not installed") != std::string::npos) GTEST_SKIP() << e.what();
            throw;
        }
    }

    TempDir dir_;
    std::optional<Weston> weston_;
    std::optional<Sway> sway_;
    std::vector<std::string> env_;
};

TEST_P(WaylandOrderTest, AsksForMaximizedBeforeTheFirstConfigure) {
    std::vector<std::string> env = env_;
    env.insert(env.end(), {"MORVELIN_BACKEND", "WAYLAND_DEBUG=1"});
    std::vector<std::string> argv = TestedProgram::Get().Argv();
    argv.emplace_back("--maximized");
    const std::string err = dir_ / "program.err";
    Process program(Process::Options{.argv = argv, .env = env, .errPath = err});

    Order order;
    for (const auto deadline = Clock::now() + 10s; !order.firstAttach && Clock::now() < deadline && program.Running();
         std::this_thread::sleep_for(20ms))
        order = Read(ReadFile(err));
    const auto kept = [&] {
        dir_.Keep();
        return " (the program: " + DescribeStatus(program.WaitExit(0s)) + "; its protocol log: " + err + ")";
    };
    ASSERT_TRUE(order.firstAttach) << "no buffer attached to the window's surface within 10 s" << kept();
    ASSERT_TRUE(order.maximize) << "no xdg_toplevel.set_maximized before the window's first buffer" << kept();
    ASSERT_TRUE(order.firstCommit) << kept();
    EXPECT_LT(*order.maximize, *order.firstCommit) << "maximize asked after the surface's first commit, too late for the first configure" << kept();
    if (GetParam().firstSize) {
        EXPECT_EQ(order.configuredSize, GetParam().firstSize) << "the first buffer answers a configure of another size" << kept();
    }
    EXPECT_TRUE(program.Running()) << kept();
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandOrderTest,
                         testing::Values(Compositor{"Weston", std::pair{1024, 768}}, Compositor{"Sway", std::nullopt}),
                         [](const testing::TestParamInfo<Compositor>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ui
