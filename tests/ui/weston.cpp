/*
 * Runs a weston compositor in a fresh temporary directory and takes both down again. The
 * constructor writes the configuration, makes this process a subreaper, launches weston and
 * returns once the socket accepts a connection. From then on the directory and the socket name are
 * what ties clients to this instance: ClientEnv hands them out, and Screenshot runs its own client
 * with them. The destructor lists weston's helpers, ends weston, reaps the helpers, and then
 * restores the subreaper flag and deletes the directory.
 */
#include "weston.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ui {
namespace {

using namespace std::chrono_literals;

std::runtime_error Error(const std::string& what) { return std::runtime_error(what); }

constexpr const char* kSocket = "morvelin-ui";

// The processes weston started, as the kernel lists them.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    // If the process is gone the file doesn't open, the loop reads nothing and the list is empty.
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; in >> child;) children.push_back(child);
    return children;
}

}  // namespace

Weston::Weston(const Options& options) {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvelin-weston-XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards pattern holds the real path. It creates the
    // directory with mode 0700, as XDG_RUNTIME_DIR requires.
    if (!mkdtemp(pattern.data())) throw Error(std::string("mkdtemp: ") + std::strerror(errno));
    runtimeDir_ = pattern;
    const std::string config = runtimeDir_ + "/weston.ini";
    {
        // No panel, no animations (a picture must show the window as it is), no on-screen
        // keyboard; a plain background.
        std::ofstream out(config);
        // The stream closes at the end of this block, so the file is complete before weston is
        // launched.
        out << "[core]\nidle-time=0\n"
               "[shell]\npanel-position=none\nbackground-color=0xff204060\nlocking=false\n"
               "animation=none\nclose-animation=none\nstartup-animation=none\nfocus-animation=none\n"
               "[input-method]\npath=\n";
    }
    // weston starts its shell's helper client itself and leaves it behind when it ends; as
    // their reaper we can wait for it, where the machine's init would leave a zombie.
    prctl(PR_GET_CHILD_SUBREAPER, &wasSubreaper_);
    // The flag belongs to the whole process, so the value read just before is kept for the
    // destructor to put back.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    process_.emplace(Process::Options{
        .argv = {"weston", "--config=" + config, "--backend=headless-backend.so", "--use-pixman", "--debug", std::string("--socket=") + kSocket,
                 "--width=" + std::to_string(options.width), "--height=" + std::to_string(options.height)},
        .env = {"XDG_RUNTIME_DIR=" + runtimeDir_, "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY"},
        .outPath = options.logPath,
        .errPath = options.logPath});
    const std::string socket = runtimeDir_ + "/" + kSocket;
    // Each round looks for an early exit before it looks at the deadline, so a weston that can't
    // start is reported with its status at once, not after 10 s.
    for (const auto deadline = Clock::now() + 10s; !SocketAccepts(socket); std::this_thread::sleep_for(5ms)) {
        if (const auto status = process_->WaitExit(Clock::duration::zero())) {
            // 127 is the customary exit code for a command that wasn't found.
            if (WIFEXITED(*status) && WEXITSTATUS(*status) == 127)
                throw Error("weston is not installed: this test needs it (Debian package weston; scripts/setup ui installs it)");
            throw Error("weston ended (" + DescribeStatus(status) + "); its log ends:\n" + Tail(ReadFile(options.logPath), 10));
        }
        if (Clock::now() >= deadline) throw Error("weston did not come up within 10 s; its log ends:\n" + Tail(ReadFile(options.logPath), 10));
    }
}

Weston::~Weston() {
    if (process_) {
        // Must come before the signal: once weston is gone, so is its /proc entry, and the helpers
        // are no longer listed as its children.
        const std::vector<pid_t> helpers = ChildrenOf(process_->Pid());
        process_->Signal(SIGTERM);
        if (!process_->WaitExit(3s)) process_->Signal(SIGKILL);
        process_->WaitExit(3s);
        // Its helpers end once their connection is gone; they are ours to wait for now.
        for (pid_t helper : helpers) {
            int status;
            const auto deadline = Clock::now() + 2s;
            // waitpid gives 0 while the helper still runs. Its pid (reaped now) and -1 (not our
            // child, for instance because weston had reaped it already) both end the loop. Each
            // helper gets its own 2 s before SIGKILL.
            while (waitpid(helper, &status, WNOHANG) == 0) {
                if (Clock::now() >= deadline) {
                    kill(helper, SIGKILL);
                    waitpid(helper, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(5ms);
            }
        }
        process_.reset();
    }
    prctl(PR_SET_CHILD_SUBREAPER, wasSubreaper_);
    // With an error_code remove_all reports a failure there instead of throwing, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir_, ignored);
}

std::vector<std::string> Weston::ClientEnv() const {
    // WAYLAND_SOCKET has to go because libwayland prefers an inherited descriptor to
    // WAYLAND_DISPLAY.
    return {std::string("WAYLAND_DISPLAY=") + kSocket, "XDG_RUNTIME_DIR=" + runtimeDir_, "DISPLAY", "WAYLAND_SOCKET"};
}

std::optional<pnm::Image> Weston::Screenshot() {
    // weston-screenshooter writes a PNG named for the time into the directory it runs in.
    TempDir dir;
    std::vector<std::string> env = ClientEnv();
    Process shooter({.argv = {"weston-screenshooter"}, .env = env, .errPath = dir / "shooter.err", .workDir = dir.Path()});
    // On a timeout WaitExit holds no status, and an empty optional also differs from 0, so both a
    // timeout and a failed exit end here.
    if (shooter.WaitExit(10s) != 0) return std::nullopt;
    std::string png;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        if (entry.path().extension() == ".png") png = entry.path().string();
    if (png.empty()) return std::nullopt;
    Process convert({.argv = {"pngtopnm", png}, .env = {}, .outPath = dir / "shot.ppm", .errPath = dir / "convert.err"});
    // Unlike a failed screenshot, a failed conversion throws: by now there is a picture, and only
    // the tool that reads it is at fault.
    if (const auto status = convert.WaitExit(10s); status != 0)
        throw Error("pngtopnm (Debian package netpbm) could not read weston's screenshot (" + DescribeStatus(status) + "): " + ReadFile(dir / "convert.err"));
    std::ifstream in(dir / "shot.ppm", std::ios::binary);
    return pnm::Read(in);
}

}  // namespace ui
