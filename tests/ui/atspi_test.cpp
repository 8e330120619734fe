// What a screen reader learns of the Linux program on the AT-SPI accessibility bus, on X11 and
// on Wayland: the program joins it only while the session's IsEnabled is true, shows its frame,
// push button and drawing area with their states and extents, clicks START through the
// button's action and tells of its window's activation. Each test has a session bus of its
// own; the bus is read by a small pyatspi script (accessibility/bus_reader.py), as Orca reads it.
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "program_test.h"
#include "session_bus.h"

namespace ui {
namespace {

// One accessible as the reader prints it.
struct Node {
    int depth = 0;
    std::string role, name, states;
    int x = 0, y = 0, width = 0, height = 0;
};

struct Tree {
    std::vector<std::string> apps;
    std::vector<Node> nodes;  // the application's, in depth-first order; empty if it isn't there
    bool Has(const std::string& app) const { return std::find(apps.begin(), apps.end(), app) != apps.end(); }
    // Depth, role, name and states, one a line: what the extents aside must equal.
    std::string Outline() const {
        std::ostringstream text;
        for (const Node& n : nodes) text << std::string(2 * n.depth, ' ') << n.role << " \"" << n.name << "\" [" << n.states << "]\n";
        return text.str();
    }
    const Node* Find(const std::string& role) const {
        for (const Node& n : nodes)
            if (n.role == role) return &n;
        return nullptr;
    }
};

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    return fields;
}

Tree ParseTree(const std::string& out) {
    Tree tree;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const auto f = Fields(line);
        if (f.size() == 2 && f[0] == "app") tree.apps.push_back(f[1]);
        if (f.size() == 9 && f[0] == "node")
            tree.nodes.push_back({std::stoi(f[1]), f[2], f[3], f[4], std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7]), std::stoi(f[8])});
    }
    return tree;
}

bool Usable(const char* what) { return std::filesystem::exists(what); }

// The application, its frame, push button and drawing area while the window is active.
constexpr const char* kActiveOutline =
    "application \"morvelin\" []\n"
    "  frame \"Morvelin\" [active enabled sensitive showing visible]\n"
    "    push button \"START\" [enabled focusable focused is-default sensitive showing visible]\n"
    "    animation \"\" [enabled sensitive showing visible]\n";

class AtspiTest : public ProgramTest {
protected:
    void SetUp() override {
        for (const char* needed : {MORVELIN_SYSTEM_PYTHON, "/usr/bin/dbus-daemon", "/usr/bin/gdbus", "/usr/libexec/at-spi-bus-launcher"})
            if (!Usable(needed))
                GTEST_SKIP() << "[  SKIPPED ] " << needed
                             << " is missing (Debian packages dbus-daemon, libglib2.0-bin, at-spi2-core, python3-pyatspi; scripts/setup ui)";
    }

    void TearDown() override {
        ProgramTest::TearDown();
        bus_.reset();
    }

    void StartBus() { bus_ = std::make_unique<SessionBus>(); }

    // The program's environment for the display and the session bus; on Wayland it keeps
    // sway's runtime directory, the bus launcher having its own.
    std::vector<std::string> BusEnv() const {
        std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + bus_->Address(), "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE"};
        if (!OnWayland()) env.push_back("XDG_RUNTIME_DIR=" + bus_->RuntimeDir());
        return env;
    }

    void LaunchWith(const std::vector<std::string>& busEnv) {
        if (!display_) StartServer(false);
        std::vector<std::string> env = display_->ProgramEnv();
        env.insert(env.end(), busEnv.begin(), busEnv.end());
        program_ = std::make_unique<Process>(Process::Options{
            .argv = TestedProgram::Get().Argv(), .env = env, .outPath = *dir_ / "program.out", .errPath = *dir_ / "program.err"});
        AwaitPaintedWindow();
    }
    void LaunchOnBus() { LaunchWith(BusEnv()); }

    // The reader, started with the session bus and nothing of the display.
    std::unique_ptr<Process> StartReader(const std::vector<std::string>& args, const std::string& name) {
        std::vector<std::string> argv = {MORVELIN_SYSTEM_PYTHON, MORVELIN_BUS_READER};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Process>(Process::Options{
            .argv = argv,
            .env = {"DBUS_SESSION_BUS_ADDRESS=" + bus_->Address(), "AT_SPI_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "NO_AT_BRIDGE=1"},
            .outPath = *dir_ / (name + ".out"),
            .errPath = *dir_ / (name + ".err")});
    }

    std::string Finish(Process& reader, const std::string& name, Clock::duration timeout) {
        const auto status = reader.WaitExit(timeout);
        const std::string out = ReadFile(*dir_ / (name + ".out"));
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
            throw std::runtime_error("the bus reader (" + name + "): " + DescribeStatus(status) + ", it said: " + out +
                                     ReadFile(*dir_ / (name + ".err")));
        return out;
    }

    void AwaitReady(const std::string& name, Clock::duration timeout) {
        for (const auto deadline = Clock::now() + timeout;; std::this_thread::sleep_for(10ms)) {
            if (ReadFile(*dir_ / (name + ".out")).find("ready\n") != std::string::npos) return;
            if (Clock::now() >= deadline)
                throw std::runtime_error("the bus reader (" + name + ") was not ready within the time: " + ReadFile(*dir_ / (name + ".err")));
        }
    }

    Tree ReadTree() {
        auto reader = StartReader({"tree", "morvelin"}, "tree");
        return ParseTree(Finish(*reader, "tree", 20s));
    }

    // The tree once `done` says so; the last one read after timeout.
    Tree TreeOnce(const std::function<bool(const Tree&)>& done, Clock::duration timeout) {
        for (const auto deadline = Clock::now() + timeout;;) {
            Tree tree = ReadTree();
            if (done(tree) || Clock::now() >= deadline) return tree;
            std::this_thread::sleep_for(100ms);
        }
    }
    Tree ActiveTree() {
        return TreeOnce([](const Tree& t) { return t.Outline() == kActiveOutline; }, 10s);
    }

    std::unique_ptr<SessionBus> bus_;
};

// Whether IsEnabled was true before the program started, or became true once it was up.
struct EnabledWhen {
    const char* name;
    bool beforeStart;
};
void PrintTo(const EnabledWhen& c, std::ostream* out) { *out << c.name; }
constexpr EnabledWhen kEnabledWhen[] = {{"BeforeStart", true}, {"OnceUp", false}};

class AtspiEnabledTest : public AtspiTest, public testing::WithParamInterface<EnabledWhen> {};

TEST_P(AtspiEnabledTest, ShowsTheFrameItsStartButtonAndTheDrawingArea) {
    StartBus();
    if (GetParam().beforeStart) bus_->SetEnabled(true);
    LaunchOnBus();
    if (!GetParam().beforeStart) bus_->SetEnabled(true);
    const Tree tree = ActiveTree();
    ASSERT_TRUE(tree.Has("morvelin")) << "applications on the bus: " << testing::PrintToString(tree.apps);
    EXPECT_EQ(tree.Outline(), kActiveOutline);
    ExpectAlive("on the accessibility bus");
}

INSTANTIATE_TEST_SUITE_P(Enabled, AtspiEnabledTest, testing::ValuesIn(kEnabledWhen),
                         [](const testing::TestParamInfo<EnabledWhen>& info) { return std::string(info.param.name); });

TEST_F(AtspiTest, StaysOffTheBusWhileNotEnabled) {
    StartBus();
    bus_->SetEnabled(false);
    LaunchOnBus();
    // Absence can only be watched for a while: long against the bus's round trips.
    for (const auto end = Clock::now() + 1500ms; Clock::now() < end;) {
        const Tree tree = ReadTree();
        ASSERT_FALSE(tree.Has("morvelin")) << "the program is on the bus while IsEnabled is false:\n" << tree.Outline();
    }
    ExpectAlive("with IsEnabled false");
}

TEST_F(AtspiTest, LeavesTheBusWhenDisabled) {
    StartBus();
    bus_->SetEnabled(true);
    LaunchOnBus();
    ASSERT_TRUE(ActiveTree().Has("morvelin"));
    bus_->SetEnabled(false);
    const Tree tree = TreeOnce([](const Tree& t) { return !t.Has("morvelin"); }, 5s);
    EXPECT_FALSE(tree.Has("morvelin")) << "still on the bus 5 s after IsEnabled went false:\n" << tree.Outline();
    ExpectAlive("after leaving the bus");
}

// On the bus, a close request still ends the program cleanly: the bridge is left before the
// window goes.
TEST_F(AtspiTest, ClosesWithCodeZeroWhileOnTheBus) {
    StartBus();
    bus_->SetEnabled(true);
    LaunchOnBus();
    ASSERT_TRUE(ActiveTree().Has("morvelin"));
    display_->SendClose(window_);
    const auto status = WaitForExit(5s);
    ASSERT_TRUE(status) << "still running 5 s after the close request";
    ASSERT_TRUE(WIFEXITED(*status)) << DescribeStatus(status) << "; its stderr: " << ReadFile(*dir_ / "program.err");
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// Without a session bus the program is what it always was.
struct NoBus {
    const char* name;
    bool unset;
};
void PrintTo(const NoBus& c, std::ostream* out) { *out << c.name; }
constexpr NoBus kNoBus[] = {{"Unset", true}, {"NothingThere", false}};

class AtspiNoBusTest : public AtspiTest, public testing::WithParamInterface<NoBus> {};

TEST_P(AtspiNoBusTest, StartsAndPlaysAsBefore) {
    StartServer(false);
    LaunchWith({GetParam().unset ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS=unix:path=" + *dir_ / "no-bus",
                "AT_SPI_BUS_ADDRESS"});
    StartBy(Press::Click);
    const Look first = WaitForFrame(2s, "the animation to start");
    EXPECT_LT(first.frame, 4) << "a run starts at frame 0";
    WaitForFrame(2s, "the animation to go on", [&](int f) { return f > first.frame + 5; });
    Escape();
    WaitUntilStill(2s, "after Esc");
    ExpectAlive("without a session bus");
}

INSTANTIATE_TEST_SUITE_P(SessionBus, AtspiNoBusTest, testing::ValuesIn(kNoBus),
                         [](const testing::TestParamInfo<NoBus>& info) { return std::string(info.param.name); });

int MostFramesWithin(Clock::duration d) { return static_cast<int>(d / 20ms) + 1; }

// The button's action "click", as a screen reader's user presses START, while the test watches
// the drawing area. Returns the reader's report of the call.
class AtspiClickTest : public AtspiTest {
protected:
    void SetUp() override {
        AtspiTest::SetUp();
        if (IsSkipped()) return;
        StartBus();
        bus_->SetEnabled(true);
        LaunchOnBus();
        clicker_ = StartReader({"click", *dir_ / "click-now"}, "click");
        AwaitReady("click", 20s);
    }
    void Click() { std::ofstream(*dir_ / "click-now"); }
    // The call has returned; the reader's words on how long it took.
    std::string Returned() { return Finish(*clicker_, "click", 5s); }

    std::unique_ptr<Process> clicker_;
};

TEST_F(AtspiClickTest, StartsTheAnimationAtFrameZeroAndReturnsAtOnce) {
    ExpectUnchanged(WindowColourArea(), 100ms, "before the click");
    Click();
    const Look first = WaitForFrame(2s, "the animation to start on the click action");
    EXPECT_LT(first.frame, 4) << "a run starts at frame 0";
    // A call that waited for the run would never return: the run goes on until Esc.
    const std::string said = Returned();
    EXPECT_NE(said.find("clicked\t"), std::string::npos) << said;
    const std::vector<int> after = FramesDuring(200ms);
    EXPECT_GE(after.size(), 3u) << "the animation went on after the call returned (" << said << ")";
    Escape();
    WaitUntilStill(2s, "after Esc");
    ExpectAlive("after the click action");
}

TEST_F(AtspiClickTest, DuringARunRestartsAtFrameZero) {
    StartBy(Press::Click);
    const int at = WaitForFrame(3s, "a frame from 6 to 14", [](int f) { return f >= 6 && f <= 14; }).frame;
    Click();
    const auto window = 800ms;
    ASSERT_LT(at + MostFramesWithin(window), kFrameCount);
    WaitForFrame(window, "a frame before " + std::to_string(at) + " after the click action at frame " + std::to_string(at),
                 [&](int f) { return f < at; });
    Returned();
    Escape();
    const Look stopped = WaitUntilStill(2s, "after one Esc ended the nested runs");
    ExpectUnchanged(stopped.picture, 400ms, "after one Esc ended the nested runs");
    ExpectAlive("after the nested run");
}

// The events a screen reader speaks the window and its button by: window:activate on the frame,
// then the button's focused state, however the screen reader and the window's activation meet.
enum class Activation {
    Refocused,          // the window loses the focus and gets it back (X11: the focus set from outside)
    ActiveAtStart,      // the screen reader listens before the program starts, which the compositor activates at once
    ActiveWhenEnabled,  // the window is active when assistive technology arrives
};
struct ActivationCase {
    const char* name;
    Activation how;
};
void PrintTo(const ActivationCase& c, std::ostream* out) { *out << c.name; }
constexpr ActivationCase kActivations[] = {
    {"Refocused", Activation::Refocused}, {"ActiveAtStart", Activation::ActiveAtStart}, {"ActiveWhenEnabled", Activation::ActiveWhenEnabled}};

class AtspiActivationTest : public AtspiTest, public testing::WithParamInterface<ActivationCase> {
protected:
    std::unique_ptr<Process> Listen() {
        auto listener = StartReader({"events", "4", "window:activate", "window:deactivate", "object:state-changed:focused"}, "events");
        AwaitReady("events", 20s);
        return listener;
    }
};

TEST_P(AtspiActivationTest, TellsOfTheFrameAndThenTheFocusedButton) {
    const Activation how = GetParam().how;
    if (how == Activation::Refocused && OnWayland())
        GTEST_SKIP() << "the program's is sway's only window here, nothing takes the focus from it";
    StartBus();
    StartServer(false);
    std::unique_ptr<Process> listener;
    switch (how) {
    case Activation::Refocused: {
        bus_->SetEnabled(true);
        LaunchOnBus();
        ASSERT_EQ(ActiveTree().Outline(), kActiveOutline);
        x_->Focus(x_->Root());
        const auto inactive = [](const Tree& t) { return t.Find("frame") && t.Find("frame")->states.find("active") == std::string::npos; };
        const Tree tree = TreeOnce(inactive, 5s);
        ASSERT_TRUE(inactive(tree)) << "the frame stayed active with the focus on the root:\n" << tree.Outline();
        listener = Listen();
        display_->Focus(window_);
        break;
    }
    case Activation::ActiveAtStart:
        bus_->SetEnabled(true);
        listener = Listen();
        LaunchOnBus();
        break;
    case Activation::ActiveWhenEnabled:
        bus_->SetEnabled(false);
        LaunchOnBus();
        listener = Listen();
        bus_->SetEnabled(true);
        break;
    }
    const std::string said = Finish(*listener, "events", 20s);
    const auto activate = said.find("event\twindow:activate\tframe\tMorvelin\t");
    EXPECT_NE(activate, std::string::npos) << "no window:activate from the frame; the reader said:\n" << said;
    if (activate != std::string::npos) {
        EXPECT_NE(said.find("event\tobject:state-changed:focused\tpush button\tSTART\t1\n", activate), std::string::npos)
            << "no focused state for START after window:activate; the reader said:\n" << said;
    }
    EXPECT_EQ(ReadTree().Outline(), kActiveOutline);
}

INSTANTIATE_TEST_SUITE_P(Activation, AtspiActivationTest, testing::ValuesIn(kActivations),
                         [](const testing::TestParamInfo<ActivationCase>& info) { return std::string(info.param.name); });

// Extents at factor 1: screen coordinates on X11 (the window's client origin and the form's
// layout), relative to the window on Wayland, where a client can't know where it is.
TEST_F(AtspiTest, ExtentsAreTheFormsLayoutAtTheWindow) {
    StartBus();
    bus_->SetEnabled(true);
    LaunchOnBus();
    const Tree tree = ActiveTree();
    ASSERT_EQ(tree.Outline(), kActiveOutline);
    Geometry origin{};
    if (!OnWayland()) {
        const auto client = display_->ClientGeometry(window_);
        ASSERT_TRUE(client);
        origin = *client;
    }
    struct Expected {
        const char* role;
        int x, y, width, height;
    };
    for (const Expected& e : {Expected{"frame", 0, 0, kClientWidth, kClientHeight}, Expected{"push button", kButtonX, kButtonY, kButtonWidth, kButtonHeight},
                              Expected{"animation", 0, 0, kAreaSize, kAreaSize}}) {
        const Node* n = tree.Find(e.role);
        ASSERT_TRUE(n) << e.role;
        EXPECT_EQ((std::vector<int>{n->x, n->y, n->width, n->height}),
                  (std::vector<int>{origin.x + e.x, origin.y + e.y, e.width, e.height}))
            << e.role << "'s extents (x, y, width, height), the window's client area at (" << origin.x << ", " << origin.y << ")";
    }
}

// Orca, as a user of the program hears it: started before the program and after it, it speaks
// START when the window is activated and names the frame. Orca runs headless, its speech off (it
// logs what it would say all the same, and starts no speech server), in a PID namespace of its
// own: it refuses to start beside any other Orca of the same user on the machine, and whatever
// it starts ends with it.
struct OrcaCase {
    const char* name;
    bool beforeProgram;
};
void PrintTo(const OrcaCase& c, std::ostream* out) { *out << c.name; }
constexpr OrcaCase kOrcaCases[] = {{"StartedBefore", true}, {"StartedAfter", false}};

class AtspiOrcaTest : public AtspiTest, public testing::WithParamInterface<OrcaCase> {
protected:
    void SetUp() override {
        AtspiTest::SetUp();
        if (!IsSkipped() && !Usable("/usr/bin/orca")) GTEST_SKIP() << "[  SKIPPED ] /usr/bin/orca is missing (Debian package orca; scripts/setup ui)";
    }
    void TearDown() override {
        // Orca ignores SIGTERM while idle: TERM, a wait, then KILL, to Orca itself (unshare's
        // child), so unshare reaps it and ends.
        if (orca_) {
            std::ifstream children("/proc/" + std::to_string(orca_->Pid()) + "/task/" + std::to_string(orca_->Pid()) + "/children");
            pid_t orca = 0;
            if (children >> orca && orca > 0) {
                kill(orca, SIGTERM);
                if (!orca_->WaitExit(1s)) kill(orca, SIGKILL);
            }
            if (!orca_->WaitExit(2s)) orca_.reset();
        }
        AtspiTest::TearDown();
    }

    void StartOrca() {
        std::vector<std::string> env = display_->ProgramEnv();
        // Orca will not start without an X display: beside sway, one of its own.
        if (OnWayland()) {
            orcaDisplay_ = std::make_unique<XServer>(*dir_ / "orca-xvfb.log");
            env.push_back("DISPLAY=" + orcaDisplay_->Name());
        }
        const std::vector<std::string> own = BusEnv();
        env.insert(env.end(), own.begin(), own.end());
        std::filesystem::create_directory(*dir_ / "orca-config");
        env.insert(env.end(), {"XDG_CONFIG_HOME=" + *dir_ / "orca-config", "HOME=" + dir_->Path(), "GSETTINGS_BACKEND=memory"});
        orca_ = std::make_unique<Process>(Process::Options{
            .argv = {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child=SIGKILL", MORVELIN_SYSTEM_PYTHON, MORVELIN_ORCA_LIVE_LOG,
                     *dir_ / "orca.log", "--disable", "speech"},
            .env = env,
            .outPath = *dir_ / "orca.out",
            .errPath = *dir_ / "orca.err"});
        AwaitOrca("BRAILLE LINE:  'Screen reader on.'", 0, 30s, "Orca to start");
    }

    // Waits until Orca's log, from byte `from` on, holds a line with `text`.
    void AwaitOrca(const std::string& text, std::size_t from, Clock::duration timeout, const std::string& what) {
        for (const auto deadline = Clock::now() + timeout;; std::this_thread::sleep_for(50ms)) {
            const std::string log = ReadFile(*dir_ / "orca.log");
            if (log.size() > from && log.find(text, from) != std::string::npos) return;
            if (Clock::now() >= deadline || !orca_->Running())
                throw std::runtime_error("waited for " + what + ": no \"" + text + "\" in its log; Orca: " + DescribeStatus(orca_->WaitExit(0s)) +
                                         ", it said: " + ReadFile(*dir_ / "orca.err") + "; what it spoke:\n" + Spoken(log.substr(std::min(from, log.size()))));
        }
    }

    static std::string Spoken(const std::string& log) {
        std::istringstream in(log);
        std::string lines;
        for (std::string line; std::getline(in, line);)
            if (line.find("SPEECH OUTPUT") != std::string::npos || line.find("BRAILLE LINE") != std::string::npos) lines += line + "\n";
        return lines;
    }

    std::unique_ptr<XServer> orcaDisplay_;
    std::unique_ptr<Process> orca_;
};

TEST_P(AtspiOrcaTest, SpeaksStartWhenTheWindowIsActivatedAndNamesTheFrame) {
    StartBus();
    bus_->SetEnabled(true);
    StartServer(false);
    std::size_t from = 0;
    if (GetParam().beforeProgram) {
        // The window's activation as the program starts is the one Orca speaks.
        StartOrca();
        from = ReadFile(*dir_ / "orca.log").size();
        LaunchOnBus();
    } else {
        // Orca meets the window active, and speaks it by its focus.
        LaunchOnBus();
        ASSERT_EQ(ActiveTree().Outline(), kActiveOutline);
        StartOrca();
    }
    AwaitOrca("SPEECH OUTPUT: 'START push button", from, 10s, "Orca to speak START once the window is active");
    const std::string spoken = Spoken(ReadFile(*dir_ / "orca.log"));
    EXPECT_NE(spoken.find("Morvelin frame"), std::string::npos) << "Orca never named the frame; it spoke:\n" << spoken;
}

INSTANTIATE_TEST_SUITE_P(Orca, AtspiOrcaTest, testing::ValuesIn(kOrcaCases),
                         [](const testing::TestParamInfo<OrcaCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ui
