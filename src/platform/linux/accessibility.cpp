/*
 * Connects the main form's window to the accessibility module while the session asks for it.
 * SetWindow and Dispatch call Start or Stop as the watched status and the window come and go;
 * Start loads the module on first need and hands it bridge_, whose callbacks read form_ and
 * window_ at the moment of each call. In every loop round Prepare comes before the wait and
 * Dispatch after it, because Dispatch relies on the array positions Prepare noted. Clicks travel
 * the other way: the module's callback only counts them, and HandleClick later presses the button
 * from the loop.
 */
#include "accessibility.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "accessibility_status.h"
#include "forms.h"

namespace {

constexpr const char* ModuleName = "morvelin-accessibility.so";

// Beside the program (a build tree), or in its library folder when installed.
void* LoadModule() {
    char self[PATH_MAX];
    // readlink writes no terminating NUL, so one byte is held back for the one added below.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return nullptr;
    self[length] = '\0';
    std::string dir(self);
    // Keeps the slash: "/opt/x/app" becomes "/opt/x/", and both candidates can be appended
    // directly.
    dir.erase(dir.rfind('/') + 1);
    for (const std::string& path : {dir + ModuleName, dir + "../lib/morvelin/" + ModuleName})
        if (access(path.c_str(), R_OK) == 0) {
            // A module that exists but fails to load ends the search; the second place is tried
            // only when the first has no readable file.
            if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
            std::fprintf(stderr, "morvelin: the accessibility module can't be loaded: %s\n", dlerror());
            return nullptr;
        }
    std::fprintf(stderr, "morvelin: assistive technology asks for the window, but %s is not installed\n", ModuleName);
    return nullptr;
}

LinuxAccessibility& Self(void* context) { return *static_cast<LinuxAccessibility*>(context); }

}  // namespace

LinuxAccessibility::LinuxAccessibility() : status_(std::make_unique<AccessibilityStatus>()) {}

LinuxAccessibility::~LinuxAccessibility() {
    Stop();
    // The module stays mapped: GLib's types can't be unregistered.
}

void LinuxAccessibility::SetWindow(TForm* form, AccessibleWindow* window) {
    if (!form || !window) Stop();
    // The old window's callback captures this, so it is removed before the pointer to that window
    // is replaced.
    if (window_) window_->changed = nullptr;
    form_ = form;
    window_ = window;
    if (!form_ || !window_) return;
    window_->changed = [this] {
        // The callback stays set while the module is stopped, hence the test at call time.
        if (running_) module_->window_changed();
    };
    if (status_->Enabled()) Start();
}

void LinuxAccessibility::Start() {
    if (running_ || !form_ || !window_) return;
    if (!module_) {
        // The handle is kept even if the entry lookup below fails, so a later Start doesn't load
        // the library again.
        library_ = library_ ? library_ : LoadModule();
        const auto entry = library_ ? reinterpret_cast<MorvelinAccessibilityEntry>(dlsym(library_, "morvelin_accessibility")) : nullptr;
        module_ = entry ? entry() : nullptr;
        if (!module_) return;
    }
    bridge_.context = this;
    // The text is copied into a member so that the returned pointer outlives the call; it holds
    // until the next call of the same callback.
    bridge_.title = [](void* c) { return (Self(c).title_ = Self(c).form_->Caption).c_str(); };
    bridge_.button_caption = [](void* c) {
        const TButton* button = Self(c).form_->FocusedControl();
        return (Self(c).caption_ = button ? button->Caption : "").c_str();
    };
    bridge_.active = [](void* c) { return Self(c).window_->Active() ? 1 : 0; };
    bridge_.minimized = [](void* c) { return Self(c).window_->Minimized() ? 1 : 0; };
    bridge_.on_screen = [](void* c) { return Self(c).window_->OnScreen() ? 1 : 0; };
    bridge_.frame_extents = [](void* c) {
        const TForm& f = *Self(c).form_;
        const TRect r = Self(c).window_->Extents({0, 0, f.ClientWidth, f.ClientHeight});
        return MorvelinAccessibleRect{r.Left, r.Top, r.Width(), r.Height()};
    };
    bridge_.button_extents = [](void* c) {
        const TButton* button = Self(c).form_->FocusedControl();
        const TRect r = Self(c).window_->Extents(button ? button->BoundsRect() : TRect{});
        return MorvelinAccessibleRect{r.Left, r.Top, r.Width(), r.Height()};
    };
    bridge_.area_extents = [](void* c) {
        TRect area;
        for (const auto& control : Self(c).form_->Controls())
            if (dynamic_cast<const TImage*>(control.get())) area = control->BoundsRect();
        const TRect r = Self(c).window_->Extents(area);
        return MorvelinAccessibleRect{r.Left, r.Top, r.Width(), r.Height()};
    };
    bridge_.click = [](void* c) { ++Self(c).pendingClicks_; };
    // When start reports failure, running_ stays false and a later Start tries again with the
    // module already loaded.
    running_ = module_->start(&bridge_) != 0;
}

void LinuxAccessibility::Stop() {
    if (!running_) return;
    module_->stop();
    running_ = false;
    pendingClicks_ = 0;
}

int LinuxAccessibility::Prepare(pollfd* fds, int count, int capacity, int& timeout) {
    statusIndex_ = -1;
    moduleCount_ = 0;
    if (status_->Fd() >= 0 && count < capacity) {
        statusIndex_ = count;
        fds[count++] = {status_->Fd(), status_->Events(), 0};
    }
    moduleFirst_ = count;
    if (running_) {
        int wait = -1;
        moduleCount_ = module_->prepare(fds + count, capacity - count, &wait);
        count += moduleCount_;
        // The shorter wait wins and -1 means none: -1 with 50 gives 50, 20 with 50 gives 20.
        if (wait >= 0) timeout = timeout < 0 ? wait : std::min(timeout, wait);
    }
    // A click waiting is a message waiting: no sleep.
    if (pendingClicks_ > 0) timeout = 0;
    return count;
}

void LinuxAccessibility::Dispatch(pollfd* fds, int count) {
    // The module's descriptors are where Prepare put them; it knows whether it prepared.
    if (running_) module_->dispatch(fds + moduleFirst_, std::min(moduleCount_, count - moduleFirst_));
    // The module is served first, since Start or Stop here changes running_ and the noted
    // descriptors belong to the state before.
    if (statusIndex_ >= 0 && statusIndex_ < count && status_->Handle(fds[statusIndex_].revents)) {
        if (status_->Enabled()) Start();
        else Stop();
    }
}

bool LinuxAccessibility::HandleClick() {
    if (pendingClicks_ == 0 || !form_) return false;
    --pendingClicks_;
    if (TButton* button = form_->FocusedControl()) form_->ButtonClicked(*button);
    return true;
}
