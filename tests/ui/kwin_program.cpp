#include "kwin_program.h"

#include <cmath>
#include <stdexcept>
#include <thread>

namespace ui {

void PrintTo(const Factor& factor, std::ostream* out) { *out << factor.name; }

std::optional<int> LogicalPointIn(int pixel, double f) {
    const int point = static_cast<int>(std::ceil(pixel / f));
    return static_cast<int>(std::floor(point * f)) == pixel ? std::optional<int>(point) : std::nullopt;
}

KwinProgram::KwinProgram(double scale, bool inputFirst, const std::vector<std::string>& moreEnv, const KwinLaunch& launch)
    : kwin_({.width = 800, .height = 600, .scale = scale, .logPath = dir_ / "kwin.log"}), scale_(scale), width_(launch.width), height_(launch.height) {
    if (inputFirst) Input();
    Frames::Exported();  // fail early, before any window, if the frames can't be had
    std::vector<std::string> env = kwin_.ClientEnv();
    env.push_back("MORVELIN_BACKEND=wayland");
    env.insert(env.end(), moreEnv.begin(), moreEnv.end());
    program_.emplace(Process::Options{.argv = launch.argv.empty() ? TestedProgram::Get().Argv() : launch.argv, .env = env, .outPath = dir_ / "program.out", .errPath = dir_ / "program.err"});
    if (!kwin_.WaitForWindow(program_->Pid(), Clock::now() + 10s))
        throw std::runtime_error("KWin shows no window of the program within 10 s; the program: " + DescribeStatus(program_->WaitExit(0s)) +
                                 ", its stderr: " + ReadFile(dir_ / "program.err"));
    kwin_.MoveClientArea(program_->Pid(), kClientX, kClientY);
    // KWin activates a new window: its first picture is the active one.
    for (const auto deadline = Clock::now() + 5s; !Window().active && Clock::now() < deadline;) std::this_thread::sleep_for(20ms);
    Settle();
}

std::string KwinProgram::SettlesOn(const pnm::Image& want, Clock::duration timeout) {
    std::string difference;
    for (const auto deadline = Clock::now() + timeout; Clock::now() < deadline;)
        if ((difference = Difference(Settle(), want)).empty()) break;
    return difference;
}

KwinClient& KwinProgram::Input() {
    if (!input_) input_.emplace(kwin_.Socket());
    return *input_;
}

void KwinProgram::SetScale(double scale) {
    Input().SetOutputScale(scale);
    scale_ = scale;
    kwin_.MoveClientArea(Pid(), kClientX, kClientY);
    origin_.reset();
    Settle();
}

KwinWindow KwinProgram::Window() {
    for (const KwinWindow& w : kwin_.Windows())
        if (w.pid == Pid()) return w;
    throw std::runtime_error("KWin no longer has the program's window; the program: " + DescribeStatus(program_->WaitExit(0s)));
}

pnm::Image KwinProgram::Client() {
    const pnm::Image screen = kwin_.Screenshot();
    if (!origin_) origin_ = Locate(screen);
    if (!origin_) return {};
    return Crop(screen, origin_->first, origin_->second, Scaled(width_, Scale()), Scaled(height_, Scale()));
}

bool KwinProgram::ClickPixel(int x, int y) {
    const auto lx = LogicalPointIn(x, Scale()), ly = LogicalPointIn(y, Scale());
    if (!lx || !ly) return false;
    ClickAt(*lx, *ly);
    return true;
}

std::vector<int> KwinProgram::Frames(std::size_t count, Clock::duration timeout) {
    std::vector<int> seen;
    for (const auto deadline = Clock::now() + timeout; seen.size() < count && Clock::now() < deadline;) {
        const pnm::Image area = Area();
        if (seen.empty() && IsPlain(area, kWindowColour)) continue;
        const int frame = FrameBlownUp(area, Scale());
        if (frame < 0) {
            Save(area, "area");
            throw std::runtime_error("the drawing area is not a frame magnified " + std::to_string(Scale()) + " times (saved in " + Dir("area.ppm") +
                                     ")");
        }
        if (seen.empty() || seen.back() != frame) seen.push_back(frame);
    }
    return seen;
}

std::optional<std::pair<int, int>> KwinProgram::Locate(const pnm::Image& screen) const {
    const int x0 = Scaled(kClientX, Scale()), y0 = Scaled(kClientY, Scale());
    for (int y = y0 - 2; y <= y0 + 2; ++y)
        for (int x = x0 - 2; x <= x0 + 2; ++x)
            if (screen.At(x, y) == kWindowColour && screen.At(x - 1, y) != kWindowColour && screen.At(x, y - 1) != kWindowColour)
                return std::make_pair(x, y);
    return std::nullopt;
}

}  // namespace ui
