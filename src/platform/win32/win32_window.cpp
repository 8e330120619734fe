#include "win32_window.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "forms.h"
#include "gdi_surface.h"
#include "win32_button.h"
#include "win32_text.h"

namespace {

struct WindowStyle {
    DWORD style;
    DWORD exStyle;
};

// The frame a border style gives; the caption carries the system menu, minimize and maximize.
WindowStyle StyleOf(TFormBorderStyle border) {
    constexpr DWORD caption = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    switch (border) {
    case bsNone: return {WS_POPUP, 0};
    case bsSingle: return {WS_OVERLAPPED | caption, 0};
    case bsSizeable: return {WS_OVERLAPPED | caption | WS_THICKFRAME, 0};
    case bsDialog: return {WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME};
    case bsToolWindow: return {WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW};
    case bsSizeToolWin: return {WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_EX_TOOLWINDOW};
    }
    return {WS_OVERLAPPED | caption, 0};
}

RECT ToRect(const TRect& r) { return {r.Left, r.Top, r.Right, r.Bottom}; }
TRect FromRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

TShiftState CurrentShiftState() {
    const auto down = [](int key) { return (GetKeyState(key) & 0x8000) != 0; };
    return {down(VK_SHIFT), down(VK_CONTROL), down(VK_MENU)};
}

}  // namespace

Win32Window::Win32Window(TForm& form, const Win32WindowPlacement& placement)
    : form_(form), showCommand_(placement.showCommand) {
    const WindowStyle style = StyleOf(form.BorderStyle);
    // The children are real windows that paint themselves: keep our painting off them.
    const DWORD windowStyle = style.style | WS_CLIPCHILDREN;
    const DWORD exStyle = style.exStyle | (placement.owner ? 0 : WS_EX_APPWINDOW);
    RECT frame{0, 0, form.ClientWidth, form.ClientHeight};
    AdjustWindowRectEx(&frame, windowStyle, FALSE, exStyle);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    int x = CW_USEDEFAULT, y = 0;
    if (form.Position == poDesigned) {
        x = form.Left;
        y = form.Top;
    } else if (form.Position == poScreenCenter) {
        x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    }
    UpdateBackground();
    font_ = CreateFontW(form.Font.Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, static_cast<BYTE>(form.Font.Charset),
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                        Widen(form.Font.Name).c_str());
    hwnd_ = CreateWindowExW(exStyle, placement.windowClass, Widen(form.Caption).c_str(), windowStyle, x, y, width, height,
                            placement.owner, nullptr, GetModuleHandleW(nullptr), this);
    if (!hwnd_) {
        DeleteObject(font_);
        DeleteObject(background_);
        throw std::runtime_error("cannot create the window \"" + form.Caption + "\" (error " + std::to_string(GetLastError()) + ")");
    }
    int id = 1;
    for (const auto& control : form.Controls())
        if (auto* button = dynamic_cast<TButton*>(control.get()))
            buttons_.push_back(std::make_unique<Win32Button>(*button, hwnd_, id++, font_));
}

Win32Window::~Win32Window() {
    buttons_.clear();
    DestroyWindow(hwnd_);
    if (bufferDc_) {
        SelectObject(bufferDc_, previousBuffer_);
        DeleteObject(buffer_);
        DeleteDC(bufferDc_);
    }
    DeleteObject(font_);
    DeleteObject(background_);
}

void Win32Window::UpdateBackground() {
    if (background_) DeleteObject(background_);
    background_ = CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(form_.Color)));
}

void Win32Window::Show() {
    ShowWindow(hwnd_, showCommand_);
    // The state the program was started with applies to the first show only.
    showCommand_ = SW_SHOW;
    UpdateWindow(hwnd_);
}

void Win32Window::Invalidate(const TRect& area) {
    // A frame invalidates the same area once per drawing call; under Wine each InvalidateRect
    // is a request to the server, so only what is not already waiting for the paint is asked.
    if (Intersect(area, pendingPaint_) == area) return;
    pendingPaint_ = Union(pendingPaint_, area);
    const RECT r = ToRect(area);
    // No erase: the paint covers the area itself.
    InvalidateRect(hwnd_, &r, FALSE);
}

Win32Button* Win32Window::ButtonOf(HWND hwnd) const {
    for (const auto& button : buttons_)
        if (button->Handle() == hwnd) return button.get();
    return nullptr;
}

void Win32Window::FocusButton() {
    if (TButton* focused = form_.FocusedControl())
        for (const auto& button : buttons_)
            if (&button->Control() == focused) {
                SetFocus(button->Handle());
                // The focused button is the one Enter presses: drawn as the default button.
                button->SetDefault(true);
            }
}

bool Win32Window::PreTranslate(const MSG& msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    if (msg.wParam == VK_RETURN) return form_.KeyDown(TKey::Enter, CurrentShiftState());
    if (msg.wParam == VK_TAB) return form_.KeyDown(TKey::Tab, CurrentShiftState());
    return false;
}

void Win32Window::TypeChar(wchar_t typed) {
    if (const auto key = CodePageChar(typed)) form_.TypeChar(*key);
}

LRESULT CALLBACK Win32Window::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* window = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        window->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!window) return DefWindowProcW(hwnd, message, wParam, lParam);
    // No exception may leave a window procedure: the system's frames can't be unwound.
    try {
        return window->OnMessage(message, wParam, lParam);
    } catch (const std::exception& failure) {
        Application->HandleException(failure);
    } catch (...) {
        Application->HandleException(std::runtime_error("an unknown failure"));
    }
    return 0;
}

LRESULT Win32Window::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ACTIVATE:
        // Whenever the window becomes active, the focus goes to the button, not the window;
        // the focus leaves it only with the activation.
        if (LOWORD(wParam) == WA_INACTIVE)
            for (const auto& button : buttons_) button->SetDefault(false);
        else if (!HIWORD(wParam))
            FocusButton();
        return 0;
    case WM_SETFOCUS:
        FocusButton();
        return 0;
    case WM_COMMAND:
        if (Win32Button* button = ButtonOf(reinterpret_cast<HWND>(lParam))) {
            if (HIWORD(wParam) == BN_CLICKED) form_.ButtonClicked(button->Control());
            return 0;
        }
        break;
    case WM_CTLCOLORBTN:
        // The corners around a button show the window colour.
        return reinterpret_cast<LRESULT>(background_);
    case WM_ERASEBKGND:
        // A double-buffered form paints every pixel of the area itself: the erase is only
        // acknowledged. Otherwise the window colour goes down first.
        if (!form_.DoubleBuffered) {
            RECT client;
            GetClientRect(hwnd_, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, background_);
        }
        return 1;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_PRINTCLIENT: {
        // A themed child asks for what lies behind it.
        RECT client;
        GetClientRect(hwnd_, &client);
        PaintArea(reinterpret_cast<HDC>(wParam), client);
        return 0;
    }
    case WM_SYSCOLORCHANGE:
        UpdateBackground();
        InvalidateRect(hwnd_, nullptr, FALSE);
        break;
    case WM_CLOSE:
        // Only asks the application to end; the window stays until it does.
        form_.CloseRequested();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void Win32Window::Paint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd_, &paint);
    // BeginPaint has validated the whole window.
    pendingPaint_ = {};
    const RECT area = paint.rcPaint;
    if (area.right > area.left && area.bottom > area.top) {
        // An area that one picture alone covers is composed off-screen already, in the
        // picture: one copy from it is the whole repaint, as a frame's is.
        if (form_.DoubleBuffered && !SolePictureOver(FromRect(area))) {
            RECT client;
            GetClientRect(hwnd_, &client);
            if (!bufferDc_ || client.right > bufferWidth_ || client.bottom > bufferHeight_) {
                if (bufferDc_) {
                    SelectObject(bufferDc_, previousBuffer_);
                    DeleteObject(buffer_);
                } else {
                    bufferDc_ = CreateCompatibleDC(dc);
                }
                bufferWidth_ = std::max<int>(client.right, bufferWidth_);
                bufferHeight_ = std::max<int>(client.bottom, bufferHeight_);
                buffer_ = CreateCompatibleBitmap(dc, bufferWidth_, bufferHeight_);
                previousBuffer_ = SelectObject(bufferDc_, buffer_);
            }
            // Composed off-screen, then one copy to the window.
            PaintArea(bufferDc_, area);
            BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, bufferDc_, area.left, area.top, SRCCOPY);
        } else {
            PaintArea(dc, area);
        }
    }
    EndPaint(hwnd_, &paint);
}

const TImage* Win32Window::SolePictureOver(const TRect& area) const {
    const TImage* sole = nullptr;
    for (const auto& control : form_.Controls()) {
        const auto* image = dynamic_cast<const TImage*>(control.get());
        if (!image || Intersect(image->BoundsRect(), area).Empty()) continue;
        if (sole || !image->Stretch || !image->Picture() || Intersect(image->BoundsRect(), area) != area) return nullptr;
        sole = image;
    }
    return sole;
}

void Win32Window::PaintArea(HDC dc, const RECT& area) {
    const TRect wanted = FromRect(area);
    // The window colour under the controls, unless a picture covers the whole area anyway.
    if (!SolePictureOver(wanted)) FillRect(dc, &area, background_);
    for (const auto& control : form_.Controls()) {
        auto* image = dynamic_cast<TImage*>(control.get());
        if (!image || !image->Picture()) continue;
        const auto* surface = dynamic_cast<const GdiSurface*>(image->Picture()->Surface());
        if (!surface) continue;
        const TRect bounds = image->BoundsRect();
        // Stretched to the control, or at its top-left corner and cut off at its edges.
        const TRect dest = image->Stretch ? bounds
                                          : Intersect(bounds, {bounds.Left, bounds.Top, bounds.Left + surface->Width(), bounds.Top + surface->Height()});
        if (Intersect(dest, wanted).Empty()) continue;
        if (!image->Stretch || (dest.Width() == surface->Width() && dest.Height() == surface->Height())) {
            const TRect part = Intersect(dest, wanted);
            BitBlt(dc, part.Left, part.Top, part.Width(), part.Height(), surface->Dc(), part.Left - dest.Left, part.Top - dest.Top, SRCCOPY);
        } else {
            SetStretchBltMode(dc, COLORONCOLOR);
            StretchBlt(dc, dest.Left, dest.Top, dest.Width(), dest.Height(), surface->Dc(), 0, 0, surface->Width(), surface->Height(), SRCCOPY);
        }
    }
}
