#include "program_test.h"

#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "x11_display_server.h"

namespace ui {
namespace {

// The helpers throw because GoogleTest's ASSERT macros work only in functions returning void.
// GoogleTest turns an exception that leaves SetUp or the test body into a failure and still calls
// TearDown.
std::runtime_error Failure(const std::string& what) { return std::runtime_error(what); }

// Frames 3, 4 and 5 give "3 4 5"; the separator goes before each number but the first.
std::string List(const std::vector<int>& frames) {
    std::ostringstream text;
    for (std::size_t i = 0; i < frames.size(); ++i) text << (i ? " " : "") << frames[i];
    return frames.empty() ? "none" : text.str();
}

// The gap between two captures: short against a 20 ms frame, long enough to leave the CPU to
// the program and the X server.
constexpr auto kSamplePeriod = 2ms;

}  // namespace

// The result becomes part of a parameterized test's name, so it may hold only letters, digits and
// underscores.
std::string PressName(const testing::TestParamInfo<Press>& info) {
    switch (info.param) {
    case Press::Click: return "Click";
    case Press::Enter: return "Enter";
    case Press::Space: return "Space";
    }
    // Reached only by a value outside the enumerators; without it such a value would run off the
    // end of the function.
    return "Unknown";
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Press's namespace. The
// index 0 only fills the struct; PressName reads nothing but the parameter.
void PrintTo(Press how, std::ostream* out) { *out << PressName(testing::TestParamInfo<Press>(how, 0)); }

// The environment is read on the first call only; changing MORVELIN_UI_PROGRAM later in the
// process has no effect.
const TestedProgram& TestedProgram::Get() {
    static const TestedProgram program = [] {
        TestedProgram p;
        const char* chosen = std::getenv("MORVELIN_UI_PROGRAM");
        // A variable that is set but empty counts as unset.
        p.path = chosen && *chosen ? chosen : MORVELIN_PROGRAM;
        // The length test comes first because compare throws when its start lies beyond the end,
        // as size() - 4 would for a shorter path. The match is case-sensitive: "a.exe" is a
        // Windows program, "a.EXE" is not.
        p.windows = p.path.size() > 4 && p.path.compare(p.path.size() - 4, 4, ".exe") == 0;
        return p;
    }();
    return program;
}

// The Linux program is started by its path alone, and showState is then ignored.
std::vector<std::string> TestedProgram::Argv(const std::string& showState) const {
    if (!windows) return {path};
    std::vector<std::string> argv = {MORVELIN_WINE_SH, MORVELIN_WINEPREFIX, "exec"};
    // start /wait: the launcher ends with the program, and with its exit code.
    if (!showState.empty()) argv.insert(argv.end(), {"start", "/wait", showState, "/unix"});
    // The path comes last in both forms: straight after "exec", or after "/unix" when a show state
    // is given.
    argv.push_back(path);
    return argv;
}

std::uint32_t TestedProgram::WindowColour() const {
    if (!windows) return kWindowColour;
    // Read once per process. If the lambda throws, the static stays uninitialized and the next
    // call tries again.
    static const std::uint32_t colour = [] {
        // user.reg holds the scheme as  "ButtonFace"="245 245 245"  under [Control Panel\\Colors].
        const std::string reg = std::string(MORVELIN_WINEPREFIX) + "/user.reg";
        std::ifstream in(reg);
        std::string line;
        bool inColours = false;
        while (std::getline(in, line)) {
            // Each section header sets the flag afresh, so the key counts only inside the colours
            // section. rfind with position 0 is a starts-with test, which lets more text follow
            // the bracket. The four backslashes in the source are two in the file.
            if (!line.empty() && line[0] == '[') inColours = line.rfind("[Control Panel\\\\Colors]", 0) == 0;
            int r, g, b;
            // All three numbers must convert, or the line is passed over. 245 245 245 becomes
            // 0xF5F5F5, red in the high byte.
            if (inColours && std::sscanf(line.c_str(), "\"ButtonFace\"=\"%d %d %d\"", &r, &g, &b) == 3)
                return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
        }
        throw Failure("no ButtonFace colour in " + reg + ": the Wine prefix is missing or unfinished");
    }();
    return colour;
}

namespace {

// The test files whose tests drive whichever program is chosen; the others (scaling, the command
// line, fonts) are about the X11 program alone.
constexpr const char* kEitherProgramFiles[] = {"layout_test.cpp", "animation_test.cpp", "lifetime_test.cpp",
                                               "window_manager_test.cpp", "wine_test.cpp", "accessibility_test.cpp"};

// What the Wayland run leaves out, and why; every other file drives the window through the
// fixture, whatever the display server.
struct X11Only {
    // A bare file name, compared with the last component of the path GoogleTest records for a
    // test.
    const char* file;
    // Printed in the skip message after the test's name and file.
    const char* why;
};
constexpr X11Only kX11OnlyFiles[] = {
    {"window_manager_test.cpp", "drives metacity, an X11 window manager; sway never maximizes a floating window, and "
                                "WestonTest.MaximizedFillsTheConfiguredSize (wayland_test.cpp) shows --maximized"},
    {"scale_test.cpp", "sets the factor through GDK_SCALE and Xft.dpi, which only X11 has; on Wayland the output's scale sets it "
                       "(WaylandScaleTest, wayland_test.cpp)"},
    {"options_test.cpp", "the command line needs no display (the X11 run has it), the show states are metacity's and the fonts "
                         "test's window is on Xvfb; WestonTest (wayland_test.cpp) starts the window --maximized"},
    {"wine_test.cpp", "the Windows program runs under Wine, whose windows are X11 windows"},
    {"accessibility_test.cpp", "reads Windows' accessibility, which only the Windows program, under Wine on X11, has"},
    {"startup_notification_test.cpp", "X11's startup notification and user time; on Wayland the launcher's token goes to xdg_activation_v1"},
    {"ping_test.cpp", "answers X11 window managers' _NET_WM_PING; on Wayland the compositor pings through xdg_wm_base"},
    {"destroyed_window_test.cpp", "destroys the X window from another client, which a Wayland client can't do to another's surface"},
};

// Looks through PATH's directories in order for an executable of this name, without starting a
// shell.
bool Installed(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        // find gives npos after the last colon, and min turns that into the string's length.
        // Without it, end + 1 would wrap to 0 and the loop would start over. For "/a:/b" the
        // pieces are 0 to 2 and 3 to 5, then at is 6 and the loop ends.
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        if (access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// Why a test file has nothing to say in this run; empty if it has.
std::string WhyNotHere(const std::string& file) {
    // The first reason that applies is the one reported. A Windows program on Wayland is turned
    // away for every file, so the X11-only table further down is consulted only for the Linux
    // program.
    const TestedProgram& program = TestedProgram::Get();
    const bool wayland = ChosenDisplay() == DisplayKind::Wayland;
    if ((file == "wayland_test.cpp" || file == "wayland_order_test.cpp") && !wayland)
        return "tests the Wayland backend: the wayland.* run (MORVELIN_UI_DISPLAY=wayland) has it";
    if (file == "display_library_test.cpp" && !wayland) return "needs sway beside an Xvfb: the wayland.* run has both";
    if (program.windows && wayland) return "the Windows program runs under Wine, whose windows are X11 windows";
    if (program.windows && std::find(std::begin(kEitherProgramFiles), std::end(kEitherProgramFiles), file) == std::end(kEitherProgramFiles))
        return "tests the X11 program only; it has nothing to say of " + program.path;
    if (wayland)
        for (const X11Only& x11 : kX11OnlyFiles)
            if (file == x11.file) return x11.why;
    return "";
}

// Skips, saying why, the tests this run can't do: what the program or display server chosen
// has nothing to say of, and everything while the program or the compositor is missing.
// GoogleTest reports a test skipped here as passed; the marker is what ctest looks for to count
// it skipped.
class RunScope : public testing::Environment {
public:
    // GTEST_SKIP returns from this function, and a skip in a global environment keeps all the
    // selected tests from running.
    void SetUp() override {
        const TestedProgram& program = TestedProgram::Get();
        if (program.windows && !std::filesystem::exists(program.path))
            GTEST_SKIP() << "[  SKIPPED ] " << program.path << " is not built: build the windows preset first (scripts/test does)";
        const testing::UnitTest& all = *testing::UnitTest::GetInstance();
        for (int i = 0; i < all.total_test_suite_count(); ++i)
            for (int j = 0; j < all.GetTestSuite(i)->total_test_count(); ++j) {
                const testing::TestInfo& test = *all.GetTestSuite(i)->GetTestInfo(j);
                // Tests left out by the filter must not count, or a file that doesn't fit would
                // skip runs that never asked for it.
                if (!test.should_run()) continue;
                const std::string file = std::filesystem::path(test.file()).filename().string();
                const std::string why = WhyNotHere(file);
                // One selected test with a reason is enough: the tests selected along with it are
                // skipped too.
                if (!why.empty()) GTEST_SKIP() << "[  SKIPPED ] " << test.test_suite_name() << "." << test.name() << " (" << file << ") " << why;
            }
        // Asked last, so a test that doesn't belong in the run gives that reason and not the
        // missing compositor.
        if (ChosenDisplay() == DisplayKind::Wayland && !Installed("sway"))
            GTEST_SKIP() << "[  SKIPPED ] sway is not installed: the Wayland UI tests run the program under a headless sway (Debian package "
                            "sway; scripts/setup ui installs it)";
    }
};

// Registered during static initialization, before main runs the tests. GoogleTest takes ownership
// and deletes the object, so nothing here may.
[[maybe_unused]] testing::Environment* const kRunScope = testing::AddGlobalTestEnvironment(new RunScope);

}  // namespace

void ProgramTest::Launch(bool withWindowManager) {
    StartServer(withWindowManager);
    StartProgram(TestedProgram::Get().Argv());
    AwaitPaintedWindow();
}

void ProgramTest::StartServer(bool withWindowManager) {
    // Made first, because the display server, the window manager and the program are all given
    // this directory or paths in it.
    dir_ = std::make_unique<TempDir>();
    Frames::Exported();  // fail early, before any window, if the frames can't be had
    // The result is dropped on purpose: for the Windows program the first call reads the registry,
    // and throws here if the colour isn't there.
    WindowColour();
    display_ = StartDisplayServer(ChosenDisplay(), *dir_, compositorConfig_);
    // On any other display server the cast gives null and x_ stays null, so only X11 tests may use
    // it. x_ borrows the session from display_ and must not outlive it.
    if (auto* x11 = dynamic_cast<X11DisplayServer*>(display_.get())) {
        x_ = &x11->Session();
        if (withWindowManager) wm_ = std::make_unique<WindowManager>(*x_, x11->Name(), *dir_ / "wm.log");
    } else if (withWindowManager) {
        throw Failure("metacity is an X11 window manager: a test under a window manager runs on X11 only");
    }
}

// Needs StartServer first, for display_ and dir_. The stderr file named here is the one the
// failure messages quote.
void ProgramTest::StartProgram(const std::vector<std::string>& argv) {
    program_ = std::make_unique<Process>(Process::Options{
        .argv = argv,
        .env = display_->ProgramEnv(),
        .outPath = *dir_ / "program.out",
        .errPath = *dir_ / "program.err"});
}

void ProgramTest::AwaitPaintedWindow() {
    // Wine's first program of a test run may have to wait for the prefix's services.
    const auto findTimeout = TestedProgram::Get().windows ? 30s : 10s;
    window_ = display_->FindWindow("Morvelin", findTimeout);
    // WaitExit is given no time at all here: it only serves to tell how the program stands now.
    if (!window_)
        throw Failure("no viewable window named \"Morvelin\" within " + std::to_string(findTimeout.count()) + " s; the program: " +
                      DescribeStatus(program_->WaitExit(0s)) + ", its stderr: " + ReadFile(*dir_ / "program.err"));
    // 0 stands for an unknown owner, and TearDown then sends no signal.
    windowPid_ = display_->WindowPid(window_).value_or(0);

    // Painted: the button has been drawn and the picture has settled.
    std::optional<pnm::Image> last;
    // The moment of the last sign that painting wasn't finished; the loop ends once it is 100 ms
    // old.
    auto since = Clock::now();
    for (const auto deadline = Clock::now() + 5s;; std::this_thread::sleep_for(10ms)) {
        auto now = display_->Capture(window_, 0, 0, kClientWidth, kClientHeight);
        // The box's edges are inclusive, so the button spans x 262 to 336 and y 8 to 32. An InkBox
        // that found nothing has right at -1, hence the test against 0.
        const bool buttonDrawn = now && InkBox(*now, kButtonX, kButtonY, kButtonX + kButtonWidth - 1, kButtonY + kButtonHeight - 1).right >= 0;
        // A failed capture, the first capture, a changed picture or a bare button area each
        // restart the 100 ms. A steady picture without the button therefore never passes.
        if (!now || !last || now->rgb != last->rgb || !buttonDrawn) since = Clock::now();
        else if (Clock::now() - since >= 100ms) break;
        last = std::move(now);
        // Checked after the capture has been judged, so a picture that has settled by then is
        // still accepted.
        if (Clock::now() >= deadline)
            throw Failure("the window was not painted within 5 s: " +
                          (last ? "the button area shows no drawing, or the picture keeps changing (" + Save(*last, "unpainted") + ")"
                                : std::string("its pixels can't be read")));
    }
    // As a window manager would: the pointer over the window, away from the button, and the focus.
    display_->MovePointer(window_, 300, 200);
    display_->Focus(window_);
    display_->Sync();
}

void ProgramTest::TearDown() {
    // Under `start /wait` the window belongs to a child of the process we started.
    if (program_ && windowPid_ > 0 && windowPid_ != program_->Pid() && program_->Running()) kill(static_cast<pid_t>(windowPid_), SIGKILL);
    // dir_ is null if the test failed before StartServer made it. The report has to come before
    // the resets, since it reads program_ and a file in the directory.
    if (HasFailure() && dir_) {
        dir_->Keep();
        std::cerr << "Kept " << dir_->Path() << " (display server's log, pictures). The program: "
                  << (program_ ? DescribeStatus(program_->WaitExit(0s)) : std::string("not started")) << "; its stderr:\n"
                  << ReadFile(*dir_ / "program.err") << std::endl;
    }
    // Users go before what they use: the program and the window manager are clients of the display
    // server, x_ points into it, and the directory holds their logs.
    program_.reset();
    wm_.reset();
    x_ = nullptr;
    display_.reset();
    dir_.reset();
}

// The common sampling step of the waits. It classifies one capture and throws on a wrong one, so
// callers see only frames and the window colour.
Look ProgramTest::Area() {
    auto picture = display_->Capture(window_, 0, 0, kAreaSize, kAreaSize);
    if (!picture)
        throw Failure("the window can't be read any more; the program: " + DescribeStatus(program_->WaitExit(0s)) + ", its stderr: " +
                      ReadFile(*dir_ / "program.err"));
    Look look;
    look.picture = std::move(*picture);
    // Exported frames are tried first; a negative number means no match, and only then is the
    // plain colour considered.
    look.frame = Frames::Exported().Find(look.picture);
    if (look.frame >= 0) look.kind = Look::Frame;
    else if (IsPlain(look.picture, WindowColour())) look.kind = Look::WindowColour;

    if (look.kind == Look::Other)
        throw Failure("the drawing area shows neither a frame nor the window colour: " + DescribeAgainstFrames(look.picture) + " (" +
                      Save(look.picture, "neither") + ")");
    // Once a frame has been seen, a blank area is an error for the rest of the test, even between
    // two separate waits.
    if (look.kind == Look::WindowColour && frameShown_)
        throw Failure("the drawing area went back to the window colour after showing a frame (" + Save(look.picture, "blank") + ")");
    frameShown_ |= look.kind == Look::Frame;
    return look;
}

// Captures at the window's present size, which differs from the designed one after a resize, and
// makes none of Area's checks. A missing geometry ends in the same failure as a failed capture.
pnm::Image ProgramTest::Client() {
    const auto g = display_->ClientGeometry(window_);
    auto picture = g ? display_->Capture(window_, 0, 0, g->width, g->height) : std::nullopt;
    if (!picture) throw Failure("the window can't be read");
    return std::move(*picture);
}

std::string ProgramTest::Describe(const Look& look) {
    switch (look.kind) {
    case Look::WindowColour: return "the window colour";
    case Look::Frame: return "frame " + std::to_string(look.frame);
    case Look::Other: break;
    }
    return "neither a frame nor the window colour";
}

std::string ProgramTest::Save(const pnm::Image& picture, const std::string& what) {
    // The counter keeps names apart within a test: the first picture could be "1-unpainted.ppm",
    // the next "2-blank.ppm".
    const std::string path = *dir_ / (std::to_string(++saved_) + "-" + what + ".ppm");
    std::ofstream out(path, std::ios::binary);
    pnm::WritePpm(out, picture);
    // The returned text sends the reader of the failure to a file in this directory, so the
    // directory is kept as well.
    dir_->Keep();
    return "saved as " + path;
}

// Leaves the button or key held down; PressUp with the same value must follow to release it.
void ProgramTest::PressDown(Press how) {
    switch (how) {
    case Press::Click:
        // The middle of the button in whole pixels: 262 + 37 = 299 and 8 + 12 = 20.
        display_->MovePointer(window_, kButtonX + kButtonWidth / 2, kButtonY + kButtonHeight / 2);
        display_->Button(1, true);
        break;
    case Press::Enter: display_->Key(XK_Return, true); break;
    case Press::Space: display_->Key(XK_space, true); break;
    }
}

// Doesn't move the pointer: a click is released wherever the pointer is by then, so a test can
// move it in between.
void ProgramTest::PressUp(Press how) {
    switch (how) {
    case Press::Click: display_->Button(1, false); break;
    case Press::Enter: display_->Key(XK_Return, false); break;
    case Press::Space: display_->Key(XK_space, false); break;
    }
}

void ProgramTest::StartBy(Press how) {
    PressDown(how);
    PressUp(how);
}

void ProgramTest::ClickAt(int x, int y) {
    display_->MovePointer(window_, x, y);
    display_->Button(1, true);
    display_->Button(1, false);
}

void ProgramTest::Escape() { display_->Tap(XK_Escape); }

Look ProgramTest::WaitForFrame(Clock::duration timeout, const std::string& what, const std::function<bool(int)>& accept) {
    std::vector<int> seen;
    for (const auto deadline = Clock::now() + timeout;; std::this_thread::sleep_for(kSamplePeriod)) {
        Look look = Area();
        if (look.kind == Look::Frame) {
            // An empty accept takes any frame.
            if (!accept || accept(look.frame)) return look;
            // Only runs of the same frame are folded: captures of 3, 3, 4, 3 are listed as 3 4 3.
            if (seen.empty() || seen.back() != look.frame) seen.push_back(look.frame);
        }
        // Comes after the capture, so even a zero timeout looks at one picture.
        if (Clock::now() >= deadline)
            throw Failure("waited " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()) + " ms for " +
                          what + "; the area shows " + Describe(look) + ", frames seen meanwhile: " + List(seen));
    }
}

std::vector<int> ProgramTest::FramesDuring(Clock::duration d) {
    std::vector<int> seen;
    // The time is checked before each capture, so a zero duration gives an empty list. This is
    // sampling: a frame that comes and goes between two captures is not listed.
    for (const auto end = Clock::now() + d; Clock::now() < end; std::this_thread::sleep_for(kSamplePeriod)) {
        const Look look = Area();
        if (look.kind == Look::Frame && (seen.empty() || seen.back() != look.frame)) seen.push_back(look.frame);
    }
    return seen;
}

// A picture that is already still returns after about 100 ms, never at once, because the first
// capture only starts the clock.
Look ProgramTest::WaitUntilStill(Clock::duration timeout, const std::string& what) {
    Look last = Area();
    auto since = Clock::now();
    std::vector<int> seen;
    for (const auto deadline = Clock::now() + timeout;; std::this_thread::sleep_for(kSamplePeriod)) {
        Look now = Area();
        if (now.picture.rgb != last.picture.rgb) {
            since = Clock::now();
            // Needs no check for repeats, as the picture has just changed. The frame showing at
            // the start is not in this list.
            if (now.kind == Look::Frame) seen.push_back(now.frame);
        } else if (Clock::now() - since >= 100ms) {
            return now;
        }
        last = std::move(now);
        if (Clock::now() >= deadline)
            throw Failure("the drawing area kept changing for " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()) +
                          " ms " + what + "; frames seen: " + List(seen));
    }
}

void ProgramTest::ExpectUnchanged(const pnm::Image& expected, Clock::duration d, const std::string& what) {
    // Serves only the wording of the failure; the check itself compares pixels. A picture matching
    // no frame is described as the window colour.
    const int expectedFrame = Frames::Exported().Find(expected);
    const std::string was = expectedFrame >= 0 ? "frame " + std::to_string(expectedFrame) : "the window colour";
    for (const auto end = Clock::now() + d; Clock::now() < end; std::this_thread::sleep_for(kSamplePeriod)) {
        const Look look = Area();
        if (look.picture.rgb != expected.rgb)
            throw Failure("the drawing area changed " + what + ": it showed " + was + ", then " + Describe(look));
    }
}

void ProgramTest::ExpectAlive(const std::string& what) {
    // The process is checked first, because its end would also explain a missing window and its
    // status and stderr say more.
    if (!program_->Running()) throw Failure("the program ended " + what + ": " + DescribeStatus(program_->WaitExit(0s)) + ", its stderr: " + ReadFile(*dir_ / "program.err"));
    if (!display_->Viewable(window_)) throw Failure("the window is no longer viewable " + what);
}

std::optional<int> ProgramTest::WaitForExit(Clock::duration timeout) { return program_->WaitExit(timeout); }

// All four bounds are inclusive and must lie within the picture.
Box InkBox(const pnm::Image& picture, int fromX, int fromY, int toX, int toY) {
    const std::uint32_t colour = WindowColour();
    // Starts inside out, each edge just past the opposite bound, so the first differing pixel sets
    // all four. For x 262 to 336, left starts at 337 and right at 261; a lone pixel at 270 makes
    // both 270.
    Box box{toX + 1, toY + 1, fromX - 1, fromY - 1};
    for (int y = fromY; y <= toY; ++y)
        for (int x = fromX; x <= toX; ++x)
            if (picture.At(x, y) != colour) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    // Still inside out means nothing differed. Returning the default box gives every empty result
    // the same value, whatever the bounds, so empties compare equal and right is -1.
    if (box.right < box.left) return Box{};
    return box;
}

std::string ToString(const Box& box) {
    if (box.right < box.left) return "nothing";
    std::ostringstream text;
    text << "(" << box.left << ", " << box.top << ") to (" << box.right << ", " << box.bottom << ")";
    return text.str();
}

}  // namespace ui
