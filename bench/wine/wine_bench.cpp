// Runs Windows programs under Wine on a private Xvfb, with the bench's own prefix and one warm
// persistent wineserver, and measures them from outside as a user would feel them: time from
// exec to the first painted window, peak memory, and CPU while animating (the program, the
// wineserver, Xvfb and Wine's desktop process, each on its own). The subjects take turns, run
// after run. Prints one table; figures, never pass/fail.
#include <X11/keysym.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"
#include "runner_support.h"

namespace {

using namespace std::chrono_literals;
using ui::Clock;
using ui::XID;
using namespace bench;

// ---- processes ----

// VmHWM of a live process, KiB; 0 once it is gone.
long PeakKiB(pid_t pid) {
    std::istringstream status(ui::ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The processes of our prefix, by pid: Wine's own (services.exe, explorer.exe, ...) as well as
// the subjects. Found by WINEPREFIX in their environment, which Wine hands to every process.
std::map<pid_t, std::string> PrefixProcesses(const std::string& prefix) {
    std::map<pid_t, std::string> found;
    const std::string mark = "WINEPREFIX=" + prefix;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        const std::string env = ui::ReadFile("/proc/" + std::to_string(pid) + "/environ");
        bool ours = false;
        for (size_t at = 0; at < env.size();) {
            const size_t end = env.find('\0', at);
            if (env.compare(at, (end == std::string::npos ? env.size() : end) - at, mark) == 0) ours = true;
            if (end == std::string::npos) break;
            at = end + 1;
        }
        if (!ours) continue;
        std::string name = ui::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
        name = name.substr(0, name.find('\0'));
        name = name.substr(name.find_last_of("\\/") + 1);
        found[pid] = name;
    }
    closedir(proc);
    return found;
}

// ---- what a user sees ----

// Where the pointer rests when no input is meant: a corner of the screen, far from the window.
constexpr std::pair<int, int> PointerAway{1270, 1010};

struct Settings {
    std::string display, prefix, logDir;
    std::vector<std::string> env;  // what every Wine process gets
    int runs = 10, cpuRuns = 5;
    Clock::duration animate = 10s, idle = 3s;
    uint32_t face = 0;  // the window colour, learned from the bare program
};

struct Subject {
    Subject(std::string label, std::string path, bool cpuOnly)
        : label(std::move(label)), path(std::move(path)), cpuOnly(cpuOnly) {}
    std::string label, path;
    bool cpuOnly;  // a variant priced for its CPU only
    // First paint with Wine's desktop process started along with the program, and with it
    // already running.
    std::vector<double> coldPaintMs, warmPaintMs, programMiB, desktopMiB;
    std::vector<double> cpuTicksPct, cpuSchedPct, wakeupsPerS, serverPct, serverWakeupsPerS, xPct, desktopPct;
    std::vector<double> idlePct, idleWakeupsPerS;
    std::map<std::string, int> notes;
    void Note(const std::string& n) { ++notes[n]; }
};

std::string LogPath(const Settings& s, const Subject& subject) {
    std::string slug;
    for (char c : subject.label) slug += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-';
    return s.logDir + "/" + slug + ".log";
}

struct Started {
    // Wine's launcher execs the loader, which execs the program in the same process, so this
    // pid is the Windows process itself and its ru_maxrss covers every image it ran.
    std::unique_ptr<Child> child;
    XID window = 0;
    double firstPaintMs = NAN;
    std::map<pid_t, std::string> before;  // the prefix's processes just before the start
};

std::optional<Started> Start(const Settings& s, ui::XSession& x, Subject& subject, bool learnFace) {
    Started r;
    r.before = PrefixProcesses(s.prefix);
    x.WatchTopLevels();
    r.child = std::make_unique<Child>(std::vector<std::string>{"wine", subject.path}, s.env, LogPath(s, subject));
    const auto deadline = r.child->Started() + 20s;
    r.window = x.WaitMapped("Morvelin", deadline);
    if (!r.window) {
        subject.Note("no window named Morvelin within 20 s");
        return std::nullopt;
    }
    if (learnFace) return r;
    while (Clock::now() < deadline) {
        if (Painted(x, r.window, s.face)) {
            r.firstPaintMs = Ms(Clock::now() - r.child->Started());
            return r;
        }
        Sleep(250us);
    }
    subject.Note("window mapped but never painted");
    r.child->Wait(0s);
    return std::nullopt;
}

// The processes that came with this start: Wine's desktop process, explorer.exe, which Wine
// starts for the first window of the session and which ends a little after the last one.
std::map<pid_t, std::string> Newcomers(const Settings& s, const Started& r) {
    std::map<pid_t, std::string> fresh;
    for (const auto& [pid, name] : PrefixProcesses(s.prefix))
        if (!r.before.count(pid) && pid != r.child->Pid()) fresh[pid] = name;
    return fresh;
}

std::vector<pid_t> DesktopProcesses(const Settings& s) {
    std::vector<pid_t> found;
    for (const auto& [pid, name] : PrefixProcesses(s.prefix))
        if (name == "explorer.exe") found.push_back(pid);
    return found;
}

// Close request, exit within 5 s, then the desktop process it brought gone within 10 s, so
// every run starts from the same state. (The first start of a server also brings services.exe
// and its kind, which stay with the server.)
Exit Close(const Settings& s, ui::XSession& x, Subject& subject, Started& r) {
    const auto fresh = Newcomers(s, r);
    x.SendClose(r.window);
    x.Sync();
    const Exit e = r.child->Wait(5s);
    if (e.killed) subject.Note("did not exit within 5 s of the close request, killed");
    else if (!WIFEXITED(e.status) || WEXITSTATUS(e.status) != 0)
        subject.Note("on close: wait status " + std::to_string(e.status));
    for (const auto deadline = Clock::now() + 10s;; Sleep(20ms)) {
        const auto now = PrefixProcesses(s.prefix);
        std::string left;
        for (const auto& [pid, name] : fresh)
            if (name == "explorer.exe" && now.count(pid)) left += " " + name;
        if (left.empty()) break;
        if (Clock::now() >= deadline) {
            subject.Note("still there 10 s after its exit:" + left);
            break;
        }
    }
    return e;
}

// One start: first paint, then half a second idle (what it does just after the first paint
// belongs to its peak too), close. With `warmDesktop` the desktop process was already running.
void PaintRun(const Settings& s, ui::XSession& x, Subject& subject, bool keep, bool warmDesktop) {
    auto r = Start(s, x, subject, false);
    if (!r) return;
    Sleep(500ms);
    double desktopKiB = 0;
    for (const auto& [pid, name] : Newcomers(s, *r)) {
        if (name == "explorer.exe") desktopKiB += PeakKiB(pid);
        else if (keep) subject.Note("started with it: " + name);
    }
    const Exit e = Close(s, x, subject, *r);
    if (!keep) return;
    if (warmDesktop) {
        subject.warmPaintMs.push_back(r->firstPaintMs);
        return;
    }
    subject.coldPaintMs.push_back(r->firstPaintMs);
    subject.programMiB.push_back(e.maxRssKiB / 1024.0);
    subject.desktopMiB.push_back(desktopKiB / 1024.0);
}

// Charges over `d` of the program, the wineserver, Xvfb and the desktop process.
struct Span {
    Usage program, server, x, desktop;
    double seconds = 0;
    double Pct(double ns) const { return 100 * ns / 1e9 / seconds; }
};

Span Measure(pid_t program, pid_t server, pid_t xserver, const std::vector<pid_t>& desktop, Clock::duration d) {
    auto sum = [&](const std::vector<pid_t>& pids) {
        Usage u;
        for (pid_t p : pids) u += ReadUsage(p);
        return u;
    };
    const Usage p0 = ReadUsage(program), s0 = ReadUsage(server), x0 = ReadUsage(xserver), d0 = sum(desktop);
    const auto start = Clock::now();
    Sleep(d);
    Span w;
    w.program = ReadUsage(program) - p0;
    w.server = ReadUsage(server) - s0;
    w.x = ReadUsage(xserver) - x0;
    w.desktop = sum(desktop) - d0;
    w.seconds = Seconds(Clock::now() - start);
    return w;
}

void CpuRun(const Settings& s, ui::XSession& x, pid_t server, pid_t xserver, Subject& subject) {
    auto r = Start(s, x, subject, false);
    if (!r) return;
    const std::vector<pid_t> desktop = DesktopProcesses(s);
    const pid_t pid = r->child->Pid();

    Sleep(1s);  // let start-up settle
    const Span idle = Measure(pid, server, xserver, desktop, s.idle);
    subject.idlePct.push_back(idle.Pct(idle.program.cpuNs));
    subject.idleWakeupsPerS.push_back(idle.program.switches / idle.seconds);

    // A click on START, as a user starts it; the handler runs the animation inside its pump.
    x.MovePointer(r->window, 262 + 75 / 2, 8 + 25 / 2);
    x.Button(1, true);
    x.Button(1, false);
    // Then off the window: a pointer resting on a common-controls 6 BUTTON under Wine costs
    // about 1000 wake-ups a second of its own (hover tracking), whatever the program does.
    x.MovePointerTo(PointerAway.first, PointerAway.second);
    x.Sync();
    Sleep(1s);
    const Span anim = Measure(pid, server, xserver, desktop, s.animate);
    if (AnimationInk(x, r->window) < 64) subject.Note("no animation on screen after the click on START");
    subject.cpuTicksPct.push_back(anim.Pct(anim.program.ticksNs));
    subject.cpuSchedPct.push_back(anim.Pct(anim.program.cpuNs));
    subject.wakeupsPerS.push_back(anim.program.switches / anim.seconds);
    subject.serverPct.push_back(anim.Pct(anim.server.cpuNs));
    subject.serverWakeupsPerS.push_back(anim.server.switches / anim.seconds);
    subject.xPct.push_back(anim.Pct(anim.x.cpuNs));
    subject.desktopPct.push_back(anim.Pct(anim.desktop.cpuNs));
    std::fprintf(stderr, "wine_bench:   %-22s idle %.3f%% (%.0f wake-ups/s); animating %.2f%% (%.0f wake-ups/s), wineserver %.2f%%\n",
                 subject.label.c_str(), subject.idlePct.back(), subject.idleWakeupsPerS.back(), subject.cpuTicksPct.back(),
                 subject.wakeupsPerS.back(), subject.serverPct.back());

    x.Focus(r->window);
    x.Tap(XK_Escape);
    x.Sync();
    Sleep(300ms);
    Close(s, x, subject, *r);
}

// ---- Wine ----

bool RunToEnd(const Settings& s, const std::vector<std::string>& argv, Clock::duration timeout, const std::string& log) {
    Child c(argv, s.env, log);
    const Exit e = c.Wait(timeout);
    return !e.killed && WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0;
}

// The prefix, made once (about 40 s), and a persistent wineserver of our own in the foreground,
// so its pid is known and it ends with us.
std::unique_ptr<Child> StartWineserver(const Settings& s) {
    RunToEnd(s, {"wineserver", "-k"}, 10s, s.logDir + "/wineserver.log");  // one left from an earlier run
    struct stat st;
    if (stat((s.prefix + "/system.reg").c_str(), &st) != 0) {
        std::fprintf(stderr, "wine_bench: creating the prefix %s\n", s.prefix.c_str());
        if (!RunToEnd(s, {"wineboot", "-i"}, 180s, s.logDir + "/wineboot.log"))
            throw std::runtime_error("wineboot -i failed; see " + s.logDir + "/wineboot.log");
        // The prefix is complete once its server has saved it and left.
        if (!RunToEnd(s, {"wineserver", "-w"}, 60s, s.logDir + "/wineserver.log"))
            throw std::runtime_error("the wineserver of the new prefix did not finish");
    }
    // Stopped by SIGINT, as wineserver -k does it, the server takes all its processes with it;
    // killed outright, it would leave them behind.
    auto server = std::make_unique<Child>(std::vector<std::string>{"wineserver", "-f", "-p"}, s.env,
                                          s.logDir + "/wineserver.log", SIGINT);
    Sleep(500ms);
    if (!server->Running()) throw std::runtime_error("wineserver -f -p ended at once; see " + s.logDir + "/wineserver.log");
    return server;
}

// The window colour Wine gives this prefix (COLOR_BTNFACE): the bare program's, a while after
// its window appeared.
uint32_t LearnFace(const Settings& s, ui::XSession& x, Subject& bare) {
    auto r = Start(s, x, bare, true);
    if (!r) throw std::runtime_error("the bare program showed no window");
    Sleep(2s);
    const auto spot = x.Capture(r->window, 300, 150, 1, 1);
    Close(s, x, bare, *r);
    if (!spot) throw std::runtime_error("cannot read the bare program's window");
    return spot->At(0, 0);
}

// ---- the table ----

void PrintTable(const Settings& s, const std::vector<Subject>& subjects) {
    const char* row = "%-22s %-18s %-18s %-17s %-9s %-17s %-17s %-6s %-6s %s\n";
    std::printf("\nUnder Wine with a warm persistent wineserver; window colour #%06X\n\n", s.face);
    std::printf(row, "subject", "first paint ms", "first paint ms", "peak MiB", "+desktop", "CPU animating", "wineserver",
                "Xvfb", "desk-", "idle");
    std::printf(row, "", "desktop cold", "desktop warm", "own process", "MiB", "% core", "% core", "%", "top %", "% core");
    std::printf(row, "", ("n=" + std::to_string(s.runs) + " med (min-max)").c_str(), "med (min-max)", "med (min-max)", "med",
                ("n=" + std::to_string(s.cpuRuns) + " med (min-max)").c_str(), "med (min-max)", "med", "med", "med");
    for (const Subject& j : subjects)
        std::printf(row, j.label.c_str(), Spread(j.coldPaintMs, "%.0f").c_str(), Spread(j.warmPaintMs, "%.0f").c_str(),
                    Spread(j.programMiB, "%.1f").c_str(), Fmt("%.1f", Median(j.desktopMiB)).c_str(),
                    Spread(j.cpuTicksPct, "%.2f").c_str(), Spread(j.serverPct, "%.2f").c_str(),
                    Fmt("%.2f", Median(j.xPct)).c_str(), Fmt("%.2f", Median(j.desktopPct)).c_str(),
                    Fmt("%.3f", Median(j.idlePct)).c_str());
    std::printf("\nDetails\n");
    for (const Subject& j : subjects) {
        std::printf("  %s: animating, on-CPU time by schedstat %s%% of a core, %s wake-ups/s, the wineserver's %s wake-ups/s; "
                    "idle %s wake-ups/s\n",
                    j.label.c_str(), Spread(j.cpuSchedPct, "%.2f").c_str(), Fmt("%.0f", Median(j.wakeupsPerS)).c_str(),
                    Fmt("%.0f", Median(j.serverWakeupsPerS)).c_str(), Fmt("%.1f", Median(j.idleWakeupsPerS)).c_str());
        for (const auto& [note, count] : j.notes)
            std::printf("  %s: %s%s\n", j.label.c_str(), note.c_str(),
                        count > 1 ? (" (" + std::to_string(count) + " times)").c_str() : "");
    }
    const Subject& bare = subjects[0];
    const auto m = std::find_if(subjects.begin(), subjects.end(), [](const Subject& j) { return j.label == "morvelin.exe"; });
    if (m == subjects.end() || m->coldPaintMs.empty()) {
        std::printf("\nmorvelin.exe: not measured\n");
        return;
    }
    auto against = [&](const char* what, const std::vector<double>& a, const std::vector<double>& b) {
        const double ratio = Median(a) / Median(b);
        std::printf("  %-40s %.2fx the bare program's (goal <= 1.2x: %s)\n", what, ratio, ratio <= 1.2 ? "met" : "NOT met");
    };
    auto withDesktop = [](const Subject& j) {
        std::vector<double> sum;
        for (size_t i = 0; i < j.programMiB.size(); ++i) sum.push_back(j.programMiB[i] + j.desktopMiB[i]);
        return sum;
    };
    std::printf("\nmorvelin.exe against its goals\n");
    against("first paint, desktop process cold", m->coldPaintMs, bare.coldPaintMs);
    against("first paint, desktop process running", m->warmPaintMs, bare.warmPaintMs);
    against("peak memory, its own process", m->programMiB, bare.programMiB);
    against("peak memory, with the desktop process", withDesktop(*m), withDesktop(bare));
    against("CPU animating, its own process", m->cpuTicksPct, bare.cpuTicksPct);
    against("CPU animating, the wineserver", m->serverPct, bare.serverPct);
}

int PrintUsage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s --prefix DIR --logs DIR --bare EXE [--morvelin EXE] [--variant LABEL=EXE]...\n"
                 "          [--runs N] [--cpu-runs N] [--animate SECONDS]\n",
                 self);
    return 2;
}

// Keeps Wine's desktop process up between starts: a minimized notepad, Wine's own, with no X
// window of its own mapped.
void KeepDesktop(const Settings& s) {
    RunToEnd(s, {"wine", "start", "/min", "notepad"}, 20s, s.logDir + "/notepad.log");
    for (const auto deadline = Clock::now() + 20s; Clock::now() < deadline; Sleep(100ms))
        if (!DesktopProcesses(s).empty()) return;
    throw std::runtime_error("Wine's desktop process did not come up with notepad");
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    std::vector<Subject> subjects;
    std::string bare, morvelin;
    std::vector<std::pair<std::string, std::string>> variants;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return PrintUsage(argv[0]);
        const std::string v = argv[++i];
        if (a == "--prefix") s.prefix = v;
        else if (a == "--logs") s.logDir = v;
        else if (a == "--bare") bare = v;
        else if (a == "--morvelin") morvelin = v;
        else if (a == "--variant" && v.find('=') != std::string::npos) variants.emplace_back(v.substr(0, v.find('=')), v.substr(v.find('=') + 1));
        else if (a == "--runs") s.runs = std::max(1, std::atoi(v.c_str()));
        else if (a == "--cpu-runs") s.cpuRuns = std::max(1, std::atoi(v.c_str()));
        else if (a == "--animate") s.animate = std::chrono::seconds(std::max(1, std::atoi(v.c_str())));
        else return PrintUsage(argv[0]);
    }
    if (s.prefix.empty() || s.logDir.empty() || bare.empty()) return PrintUsage(argv[0]);
    subjects.emplace_back("bare Win32", bare, false);
    if (!morvelin.empty()) subjects.emplace_back("morvelin.exe", morvelin, false);
    for (const auto& [label, path] : variants) subjects.emplace_back(label, path, true);

    try {
        XServer xserver(s.logDir + "/Xvfb.log");
        s.display = xserver.Name();
        s.env = {"DISPLAY=" + s.display, "WINEPREFIX=" + s.prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
        ui::XSession x(s.display);
        x.MovePointerTo(PointerAway.first, PointerAway.second);
        std::fprintf(stderr, "wine_bench: Xvfb on %s\n", s.display.c_str());
        auto server = StartWineserver(s);

        s.face = LearnFace(s, x, subjects[0]);
        // One untimed run each warms the caches; then the subjects take turns, so a slow
        // moment of the machine falls on all of them alike.
        for (Subject& j : subjects)
            if (!j.cpuOnly) PaintRun(s, x, j, false, false);
        for (int run = 0; run < s.runs; ++run) {
            std::fprintf(stderr, "wine_bench: first paint and memory, run %d of %d\n", run + 1, s.runs);
            for (Subject& j : subjects)
                if (!j.cpuOnly) PaintRun(s, x, j, true, false);
        }
        KeepDesktop(s);
        for (int run = 0; run < s.runs; ++run) {
            std::fprintf(stderr, "wine_bench: first paint with the desktop process running, run %d of %d\n", run + 1, s.runs);
            for (Subject& j : subjects)
                if (!j.cpuOnly) PaintRun(s, x, j, true, true);
        }
        for (int run = 0; run < s.cpuRuns; ++run) {
            std::fprintf(stderr, "wine_bench: idle and animating, run %d of %d\n", run + 1, s.cpuRuns);
            for (Subject& j : subjects) CpuRun(s, x, server->Pid(), xserver.Pid(), j);
        }
        PrintTable(s, subjects);
        RunToEnd(s, {"wineserver", "-k"}, 10s, s.logDir + "/wineserver.log");
        server->Wait(5s);
        for (const Subject& j : subjects)
            if ((!j.cpuOnly && (j.coldPaintMs.empty() || j.warmPaintMs.empty())) || j.cpuTicksPct.empty()) return 1;
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wine_bench: %s\n", e.what());
        return 1;
    }
}
