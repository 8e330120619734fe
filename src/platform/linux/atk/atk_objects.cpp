/*
 * Presents the form to ATK as four GObject instances and turns changes in the window into ATK
 * events. Questions come in through the class and interface tables to the static functions of
 * AccessibleParts, which take the part and the tree from the instance and ask the form's
 * callbacks. Events go the other way: WindowChanged compares the callbacks' answers with those it
 * told last and emits signals on the objects. What it announces has to agree with what RefStateSet
 * would answer at that moment.
 */
#include "atk_objects.h"

// GObject zero-fills a new instance, so a part reads as Application until NewPart sets it.
enum class Part { Application, Frame, Button, Area };

// One instance layout for every part; which part it is decides what it answers. The types differ
// only in the interfaces they add: all but the application are components, the frame is a window
// (the bridge sends window events from AtkWindow's signals), the button has the click action.
struct MorvelinAccessible {
    // Must stay first: GObject takes a pointer to the instance for a pointer to its parent type.
    AtkObject parent;
    // Not owned: the tree holds references to its objects, not the other way round.
    AccessibleTree* tree;
    Part part;
};
struct MorvelinAccessibleClass {
    // First for the same reason as in the instance.
    AtkObjectClass parent;
};
using MorvelinComponent = MorvelinAccessible;
using MorvelinComponentClass = MorvelinAccessibleClass;
using MorvelinFrame = MorvelinAccessible;
using MorvelinFrameClass = MorvelinAccessibleClass;
using MorvelinButton = MorvelinAccessible;
using MorvelinButtonClass = MorvelinAccessibleClass;

struct AccessibleParts {
    // An unchecked cast. It also serves AtkComponent and AtkAction pointers, since a GObject
    // interface pointer is the address of the instance itself.
    static MorvelinAccessible& Of(gpointer object) { return *static_cast<MorvelinAccessible*>(object); }
    static const MorvelinAccessibleForm& Form(gpointer object) { return *Of(object).tree->form; }

    // ATK's callers don't free a name, so the form's own pointer is passed on without a copy.
    static const gchar* Name(AtkObject* object) {
        const MorvelinAccessibleForm& form = Form(object);
        switch (Of(object).part) {
        case Part::Application: return "morvelin";
        case Part::Frame: return form.title(form.context);
        case Part::Button: return form.button_caption(form.context);
        case Part::Area: return "";
        }
        return "";
    }

    // These counts, RefChild's indexes and IndexInParent describe the same tree and have to be
    // changed together.
    static gint ChildCount(AtkObject* object) {
        switch (Of(object).part) {
        case Part::Application: return 1;
        case Part::Frame: return 2;
        default: return 0;
        }
    }

    // The caller gets a reference of its own to release. An index outside the part's children
    // gives null.
    static AtkObject* RefChild(AtkObject* object, gint index) {
        const AccessibleTree& tree = *Of(object).tree;
        AtkObject* child = nullptr;
        if (Of(object).part == Part::Application && index == 0) child = tree.frame_;
        if (Of(object).part == Part::Frame && index == 0) child = tree.button_;
        if (Of(object).part == Part::Frame && index == 1) child = tree.area_;
        return child ? static_cast<AtkObject*>(g_object_ref(child)) : nullptr;
    }

    // The reverse of RefChild: the frame and the button are each child 0 of their parent, the area
    // is child 1, and the application has no parent.
    static gint IndexInParent(AtkObject* object) {
        switch (Of(object).part) {
        case Part::Application: return -1;
        case Part::Area: return 1;
        default: return 0;
        }
    }

    // Builds a new set at each call, which the caller owns. For a minimized window the frame has
    // ICONIFIED but neither SHOWING nor VISIBLE, while the button and the area keep VISIBLE and
    // lose only SHOWING.
    static AtkStateSet* RefStateSet(AtkObject* object) {
        AtkStateSet* states = atk_state_set_new();
        const Part part = Of(object).part;
        // The application is no widget and answers with an empty set.
        if (part == Part::Application) return states;
        const MorvelinAccessibleForm& form = Form(object);
        const bool active = form.active(form.context) != 0;
        const bool minimized = form.minimized(form.context) != 0;
        // Without ENABLED and SENSITIVE a screen reader calls a part "grayed".
        atk_state_set_add_state(states, ATK_STATE_ENABLED);
        atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
        if (!minimized) atk_state_set_add_state(states, ATK_STATE_SHOWING);
        if (part != Part::Frame || !minimized) atk_state_set_add_state(states, ATK_STATE_VISIBLE);
        if (part == Part::Frame) {
            if (active) atk_state_set_add_state(states, ATK_STATE_ACTIVE);
            if (minimized) atk_state_set_add_state(states, ATK_STATE_ICONIFIED);
        }
        if (part == Part::Button) {
            atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
            // No other part is focusable, so the button has the focus exactly while the window is
            // active.
            if (active) {
                atk_state_set_add_state(states, ATK_STATE_FOCUSED);
                atk_state_set_add_state(states, ATK_STATE_DEFAULT);
            }
        }
        return states;
    }

    // The part is given apart from the object, so that Extents can ask for the frame's rectangle
    // through a child.
    static MorvelinAccessibleRect Rect(gpointer object, Part part) {
        const MorvelinAccessibleForm& form = Form(object);
        switch (part) {
        case Part::Frame: return form.frame_extents(form.context);
        case Part::Button: return form.button_extents(form.context);
        case Part::Area: return form.area_extents(form.context);
        default: return {0, 0, 0, 0};
        }
    }

    // With screen coordinates, a window's position is taken off for ATK_XY_WINDOW. Without them
    // (Wayland: no client knows where its window is) the form's numbers are already relative to
    // the window, and ATK_XY_SCREEN and ATK_XY_WINDOW give the same, relative, numbers.
    static void Extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType type) {
        const Part part = Of(component).part;
        const MorvelinAccessibleForm& form = Form(component);
        MorvelinAccessibleRect rect = Rect(component, part);
        // With the frame at 100,50 and the button at 120,90 on the screen, the button is at 20,40
        // for ATK_XY_PARENT and ATK_XY_WINDOW, and at 120,90 for ATK_XY_SCREEN. The frame itself
        // is at 0,0 for ATK_XY_WINDOW but keeps 100,50 for ATK_XY_PARENT, as the application has
        // no place to measure from.
        const bool fromFrame = type == ATK_XY_PARENT ? part != Part::Frame
                                                     : type == ATK_XY_WINDOW && form.on_screen(form.context);
        if (fromFrame) {
            const MorvelinAccessibleRect frame = Rect(component, Part::Frame);
            rect.x -= frame.x;
            rect.y -= frame.y;
        }
        // A caller may pass null for a number it doesn't want.
        if (x) *x = rect.x;
        if (y) *y = rect.y;
        if (width) *width = rect.width;
        if (height) *height = rect.height;
    }

    // The one action has index 0; the functions below answer null or FALSE for another index.
    static gint ActionCount(AtkAction*) { return 1; }
    static const gchar* ActionName(AtkAction*, gint index) { return index == 0 ? "click" : nullptr; }
    static const gchar* ActionLocalizedName(AtkAction*, gint index) { return index == 0 ? "Click" : nullptr; }
    static const gchar* ActionDescription(AtkAction*, gint index) {
        return index == 0 ? "Presses the button" : nullptr;
    }
    // Runs inside the bus call: the form only queues the click for its own loop.
    static gboolean DoAction(AtkAction* action, gint index) {
        if (index != 0) return FALSE;
        const MorvelinAccessibleForm& form = Form(action);
        form.click(form.context);
        // Tells that the form was given the click, not that its effect is done.
        return TRUE;
    }
};

namespace {

// ATK's default position, size and hit test work from get_extents, so this one function serves
// them too.
void InitComponent(AtkComponentIface* iface) { iface->get_extents = AccessibleParts::Extents; }

// AtkWindow brings signals and no functions to fill in. Implementing it is what lets WindowChanged
// emit "activate" or "minimize" on the frame.
void InitWindow(AtkWindowIface*) {}

void InitAction(AtkActionIface* iface) {
    iface->do_action = AccessibleParts::DoAction;
    iface->get_n_actions = AccessibleParts::ActionCount;
    iface->get_name = AccessibleParts::ActionName;
    iface->get_localized_name = AccessibleParts::ActionLocalizedName;
    iface->get_description = AccessibleParts::ActionDescription;
}

}  // namespace

// Frame and button derive from the component type, and that from this one. Each type is registered
// when its get_type function is first called.
G_DEFINE_TYPE(MorvelinAccessible, morvelin_accessible, ATK_TYPE_OBJECT)
G_DEFINE_TYPE_WITH_CODE(MorvelinComponent, morvelin_component, morvelin_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, InitComponent))
G_DEFINE_TYPE_WITH_CODE(MorvelinFrame, morvelin_frame, morvelin_component_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, InitWindow))
G_DEFINE_TYPE_WITH_CODE(MorvelinButton, morvelin_button, morvelin_component_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, InitAction))

static void morvelin_accessible_class_init(MorvelinAccessibleClass* klass) {
    // GObject copies a parent's class structure into each derived class, so these five functions
    // answer for all the types and the class_init functions below stay empty.
    AtkObjectClass* object = ATK_OBJECT_CLASS(klass);
    object->get_name = AccessibleParts::Name;
    object->get_n_children = AccessibleParts::ChildCount;
    object->ref_child = AccessibleParts::RefChild;
    object->get_index_in_parent = AccessibleParts::IndexInParent;
    object->ref_state_set = AccessibleParts::RefStateSet;
}
static void morvelin_accessible_init(MorvelinAccessible*) {}
static void morvelin_component_class_init(MorvelinComponentClass*) {}
static void morvelin_component_init(MorvelinComponent*) {}
static void morvelin_frame_class_init(MorvelinFrameClass*) {}
static void morvelin_frame_init(MorvelinFrame*) {}
static void morvelin_button_class_init(MorvelinButtonClass*) {}
static void morvelin_button_init(MorvelinButton*) {}

namespace {

// Returns a reference that the tree must release; the parent has to exist already.
AtkObject* NewPart(GType type, AccessibleTree* tree, Part part, AtkRole role, AtkObject* parent) {
    auto* accessible = static_cast<MorvelinAccessible*>(g_object_new(type, nullptr));
    // Both fields come before the calls into ATK, because the functions in the class table read
    // them.
    accessible->tree = tree;
    accessible->part = part;
    AtkObject* object = ATK_OBJECT(accessible);
    atk_object_set_role(object, role);
    if (parent) atk_object_set_parent(object, parent);
    return object;
}

}  // namespace

// Members are initialized in the order they are declared, so each parent is made before its
// children. The unfinished tree is only stored in the parts here, not read.
AccessibleTree::AccessibleTree(const MorvelinAccessibleForm* form)
    : form(form),
      application_(NewPart(morvelin_accessible_get_type(), this, Part::Application, ATK_ROLE_APPLICATION, nullptr)),
      frame_(NewPart(morvelin_frame_get_type(), this, Part::Frame, ATK_ROLE_FRAME, application_)),
      button_(NewPart(morvelin_button_get_type(), this, Part::Button, ATK_ROLE_PUSH_BUTTON, frame_)),
      area_(NewPart(morvelin_component_get_type(), this, Part::Area, ATK_ROLE_ANIMATION, frame_)),
      title_(form->title(form->context)) {}

AccessibleTree::~AccessibleTree() {
    // Children hold their parents.
    for (AtkObject* object : {area_, button_, frame_, application_}) g_object_unref(object);
}

// Each remembered value is updated before its events go out, so a handler that asks again meets
// the new state. When an active window is minimized and loses activation at once, "minimize" and
// its states are told first, then "deactivate".
void AccessibleTree::WindowChanged() {
    // A copy, compared by content: the form's pointer alone wouldn't show that the text had
    // changed.
    const std::string title = form->title(form->context);
    const bool minimized = form->minimized(form->context) != 0;
    const bool active = form->active(form->context) != 0;
    if (title != title_) {
        title_ = title;
        // Name reads the title live and ATK's own setter is never called, so the change has to be
        // notified by hand.
        g_object_notify(G_OBJECT(frame_), "accessible-name");
    }
    if (minimized != minimized_) {
        minimized_ = minimized;
        g_signal_emit_by_name(frame_, minimized ? "minimize" : "restore");
        atk_object_notify_state_change(frame_, ATK_STATE_ICONIFIED, minimized);
        // Only the frame loses VISIBLE, while SHOWING changes for all three parts, just as
        // RefStateSet answers.
        atk_object_notify_state_change(frame_, ATK_STATE_VISIBLE, !minimized);
        for (AtkObject* object : {frame_, button_, area_}) atk_object_notify_state_change(object, ATK_STATE_SHOWING, !minimized);
    }
    // A screen reader speaks a window after its activation, and the button once it has focus.
    if (active != active_) {
        active_ = active;
        g_signal_emit_by_name(frame_, active ? "activate" : "deactivate");
        atk_object_notify_state_change(frame_, ATK_STATE_ACTIVE, active);
        // DEFAULT follows too, without an event: AT-SPI clients know ATK's name for it
        // ("default") as no state and warn.
        atk_object_notify_state_change(button_, ATK_STATE_FOCUSED, active);
    }
}
