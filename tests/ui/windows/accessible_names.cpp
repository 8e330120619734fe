// Reads, through Windows' accessibility (oleacc), what a screen reader learns of the running
// program: the main window's name and state, and its button's. Run under the same wineserver as
// the program. Prints one line per object: "window|button NAME STATES", the states as the
// names of the flags set; exits 1 when the window is not found.
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    if (!text) return "";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::string States(long state) {
    const struct {
        long flag;
        const char* name;
    } flags[] = {{STATE_SYSTEM_UNAVAILABLE, "unavailable"}, {STATE_SYSTEM_FOCUSED, "focused"},     {STATE_SYSTEM_PRESSED, "pressed"},
                 {STATE_SYSTEM_DEFAULT, "default"},         {STATE_SYSTEM_INVISIBLE, "invisible"}, {STATE_SYSTEM_FOCUSABLE, "focusable"}};
    std::string out;
    for (const auto& f : flags)
        if (state & f.flag) out += std::string(out.empty() ? "" : ",") + f.name;
    return out.empty() ? "none" : out;
}

bool Describe(const char* what, HWND hwnd, LONG object) {
    IAccessible* accessible = nullptr;
    if (FAILED(AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(object), IID_IAccessible, reinterpret_cast<void**>(&accessible))) || !accessible) {
        std::printf("%s: no accessible object\n", what);
        return false;
    }
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    const bool named = SUCCEEDED(accessible->get_accName(self, &name));
    VARIANT state;
    VariantInit(&state);
    const bool stated = SUCCEEDED(accessible->get_accState(self, &state)) && state.vt == VT_I4;
    std::printf("%s %s %s\n", what, named ? Utf8(name).c_str() : "?", stated ? States(state.lVal).c_str() : "?");
    SysFreeString(name);
    accessible->Release();
    return named && stated;
}

}  // namespace

int main() {
    CoInitialize(nullptr);
    HWND window = nullptr;
    for (int i = 0; i < 100 && !window; ++i) {
        window = FindWindowW(nullptr, L"Morvelin");
        if (!window) Sleep(100);
    }
    if (!window) {
        std::puts("no window named Morvelin");
        return 1;
    }
    HWND button = FindWindowExW(window, nullptr, L"Button", nullptr);
    const bool ok = Describe("window", window, OBJID_CLIENT) && button && Describe("button", button, OBJID_CLIENT);
    std::fflush(stdout);
    CoUninitialize();
    return ok ? 0 : 1;
}
