#include "forms.h"

#include <cstdio>
#include <span>
#include <stdexcept>

#include "backend.h"
#include "layout.h"
#include "resources.h"

namespace {
TApplication TheApplication;
}  // namespace

TApplication* Application = &TheApplication;

// ---- TForm -------------------------------------------------------------------------------

TForm::TForm() = default;
TForm::~TForm() = default;

// Catches what derives from std::exception; anything else passes through to the caller.
template <typename F>
void TForm::Safely(F&& f) {
    try {
        f();
    } catch (const std::exception& failure) {
        Application->HandleException(failure);
    }
}

// The focus is not stored but worked out at each call as the button with the lowest TabOrder. On a
// tie the earlier control wins: orders 2, 0, 0 pick the second. Null if the form has no button.
TButton* TForm::FocusedControl() const {
    TButton* focused = nullptr;
    for (const auto& control : controls_)
        if (auto* button = dynamic_cast<TButton*>(control.get()); button && (!focused || button->TabOrder < focused->TabOrder))
            focused = button;
    return focused;
}

void TForm::Invalidate(const TRect& area) {
    // There is no window until the last step of AddForm, so requests made in OnCreate are dropped.
    if (peer_) peer_->Invalidate(area);
}

bool TForm::KeyDown(TKey key, TShiftState shift) {
    TButton* button = FocusedControl();
    switch (key) {
    case TKey::Enter:
        // Enter alone presses the focused button at once, and again at every repeat.
        if (!shift.Empty()) return false;
        if (button) Safely([&] { button->Click(); });
        return true;
    case TKey::Tab:
        // The focus moves to the next control in tab order: with one, it stays where it is.
        return true;
    case TKey::Space:
        // Space just pushes the button in; the click waits for KeyUp.
        if (button && !shift.Alt) button->SetPressed(true);
        return false;
    case TKey::Other:
        return false;
    }
    return false;
}

void TForm::KeyUp(TKey key) {
    TButton* button = FocusedControl();
    // A release without a matching press, as after Alt+Space, does not click.
    if (key == TKey::Space && button && button->Pressed()) {
        // Released before the click, since the handler may run for a long time and the button
        // would stay drawn pushed in.
        button->SetPressed(false);
        Safely([&] { button->Click(); });
    }
}

void TForm::TypeChar(char key) {
    // The handler gets a reference to this method's own copy, so a changed key does not reach the
    // caller.
    if (KeyPreview && OnKeyPress) Safely([&] { OnKeyPress(this, key); });
    // The focused button takes no characters of its own.
}

void TForm::MouseDown(int x, int y) {
    for (const auto& control : controls_)
        if (auto* button = dynamic_cast<TButton*>(control.get()); button && button->BoundsRect().Contains(x, y)) {
            mouseButton_ = button;
            button->SetPressed(true);
        }
}

void TForm::MouseMove(int x, int y) {
    // Dragging off the held button lets it up, and dragging back pushes it in again.
    if (mouseButton_) mouseButton_->SetPressed(mouseButton_->BoundsRect().Contains(x, y));
}

void TForm::MouseUp(int x, int y) {
    TButton* button = mouseButton_;
    // Cleared before the click, so that mouse events pumped by the handler start from a clean
    // state.
    mouseButton_ = nullptr;
    if (!button) return;
    button->SetPressed(false);
    if (button->BoundsRect().Contains(x, y)) Safely([&] { button->Click(); });
}

void TForm::MouseCancel() {
    if (mouseButton_) mouseButton_->SetPressed(false);
    mouseButton_ = nullptr;
}

void TForm::ButtonClicked(TButton& button) {
    Safely([&] { button.Click(); });
}

void TForm::CloseRequested() {
    if (Application->MainForm() == this) Application->Terminate();
}

// ---- TApplication ------------------------------------------------------------------------

TApplication::TApplication() = default;

TApplication::~TApplication() {
    // Forms go before the window system they live on.
    forms_.clear();
    backend_.reset();
}

void TApplication::Initialize(int argc, const char* const* argv) {
    // A second call keeps the existing backend.
    if (backend_) return;
    const std::span<const char* const> arguments = argc > 1 && argv ? std::span(argv + 1, static_cast<std::size_t>(argc - 1))
                                                                      : std::span<const char* const>();
    backend_ = CreatePlatformBackend(arguments);
}

PlatformBackend& TApplication::Backend() {
    if (!backend_) throw std::logic_error("Application->Initialize was not called");
    return *backend_;
}

// The order matters: the layout needs the bindings to connect fields and handlers, and the window
// needs the loaded layout. OnCreate runs before the window exists, and its failures go to the
// caller, not through Safely. The form joins forms_ first and stays there if a later step throws.
void TApplication::AddForm(std::unique_ptr<TForm> form, std::string_view layoutResource, std::string_view className) {
    TForm& f = *form;
    forms_.push_back(std::move(form));
    LayoutBindings bindings;
    f.DeclareBindings(bindings);
    LoadLayout(FindResourceText(layoutResource), f, className, bindings);
    if (f.OnCreate) f.OnCreate(&f);
    f.peer_ = Backend().CreateFormWindow(f);
}

void TApplication::Run() {
    // Without a main form nothing is shown, but the loop still runs.
    if (TForm* main = MainForm(); main && main->peer_) main->peer_->Show();
    while (!terminated_) Backend().HandleMessage();
}

void TApplication::ProcessMessages() { Backend().ProcessMessages(); }

void TApplication::HandleException(const std::exception& failure) {
    std::fprintf(stderr, "morvelin: %s\n", failure.what());
    // Before Initialize has succeeded there is no backend, and the message goes to stderr alone.
    if (backend_) backend_->ShowError(failure.what());
}

void TApplication::ShowException(const std::exception& failure) {
    std::fprintf(stderr, "morvelin: %s\n", failure.what());
    // Needs no backend, so a failure to connect to the window system can be shown too.
    ShowFatalError(failure.what());
}
