// The caption's face found on a second thread while the main thread connects to the display and
// makes the window: fontconfig's start alone (parsing its configuration) takes milliseconds, and
// neither needs the other.
#pragma once

#include <memory>
#include <string>

class LinuxFont;
struct TFont;

// A form font's character height in pixels at 96 dpi.
int FontPixels(const TFont& font);

// Starts finding the face of a form's default font (TFont's: the layout's and the failure
// window's) at factor 1, the factor of most screens, unless a preload is under way or waiting to
// be taken. Until it is joined (FinishFontPreload, OpenFont, or at exit) fontconfig is that
// thread's alone.
void PreloadFont();

// Waits for the preload under way, if any; afterwards fontconfig is the calling thread's. Needed
// before any other use of fontconfig (libdecor's plugin draws its title with it).
void FinishFontPreload();

// LinuxFont::Open, taking the preloaded face when it is the one asked for.
std::unique_ptr<LinuxFont> OpenFont(const std::string& family, double pixels);
