// The web backend: the page is the window. Input is queued by the page's listeners as it
// arrives and handed to the forms one message at a time, so Run tests Terminated after each, as
// with any other window system; waiting for input, like Sleep, yields to the browser through
// Asyncify (see web_page.h).
#include <memory>
#include <stdexcept>
#include <vector>

#include "backend.h"
#include "forms.h"
#include "web_page.h"
#include "web_window.h"

namespace {

class WebBackend;

class WebFormWindow final : public WindowPeer {
public:
    WebFormWindow(WebBackend& backend, TForm& form);
    ~WebFormWindow() override;
    void Show() override { window_.Show(); }
    void Invalidate(const TRect& area) override { window_.Invalidate(area); }
    WebWindow& Window() { return window_; }

private:
    WebBackend& backend_;
    WebWindow window_;
};

TKey KeyOf(std::int32_t key) {
    switch (key) {
    case WebInput::Enter: return TKey::Enter;
    case WebInput::Tab: return TKey::Tab;
    case WebInput::Space: return TKey::Space;
    default: return TKey::Other;
    }
}

class WebBackend final : public PlatformBackend {
public:
    std::unique_ptr<WindowPeer> CreateFormWindow(TForm& form) override { return std::make_unique<WebFormWindow>(*this, form); }

    void HandleMessage() override {
        WebInput input;
        if (!web_page_take_input(&input)) {
            if (PaintAll()) return;
            web_page_wait_input();
            if (!web_page_take_input(&input)) return;
        }
        Handle(input);
    }

    void ProcessMessages() override {
        WebInput input;
        while (web_page_take_input(&input)) Handle(input);
        PaintAll();
    }

    void ShowError(const std::string& message) override {
        const TForm* main = Application->MainForm();
        web_page_show_error(main && !main->Caption.empty() ? main->Caption.c_str() : "Morvelin", message.c_str());
    }

    void Register(WebFormWindow* window) { windows_.push_back(window); }
    void Unregister(WebFormWindow* window) { std::erase(windows_, window); }

private:
    WebWindow* WindowNumbered(int number) const {
        for (WebFormWindow* w : windows_)
            if (w->Window().Number() == number) return &w->Window();
        return nullptr;
    }

    void Handle(const WebInput& in) {
        WebWindow* window = WindowNumbered(in.form);
        if (!window) return;
        TForm& form = window->Form();
        const TShiftState shift{(in.shift & WebInput::ShiftKey) != 0, (in.shift & WebInput::CtrlKey) != 0, (in.shift & WebInput::AltKey) != 0};
        switch (in.kind) {
        case WebInput::KeyDown:
            if (!form.KeyDown(KeyOf(in.key), shift) && in.character) form.TypeChar(static_cast<char>(in.character));
            break;
        case WebInput::KeyUp: form.KeyUp(KeyOf(in.key)); break;
        case WebInput::MouseDown: form.MouseDown(in.x, in.y); break;
        case WebInput::MouseMove: form.MouseMove(in.x, in.y); break;
        case WebInput::MouseUp: form.MouseUp(in.x, in.y); break;
        case WebInput::Click:
            if (TButton* button = window->Button(in.x)) form.ButtonClicked(*button);
            break;
        case WebInput::PointerCancel: form.MouseCancel(); break;
        }
    }

    bool PaintAll() {
        bool painted = false;
        for (WebFormWindow* w : windows_) painted |= w->Window().Paint();
        return painted;
    }

    std::vector<WebFormWindow*> windows_;
};

WebFormWindow::WebFormWindow(WebBackend& backend, TForm& form) : backend_(backend), window_(form) { backend_.Register(this); }

WebFormWindow::~WebFormWindow() { backend_.Unregister(this); }

}  // namespace

// A page has no command line: the arguments are left alone.
std::unique_ptr<PlatformBackend> CreatePlatformBackend(std::span<const char* const>) { return std::make_unique<WebBackend>(); }

// The page's users see no console: the failure is a line of text in the page.
void ShowFatalError(const std::string& message) { web_page_show_failure(("Morvelin: " + message).c_str()); }
