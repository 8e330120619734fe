/*
 * Starts benchmark programs, measures what they cost and turns the samples into table text. Child
 * fills an Exec, StartChild runs in the cloned process and execs, and a failed exec reports back
 * through that same Exec. The end of a child is learnt from wait4: Running and Wait store it in
 * exit_ and set done_, after which neither touches the pid again. XServer builds on Child and
 * ReadLine. The functions for usage, pixels and statistics keep no state between calls.
 */
#include "runner_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace bench {

using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
void Sleep(Clock::duration d) { std::this_thread::sleep_for(d); }

// ---- processes ----

namespace {

// Lives on the parent's stack, in memory both processes share under CLONE_VM, so `error` needs no
// pipe to come back.
struct Exec {
    char** argv;
    char** envp;
    int in, out;
    int stopSignal;
    pid_t parent;
    int error = 0;  // exec's errno, written by the child
};

int StartChild(void* data) {
    Exec& exec = *static_cast<Exec*>(data);
    // A bench stopped half-way must leave no X server, wineserver or subject behind.
    prctl(PR_SET_PDEATHSIG, exec.stopSignal);
    // The death signal covers only a parent that dies after prctl. An earlier death shows as a
    // changed parent pid; comparing with the recorded pid rather than with 1 also works where a
    // subreaper adopts orphans.
    if (getppid() != exec.parent) _exit(126);
    dup2(exec.in, 0);
    dup2(exec.out, 1);
    dup2(exec.out, 2);
    execvpe(exec.argv[0], exec.argv, exec.envp);
    exec.error = errno;
    // _exit, not exit: the memory is the parent's, and exit would run its atexit handlers and
    // flush its stdio buffers.
    _exit(127);
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& logPath,
             int stopSignal)
    : stopSignal_(stopSignal) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        // Compares names up to and including '='. With o = "DISPLAY=:7" that is 8 characters, so
        // "DISPLAY=:0" is dropped and "DISPLAYX=1" stays. Entries of `env` must contain '=':
        // otherwise npos + 1 is 0, nothing is compared, and every inherited variable is dropped.
        const bool overridden = std::any_of(env.begin(), env.end(), [&](const std::string& o) {
            return s.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
        });
        if (!overridden) envs.push_back(s);
    }
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    Exec exec{args.data(), envp.data(), open("/dev/null", O_RDONLY | O_CLOEXEC),
              open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644), stopSignal, getpid()};
    if (exec.in < 0 || exec.out < 0) {
        const int error = errno;
        for (int fd : {exec.in, exec.out})
            if (fd >= 0) close(fd);
        throw std::runtime_error("can't open " + logPath + ": " + std::strerror(error));
    }
    // As posix_spawn starts a child, in our memory on a stack of its own with us suspended until
    // it has exec'd: a fork would copy our page tables first, and that would be timed.
    std::vector<char> stack(256 * 1024);
    started_ = Clock::now();
    // The stack grows downwards, so clone gets its top end. SIGCHLD as the exit signal lets a
    // plain wait4 reap the child.
    pid_ = clone(StartChild, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &exec);
    const int error = pid_ < 0 ? errno : exec.error;
    close(exec.in);
    close(exec.out);
    if (pid_ < 0) throw std::runtime_error(std::string("clone: ") + std::strerror(error));
    if (error) {
        // The child has left with 127 and waits to be reaped; no destructor runs for a constructor
        // that throws.
        Wait(5s);
        throw std::runtime_error("can't start " + argv[0] + ": " + std::strerror(error));
    }
}

Child::~Child() {
    if (Running()) kill(pid_, stopSignal_);
    Wait(5s);
}

bool Child::Running() {
    if (done_) return false;
    rusage usage{};
    if (wait4(pid_, &exit_.status, WNOHANG, &usage) != pid_) return true;
    exit_.maxRssKiB = usage.ru_maxrss;
    done_ = true;
    return false;
}

// Polls every 2 ms. A timeout of zero means one check and then SIGKILL, which callers use to end a
// program at once. After the kill the wait blocks, so the child is reaped on return.
Exit Child::Wait(Clock::duration timeout) {
    if (done_) return exit_;
    const auto deadline = Clock::now() + timeout;
    rusage usage{};
    for (;;) {
        if (wait4(pid_, &exit_.status, WNOHANG, &usage) == pid_) break;
        if (Clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            wait4(pid_, &exit_.status, 0, &usage);
            exit_.killed = true;
            break;
        }
        Sleep(2ms);
    }
    exit_.maxRssKiB = usage.ru_maxrss;
    done_ = true;
    return exit_;
}

std::string Describe(const Exit& e) {
    if (e.killed) return "did not exit, killed";
    if (WIFEXITED(e.status)) return "exit " + std::to_string(WEXITSTATUS(e.status));
    return "signal " + std::to_string(WTERMSIG(e.status));
}

// A run of other characters becomes one dash, and leading ones vanish; a trailing one stays: "A
// (b)" gives "a-b-".
std::string Slug(const std::string& label) {
    std::string slug;
    for (char c : label) {
        if (std::isalnum(static_cast<unsigned char>(c))) slug += static_cast<char>(std::tolower(c));
        else if (!slug.empty() && slug.back() != '-') slug += '-';
    }
    return slug;
}

std::string ReadLine(int fd, Clock::duration timeout) {
    std::string line;
    for (const auto deadline = Clock::now() + timeout; Clock::now() < deadline;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        // Reads single bytes so that nothing after the newline is consumed. End of file returns
        // what has come so far, while running out of time returns an empty string.
        if (read(fd, &c, 1) != 1 || c == '\n') return line;
        line += c;
    }
    return {};
}

XServer::XServer(const std::string& logPath) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // 10 or above keeps it clear of 0 to 2, which StartChild replaces.
    const int writeEnd = fcntl(fds[1], F_DUPFD, 10);  // without O_CLOEXEC: Xvfb writes to it
    close(fds[1]);
    try {
        child_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(writeEnd), "-screen",
                                                                  "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                                         std::vector<std::string>{}, logPath);
    } catch (...) {
        close(writeEnd);
        close(fds[0]);
        throw;
    }
    // With our copy closed, an Xvfb that dies early gives ReadLine an end of file instead of the
    // full 15 s wait.
    close(writeEnd);
    const std::string number = ReadLine(fds[0], 15s);
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start; see " + logPath);
    name_ = ":" + number;
}

XServer::~XServer() {
    // The Child was made with SIGKILL as its stop signal; SIGTERM first lets Xvfb remove its
    // socket and lock file.
    kill(child_->Pid(), SIGTERM);
    child_->Wait(3s);
}

Usage ReadUsage(pid_t pid) {
    Usage u;
    const std::string base = "/proc/" + std::to_string(pid);
    const std::string stat = ui::ReadFile(base + "/stat");
    // The process name may itself contain spaces and parentheses, so the last ')' ends it.
    if (stat.rfind(')') != std::string::npos) {
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::vector<std::string> fields{"", "", ""};  // fields 1 and 2 come before ')'
        std::string x;
        while (rest >> x) fields.push_back(x);
        if (fields.size() > 15)
            u.ticksNs = (std::stod(fields[13]) + std::stod(fields[14])) * 1e9 / sysconf(_SC_CLK_TCK);
    }
    if (DIR* tasks = opendir((base + "/task").c_str())) {
        while (dirent* t = readdir(tasks)) {
            if (t->d_name[0] == '.') continue;
            const std::string task = base + "/task/" + t->d_name;
            std::istringstream sched(ui::ReadFile(task + "/schedstat"));
            double ns = 0;
            if (sched >> ns) u.cpuNs += ns;
            std::istringstream status(ui::ReadFile(task + "/status"));
            for (std::string line; std::getline(status, line);)
                if (line.find("ctxt_switches:") != std::string::npos) u.switches += std::stol(line.substr(line.find(':') + 1));
        }
        closedir(tasks);
    }
    return u;
}

// ---- what a user sees ----

bool Painted(ui::XSession& x, ui::XID w, uint32_t face) {
    const auto spot = x.Capture(w, 300, 150, 1, 1);
    if (!spot || spot->At(0, 0) != face) return false;
    const auto button = x.Capture(w, 265, 11, 69, 19);
    if (!button) return false;
    auto luma = [](uint32_t p) { return (299 * (p >> 16 & 255) + 587 * (p >> 8 & 255) + 114 * (p & 255)) / 1000; };
    // The face (240) and a grey border (173) lie well above 110, so only dark caption pixels
    // count.
    return std::count_if(button->rgb.begin(), button->rgb.end(), [&](uint32_t p) { return luma(p) < 110; }) >= 12;
}

long AnimationInk(ui::XSession& x, ui::XID w) {
    const auto area = x.Capture(w, 0, 0, 256, 64);
    return area ? std::count(area->rgb.begin(), area->rgb.end(), 0xFFFFFFu) : 0;
}

// ---- the figures ----

double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    // For {1, 2, 3, 10} and q = 0.5, pos is 1.5, so the result lies halfway between 2 and 3: 2.5.
    // At q = 1, lo is the last index and hi is capped to it.
    const double pos = q * (v.size() - 1);
    const size_t lo = static_cast<size_t>(pos), hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (pos - lo);
}

double Median(const std::vector<double>& v) { return Quantile(v, 0.5); }

std::string Fmt(const char* format, double v) {
    if (std::isnan(v)) return "-";
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

std::string Spread(const std::vector<double>& v, const char* format) {
    if (v.empty()) return "-";
    return Fmt(format, Median(v)) + " (" + Fmt(format, Quantile(v, 0)) + "-" + Fmt(format, Quantile(v, 1)) + ")";
}

}  // namespace bench
