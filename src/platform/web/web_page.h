// What the web backend asks of the page it runs in. These functions are JavaScript, defined in
// web_page.js (linked with --js-library); the page's elements, its listeners and the input queue
// live there, and C++ reaches them only through these calls.
#pragma once

#include <cstdint>

// One input, as the page's listeners queue it for the message loop.
struct WebInput {
    // MouseDown, MouseMove and MouseUp come from the left mouse button, a finger or a pen;
    // PointerCancel ends a finger's press that the browser took for itself.
    enum Kind : std::int32_t { KeyDown, KeyUp, MouseDown, MouseMove, MouseUp, Click, PointerCancel };
    // The key's role, for KeyDown and KeyUp.
    enum Key : std::int32_t { Enter, Tab, Space, Other };
    enum Shift : std::int32_t { ShiftKey = 1, CtrlKey = 2, AltKey = 4 };

    std::int32_t kind = KeyDown;
    std::int32_t form = 0;       // the form's number, from web_page_create_form
    std::int32_t key = Other;
    std::int32_t shift = 0;      // Shift bits
    std::int32_t character = 0;  // the key's character, 0 for none
    std::int32_t x = 0;          // in the form's coordinates; for Click, the button's number
    std::int32_t y = 0;
};

extern "C" {
// A form's client area, hidden until shown: its caption becomes the page's title, colour is
// 0xRRGGBB, font a CSS font family list. Returns the form's number.
int web_page_create_form(const char* caption, int width, int height, int color, const char* font, int fontPixels);
// A drawing area at its layout place, with the control's name as its id, its picture stretched to it or shown at its top-left
// corner and cut off at its edges; returns its number in the form.
int web_page_add_canvas(int form, int left, int top, int width, int height, const char* id, int stretch);
// A real <button> at its layout place, with the control's name as its id; returns its number in the form.
int web_page_add_button(int form, int left, int top, int width, int height, const char* id, const char* caption);
// The button that takes the keyboard focus whenever the page has it.
void web_page_set_focus(int form, int button);
void web_page_show_form(int form);
// Puts the part x, y, w, h of a width x height RGBA picture (rows top-down, 4 bytes a pixel, at
// rgba) on a canvas; a picture of another size first resizes the canvas.
void web_page_put_picture(int form, int canvas, const void* rgba, int width, int height, int x, int y, int w, int h);
void web_page_set_button(int form, int button, const char* caption, int pressed);
// Takes the oldest input from the queue into *input; 0 when none waits.
int web_page_take_input(WebInput* input);
// Yields to the browser until an input is queued (at once if one waits). Asyncify unwinds the
// program's stack while it waits: no timer runs meanwhile.
void web_page_wait_input();
// A small dialog with the message and OK; the page goes on meanwhile.
void web_page_show_error(const char* title, const char* message);
// Why the program could not start or go on, as a line of text in the page.
void web_page_show_failure(const char* message);
}
