#include "session_bus.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ui {
namespace {

using namespace std::chrono_literals;

// What the bus's daemon and what it activates run with: nothing of the test's own display or
// session, so the launcher publishes its bus nowhere else, and settings stay in memory.
std::vector<std::string> BusEnv(const std::string& runtimeDir) {
    return {"XDG_RUNTIME_DIR=" + runtimeDir, "HOME=" + runtimeDir, "XDG_CONFIG_HOME=" + runtimeDir, "GSETTINGS_BACKEND=memory",
            "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"};
}

std::vector<std::string> Environ(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::vector<std::string> env;
    for (std::string entry; std::getline(in, entry, '\0');) env.push_back(entry);
    return env;
}

// What was started with runtimeDir: the daemon's activated helpers and what they started,
// whoever their parent is now.
std::vector<pid_t> HelpersOf(const std::string& runtimeDir) {
    std::vector<pid_t> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        for (const std::string& e : Environ(pid))
            if (e == "XDG_RUNTIME_DIR=" + runtimeDir) found.push_back(pid);
    }
    return found;
}

// Gone, or reaped by us: an orphan of the daemon or the launcher comes to us to be reaped.
bool Gone(pid_t pid) {
    int status;
    return waitpid(pid, &status, WNOHANG) == pid || !std::filesystem::exists("/proc/" + std::to_string(pid));
}

void AwaitGone(std::vector<pid_t>& pids, Clock::duration timeout) {
    for (const auto deadline = Clock::now() + timeout;; std::this_thread::sleep_for(10ms)) {
        std::erase_if(pids, Gone);
        if (pids.empty() || Clock::now() >= deadline) return;
    }
}

}  // namespace

SessionBus::SessionBus() {
    // The daemon starts what it activates in the background, as orphans; we take them as our
    // children so they can be ended and reaped (PID 1 here reaps nothing).
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const std::string addressFile = dir_ / "address";
    std::vector<std::string> env = BusEnv(dir_.Path());
    daemon_.emplace(Process::Options{
        .argv = {"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + dir_ / "bus", "--print-address=1"},
        .env = env,
        .outPath = addressFile,
        .errPath = dir_ / "dbus-daemon.log"});
    for (const auto deadline = Clock::now() + 5s;; std::this_thread::sleep_for(5ms)) {
        const std::string printed = ReadFile(addressFile);
        if (printed.find('\n') != std::string::npos) {
            address_ = printed.substr(0, printed.find('\n'));
            break;
        }
        if (!daemon_->Running() || Clock::now() >= deadline)
            throw std::runtime_error("dbus-daemon gave no address within 5 s (" + DescribeStatus(daemon_->WaitExit(0s)) +
                                     "): " + ReadFile(dir_ / "dbus-daemon.log") + " (Debian package dbus-daemon; scripts/setup ui)");
    }
}

SessionBus::~SessionBus() {
    // Taken while they run: an ended process's environment can't be read.
    std::vector<pid_t> helpers = HelpersOf(dir_.Path());
    std::erase(helpers, daemon_->Pid());
    daemon_->Signal(SIGTERM);
    if (!daemon_->WaitExit(2s)) daemon_.reset();
    // The launcher, its bus and the registry leave once the session bus is gone; any that
    // stays is ended.
    AwaitGone(helpers, 3s);
    for (const int signal : {SIGTERM, SIGKILL}) {
        for (const pid_t pid : helpers) kill(pid, signal);
        AwaitGone(helpers, 2s);
    }
}

void SessionBus::SetEnabled(bool enabled) {
    const std::string out = dir_ / "gdbus.out", err = dir_ / "gdbus.err";
    Process gdbus({.argv = {"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                            "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", enabled ? "<true>" : "<false>"},
                   .env = {"DBUS_SESSION_BUS_ADDRESS=" + address_},
                   .outPath = out,
                   .errPath = err});
    const auto status = gdbus.WaitExit(10s);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        throw std::runtime_error("gdbus could not set IsEnabled (" + DescribeStatus(status) + "): " + ReadFile(err) +
                                 " (Debian packages libglib2.0-bin, at-spi2-core; scripts/setup ui)");
}

}  // namespace ui
