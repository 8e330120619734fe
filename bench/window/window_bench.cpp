// Runs each subject on a private Xvfb and measures it from outside, as a user would feel it:
// time from exec to the first painted window, peak memory, and for Morvelin and the raw Xlib
// floor also CPU and wake-ups while idle and while animating, and the period of the frame loop's
// 20 ms sleeps against a bare sleep loop. Prints one table; figures, never pass/fail.
#include <X11/keysym.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "runner_support.h"
#include "private_bus.h"

namespace {

using namespace std::chrono_literals;
using ui::Clock;
using ui::XID;
using namespace bench;

constexpr uint32_t WindowColour = 0xF0F0F0;

struct Settings {
    std::string display;
    std::string logDir;
    std::string sleepLogShim;
    int runs = 10;
    Clock::duration idle = 5s, animate = 10s;
};

// ---- what a user sees ----

struct Started {
    std::unique_ptr<Child> child;
    XID window = 0;
    double firstPaintMs = NAN;
    std::string failure;
};

Started Start(const Settings& s, ui::XSession& x, const std::string& path,
              const std::vector<std::string>& env, const std::string& log) {
    Started r;
    std::vector<std::string> e{"DISPLAY=" + s.display, "GDK_BACKEND=x11"};
    e.insert(e.end(), env.begin(), env.end());
    x.WatchTopLevels();
    r.child = std::make_unique<Child>(std::vector<std::string>{path}, e, log);
    auto deadline = r.child->Started() + 15s;
    r.window = x.WaitMapped("Morvelin", deadline);
    if (!r.window) {
        r.failure = "no window named Morvelin within 15 s";
        return r;
    }
    while (Clock::now() < deadline) {
        if (Painted(x, r.window, WindowColour)) {
            r.firstPaintMs = Ms(Clock::now() - r.child->Started());
            return r;
        }
        Sleep(250us);
    }
    r.failure = "window mapped but never painted";
    return r;
}

// ---- the figures ----

struct Subject {
    Subject(std::string label, std::string path, bool detailed)
        : label(std::move(label)), path(std::move(path)), detailed(detailed) {}
    std::string label, path;
    bool detailed;
    std::vector<std::string> env;  // beyond DISPLAY
    double warmUpMs = NAN;          // the untimed first run: caches cold, a bus's services not yet started
    int moduleLoaded = 0, moduleChecked = 0;  // runs with the accessibility module mapped
    std::vector<double> firstPaintMs, peakMiB;
    std::vector<std::string> notes;
    // Detailed subjects only.
    double idleCpuPct = NAN, idleSwitches = NAN, afterCpuPct = NAN, afterSwitches = NAN;
    double animCpuPct = NAN, animTicksPct = NAN, animWakeupsPerS = NAN, serverCpuPct = NAN;
    std::vector<double> animSlicesPct;  // CPU of each second: a busy moment of the machine shows
    std::vector<double> periodsMs, gapsMs;  // sleep to sleep; return from one to the next entry
    std::string exit;
};

// Whether Morvelin has loaded the module it runs on the accessibility bus.
bool ModuleLoaded(pid_t pid) {
    return ui::ReadFile("/proc/" + std::to_string(pid) + "/maps").find("morvelin-accessibility.so") != std::string::npos;
}

void CheckModule(Subject& subject, pid_t pid) {
    ++subject.moduleChecked;
    if (ModuleLoaded(pid)) ++subject.moduleLoaded;
}

void PaintRun(const Settings& s, ui::XSession& x, Subject& subject, bool keep) {
    Started r = Start(s, x, subject.path, subject.env, s.logDir + "/" + Slug(subject.label) + ".log");
    if (!r.failure.empty()) {
        subject.notes.push_back(r.failure);
        r.child->Wait(0s);
        return;
    }
    Sleep(500ms);  // whatever it does just after the first paint belongs to its peak too
    if (keep) CheckModule(subject, r.child->Pid());
    else subject.warmUpMs = r.firstPaintMs;
    x.SendClose(r.window);
    x.Sync();  // the server has the close before the 5 s wait starts
    Exit e = r.child->Wait(5s);
    if (e.killed || !WIFEXITED(e.status) || WEXITSTATUS(e.status) != 0)
        subject.notes.push_back("on close: " + Describe(e));
    if (!keep) return;
    subject.firstPaintMs.push_back(r.firstPaintMs);
    subject.peakMiB.push_back(e.maxRssKiB / 1024.0);
}

struct Record {
    int64_t entered, returned, requested;
};

std::vector<Record> ReadSleepLog(const std::string& path) {
    std::vector<Record> records;
    std::ifstream f(path, std::ios::binary);
    uint64_t count = 0;
    if (!f.read(reinterpret_cast<char*>(&count), sizeof count)) return records;
    records.resize(std::min<uint64_t>(count, 1 << 16));
    f.read(reinterpret_cast<char*>(records.data()), records.size() * sizeof(Record));
    records.resize(f.gcount() / sizeof(Record));
    return records;
}

int64_t MonotonicNs(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The 20 ms sleeps entered within [from, to): periods between entries, and the gaps from
// each return to the next entry (the work done per frame).
void FramePeriods(const std::vector<Record>& log, int64_t from, int64_t to,
                  std::vector<double>& periods, std::vector<double>& gaps) {
    const Record* previous = nullptr;
    for (const Record& r : log) {
        if (std::llabs(r.requested - 20'000'000) > 500'000) continue;
        if (r.entered < from || r.entered >= to) continue;
        if (previous) {
            periods.push_back((r.entered - previous->entered) / 1e6);
            gaps.push_back((r.entered - previous->returned) / 1e6);
        }
        previous = &r;
    }
}

// What a process and the X server were charged with over `d`, in slices of at most a second.
struct Span {
    Usage program, server;
    std::vector<double> slicesPct;  // the program's CPU per slice
    double Pct(double ns) const { return 100 * ns / seconds / 1e9; }
    double seconds = 0;
};

Span Measure(pid_t pid, pid_t server, Clock::duration d) {
    Span w;
    Usage p0 = ReadUsage(pid), x0 = server ? ReadUsage(server) : Usage{};
    Usage last = p0;
    auto start = Clock::now(), end = start + d;
    for (auto t = start; t < end;) {
        t = std::min(t + 1s, end);
        std::this_thread::sleep_until(t);
        Usage now = ReadUsage(pid);
        w.slicesPct.push_back(100 * (now.cpuNs - last.cpuNs) / 1e9);
        last = now;
    }
    w.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Usage x1 = server ? ReadUsage(server) : Usage{};
    w.program = last - p0;
    w.server = x1 - x0;
    return w;
}

void DetailedRun(const Settings& s, ui::XSession& x, pid_t server, Subject& subject) {
    std::string sleepLog = s.logDir + "/" + Slug(subject.label) + ".sleeps";
    std::vector<std::string> env{"LD_PRELOAD=" + s.sleepLogShim, "BENCH_SLEEP_LOG=" + sleepLog};
    env.insert(env.end(), subject.env.begin(), subject.env.end());
    Started r = Start(s, x, subject.path, env, s.logDir + "/" + Slug(subject.label) + ".log");
    if (!r.failure.empty()) {
        subject.notes.push_back(r.failure);
        return;
    }
    pid_t pid = r.child->Pid();

    Sleep(1s);  // let start-up settle
    CheckModule(subject, pid);
    Span idle = Measure(pid, 0, s.idle);
    subject.idleCpuPct = idle.Pct(idle.program.cpuNs);
    subject.idleSwitches = idle.program.switches;

    x.Focus(r.window);
    x.Tap(XK_Return);
    x.Sync();  // the server has the key before the clock starts
    Sleep(500ms);
    auto from = Clock::now();
    Span anim = Measure(pid, server, s.animate);
    auto to = Clock::now();
    subject.animCpuPct = anim.Pct(anim.program.cpuNs);
    subject.animTicksPct = anim.Pct(anim.program.ticksNs);
    subject.animWakeupsPerS = anim.program.switches / anim.seconds;
    subject.serverCpuPct = anim.Pct(anim.server.cpuNs);
    subject.animSlicesPct = anim.slicesPct;
    if (AnimationInk(x, r.window) < 64) subject.notes.push_back("no animation on screen after Enter");

    x.Tap(XK_Escape);
    x.Sync();
    Sleep(1s);
    Span after = Measure(pid, 0, s.idle);
    subject.afterCpuPct = after.Pct(after.program.cpuNs);
    subject.afterSwitches = after.program.switches;

    x.SendClose(r.window);
    x.Sync();  // the server has the close before the 5 s wait starts
    Exit e = r.child->Wait(5s);
    subject.exit = Describe(e);
    FramePeriods(ReadSleepLog(sleepLog), MonotonicNs(from), MonotonicNs(to), subject.periodsMs,
                 subject.gapsMs);
    if (subject.periodsMs.size() < 10) subject.notes.push_back("too few 20 ms sleeps while animating");
}

// The floor for the frame period and for the CPU of waking 50 times a second.
void BareLoop(const Settings& s, Subject& loop) {
    std::string sleepLog = s.logDir + "/bare-loop.sleeps";
    int count = static_cast<int>((s.animate + 1s) / 20ms);
    Child c({loop.path, std::to_string(count)},
            {"LD_PRELOAD=" + s.sleepLogShim, "BENCH_SLEEP_LOG=" + sleepLog},
            s.logDir + "/bare-loop.log");
    Sleep(500ms);
    auto from = Clock::now();
    Span w = Measure(c.Pid(), 0, s.animate);
    auto to = Clock::now();
    loop.animCpuPct = w.Pct(w.program.cpuNs);
    loop.animTicksPct = w.Pct(w.program.ticksNs);
    loop.animWakeupsPerS = w.program.switches / w.seconds;
    loop.animSlicesPct = w.slicesPct;
    loop.exit = Describe(c.Wait(5s));
    FramePeriods(ReadSleepLog(sleepLog), MonotonicNs(from), MonotonicNs(to), loop.periodsMs, loop.gapsMs);
}

// ---- the table ----

// The accessibility settings against Morvelin with no session bus, measured in the same run.
void PrintAccessibility(const std::vector<Subject>& subjects, const Subject& morvelin) {
    std::printf("\nOn a session bus, against Morvelin with none\n");
    for (const Subject& s : subjects) {
        if (s.env.empty() || s.firstPaintMs.empty()) continue;
        std::printf("  %s: first paint %.2fx (%+.1f ms), peak memory %.2fx (%+.1f MiB); idle %.0f and %.0f wake-ups "
                    "(none on a bus: %.0f and %.0f); accessibility module mapped in %d of %d runs\n",
                    s.label.c_str(), Median(s.firstPaintMs) / Median(morvelin.firstPaintMs),
                    Median(s.firstPaintMs) - Median(morvelin.firstPaintMs), Median(s.peakMiB) / Median(morvelin.peakMiB),
                    Median(s.peakMiB) - Median(morvelin.peakMiB), s.idleSwitches, s.afterSwitches,
                    morvelin.idleSwitches, morvelin.afterSwitches, s.moduleLoaded, s.moduleChecked);
    }
}

void PrintTable(const std::vector<Subject>& subjects, const Subject& bareLoop, const Subject* floor,
                const Subject* morvelin, const Settings& settings) {
    const double bare = Median(bareLoop.periodsMs);
    const char* row = "%-24s %-21s %-17s %-9s %-9s %-23s %-22s %s\n";
    std::printf("\n");
    std::printf(row, "subject", "first paint ms", "peak MiB", "CPU anim", "X server", "idle CPU / wake-ups",
                "frame period ms", "period");
    std::printf(row, "", ("median (min-max) n=" + std::to_string(settings.runs)).c_str(), "median (min-max)",
                "% core", "% core", "start | after Esc", "median (p10-p90)", "over bare");
    std::vector<const Subject*> rows;
    for (const Subject& s : subjects) rows.push_back(&s);
    rows.push_back(&bareLoop);
    for (const Subject* s : rows) {
        std::string idle = "-", period = "-", excess = "-";
        if (!std::isnan(s->idleCpuPct))
            idle = Fmt("%.3f%%", s->idleCpuPct) + "/" + Fmt("%.0f", s->idleSwitches) + " | " +
                   Fmt("%.3f%%", s->afterCpuPct) + "/" + Fmt("%.0f", s->afterSwitches);
        if (!s->periodsMs.empty()) {
            period = Fmt("%.3f", Median(s->periodsMs)) + " (" + Fmt("%.2f", Quantile(s->periodsMs, 0.1)) +
                     "-" + Fmt("%.2f", Quantile(s->periodsMs, 0.9)) + ")";
            excess = Fmt("%+.3f ms", Median(s->periodsMs) - bare);
        }
        std::printf(row, s->label.c_str(), Spread(s->firstPaintMs, "%.1f").c_str(),
                    Spread(s->peakMiB, "%.1f").c_str(), Fmt("%.3f", s->animCpuPct).c_str(),
                    Fmt("%.2f", s->serverCpuPct).c_str(), idle.c_str(), period.c_str(), excess.c_str());
    }

    std::printf("\nDetails\n");
    for (const Subject* s : rows) {
        if (!s->periodsMs.empty() || !std::isnan(s->animCpuPct))
            std::printf("  %s: animating, CPU per second %s-%s%%, by utime+stime %s%%; %s wake-ups/s; "
                        "work between sleeps median %s ms (p90 %s); after: %s\n",
                        s->label.c_str(), Fmt("%.2f", Quantile(s->animSlicesPct, 0)).c_str(),
                        Fmt("%.2f", Quantile(s->animSlicesPct, 1)).c_str(), Fmt("%.2f", s->animTicksPct).c_str(),
                        Fmt("%.1f", s->animWakeupsPerS).c_str(), Fmt("%.3f", Median(s->gapsMs)).c_str(),
                        Fmt("%.3f", Quantile(s->gapsMs, 0.9)).c_str(), s->exit.c_str());
        if (!std::isnan(s->warmUpMs))
            std::printf("  %s: untimed first run, first paint %.1f ms\n", s->label.c_str(), s->warmUpMs);
        if (s->moduleChecked && (s->moduleLoaded || !s->env.empty() || s == morvelin))
            std::printf("  %s: accessibility module mapped in %d of %d runs\n", s->label.c_str(), s->moduleLoaded,
                        s->moduleChecked);
        std::map<std::string, int> counted;
        for (const auto& n : s->notes) ++counted[n];
        for (const auto& [note, count] : counted)
            std::printf("  %s: %s%s\n", s->label.c_str(), note.c_str(),
                        count > 1 ? (" (" + std::to_string(count) + " times)").c_str() : "");
    }

    if (!morvelin || morvelin->firstPaintMs.empty()) {
        std::printf("\nMorvelin: not measured (%s)\n",
                    morvelin ? "it did not show its window" : "build/linux/morvelin is not built yet");
        return;
    }
    auto goal = [](bool met) { return met ? "met" : "NOT met"; };
    const double paint = Median(morvelin->firstPaintMs) / Median(floor->firstPaintMs);
    const double memory = Median(morvelin->peakMiB) / Median(floor->peakMiB);
    const double excess = Median(morvelin->periodsMs) - bare;
    const bool idleZero = morvelin->idleCpuPct == 0 && morvelin->idleSwitches == 0 &&
                          morvelin->afterCpuPct == 0 && morvelin->afterSwitches == 0;
    std::printf("\nMorvelin against its goals\n");
    std::printf("  first paint    %.2fx the raw Xlib + Xft window (goal <= 1.2x: %s)\n", paint, goal(paint <= 1.2));
    std::printf("  peak memory    %.2fx the raw Xlib + Xft window (goal <= 1.2x: %s)\n", memory, goal(memory <= 1.2));
    std::printf("  CPU animating  %.3f%% of a core (goal <= 0.5%%: %s)\n", morvelin->animCpuPct,
                goal(morvelin->animCpuPct <= 0.5));
    std::printf("  idle           %.3f%% and %.0f wake-ups in %.0f s, after Esc %.3f%% and %.0f (goal zero: %s)\n",
                morvelin->idleCpuPct, morvelin->idleSwitches,
                std::chrono::duration<double>(settings.idle).count(), morvelin->afterCpuPct, morvelin->afterSwitches,
                goal(idleZero));
    std::printf("  frame period   %.3f ms against the bare loop's %.3f ms, %+.3f ms (goal <= +0.1 ms: %s)\n",
                Median(morvelin->periodsMs), bare, excess, goal(excess <= 0.1));
    PrintAccessibility(subjects, *morvelin);
}

int PrintUsage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s --shim SLEEP_LOG.so --bare-loop PATH --logs DIR [--runs N]\n"
                 "          --floor PATH [--morvelin PATH [--accessibility]] [--compare LABEL=PATH]... [--other LABEL=PATH]...\n",
                 self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    std::string bareLoop;
    std::vector<Subject> subjects;
    std::optional<size_t> floorIndex, morvelinIndex;
    bool accessibility = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--accessibility") {
            accessibility = true;
            continue;
        }
        if (i + 1 >= argc) return PrintUsage(argv[0]);
        std::string v = argv[++i];
        if (a == "--shim") s.sleepLogShim = v;
        else if (a == "--bare-loop") bareLoop = v;
        else if (a == "--logs") s.logDir = v;
        else if (a == "--runs") s.runs = std::max(1, std::atoi(v.c_str()));
        else if (a == "--floor") {
            floorIndex = subjects.size();
            subjects.emplace_back("raw Xlib+Xft", v, true);
        } else if (a == "--morvelin") {
            morvelinIndex = subjects.size();
            subjects.emplace_back("Morvelin", v, true);
        } else if (a == "--other" && v.find('=') != std::string::npos) {
            subjects.emplace_back(v.substr(0, v.find('=')), v.substr(v.find('=') + 1), false);
        } else if (a == "--compare" && v.find('=') != std::string::npos) {
            // Another build of Morvelin, measured in full beside it.
            subjects.emplace_back(v.substr(0, v.find('=')), v.substr(v.find('=') + 1), true);
        } else return PrintUsage(argv[0]);
    }
    if (s.sleepLogShim.empty() || bareLoop.empty() || s.logDir.empty() || !floorIndex ||
        (accessibility && !morvelinIndex))
        return PrintUsage(argv[0]);
    // Morvelin again on a private session bus: assistive technology absent, then asking.
    if (accessibility) {
        subjects.emplace_back("Morvelin, bus, a11y off", subjects[*morvelinIndex].path, true);
        subjects.emplace_back("Morvelin, a11y on", subjects[*morvelinIndex].path, true);
    }
    // Every subject gets its display from us, and a session bus only when one is ours: none of the
    // caller's may reach them, nor the bus daemons we start.
    for (const char* var : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(var);

    try {
        XServer server(s.logDir + "/Xvfb.log");
        s.display = server.Name();
        ui::XSession x(s.display);
        std::fprintf(stderr, "window_bench: Xvfb on %s\n", s.display.c_str());
        // Two buses, so the two settings can take turns: on the first the program's own question
        // starts the launcher, which says IsEnabled false; on the second it is set true
        // beforehand, and the registry comes with the first program's registration (the warm-up).
        std::optional<PrivateBus> quiet, asking;
        if (accessibility) {
            BecomeSubreaper();
            quiet.emplace(s.logDir + "/bus-a11y-off.log");
            asking.emplace(s.logDir + "/bus-a11y-on.log");
            if (!asking->Run({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                              "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                              "<true>"}))
                throw std::runtime_error("could not set IsEnabled on the bus; see " + s.logDir + "/bus-a11y-on.log");
            subjects[subjects.size() - 2].env = quiet->Env();
            subjects.back().env = asking->Env();
        }

        // One untimed run each warms the caches (files, fonts); then the subjects take turns,
        // so a slow moment of the machine falls on all of them alike.
        for (Subject& subject : subjects) PaintRun(s, x, subject, false);
        for (int run = 0; run < s.runs; ++run) {
            std::fprintf(stderr, "window_bench: first paint and memory, run %d of %d\n", run + 1, s.runs);
            for (Subject& subject : subjects) PaintRun(s, x, subject, true);
        }
        Subject loop("bare sleep loop", bareLoop, true);
        std::fprintf(stderr, "window_bench: bare sleep loop\n");
        BareLoop(s, loop);
        for (Subject& subject : subjects) {
            if (!subject.detailed) continue;
            std::fprintf(stderr, "window_bench: %s idle, animating, idle again\n", subject.label.c_str());
            DetailedRun(s, x, server.Pid(), subject);
        }
        PrintTable(subjects, loop, &subjects[*floorIndex],
                   morvelinIndex ? &subjects[*morvelinIndex] : nullptr, s);
        for (const Subject& subject : subjects)
            if (subject.firstPaintMs.empty()) return 1;  // could not measure
        return loop.periodsMs.empty() ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window_bench: %s\n", e.what());
        return 1;
    }
}
