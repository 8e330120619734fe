// What the program says when it can reach no display: one line on stderr and exit 1, naming each
// display system it tried and why that one failed, and nothing of libwayland's own before it
// (libwayland's messages go through the program, which folds what they say into its line).
// None of these needs a display: the names lead nowhere.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "program_test.h"

namespace ui {
namespace {

// An X display no server listens on.
constexpr const char* kNoXServer = ":4091";

struct MessageCase {
    const char* name;
    std::vector<std::string> env;  // "{runtime}": an empty runtime directory of the test's own
    std::vector<const char*> said;  // patterns the one line must match, each somewhere in it
    const char* missing = nullptr;  // a library put in LD_LIBRARY_PATH's way as an empty file
};
void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

const MessageCase kMessageCases[] = {
    {"BothUnreachableNamesBoth",
     {"WAYLAND_DISPLAY=wayland-none", "XDG_RUNTIME_DIR={runtime}", std::string("DISPLAY=") + kNoXServer},
     {"Wayland", "\"wayland-none\"", "No such file or directory", "X11", "\":4091\""}},
    {"NoRuntimeDirectory", {"WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR", "DISPLAY"}, {"\"wayland-0\"", "XDG_RUNTIME_DIR"}},
    {"NoRuntimeDirectoryNorXServer",
     {"WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR", std::string("DISPLAY=") + kNoXServer},
     {"Wayland", "\"wayland-0\"", "XDG_RUNTIME_DIR", "X11", "\":4091\""}},
    {"ForcedWaylandWithNoRuntimeDirectory",
     {"MORVELIN_BACKEND=wayland", "WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR", std::string("DISPLAY=") + kNoXServer},
     {"\"wayland-0\"", "XDG_RUNTIME_DIR"}},
    // An installation fault leads: it is what to fix.
    {"WaylandLibraryMissingNorXServer",
     {"WAYLAND_DISPLAY=wayland-none", "XDG_RUNTIME_DIR={runtime}", std::string("DISPLAY=") + kNoXServer},
     {"^morvelin: libwayland-client\\.so\\.0 can't be loaded", "X11", "\":4091\""},
     "libwayland-client.so.0"},
};

class DisplayMessageTest : public testing::TestWithParam<MessageCase> {};

TEST_P(DisplayMessageTest, OneLineOfOursNamingWhatFailed) {
    const MessageCase& c = GetParam();
    if (access((std::string("/tmp/.X11-unix/X") + (kNoXServer + 1)).c_str(), F_OK) == 0) GTEST_SKIP() << "an X server listens on " << kNoXServer;
    TempDir dir;
    const std::string runtime = dir / "runtime";
    mkdir(runtime.c_str(), 0700);
    std::vector<std::string> env = {"MORVELIN_BACKEND", "WAYLAND_SOCKET"};
    if (c.missing) {
        std::ofstream(runtime + "/" + c.missing).flush();
        env.push_back("LD_LIBRARY_PATH=" + runtime);
    }
    for (std::string variable : c.env) {
        if (const auto at = variable.find("{runtime}"); at != std::string::npos) variable.replace(at, 9, runtime);
        env.push_back(variable);
    }
    Process program({.argv = TestedProgram::Get().Argv(), .env = env, .outPath = dir / "out", .errPath = dir / "err"});
    const std::optional<int> status = program.WaitExit(10s);
    ASSERT_TRUE(status && WIFEXITED(*status)) << DescribeStatus(status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::string err = ReadFile(dir / "err");
    ASSERT_TRUE(std::regex_match(err, std::regex("morvelin: [^\n]+\n"))) << "not one line of ours on stderr:\n" << err;
    for (const char* pattern : c.said) EXPECT_TRUE(std::regex_search(err, std::regex(pattern))) << "no " << pattern << " in: " << err;
    EXPECT_EQ(ReadFile(dir / "out"), "");
}

INSTANTIATE_TEST_SUITE_P(Environments, DisplayMessageTest, testing::ValuesIn(kMessageCases),
                         [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// A compositor that answers the first requests with a protocol error (wl_display.error, written
// on the wire by hand down a socket handed over in WAYLAND_SOCKET): its words come in our line,
// not in a line of libwayland's before it.
TEST(ProtocolErrorMessageTest, TheCompositorsWordsComeInOurLine) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // Words in the host's order: the sender (wl_display, 1), size and opcode (0: error), the
    // object (1), the code (1: invalid_method; libwayland files errors on wl_display under
    // errno values other than EPROTO), then the message's length with its NUL and the message,
    // padded to 4.
    const std::string words = "the tests' compositor refuses";
    const std::size_t padded = (words.size() + 4) / 4 * 4, size = 20 + padded;
    std::string event;
    for (const std::uint32_t word : {1u, static_cast<std::uint32_t>(size << 16), 1u, 1u, static_cast<std::uint32_t>(words.size() + 1)})
        event.append(reinterpret_cast<const char*>(&word), 4);
    event += words;
    event.resize(size, '\0');
    ASSERT_EQ(write(fds[0], event.data(), event.size()), static_cast<ssize_t>(event.size()));

    TempDir dir;
    Process program({.argv = TestedProgram::Get().Argv(),
                     .env = {"MORVELIN_BACKEND=wayland", "WAYLAND_SOCKET=" + std::to_string(fds[1]), "DISPLAY"},
                     .outPath = dir / "out",
                     .errPath = dir / "err",
                     .keepFd = fds[1]});
    close(fds[1]);
    const std::optional<int> status = program.WaitExit(10s);
    close(fds[0]);
    ASSERT_TRUE(status && WIFEXITED(*status)) << DescribeStatus(status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::string err = ReadFile(dir / "err");
    EXPECT_TRUE(std::regex_match(err, std::regex("morvelin: [^\n]*\"WAYLAND_SOCKET=[0-9]+\"[^\n]*Wayland protocol error 1 on wl_display \\(object 1\\): the tests' compositor refuses\n")))
        << "stderr:\n" << err;
}

}  // namespace
}  // namespace ui
