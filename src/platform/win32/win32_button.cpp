#include "win32_button.h"

#include <stdexcept>

#include "win32_text.h"

Win32Button::Win32Button(TButton& button, HWND parent, int id, HFONT font) : button_(button) {
    // Not BS_NOTIFY: with it, the second click of a quick pair is a double click and no press.
    hwnd_ = CreateWindowExW(0, L"BUTTON", Widen(button.Caption).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                            button.Left, button.Top,
                            button.Width, button.Height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            GetModuleHandleW(nullptr), nullptr);
    if (!hwnd_) throw std::runtime_error("cannot create the button " + button.Name);
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

Win32Button::~Win32Button() { DestroyWindow(hwnd_); }

void Win32Button::SetDefault(bool isDefault) {
    SendMessageW(hwnd_, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}
