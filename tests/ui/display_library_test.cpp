// Each display system's libraries are loaded by the backend that talks to it: the X11 window maps
// no Wayland library, the Wayland window no X11 one, and the command line's answers neither. A
// library that is missing or lacks a function we call gets one line naming it, and the backend
// choice falls back as when a display can't be reached. The broken libraries are stand-ins put
// first on LD_LIBRARY_PATH: an empty file, or a shared object with none of the functions.
#include "program_test.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <span>
#include <thread>

#include "sway_display_server.h"
#include "weston.h"
#include "x11_display_server.h"

namespace ui {
namespace {

constexpr const char* kWaylandLibraries[] = {"libwayland-", "libxkbcommon", "libdecor"};
constexpr const char* kX11Libraries[] = {"libX11", "libXext", "libxcb"};

// The file names of the shared objects mapped into the process ("libX11.so.6.4.0").
std::vector<std::string> MappedLibraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> names;
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string name = line.substr(slash + 1);
        if (name.find(".so") != std::string::npos && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// Those of names that start with one of prefixes, in one line.
std::string Among(const std::vector<std::string>& names, std::span<const char* const> prefixes) {
    std::string found;
    for (const std::string& name : names)
        for (const char* prefix : prefixes)
            if (name.rfind(prefix, 0) == 0) found += (found.empty() ? "" : " ") + name;
    return found;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

struct OwnLibraries {
    const char* name;
    DisplayKind kind;
    const char* own;                          // one library the window must map, so the maps were read
    std::span<const char* const> foreign;    // and those it must not
};

const OwnLibraries kOwnLibraries[] = {
    {"X11", DisplayKind::X11, "libX11.so", kWaylandLibraries},
    {"Wayland", DisplayKind::Wayland, "libwayland-client.so", kX11Libraries},
};

TEST(DisplayLibraryTest, EachWindowMapsOnlyItsOwnDisplaysLibraries) {
    for (const OwnLibraries& c : kOwnLibraries) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::unique_ptr<DisplayServer> server = StartDisplayServer(c.kind, dir);
        Process program({.argv = TestedProgram::Get().Argv(), .env = server->ProgramEnv(), .errPath = dir / "err"});
        ASSERT_NE(server->FindWindow("Morvelin", 10s), 0u) << "no window; stderr: " << ReadFile(dir / "err");
        const std::vector<std::string> mapped = MappedLibraries(program.Pid());
        EXPECT_NE(Among(mapped, std::array{c.own}), "") << "maps: " << Joined(mapped);
        EXPECT_EQ(Among(mapped, c.foreign), "") << "the other display system's libraries are mapped";
    }
}

// The program's answers need no display library: were one linked, a broken stand-in for it would
// stop the program before main.
TEST(DisplayLibraryTest, HelpAndVersionLoadNone) {
    TempDir dir;
    for (const char* library : {"libX11.so.6", "libXext.so.6", "libwayland-client.so.0", "libwayland-cursor.so.0", "libxkbcommon.so.0", "libdecor-0.so.0"})
        std::ofstream(dir / library).flush();
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> argv = TestedProgram::Get().Argv();
        argv.emplace_back(option);
        Process program({.argv = argv,
                         .env = {"LD_LIBRARY_PATH=" + dir.Path(), "DISPLAY=:65000", "WAYLAND_DISPLAY=wayland-none"},
                         .outPath = dir / "out",
                         .errPath = dir / "err"});
        const auto status = program.WaitExit(10s);
        EXPECT_EQ(DescribeStatus(status), "exit code 0") << "stderr: " << ReadFile(dir / "err");
        EXPECT_NE(ReadFile(dir / "out"), "");
        EXPECT_EQ(ReadFile(dir / "err"), "");
    }
}

enum class Backend { Wayland, X11, None };

struct BrokenLibrary {
    const char* name;
    const char* library;                         // the file the stand-in is put in place of
    enum { Empty, Lacking } standIn;             // an empty file, or a shared object lacking every function
    enum { Sway, Weston, NoSocket, Unset } waylandDisplay;  // weston offers no xdg-decoration: libdecor is needed there
    bool display;                                 // DISPLAY names an Xvfb, or is unset
    const char* forced;                           // MORVELIN_BACKEND, or nullptr
    Backend expected;                             // where the window comes up
    bool said;                                    // one line on stderr names the library
};

void PrintTo(const BrokenLibrary& c, std::ostream* out) { *out << c.name; }

const BrokenLibrary kBrokenLibraries[] = {
    {"WaylandClientMissingFallsBackToX11", "libwayland-client.so.0", BrokenLibrary::Empty, BrokenLibrary::Sway, true, nullptr, Backend::X11, true},
    {"WaylandCursorLackingFallsBackToX11", "libwayland-cursor.so.0", BrokenLibrary::Lacking, BrokenLibrary::Sway, true, nullptr, Backend::X11, true},
    {"XkbcommonMissingFallsBackToX11", "libxkbcommon.so.0", BrokenLibrary::Empty, BrokenLibrary::Sway, true, nullptr, Backend::X11, true},
    {"LibdecorLackingUnderWestonFallsBackToX11", "libdecor-0.so.0", BrokenLibrary::Lacking, BrokenLibrary::Weston, true, nullptr, Backend::X11, true},
    {"LibdecorMissingUnderWestonWithoutX11", "libdecor-0.so.0", BrokenLibrary::Empty, BrokenLibrary::Weston, false, nullptr, Backend::None, true},
    {"LibdecorMissingIsNotNeededUnderSway", "libdecor-0.so.0", BrokenLibrary::Empty, BrokenLibrary::Sway, true, nullptr, Backend::Wayland, false},
    {"WaylandClientMissingWithoutX11", "libwayland-client.so.0", BrokenLibrary::Empty, BrokenLibrary::Sway, false, nullptr, Backend::None, true},
    {"WaylandClientLackingForcedWayland", "libwayland-client.so.0", BrokenLibrary::Lacking, BrokenLibrary::Sway, true, "wayland", Backend::None, true},
    {"X11Missing", "libX11.so.6", BrokenLibrary::Empty, BrokenLibrary::Unset, true, nullptr, Backend::None, true},
    {"XextLacking", "libXext.so.6", BrokenLibrary::Lacking, BrokenLibrary::Unset, true, nullptr, Backend::None, true},
    {"X11MissingIsNotNeededOnWayland", "libX11.so.6", BrokenLibrary::Empty, BrokenLibrary::Sway, true, nullptr, Backend::Wayland, false},
    {"X11LackingAfterNoCompositor", "libX11.so.6", BrokenLibrary::Lacking, BrokenLibrary::NoSocket, true, nullptr, Backend::None, true},
};

class BrokenLibraryTest : public testing::TestWithParam<BrokenLibrary> {};

TEST_P(BrokenLibraryTest, GetsOneLineNamingItAndTheFallback) {
    const BrokenLibrary& c = GetParam();
    TempDir dir;
    const std::string libraries = dir / "lib";
    std::filesystem::create_directory(libraries);
    if (c.standIn == BrokenLibrary::Empty) std::ofstream(libraries + "/" + c.library).flush();
    else std::filesystem::copy_file(MORVELIN_LIBRARY_STAND_IN, libraries + "/" + c.library);

    X11DisplayServer x11(dir / "xvfb.log");
    std::optional<SwayDisplayServer> sway;
    std::optional<Weston> weston;
    std::vector<std::string> env;
    if (c.waylandDisplay == BrokenLibrary::Sway) env = sway.emplace(Sway::Options{.logPath = dir / "sway.log"}).ProgramEnv();
    if (c.waylandDisplay == BrokenLibrary::Weston) env = weston.emplace(Weston::Options{.logPath = dir / "weston.log"}).ClientEnv();
    if (c.waylandDisplay == BrokenLibrary::NoSocket) env = {"WAYLAND_DISPLAY=wayland-none", "XDG_RUNTIME_DIR=" + dir.Path(), "WAYLAND_SOCKET"};
    if (c.waylandDisplay == BrokenLibrary::Unset) env = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
    env.insert(env.end(), {c.display ? "DISPLAY=" + x11.Name() : "DISPLAY", c.forced ? std::string("MORVELIN_BACKEND=") + c.forced : "MORVELIN_BACKEND",
                           "LD_LIBRARY_PATH=" + libraries});
    Process program({.argv = TestedProgram::Get().Argv(), .env = env, .errPath = dir / "err"});

    Backend took = Backend::None;
    for (const auto deadline = Clock::now() + 10s; took == Backend::None && Clock::now() < deadline && program.Running();
         std::this_thread::sleep_for(10ms)) {
        if (sway && sway->Compositor().FindWindow("morvelin", Clock::now())) took = Backend::Wayland;
        else if (x11.FindWindow("Morvelin", 0s)) took = Backend::X11;
    }
    const char* names[] = {"Wayland", "X11", "neither"};
    EXPECT_STREQ(names[static_cast<int>(took)], names[static_cast<int>(c.expected)])
        << "the program: " << DescribeStatus(program.WaitExit(0s)) << ", its stderr: " << ReadFile(dir / "err");
    if (c.expected == Backend::None) {
        const auto status = program.WaitExit(10s);
        EXPECT_EQ(DescribeStatus(status), "exit code 1");
    }
    const std::string err = ReadFile(dir / "err");
    if (c.said) {
        EXPECT_EQ(err.substr(0, err.find(':', err.find(':') + 1)), std::string("morvelin: ") + c.library + " can't be loaded")
            << "stderr: " << err;
    }
    const std::size_t lines = std::count(err.begin(), err.end(), '\n');
    EXPECT_EQ(lines, c.said ? 1u : 0u) << "stderr: " << err;
}

INSTANTIATE_TEST_SUITE_P(Library, BrokenLibraryTest, testing::ValuesIn(kBrokenLibraries),
                         [](const testing::TestParamInfo<BrokenLibrary>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ui
