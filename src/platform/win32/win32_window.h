// The window behind a form: a top-level window with its controls as real child windows, its
// painting, and the keyboard handling our message loop gives it before a message is dispatched.
#pragma once

#include <memory>
#include <vector>

#include "backend.h"
#include "classes.h"
#include "win32_api.h"

class TForm;
class TImage;
class Win32Button;

struct Win32WindowPlacement {
    const wchar_t* windowClass = nullptr;
    HWND owner = nullptr;       // the window that carries the taskbar button, if not this one
    int showCommand = SW_SHOWNORMAL;  // for the first Show
};

class Win32Window final : public WindowPeer {
public:
    Win32Window(TForm& form, const Win32WindowPlacement& placement);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    void Show() override;
    void Invalidate(const TRect& area) override;

    HWND Handle() const { return hwnd_; }
    TForm& Form() const { return form_; }

    // Enter and Tab are dialog keys, taken before they become characters: true when the form
    // took the key-down, which then goes no further.
    bool PreTranslate(const MSG& msg);
    // A character typed in this window, for the form's key preview; the focused control gets
    // it afterwards.
    void TypeChar(wchar_t typed);

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    Win32Button* ButtonOf(HWND hwnd) const;
    void FocusButton();
    void Paint();
    // The picture that covers the whole area, with no other picture of ours in it; or null.
    const TImage* SolePictureOver(const TRect& area) const;
    // Everything of the client area inside `area`, onto dc: the window colour, then the
    // pictures; the buttons paint themselves.
    void PaintArea(HDC dc, const RECT& area);
    void UpdateBackground();

    TForm& form_;
    HWND hwnd_ = nullptr;
    int showCommand_;
    HFONT font_ = nullptr;
    HBRUSH background_ = nullptr;
    std::vector<std::unique_ptr<Win32Button>> buttons_;
    // What Invalidate has asked to repaint since the last paint.
    TRect pendingPaint_;
    // The off-screen buffer of a double-buffered form, as large as the client area has been.
    HDC bufferDc_ = nullptr;
    HBITMAP buffer_ = nullptr;
    HGDIOBJ previousBuffer_ = nullptr;
    int bufferWidth_ = 0;
    int bufferHeight_ = 0;
};
