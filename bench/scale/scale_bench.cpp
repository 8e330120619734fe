// What a fractional factor costs Morvelin: the program at factors 1, 1.25, 1.5, 1.75 and 2, on a
// private Xvfb (Xft.dpi 96 to 192) and under a private headless KWin (its output at that scale),
// idle, animating and idle again. The factors take turns, round after round, so a busy moment of
// the machine falls on all of them alike. Prints one table; figures, never pass/fail.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"
#include "kwin.h"
#include "kwin_client.h"
#include "runner_support.h"

namespace {

using namespace std::chrono_literals;
using namespace bench;

// `idle` is spent twice per run, before Enter and after Esc, and --seconds changes only `animate`.
// With the fixed pauses a run takes at least 1 + 5 + 0.5 + 10 + 1 + 5 = 22.5 s, so three rounds of
// ten cases need over 11 minutes.
struct Settings {
    std::string program, logDir;
    int rounds = 3;
    Clock::duration idle = 5s, animate = 10s;
    bool x11 = true, kwin = true;
};

// One factor on one display system, and what was measured of it, round by round.
struct Case {
    Case(std::string display, double factor) : display(std::move(display)), factor(factor) {}
    std::string display;  // "X11" or "KWin"
    double factor;
    std::vector<double> animPct, serverPct, wakeupsPerS;
    double idleSwitches = 0, afterSwitches = 0, idlePct = 0, afterPct = 0;  // summed over the rounds
    std::vector<std::string> notes;
};

// What a display system must do for one run: start the program, give it keys, tell its pid.
struct Lane {
    virtual ~Lane() = default;
    virtual pid_t ServerPid() = 0;
    // Starts the program and waits for its window; a failure says why.
    virtual std::unique_ptr<Child> Start(const std::string& program, const std::string& log, std::string& failure) = 0;
    virtual void Press(bool enter) = 0;  // Enter, or Esc
    // Ends the program; a note if it does not leave as asked.
    virtual std::string Close(Child& child) = 0;
};

// Drives the program through an X connection of our own, which also holds the resources that carry
// the factor. The window found by Start is kept in window_ for Close, so a lane runs one program
// at a time.
class X11Lane final : public Lane {
public:
    // The factor reaches the program only as a font resolution: 1.25 becomes "Xft.dpi:\t120", 1.75
    // becomes 168. It is set before any program starts, so each one finds it when it connects.
    X11Lane(const Settings& s, double factor) : server_(s.logDir + "/xvfb-" + Name(factor) + ".log"), x_(server_.Name()) {
        // As xrdb leaves it; the server keeps it while we are connected.
        const std::string resources = "Xft.dpi:\t" + std::to_string(static_cast<int>(std::lround(96 * factor))) + "\n";
        XChangeProperty(x_.Display(), x_.Root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
        x_.Sync();
    }
    // The factor as a whole percentage for file names: 1.25 gives "125". KwinLane and Run use it
    // too.
    static std::string Name(double factor) { return std::to_string(static_cast<int>(std::lround(factor * 100))); }
    pid_t ServerPid() override { return server_.Pid(); }
    std::unique_ptr<Child> Start(const std::string& program, const std::string& log, std::string& failure) override {
        // Comes before the start, so that the watch is in place when the window appears.
        x_.WatchTopLevels();
        auto child = std::make_unique<Child>(std::vector<std::string>{program}, std::vector<std::string>{"DISPLAY=" + server_.Name()}, log);
        window_ = x_.WaitMapped("Morvelin", child->Started() + 15s);
        // The child is returned even on failure, since Run still has to end it.
        if (!window_) failure = "no window named Morvelin within 15 s";
        // As a window manager gives a new window the focus; then painted and settled.
        x_.Focus(window_);
        x_.Sync();
        Sleep(1s);
        return child;
    }
    void Press(bool enter) override {
        x_.Tap(enter ? XK_Return : XK_Escape);
        x_.Sync();
    }
    std::string Close(Child& child) override {
        x_.SendClose(window_);
        x_.Sync();
        const Exit e = child.Wait(5s);
        return e.killed ? "on close: " + Describe(e) : "";
    }

private:
    // The order matters: the server must be up before x_ connects, and x_ is destroyed first,
    // while its server still runs.
    XServer server_;
    ui::XSession x_;
    ui::XID window_ = 0;
};

// Drives the program under a KWin of its own, with keys sent by a separate Wayland client. As in
// X11Lane, member order makes the compositor outlive the client connected to it.
class KwinLane final : public Lane {
public:
    KwinLane(const Settings& s, double factor)
        : kwin_({.width = 1024, .height = 768, .scale = factor, .logPath = s.logDir + "/kwin-" + X11Lane::Name(factor) + ".log"}),
          input_(kwin_.Socket()) {}
    // Several KWins are up at once, so the process name alone can't tell them apart. Without a
    // match the result is 0, which names no process in /proc.
    pid_t ServerPid() override {
        // Our child kwin_wayland whose runtime directory is this KWin's.
        std::string runtime;
        for (const std::string& e : kwin_.ClientEnv())
            if (e.rfind("XDG_RUNTIME_DIR=", 0) == 0) runtime = e;
        std::ifstream children("/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(getpid()) + "/children");
        for (pid_t pid; children >> pid;) {
            const std::string proc = "/proc/" + std::to_string(pid);
            const std::string environment = ui::ReadFile(proc + "/environ");
            // Entries in environ end in a NUL. Searching with it keeps a directory ending in "1"
            // from matching one ending in "12".
            if (ui::ReadFile(proc + "/comm").rfind("kwin_wayland", 0) == 0 && environment.find(runtime + '\0') != std::string::npos) return pid;
        }
        return 0;
    }
    std::unique_ptr<Child> Start(const std::string& program, const std::string& log, std::string& failure) override {
        std::vector<std::string> env;
        // Child takes the part up to '=' as the name to override; an entry without one would make
        // it drop the whole inherited environment.
        for (const std::string& e : kwin_.ClientEnv())
            if (e.find('=') != std::string::npos) env.push_back(e);
        auto child = std::make_unique<Child>(std::vector<std::string>{program}, env, log);
        if (!kwin_.WaitForWindow(child->Pid(), Clock::now() + 15s)) failure = "no window under KWin within 15 s";
        Sleep(1s);
        return child;
    }
    void Press(bool enter) override {
        input_.Tap(enter ? KEY_ENTER : KEY_ESC);
        input_.Sync();
    }
    // A headless KWin binds no Alt+F4; how the program closes is measured elsewhere.
    std::string Close(Child& child) override {
        // A zero timeout kills the program unless it has already left, and the kill is not
        // reported as a note.
        child.Wait(0s);
        return "";
    }

private:
    ui::Kwin kwin_;
    ui::KwinClient input_;
};

// Does one round for one case: start, idle, animate, idle again, close. A round that fails to
// start adds a note and no samples, so the vectors in the Case can be shorter than the number of
// rounds.
void Run(const Settings& s, Lane& lane, Case& c, int round) {
    const std::string log = s.logDir + "/" + c.display + "-" + X11Lane::Name(c.factor) + "-" + std::to_string(round) + ".log";
    std::string failure;
    std::unique_ptr<Child> child = lane.Start(s.program, log, failure);
    if (!failure.empty()) {
        c.notes.push_back(failure);
        // Ends the program now, so that it can't load the machine while the next case is measured.
        child->Wait(0s);
        return;
    }
    const pid_t pid = child->Pid(), server = lane.ServerPid();
    // The kernel's counters only accumulate, so each phase is the difference of two readings. The
    // elapsed time is returned rather than `d`, because a sleep can overrun and the percentages
    // divide by it.
    const auto measure = [&](Clock::duration d, Usage& program, Usage& display) {
        const Usage p0 = ReadUsage(pid), x0 = ReadUsage(server);
        const auto from = Clock::now();
        Sleep(d);
        program = ReadUsage(pid) - p0;
        display = ReadUsage(server) - x0;
        return Seconds(Clock::now() - from);
    };
    Usage program, display;
    double seconds = measure(s.idle, program, display);
    // Nanoseconds to seconds, then to a share of one core: 5,000,000 ns over 5 s is 0.1 %. Several
    // busy threads can exceed 100.
    c.idlePct += 100 * program.cpuNs / 1e9 / seconds;
    c.idleSwitches += program.switches;

    lane.Press(true);
    // Leaves the key press and the first frames out of the reading.
    Sleep(500ms);
    seconds = measure(s.animate, program, display);
    c.animPct.push_back(100 * program.cpuNs / 1e9 / seconds);
    c.serverPct.push_back(100 * display.cpuNs / 1e9 / seconds);
    c.wakeupsPerS.push_back(program.switches / seconds);

    lane.Press(false);
    // Gives the animation time to stop, so that the second idle phase shows whether the program
    // returns to its first idle level.
    Sleep(1s);
    seconds = measure(s.idle, program, display);
    c.afterPct += 100 * program.cpuNs / 1e9 / seconds;
    c.afterSwitches += program.switches;

    if (const std::string note = lane.Close(*child); !note.empty()) c.notes.push_back(note);
}

void Print(const std::vector<Case>& cases, const Settings& s) {
    const char* row = "%-6s %-7s %-22s %-10s %-12s %-10s %s\n";
    std::printf("\n");
    std::printf(row, "", "factor", "CPU anim, % core", "x factor 1", "server", "wake-ups/s", "idle CPU / wake-ups: start | after Esc");
    std::printf(row, "", "", ("median (min-max) n=" + std::to_string(s.rounds)).c_str(), "", "% core", "", "all rounds together");
    for (const Case& c : cases) {
        const Case* one = nullptr;
        for (const Case& o : cases)
            if (o.display == c.display && o.factor == 1) one = &o;
        // Each case is compared with factor 1 on the same display system: medians of 2.0 and 1.6
        // give 1.25x. With no samples on either side the ratio is NaN and prints as "-". The exact
        // test for 1 works because the factor is stored as the literal given in main.
        const double ratio = one && !one->animPct.empty() ? Median(c.animPct) / Median(one->animPct) : NAN;
        // Percentages are averaged over the rounds, but wake-ups stay totals: three rounds of 0.1
        // % and 12 switches print as 0.100% and 36.
        const std::string idle = Fmt("%.3f%%", c.idlePct / s.rounds) + "/" + Fmt("%.0f", c.idleSwitches) + " | " +
                                 Fmt("%.3f%%", c.afterPct / s.rounds) + "/" + Fmt("%.0f", c.afterSwitches);
        // The temporary strings behind these c_str() calls live until printf returns.
        std::printf(row, c.display.c_str(), Fmt("%.2f", c.factor).c_str(), Spread(c.animPct, "%.3f").c_str(), Fmt("%.2fx", ratio).c_str(),
                    Fmt("%.2f", Median(c.serverPct)).c_str(), Fmt("%.1f", Median(c.wakeupsPerS)).c_str(), idle.c_str());
        for (const std::string& note : c.notes) std::printf("       %s %.2f: %s\n", c.display.c_str(), c.factor, note.c_str());
    }
}

int PrintUsage(const char* self) {
    std::fprintf(stderr, "usage: %s --program PATH --logs DIR [--rounds N] [--seconds S] [--x11-only | --kwin-only]\n", self);
    return 2;
}

}  // namespace

// Returns 2 for wrong arguments, 1 when a case has no animation sample or something throws, and 0
// otherwise.
int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--x11-only") s.kwin = false;
        else if (a == "--kwin-only") s.x11 = false;
        else if (i + 1 >= argc) return PrintUsage(argv[0]);
        else if (a == "--program") s.program = argv[++i];
        else if (a == "--logs") s.logDir = argv[++i];
        else if (a == "--rounds") s.rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seconds") s.animate = std::chrono::seconds(std::max(1, std::atoi(argv[++i])));
        else return PrintUsage(argv[0]);
    }
    if (s.program.empty() || s.logDir.empty()) return PrintUsage(argv[0]);
    // Must come before any child starts, since Child copies our environment: the display and the
    // factor should come from the lane alone.
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "GDK_SCALE"}) unsetenv(var);

    try {
        // One display server per factor, up for the whole run.
        std::vector<Case> cases;
        // lanes[i] serves cases[i], so both vectors grow together, in the same order.
        std::vector<std::unique_ptr<Lane>> lanes;
        for (const bool kwin : {false, true}) {
            if (kwin ? !s.kwin : !s.x11) continue;
            for (const double factor : {1.0, 1.25, 1.5, 1.75, 2.0}) {
                std::fprintf(stderr, "scale_bench: %s at %.2f\n", kwin ? "KWin" : "Xvfb", factor);
                cases.emplace_back(kwin ? "KWin" : "X11", factor);
                if (kwin) lanes.push_back(std::make_unique<KwinLane>(s, factor));
                else lanes.push_back(std::make_unique<X11Lane>(s, factor));
            }
        }
        for (int round = 0; round < s.rounds; ++round)
            for (std::size_t i = 0; i < cases.size(); ++i) {
                std::fprintf(stderr, "scale_bench: round %d of %d, %s at %.2f\n", round + 1, s.rounds, cases[i].display.c_str(), cases[i].factor);
                // The lane and its server are reused in each round, while the program is started
                // afresh.
                Run(s, *lanes[i], cases[i], round);
            }
        Print(cases, s);
        // One measured round per case is enough for success; failures in other rounds appear only
        // as notes under the table.
        for (const Case& c : cases)
            if (c.animPct.empty()) return 1;  // could not measure
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scale_bench: %s\n", e.what());
        return 1;
    }
}
