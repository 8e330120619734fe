// The form as ATK objects: the application "morvelin" holding one frame, which holds the push
// button and the drawing area. Everything they tell is read from the form's callbacks when asked.
#pragma once

#include <atk/atk.h>

#include <string>

#include "accessibility_module.h"

class AccessibleTree {
public:
    explicit AccessibleTree(const MorvelinAccessibleForm* form);
    ~AccessibleTree();
    AccessibleTree(const AccessibleTree&) = delete;
    AccessibleTree& operator=(const AccessibleTree&) = delete;

    // What AtkUtil's get_root gives.
    AtkObject* Root() const { return application_; }
    // Emits the events for what changed in the window since the last call; the first call
    // compares with an inactive, restored window of the same title.
    void WindowChanged();

    const MorvelinAccessibleForm* const form;

private:
    friend struct AccessibleParts;
    AtkObject* application_;
    AtkObject* frame_;
    AtkObject* button_;
    AtkObject* area_;
    bool active_ = false;
    bool minimized_ = false;
    std::string title_;
};
