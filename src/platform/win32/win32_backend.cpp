// The Win32 backend: the window classes, the application's own hidden window, and our
// message loop. Windows gives a BUTTON in an ordinary window its mouse clicks and the space bar;
// the loop adds what a form of our class library does with the keyboard: Enter without Shift,
// Ctrl or Alt clicks the focused button at every key-down, Tab is taken, and every character
// goes to the form's key preview before it is dispatched to the control.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend.h"
#include "forms.h"
#include "win32_api.h"
// After the API's own set-up.
#include <commctrl.h>
#include "win32_text.h"
#include "win32_window.h"

namespace {

constexpr const wchar_t* FormClass = L"MorvelinForm";
constexpr const wchar_t* ApplicationClass = L"MorvelinApplication";

// Message boxes carry the main window's caption, or the executable's name before there is one.
std::wstring MessageTitle() {
    if (const TForm* main = Application->MainForm(); main && !main->Caption.empty()) return Widen(main->Caption);
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, std::min<DWORD>(length, MAX_PATH));
    name = name.substr(name.find_last_of(L"\\/") + 1);
    return name.substr(0, name.rfind(L'.'));
}

// The show state the launcher asked for (normal, maximized or minimized), for the main
// window's first show.
int StartupShowCommand() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL;
}

class Win32Backend;

// Registers itself with the backend, whose loop hands it its keyboard messages first.
class Win32FormWindow final : public WindowPeer {
public:
    Win32FormWindow(Win32Backend& backend, TForm& form, const Win32WindowPlacement& placement, HWND taskbarWindow);
    ~Win32FormWindow() override;
    void Show() override;
    void Invalidate(const TRect& area) override { window_.Invalidate(area); }
    Win32Window& Window() { return window_; }

private:
    Win32Backend& backend_;
    Win32Window window_;
    HWND taskbarWindow_;  // the application's window, when it carries the taskbar button
};

class Win32Backend final : public PlatformBackend {
public:
    Win32Backend() {
        // Loads version 6 of the common controls, which the manifest asks for: a themed BUTTON.
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW form{};
        form.cbSize = sizeof form;
        form.lpfnWndProc = Win32Window::WindowProc;
        form.hInstance = instance;
        form.hIcon = LoadIconW(instance, L"MAINICON");
        form.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                     GetSystemMetrics(SM_CYSMICON), 0));
        form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        form.lpszClassName = FormClass;
        WNDCLASSEXW application = form;
        application.lpfnWndProc = DefWindowProcW;
        application.lpszClassName = ApplicationClass;
        if (!RegisterClassExW(&form) || !RegisterClassExW(&application))
            throw std::runtime_error("cannot register the window classes (error " + std::to_string(GetLastError()) + ")");
        // The application's own window: no caption, never shown unless it must carry the
        // taskbar button for the main window.
        appWindow_ = CreateWindowExW(0, ApplicationClass, L"", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0,
                                     nullptr, nullptr, instance, nullptr);
        // The first window the program asks for: where there is no window system to show it
        // (Wine without an X display), this is where that shows.
        if (!appWindow_)
            throw std::runtime_error("the system can't create a window (error " + std::to_string(GetLastError()) +
                                     "); under Wine, set DISPLAY to a running X server");
    }

    ~Win32Backend() override {
        DestroyWindow(appWindow_);
        HINSTANCE instance = GetModuleHandleW(nullptr);
        UnregisterClassW(FormClass, instance);
        UnregisterClassW(ApplicationClass, instance);
    }

    std::unique_ptr<WindowPeer> CreateFormWindow(TForm& form) override {
        const bool main = windows_.empty();
        const bool ownButton = Application->MainFormOnTaskBar || !main;
        Win32WindowPlacement placement{FormClass, ownButton ? nullptr : appWindow_, main ? startupShow_ : SW_SHOWNORMAL};
        return std::make_unique<Win32FormWindow>(*this, form, placement, ownButton ? nullptr : appWindow_);
    }

    void HandleMessage() override {
        MSG msg;
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1) throw std::runtime_error("cannot read the message queue (error " + std::to_string(GetLastError()) + ")");
        if (got == 0) return Application->Terminate();
        Deliver(msg);
    }

    void ProcessMessages() override {
        // The system hands out a repaint only when no other message waits: repaints come last.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A quit request here only marks the application; the loop that reads the mark ends.
            if (msg.message == WM_QUIT) Application->Terminate();
            else Deliver(msg);
        }
    }

    void ShowError(const std::string& message) override {
        const TForm* main = Application->MainForm();
        HWND owner = nullptr;
        for (Win32FormWindow* window : windows_)
            if (&window->Window().Form() == main) owner = window->Window().Handle();
        MessageBoxW(owner, Widen(message).c_str(), MessageTitle().c_str(), MB_OK | MB_ICONERROR);
    }

    void Register(Win32FormWindow* window) { windows_.push_back(window); }
    void Unregister(Win32FormWindow* window) { std::erase(windows_, window); }

private:
    Win32Window* WindowOf(HWND hwnd) const {
        HWND root = hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
        for (Win32FormWindow* window : windows_)
            if (window->Window().Handle() == root) return &window->Window();
        return nullptr;
    }

    void Deliver(MSG& msg) {
        Win32Window* window = WindowOf(msg.hwnd);
        if (window && window->PreTranslate(msg)) return;
        TranslateMessage(&msg);
        if (window && msg.message == WM_CHAR) window->TypeChar(static_cast<wchar_t>(msg.wParam));
        DispatchMessageW(&msg);
    }

    HWND appWindow_ = nullptr;
    int startupShow_ = StartupShowCommand();
    std::vector<Win32FormWindow*> windows_;
};

Win32FormWindow::Win32FormWindow(Win32Backend& backend, TForm& form, const Win32WindowPlacement& placement, HWND taskbarWindow)
    : backend_(backend), window_(form, placement), taskbarWindow_(taskbarWindow) {
    backend_.Register(this);
}

Win32FormWindow::~Win32FormWindow() { backend_.Unregister(this); }

void Win32FormWindow::Show() {
    if (taskbarWindow_) {
        // The application's window carries the taskbar button: it needs the caption, and to be
        // shown, though it has no size.
        SetWindowTextW(taskbarWindow_, Widen(window_.Form().Caption).c_str());
        ShowWindow(taskbarWindow_, SW_SHOWNOACTIVATE);
    }
    window_.Show();
}

}  // namespace

// Windows programs take no options of their own here: the arguments are left alone.
std::unique_ptr<PlatformBackend> CreatePlatformBackend(std::span<const char* const>) { return std::make_unique<Win32Backend>(); }

// A Windows program's users see no stderr: the failure goes into a message box.
void ShowFatalError(const std::string& message) {
    MessageBoxW(nullptr, Widen(message).c_str(), MessageTitle().c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}
