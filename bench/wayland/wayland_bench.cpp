// Runs the bare Wayland client and Morvelin in turns on one private headless sway and measures
// them from outside: time from exec to the first painted frame, peak memory, CPU while animating
// (and what sway spends on it), CPU and wake-ups while idle. Prints one table; figures, never
// pass/fail.
#include <X11/keysym.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "pnm.h"
#include "runner_support.h"
#include "sway.h"
#include "wayland_session.h"

namespace {

using namespace std::chrono_literals;
using namespace bench;
using ui::Clock;

constexpr uint32_t WindowColour = 0xF0F0F0;

struct Settings {
    std::string logDir;
    int runs = 10, cpuRuns = 3;
    Clock::duration idle = 2s, animate = 5s;
};

// sway itself, found by its runtime directory: its CPU is one of the figures.
pid_t SwayPid(const ui::Sway& sway) {
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    pid_t found = 0;
    const std::string wanted = "XDG_RUNTIME_DIR=" + sway.RuntimeDir();
    while (dirent* d = readdir(proc)) {
        const pid_t pid = std::atoi(d->d_name);
        if (pid <= 0 || ui::ReadFile("/proc/" + std::string(d->d_name) + "/comm") != "sway\n") continue;
        const std::string env = ui::ReadFile("/proc/" + std::string(d->d_name) + "/environ");
        for (size_t at = 0, end; at < env.size(); at = end + 1) {
            end = std::min(env.find('\0', at), env.size());
            if (env.compare(at, end - at, wanted) == 0) found = pid;
        }
        if (found) break;
    }
    closedir(proc);
    return found;
}

// The clients' environment: what sway's client environment sets; what it removes (DISPLAY, so
// Morvelin takes Wayland) goes from ours, which every child inherits.
std::vector<std::string> ClientEnv(const ui::Sway& sway) {
    std::vector<std::string> sets;
    for (const std::string& e : sway.ClientEnv()) {
        if (e.find('=') != std::string::npos) sets.push_back(e);
        else unsetenv(e.c_str());
    }
    return sets;
}

// ---- what a user sees ----

struct Session {
    ui::Sway& sway;
    ui::WaylandSession& input;  // a virtual keyboard kept for the whole run, and screencopy
    std::vector<std::string> env;
    const Settings& settings;

    // A key pressed and released, to the focused window.
    void Key(unsigned long keysym) const {
        input.Tap(keysym);
        input.Sync();
    }

    std::optional<pnm::Image> Capture(const ui::Rect& r) const { return input.Capture(r.x, r.y, r.width, r.height); }
};

auto Luma(uint32_t p) { return (299 * (p >> 16 & 255) + 587 * (p >> 8 & 255) + 114 * (p & 255)) / 1000; }

// The window bench's test of a painted window: the window colour right of the drawing area and
// below the button, and the dark ink of the caption inside the button.
bool Painted(const pnm::Image& w) {
    if (w.width < 342 || w.height < 259 || w.At(300, 150) != WindowColour) return false;
    int ink = 0;
    for (int y = 11; y < 30; ++y)
        for (int x = 265; x < 334; ++x) ink += Luma(w.At(x, y)) < 110;
    return ink >= 12;
}

// White on black in the top 64 rows of the drawing area: the animation is on screen.
bool Animating(const pnm::Image& top) {
    long white = 0, black = 0;
    for (uint32_t p : top.rgb) white += p == 0xFFFFFF, black += p == 0;
    return white >= 64 && black >= 1024;
}

struct Subject {
    Subject(std::string label, std::string path) : label(std::move(label)), path(std::move(path)) {}
    std::string label, path;
    std::vector<double> firstPaintMs, peakMiB, maxRssMiB;
    std::vector<double> seenPaintedMs;  // by screencopy, an upper bound
    int incompleteRuns = 0;             // runs in which the window was seen without its caption first
    // One of each per CPU run.
    std::vector<double> animCpuPct, animTicksPct, animWakeupsPerS, swayCpuPct;
    std::vector<double> idleCpuPct, idleSwitches, afterCpuPct, afterSwitches;
    std::vector<std::string> notes;
};

struct Started {
    std::unique_ptr<Child> child;
    ui::SwayWindow window;
    double firstPaintMs = NAN;
    std::string failure;
};

// From just before the spawn to sway's "new" event for the child's window: sway sends it when
// the window maps, at the client's first commit with a buffer.
Started Start(const Session& s, const Subject& subject) {
    Started r;
    auto events = s.sway.SubscribeWindows();
    r.child = std::make_unique<Child>(std::vector<std::string>{subject.path}, s.env, s.settings.logDir + "/" + Slug(subject.label) + ".log");
    const auto deadline = r.child->Started() + 15s;
    while (auto e = events->Next(deadline)) {
        if (e->change != "new" || e->window.pid != r.child->Pid()) continue;
        r.firstPaintMs = Ms(e->received - r.child->Started());
        r.window = e->window;
        break;
    }
    if (std::isnan(r.firstPaintMs)) {
        r.failure = "no window within 15 s";
        return r;
    }
    // The event comes before sway has placed the window: where it is comes from the tree.
    for (const auto until = Clock::now() + 2s; Clock::now() < until; Sleep(5ms)) {
        auto w = s.sway.Window(r.window.id);
        if (w && w->content.width > 0) {
            r.window = *w;
            return r;
        }
    }
    r.failure = "window never placed";
    return r;
}

// When a screencopy first showed the window painted, from the child's start to the end of that
// copy: an upper bound, since a copy waits for the output's next frame. Nothing if not within 2 s.
// `incomplete` says a picture before that showed the window colour without the caption: the
// program's first frames lacked it.
std::optional<double> SeenPainted(const Session& s, const Started& r, bool& incomplete) {
    incomplete = false;
    for (const auto until = Clock::now() + 2s; Clock::now() < until; Sleep(1ms)) {
        auto picture = s.Capture(r.window.content);
        if (!picture) continue;
        if (Painted(*picture)) return Ms(Clock::now() - r.child->Started());
        incomplete |= picture->width > 300 && picture->height > 150 && picture->At(300, 150) == WindowColour;
    }
    return std::nullopt;
}

// The peak resident set of a running process so far (VmHWM), in KiB; 0 once it is gone. Unlike
// ru_maxrss it starts from the program's own image: a child started in our memory (as
// posix_spawn starts one) carries our peak into its ru_maxrss at the exec.
long PeakKiB(pid_t pid) {
    const std::string status = ui::ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

Exit Close(const Session& s, Started& r) {
    s.sway.Command("[con_id=" + std::to_string(r.window.id) + "] kill");  // xdg_toplevel.close
    return r.child->Wait(5s);
}

void PaintRun(const Session& s, Subject& subject, bool keep) {
    Started r = Start(s, subject);
    if (!r.failure.empty()) {
        subject.notes.push_back(r.failure);
        return;
    }
    const auto mapped = Clock::now();
    bool incomplete = false;
    const auto seen = SeenPainted(s, r, incomplete);
    if (!seen) subject.notes.push_back("the window never showed the window colour and the caption (2 s of screencopies)");
    std::this_thread::sleep_until(mapped + 500ms);  // what it does just after the first paint belongs to its peak too
    const long peak = PeakKiB(r.child->Pid());
    const Exit e = Close(s, r);
    if (e.killed || !WIFEXITED(e.status) || WEXITSTATUS(e.status) != 0) subject.notes.push_back("on close: " + Describe(e));
    if (!keep) return;
    subject.firstPaintMs.push_back(r.firstPaintMs);
    subject.peakMiB.push_back(peak / 1024.0);
    subject.maxRssMiB.push_back(e.maxRssKiB / 1024.0);
    if (seen) subject.seenPaintedMs.push_back(*seen);
    if (incomplete) ++subject.incompleteRuns;
}

// What a process (and sway) were charged with over `d`.
struct Span {
    Usage program, compositor;
    double seconds = 0;
    double Pct(double ns) const { return 100 * ns / seconds / 1e9; }
};

Span Measure(pid_t pid, pid_t compositor, Clock::duration d) {
    Span w;
    const Usage p0 = ReadUsage(pid), c0 = compositor ? ReadUsage(compositor) : Usage{};
    const auto start = Clock::now();
    Sleep(d);
    w.program = ReadUsage(pid) - p0;
    w.compositor = (compositor ? ReadUsage(compositor) : Usage{}) - c0;
    w.seconds = Seconds(Clock::now() - start);
    return w;
}

// A key, sent again should the program's wake-ups say it had no effect; false if it never did.
bool KeyUntil(const Session& s, Subject& subject, pid_t pid, unsigned long keysym, const char* name, bool animating) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        s.Key(keysym);
        Sleep(200ms);
        const long wakeups = Measure(pid, 0, 500ms).program.switches;  // 25 while playing, 0 idle
        if ((wakeups >= 10) == animating) return true;
    }
    subject.notes.push_back(std::string(name) + " had no effect, sent 3 times");
    return false;
}

void CpuRun(const Session& s, pid_t compositor, Subject& subject) {
    Started r = Start(s, subject);
    if (!r.failure.empty()) {
        subject.notes.push_back(r.failure);
        return;
    }
    const pid_t pid = r.child->Pid();
    Sleep(1s);  // let start-up settle
    const Span idle = Measure(pid, 0, s.settings.idle);
    subject.idleCpuPct.push_back(idle.Pct(idle.program.cpuNs));
    subject.idleSwitches.push_back(idle.program.switches);

    // No figure for a run that does not animate: its CPU would be an idle program's.
    if (KeyUntil(s, subject, pid, XK_Return, "Enter", true)) {
        const Span anim = Measure(pid, compositor, s.settings.animate);
        ui::Rect top = r.window.content;
        top.height = std::min(top.height, 64);
        top.width = std::min(top.width, 256);
        auto picture = s.Capture(top);
        if (picture && Animating(*picture)) {
            subject.animCpuPct.push_back(anim.Pct(anim.program.cpuNs));
            subject.animTicksPct.push_back(anim.Pct(anim.program.ticksNs));
            subject.animWakeupsPerS.push_back(anim.program.switches / anim.seconds);
            subject.swayCpuPct.push_back(anim.Pct(anim.compositor.cpuNs));
        } else {
            subject.notes.push_back("woke up after Enter, but no animation on screen: no CPU figure");
        }
        KeyUntil(s, subject, pid, XK_Escape, "Esc", false);
    }
    Sleep(500ms);
    const Span after = Measure(pid, 0, s.settings.idle);
    subject.afterCpuPct.push_back(after.Pct(after.program.cpuNs));
    subject.afterSwitches.push_back(after.program.switches);

    const Exit e = Close(s, r);
    if (e.killed || !WIFEXITED(e.status) || WEXITSTATUS(e.status) != 0) subject.notes.push_back("on close: " + Describe(e));
}

// ---- the table ----

// "median (min-max)" for three or more, the median alone below that.
std::string Range(const std::vector<double>& v, const char* format) {
    return v.size() < 3 ? Fmt(format, Median(v)) : Spread(v, format);
}

// "0,0,0": one figure per run.
std::string Each(const std::vector<double>& v) {
    std::string out;
    for (double x : v) out += (out.empty() ? "" : ",") + Fmt("%.0f", x);
    return out.empty() ? "-" : out;
}

void PrintTable(const std::vector<Subject>& subjects, double swayAlonePct, const Subject& floor, const Subject* morvelin,
                const Settings& settings) {
    const char* row = "%-*s %-22s %-17s %-21s %-9s %-17s %-10s %s\n";
    int w = 10;
    for (const Subject& s : subjects) w = std::max(w, static_cast<int>(s.label.size()));
    std::printf("\n");
    std::printf(row, w, "subject", "first paint ms", "peak MiB", "CPU animating", "by ticks", "sway, meanwhile", "wake-ups/s",
                "idle wake-ups in 2 s");
    std::printf(row, w, "", ("median (min-max) n=" + std::to_string(settings.runs)).c_str(), "median (min-max)",
                ("% core, n=" + std::to_string(settings.cpuRuns)).c_str(), "% core", "% core", "animating",
                "start | after Esc, each run");
    for (const Subject& s : subjects)
        std::printf(row, w, s.label.c_str(), Spread(s.firstPaintMs, "%.1f").c_str(), Spread(s.peakMiB, "%.1f").c_str(),
                    Range(s.animCpuPct, "%.2f").c_str(), Fmt("%.2f", Median(s.animTicksPct)).c_str(),
                    Range(s.swayCpuPct, "%.2f").c_str(), Fmt("%.1f", Median(s.animWakeupsPerS)).c_str(),
                    (Each(s.idleSwitches) + " | " + Each(s.afterSwitches)).c_str());
    std::printf(row, w, "sway alone", "-", "-", "-", "-", Fmt("%.2f", swayAlonePct).c_str(), "-", "-");

    std::printf("\nDetails\n");
    for (const Subject& s : subjects) {
        if (!s.seenPaintedMs.empty())
            std::printf("  %s: seen painted by screencopy at %s ms (the copy's wait for the next output frame included: an upper bound); "
                        "seen without its caption first in %d of %zu runs\n",
                        s.label.c_str(), Spread(s.seenPaintedMs, "%.1f").c_str(), s.incompleteRuns, s.firstPaintMs.size());
        if (!s.maxRssMiB.empty())
            std::printf("  %s: ru_maxrss %s MiB (it starts from the runner's own peak at the spawn: %.1f MiB by now)\n", s.label.c_str(),
                        Spread(s.maxRssMiB, "%.1f").c_str(), PeakKiB(getpid()) / 1024.0);
        if (!s.idleCpuPct.empty())
            std::printf("  %s: idle CPU %s%% of a core at the start, %s%% after Esc (medians)\n", s.label.c_str(),
                        Fmt("%.3f", Median(s.idleCpuPct)).c_str(), Fmt("%.3f", Median(s.afterCpuPct)).c_str());
        std::map<std::string, int> counted;
        for (const auto& n : s.notes) ++counted[n];
        for (const auto& [note, count] : counted)
            std::printf("  %s: %s%s\n", s.label.c_str(), note.c_str(), count > 1 ? (" (" + std::to_string(count) + " times)").c_str() : "");
    }

    if (!morvelin || morvelin->firstPaintMs.empty()) {
        std::printf("\nMorvelin: not measured (%s)\n", morvelin ? "it did not show its window" : "build/linux/morvelin is not built yet");
        return;
    }
    auto ratio = [](const std::vector<double>& m, const std::vector<double>& f) { return Median(m) / Median(f); };
    auto goal = [](double r) { return std::isnan(r) ? "not measured" : r <= 1.2 ? "met" : "NOT met"; };
    const double paint = ratio(morvelin->firstPaintMs, floor.firstPaintMs);
    const double memory = ratio(morvelin->peakMiB, floor.peakMiB);
    const double cpu = ratio(morvelin->animCpuPct, floor.animCpuPct);
    const double swayCpu = ratio(morvelin->swayCpuPct, floor.swayCpuPct);
    double idleWakeups = 0;
    for (const auto* v : {&morvelin->idleSwitches, &morvelin->afterSwitches})
        for (double x : *v) idleWakeups += x;
    std::printf("\nMorvelin against the bare client\n");
    std::printf("  first paint    %.2fx (goal <= 1.2x: %s)%s\n", paint, goal(paint),
                morvelin->incompleteRuns ? "; but what it first showed lacked the caption: see above" : "");
    std::printf("  peak memory    %.2fx (goal <= 1.2x: %s)\n", memory, goal(memory));
    std::printf("  CPU animating  %s (goal <= 1.2x: %s); sway's CPU meanwhile %s\n", Fmt("%.2fx", cpu).c_str(), goal(cpu),
                Fmt("%.2fx", swayCpu).c_str());
    std::printf("  idle           %.0f wake-ups in %zu runs x 2 x %.0f s (goal zero: %s)\n", idleWakeups,
                morvelin->idleSwitches.size(), Seconds(settings.idle), idleWakeups == 0 ? "met" : "NOT met");
}

int PrintUsage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s --floor PATH [--morvelin PATH] [--variant LABEL=PATH]... --logs DIR [--runs N] [--cpu-runs N]\n",
                 self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::vector<Subject> subjects;
    bool haveFloor = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return PrintUsage(argv[0]);
        const std::string v = argv[++i];
        if (a == "--floor") {
            subjects.insert(subjects.begin(), Subject("bare client", v));
            haveFloor = true;
        } else if (a == "--morvelin") {
            subjects.emplace_back("Morvelin", v);
        } else if (a == "--variant" && v.find('=') != std::string::npos) {
            subjects.emplace_back(v.substr(0, v.find('=')), v.substr(v.find('=') + 1));
        } else if (a == "--logs") settings.logDir = v;
        else if (a == "--runs") settings.runs = std::max(1, std::atoi(v.c_str()));
        else if (a == "--cpu-runs") settings.cpuRuns = std::max(1, std::atoi(v.c_str()));
        else return PrintUsage(argv[0]);
    }
    if (!haveFloor || settings.logDir.empty()) return PrintUsage(argv[0]);

    try {
        ui::Sway::Options options;
        options.logPath = settings.logDir + "/sway.log";
        ui::Sway sway(options);
        // Its keyboard is on the seat before any subject starts, as a user's is: a seat that
        // gains its first keyboard with the key itself loses the key to a client that binds
        // wl_keyboard only then (one that animates binds it up to 20 ms late).
        ui::WaylandSession input(sway.RuntimeDir(), sway.Display());
        const Session session{sway, input, ClientEnv(sway), settings};
        const pid_t compositor = SwayPid(sway);
        std::fprintf(stderr, "wayland_bench: sway %d on %s/%s\n", compositor, sway.RuntimeDir().c_str(), sway.Display().c_str());

        Sleep(1s);
        const Span alone = Measure(compositor, 0, settings.animate);
        const double swayAlonePct = compositor ? alone.Pct(alone.program.cpuNs) : NAN;

        // One untimed run each warms the caches (files, fonts); then the subjects take turns, so a
        // slow moment of the machine falls on all of them alike.
        for (Subject& subject : subjects) PaintRun(session, subject, false);
        for (int run = 0; run < settings.runs; ++run) {
            std::fprintf(stderr, "wayland_bench: first paint and memory, run %d of %d\n", run + 1, settings.runs);
            for (Subject& subject : subjects) PaintRun(session, subject, true);
        }
        for (int run = 0; run < settings.cpuRuns; ++run) {
            std::fprintf(stderr, "wayland_bench: idle, animating, idle again, run %d of %d\n", run + 1, settings.cpuRuns);
            for (Subject& subject : subjects) CpuRun(session, compositor, subject);
        }
        const auto morvelin = std::find_if(subjects.begin(), subjects.end(), [](const Subject& s) { return s.label == "Morvelin"; });
        PrintTable(subjects, swayAlonePct, subjects.front(), morvelin == subjects.end() ? nullptr : &*morvelin, settings);
        for (const Subject& subject : subjects)
            if (subject.firstPaintMs.empty() || subject.animCpuPct.empty()) return 1;  // could not measure
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wayland_bench: %s\n", e.what());
        return 1;
    }
}
