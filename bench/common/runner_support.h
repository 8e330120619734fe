// What the window and Wine benchmark runners share: children started with their output in a log,
// a private Xvfb whose pid we know, what the kernel has charged a process with, the test of a
// painted Morvelin window, and the statistics and formatting of the tables.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace bench {

using ui::Clock;

double Ms(Clock::duration d);
double Seconds(Clock::duration d);
void Sleep(Clock::duration d);

// ---- processes ----

struct Exit {
    int status = 0;         // as from wait4
    long maxRssKiB = 0;     // ru_maxrss: the peak resident set over the child's whole life
    bool killed = false;    // did not leave by itself in time
};

// A child, stdin from /dev/null, stdout and stderr appended to a log, whose peak resident set we
// get from wait4 (the same process through every exec it makes). Descriptors opened without
// O_CLOEXEC are inherited. Throws if the program can't be started.
class Child {
public:
    // `stopSignal` is what the child gets should we die first, or drop it while it runs.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& logPath,
          int stopSignal = SIGKILL);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t Pid() const { return pid_; }
    Clock::time_point Started() const { return started_; }
    // Reaps the child if it has left; never waits, never kills.
    bool Running();
    // Waits up to `timeout` for the child to leave by itself, then kills it.
    Exit Wait(Clock::duration timeout);

private:
    int stopSignal_;
    pid_t pid_ = -1;
    Clock::time_point started_;
    bool done_ = false;
    Exit exit_;
};

// "exit 0", "signal 11", "did not exit, killed".
std::string Describe(const Exit& e);
// A subject's label as a file name: "raw Xlib+Xft" -> "raw-xlib-xft".
std::string Slug(const std::string& label);

// The first line written to `fd` within `timeout`, without its newline; empty if none came.
std::string ReadLine(int fd, Clock::duration timeout);

// A private Xvfb on a display it picks itself (-displayfd), so it never meets another one. Our
// own rather than the harness's: its CPU is one of the figures, so we need its pid.
class XServer {
public:
    explicit XServer(const std::string& logPath);
    ~XServer();
    const std::string& Name() const { return name_; }
    pid_t Pid() const { return child_->Pid(); }

private:
    std::unique_ptr<Child> child_;
    std::string name_;
};

// What the kernel has charged a process with so far, all its threads together.
struct Usage {
    double cpuNs = 0;    // on-CPU time from schedstat, nanosecond resolution
    double ticksNs = 0;  // utime + stime from /proc/PID/stat, in clock ticks
    long switches = 0;   // voluntary + involuntary context switches: the wake-ups
    Usage operator-(const Usage& o) const { return {cpuNs - o.cpuNs, ticksNs - o.ticksNs, switches - o.switches}; }
    Usage& operator+=(const Usage& o) {
        cpuNs += o.cpuNs, ticksNs += o.ticksNs, switches += o.switches;
        return *this;
    }
};

// Zero once the process is gone.
Usage ReadUsage(pid_t pid);

// ---- what a user sees ----

// Painted once a spot right of the drawing area and below the button has the window colour
// `face` and the inside of the button holds the dark ink of its caption. Either alone is not
// enough: a window background can be set before any drawing.
bool Painted(ui::XSession& x, ui::XID w, uint32_t face);

// White pixels in the top 64 rows of the drawing area: the animation is on screen.
long AnimationInk(ui::XSession& x, ui::XID w);

// ---- the figures ----

// Linear between the nearest ranks; NaN for none.
double Quantile(std::vector<double> v, double q);
double Median(const std::vector<double>& v);

// "-" for NaN.
std::string Fmt(const char* format, double v);
// "median (min-max)", "-" for none.
std::string Spread(const std::vector<double>& v, const char* format);

}  // namespace bench
