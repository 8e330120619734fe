#include "private_bus.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

namespace bench {

using namespace std::chrono_literals;

void BecomeSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

namespace {

// The live processes whose environment holds `var`: what a bus started, whoever its parent is
// now. dbus-daemon starts a service through a fork that leaves at once, so the launcher is
// ours, not the daemon's, from the start.
std::set<pid_t> WithVariable(const std::string& var) {
    std::set<pid_t> found;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0 || pid == getpid()) continue;
            std::ifstream environ("/proc/" + std::string(entry->d_name) + "/environ");
            for (std::string v; std::getline(environ, v, '\0');)
                if (v == var) {
                    found.insert(pid);
                    break;
                }
        }
        closedir(proc);
    }
    return found;
}

}  // namespace

PrivateBus::PrivateBus(const std::string& logPath) : logPath_(logPath) {
    char dir[] = "/tmp/morvelin-bench-bus-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
    runtime_ = dir;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const int writeEnd = fcntl(fds[1], F_DUPFD, 10);  // without O_CLOEXEC: the daemon writes to it
    close(fds[1]);
    try {
        // SIGTERM should we die: the launcher leaves with its bus, and the rest with the launcher.
        daemon_ = std::make_unique<Child>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(writeEnd)},
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime_, "GSETTINGS_BACKEND=memory"}, logPath, SIGTERM);
    } catch (...) {
        close(writeEnd);
        close(fds[0]);
        throw;
    }
    close(writeEnd);
    const std::string address = ReadLine(fds[0], 10s);
    close(fds[0]);
    if (address.empty()) throw std::runtime_error("dbus-daemon printed no address; see " + logPath);
    env_ = {"DBUS_SESSION_BUS_ADDRESS=" + address, "XDG_RUNTIME_DIR=" + runtime_};
}

PrivateBus::~PrivateBus() {
    // The subjects have gone by now; what is left of ours with this runtime directory is the
    // daemon and what it started.
    std::set<pid_t> left = WithVariable("XDG_RUNTIME_DIR=" + runtime_);
    left.erase(daemon_->Pid());
    kill(daemon_->Pid(), SIGTERM);
    daemon_->Wait(5s);
    for (const auto deadline = Clock::now() + 5s; !left.empty();) {
        const bool late = Clock::now() >= deadline;
        for (auto it = left.begin(); it != left.end();) {
            // Ours to reap once its parent has gone (if it was not ours already); gone already if
            // its parent reaped it.
            if (late) kill(*it, SIGKILL);
            if (waitpid(*it, nullptr, late ? 0 : WNOHANG) == *it || (kill(*it, 0) != 0 && errno == ESRCH))
                it = left.erase(it);
            else
                ++it;
        }
        Sleep(10ms);
    }
    std::error_code ignored;
    std::filesystem::remove_all(runtime_, ignored);
}

bool PrivateBus::Run(const std::vector<std::string>& argv) const {
    Child c(argv, env_, logPath_);
    const Exit e = c.Wait(10s);
    return !e.killed && WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0;
}

}  // namespace bench
