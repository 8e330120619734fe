// The module's entry: the AtkUtil root, the bridge's start and end, and GLib's default main
// context run from the program's own wait.
#include <atk-bridge.h>
#include <atk/atk.h>
#include <glib.h>
#include <poll.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "accessibility_module.h"
#include "atk_objects.h"

namespace {

// The program's pollfd array is handed to GLib as it is.
static_assert(sizeof(GPollFD) == sizeof(pollfd) && offsetof(GPollFD, fd) == offsetof(pollfd, fd) &&
              offsetof(GPollFD, events) == offsetof(pollfd, events) &&
              offsetof(GPollFD, revents) == offsetof(pollfd, revents));

// The longest wait while GLib has more descriptors than the program has room for: those are
// looked at after each wait instead.
constexpr int OverflowWaitMs = 20;

// How long after joining the bus a window already active is announced.
constexpr guint AnnounceDelayMs = 250;

struct Module {
    // GLib's default context, which the bridge uses; query and check want it named.
    GMainContext* context = g_main_context_default();
    std::unique_ptr<AccessibleTree> tree;
    std::vector<GPollFD> fds;
    int fdCount = 0;
    gint priority = 0;
    bool prepared = false;
    // The bridge sends events only once the registry has said which its listeners want; until
    // the window has been announced, a change is left for the announcement to tell (told
    // before, it would be lost, and the announcement would find nothing changed).
    guint announcement = 0;
    bool announced = false;
};

// Never destroyed: the program may stop the bridge from its own static destruction (its
// application object is one), after a function-local static here would already be gone.
Module& State() {
    static Module* const module = new Module;
    return *module;
}

AtkObject* Root() { return State().tree ? State().tree->Root() : nullptr; }
const gchar* ToolkitName() { return "Morvelin"; }
const gchar* ToolkitVersion() { return MORVELIN_VERSION; }

int Start(const MorvelinAccessibleForm* form) {
    Module& module = State();
    if (module.tree) return 1;
    static const bool utilReady = [] {
        auto* util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
        util->get_root = Root;
        util->get_toolkit_name = ToolkitName;
        util->get_toolkit_version = ToolkitVersion;
        return true;
    }();
    (void)utilReady;
    // The program's one thread runs the default context from here on.
    if (!g_main_context_acquire(module.context)) return 0;
    // The objects' types exist before the bridge looks for AtkWindow's signals.
    module.tree = std::make_unique<AccessibleTree>(form);
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
        module.tree.reset();
        g_main_context_release(module.context);
        return 0;
    }
    // A window already active when assistive technology arrives is announced as activated, once
    // the bridge has heard from the registry which events its listeners want (the answer comes
    // through the main context, so events sent before it are dropped).
    module.announced = false;
    module.announcement = g_timeout_add(
        AnnounceDelayMs,
        [](gpointer) -> gboolean {
            Module& m = State();
            m.announcement = 0;
            m.announced = true;
            if (m.tree) m.tree->WindowChanged();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    return 1;
}

void WindowChanged() {
    if (State().tree && State().announced) State().tree->WindowChanged();
}

int Prepare(pollfd* fds, int capacity, int* timeout) {
    Module& module = State();
    *timeout = -1;
    if (!module.tree) return 0;
    g_main_context_prepare(module.context, &module.priority);
    if (module.fds.empty()) module.fds.resize(8);
    for (;;) {
        module.fdCount = g_main_context_query(module.context, module.priority, timeout, module.fds.data(),
                                              static_cast<gint>(module.fds.size()));
        if (module.fdCount <= static_cast<int>(module.fds.size())) break;
        module.fds.resize(module.fdCount);
    }
    module.prepared = true;
    const int given = std::min(module.fdCount, std::max(capacity, 0));
    std::copy_n(reinterpret_cast<const pollfd*>(module.fds.data()), given, fds);
    if (given < module.fdCount) *timeout = *timeout < 0 ? OverflowWaitMs : std::min(*timeout, OverflowWaitMs);
    return given;
}

void Dispatch(pollfd* fds, int count) {
    Module& module = State();
    if (!module.tree || !module.prepared) return;
    module.prepared = false;
    const int given = fds ? std::clamp(count, 0, module.fdCount) : 0;
    for (int i = 0; i < given; ++i) module.fds[i].revents = fds[i].revents;
    if (given < module.fdCount)
        poll(reinterpret_cast<pollfd*>(module.fds.data() + given), module.fdCount - given, 0);
    if (g_main_context_check(module.context, module.priority, module.fds.data(), module.fdCount))
        g_main_context_dispatch(module.context);
}

void Stop() {
    Module& module = State();
    if (!module.tree) return;
    // The bridge tells the registry the window is gone, asking the root once more.
    atk_bridge_adaptor_cleanup();
    if (module.announcement) g_source_remove(module.announcement);
    module.announcement = 0;
    module.announced = false;
    module.tree.reset();
    module.prepared = false;
    g_main_context_release(module.context);
}

constexpr MorvelinAccessibility Entry{Start, WindowChanged, Prepare, Dispatch, Stop};

}  // namespace

extern "C" __attribute__((visibility("default"))) const MorvelinAccessibility* morvelin_accessibility(void) {
    return &Entry;
}
