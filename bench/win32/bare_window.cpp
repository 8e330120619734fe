// The floor under Wine: Morvelin's window in the raw Win32 API and nothing more. Caption
// "Morvelin", client area 342 x 259, single border with the caption buttons, a BUTTON "START" at
// (262,8) 75 x 25 in Tahoma -11, and a 256 x 256 32-bit DIB section at (0,0), put on screen with
// one BitBlt per paint. START (or /animate on the command line) plays an animation the way
// Morvelin's run loop does: Sleep(20), handle every waiting message, draw the next frame with
// GDI (a clear, one polygon, one line, 64 SetPixel). Esc stops it; a close during a run waits
// for its end.
//
// Built with one of these macros it does one thing as a Morvelin build has done, to price each
// under Wine: BARE_SLEEP_FOR sleeps with std::this_thread::sleep_for instead of Sleep (with the
// posix-threads runtime, a wait on an event with a timeout), BARE_INVALIDATE_EACH asks for the
// repaint after every drawing call instead of once per frame, BARE_DOUBLE_BUFFER composes the
// paint in a compatible bitmap and copies that to the window.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cwchar>
#ifdef BARE_SLEEP_FOR
#include <thread>
#endif

namespace {

constexpr int ClientWidth = 342, ClientHeight = 259, Area = 256, Frames = 64;
constexpr int StartId = 1;
constexpr DWORD Style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

HWND window, button;
HDC areaDc;
#ifdef BARE_DOUBLE_BUFFER
HDC bufferDc;
#endif
HBRUSH blackBrush;
HPEN blackPen, whitePen;
int swing[Frames];
bool animating, stop, restart, closeRequested, quit;
#ifdef BARE_INVALIDATE_EACH
constexpr bool invalidateEach = true;
#else
constexpr bool invalidateEach = false;
#endif

void Invalidate() {
    const RECT dirty{0, 0, Area, Area};
    InvalidateRect(window, &dirty, FALSE);
}

void DrawFrame(int i) {
    SelectObject(areaDc, blackPen);
    SelectObject(areaDc, blackBrush);
    Rectangle(areaDc, 0, 0, Area, Area);
    if (invalidateEach) Invalidate();
    SelectObject(areaDc, whitePen);
    const int a = swing[i];
    const POINT outline[] = {{96, 0}, {160, 0}, {160 + a, i}, {160, Frames - 1}, {96, Frames - 1}, {96 - a, i}};
    Polygon(areaDc, outline, 6);
    if (invalidateEach) Invalidate();
    MoveToEx(areaDc, 96 - a, i, nullptr);
    LineTo(areaDc, 160 + a, i);
    if (invalidateEach) Invalidate();
    for (int k = 0; k < Frames; ++k) {
        SetPixel(areaDc, 128 + swing[k], k, RGB(255, 255, 255));
        if (invalidateEach) Invalidate();
    }
    if (!invalidateEach) Invalidate();
}

// Every waiting message; PeekMessage hands out WM_PAINT only once nothing else waits.
void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            quit = true;
            continue;
        }
        if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) stop = true;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// A START during a run restarts it instead of nesting.
void Animate() {
    if (animating) {
        restart = true;
        return;
    }
    animating = true;
    stop = false;
    for (int frame = 0;; frame = (frame + 1) % Frames) {
#ifdef BARE_SLEEP_FOR
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
#else
        Sleep(20);
#endif
        Pump();
        if (stop) break;
        if (restart) frame = 0, restart = false;
        DrawFrame(frame);
    }
    animating = false;
    if (closeRequested) DestroyWindow(window);
}

LRESULT CALLBACK WindowProc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wp) == StartId && HIWORD(wp) == BN_CLICKED) Animate();
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
#ifdef BARE_DOUBLE_BUFFER
        if (!bufferDc) {
            bufferDc = CreateCompatibleDC(dc);
            SelectObject(bufferDc, CreateCompatibleBitmap(dc, ClientWidth, ClientHeight));
        }
        const RECT& r = ps.rcPaint;
        BitBlt(bufferDc, 0, 0, Area, Area, areaDc, 0, 0, SRCCOPY);
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, bufferDc, r.left, r.top, SRCCOPY);
#else
        BitBlt(dc, 0, 0, Area, Area, areaDc, 0, 0, SRCCOPY);
#endif
        EndPaint(w, &ps);
        return 0;
    }
    case WM_CLOSE:
        if (animating) closeRequested = true;
        else DestroyWindow(w);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, message, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int show) {
    for (int i = 0; i < Frames; ++i) swing[i] = static_cast<int>(std::lround(32 * std::sin(i * 6.283185307179586 / Frames)));

    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"MorvelinBareWindow";
    if (!RegisterClassW(&wc)) return 1;

    RECT frame{0, 0, ClientWidth, ClientHeight};
    AdjustWindowRect(&frame, Style, FALSE);
    window = CreateWindowW(wc.lpszClassName, L"Morvelin", Style, CW_USEDEFAULT, CW_USEDEFAULT,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    button = CreateWindowW(L"BUTTON", L"START", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 262, 8, 75, 25,
                           window, reinterpret_cast<HMENU>(StartId), instance, nullptr);
    if (!window || !button) return 1;
    HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = Area;
    bi.bmiHeader.biHeight = -Area;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    areaDc = CreateCompatibleDC(nullptr);
    if (!dib || !areaDc) return 1;
    SelectObject(areaDc, dib);
    PatBlt(areaDc, 0, 0, Area, Area, WHITENESS);
    blackBrush = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    blackPen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    whitePen = static_cast<HPEN>(GetStockObject(WHITE_PEN));

    ShowWindow(window, show);
    UpdateWindow(window);
    SetFocus(button);
    if (std::wcsstr(commandLine, L"/animate"))
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(StartId, BN_CLICKED), reinterpret_cast<LPARAM>(button));

    MSG m;
    while (!quit && GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    DeleteObject(font);
    return 0;
}
