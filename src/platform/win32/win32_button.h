// A TButton as a real BUTTON control, a child of its form's window: it draws itself (themed
// through the manifest) and handles the mouse and the space bar itself.
#pragma once

#include "controls.h"
#include "win32_api.h"

class Win32Button {
public:
    Win32Button(TButton& button, HWND parent, int id, HFONT font);
    ~Win32Button();
    Win32Button(const Win32Button&) = delete;
    Win32Button& operator=(const Win32Button&) = delete;

    TButton& Control() const { return button_; }
    HWND Handle() const { return hwnd_; }
    // Drawn as the default button (the focused one) or as a plain one.
    void SetDefault(bool isDefault);

private:
    TButton& button_;
    HWND hwnd_;
};
