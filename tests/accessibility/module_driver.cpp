// Runs the accessibility module without the program, for module_test.py: one form with fixed
// values (the "Morvelin" window at (100,100) with its START button), on the session's
// accessibility bus, in a poll loop like the program's. It prints "started <ms>" once the module
// has joined the bus, "clicked" for each click asked for through it, "restarted" after --restart;
// on SIGTERM or SIGINT it leaves the bus, prints the dispatch times to stderr and exits.
//
//   accessibility_module_driver MODULE [--inactive] [--minimized] [--relative]
//                               [--toggle-active MS] [--restart MS]
//
// --relative gives extents relative to the window (as on Wayland); --toggle-active flips the
// window's activation every MS ms; --restart leaves the bus after MS ms and joins it again.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "accessibility_module.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Window {
    bool active = true;
    bool minimized = false;
    bool onScreen = true;
    int clicks = 0;
};

constexpr MorvelinAccessibleRect FrameOnScreen{100, 100, 342, 259};

MorvelinAccessibleRect Place(void* context, MorvelinAccessibleRect inWindow) {
    if (static_cast<Window*>(context)->onScreen) {
        inWindow.x += FrameOnScreen.x;
        inWindow.y += FrameOnScreen.y;
    }
    return inWindow;
}

MorvelinAccessibleForm MakeForm(Window& window) {
    MorvelinAccessibleForm form{};
    form.context = &window;
    form.title = [](void*) { return "Morvelin"; };
    form.button_caption = [](void*) { return "START"; };
    form.active = [](void* c) { return static_cast<Window*>(c)->active ? 1 : 0; };
    form.minimized = [](void* c) { return static_cast<Window*>(c)->minimized ? 1 : 0; };
    form.on_screen = [](void* c) { return static_cast<Window*>(c)->onScreen ? 1 : 0; };
    form.frame_extents = [](void* c) { return Place(c, {0, 0, FrameOnScreen.width, FrameOnScreen.height}); };
    form.button_extents = [](void* c) { return Place(c, {262, 8, 75, 25}); };
    form.area_extents = [](void* c) { return Place(c, {0, 0, 256, 256}); };
    form.click = [](void* c) { ++static_cast<Window*>(c)->clicks; };
    return form;
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int Usage() {
    std::fprintf(stderr, "usage: accessibility_module_driver MODULE [--inactive] [--minimized] [--relative] "
                         "[--toggle-active MS] [--restart MS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    Window window;
    int toggleMs = 0, restartMs = 0;
    for (int i = 2; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--inactive")) window.active = false;
        else if (!std::strcmp(argv[i], "--minimized")) window.minimized = true;
        else if (!std::strcmp(argv[i], "--relative")) window.onScreen = false;
        else if (!std::strcmp(argv[i], "--toggle-active") && hasValue) toggleMs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--restart") && hasValue) restartMs = std::atoi(argv[++i]);
        else return Usage();
    }

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const auto entry = library ? reinterpret_cast<MorvelinAccessibilityEntry>(dlsym(library, "morvelin_accessibility")) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "accessibility_module_driver: %s\n", dlerror());
        return 1;
    }
    const MorvelinAccessibility& module = *entry();
    const MorvelinAccessibleForm form = MakeForm(window);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    Clock::time_point began = Clock::now();
    if (!module.start(&form)) {
        std::fprintf(stderr, "accessibility_module_driver: the module could not join the bus\n");
        return 1;
    }
    std::printf("started %.1f\n", MsSince(began));
    std::fflush(stdout);

    Clock::time_point nextToggle = began + std::chrono::milliseconds(toggleMs);
    const Clock::time_point restartAt = began + std::chrono::milliseconds(restartMs);
    bool restartDone = restartMs == 0;
    std::vector<double> dispatchUs;
    for (;;) {
        pollfd fds[32];
        fds[0] = {signalFd, POLLIN, 0};
        int timeout = -1;
        const int count = module.prepare(fds + 1, 31, &timeout);
        const auto until = [&](Clock::time_point at) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count();
            const int wait = static_cast<int>(std::max<long long>(ms, 0));
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
        };
        if (toggleMs > 0) until(nextToggle);
        if (!restartDone) until(restartAt);
        if (window.clicks > 0) timeout = 0;
        poll(fds, count + 1, timeout);
        const Clock::time_point dispatchBegan = Clock::now();
        module.dispatch(fds + 1, count);
        dispatchUs.push_back(MsSince(dispatchBegan) * 1000);
        if (fds[0].revents) break;

        for (; window.clicks > 0; --window.clicks) std::printf("clicked\n");
        if (toggleMs > 0 && Clock::now() >= nextToggle) {
            window.active = !window.active;
            module.window_changed();
            nextToggle += std::chrono::milliseconds(toggleMs);
        }
        if (!restartDone && Clock::now() >= restartAt) {
            restartDone = true;
            module.stop();
            began = Clock::now();
            if (!module.start(&form)) return 1;
            std::printf("restarted %.1f\n", MsSince(began));
        }
        std::fflush(stdout);
    }
    module.stop();

    std::sort(dispatchUs.begin(), dispatchUs.end());
    if (!dispatchUs.empty())
        std::fprintf(stderr, "dispatches: %zu, median %.1f us, max %.1f us\n", dispatchUs.size(),
                     dispatchUs[dispatchUs.size() / 2], dispatchUs.back());
    return 0;
}
