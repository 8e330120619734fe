#include "font_preload.h"

#include <thread>

#include "font.h"
#include "forms.h"

namespace {

struct Preload {
    std::string family;
    double pixels = 0;
    bool waiting = false;  // started and not yet taken
    std::unique_ptr<LinuxFont> font;
    std::thread thread;

    Preload() = default;
    Preload(const Preload&) = delete;
    Preload& operator=(const Preload&) = delete;
    // An exit before the font was asked for (a display that can't be reached, a broken layout)
    // still waits for the thread rather than leaving it running into the exit.
    ~Preload() { Join(); }

    void Join() {
        if (thread.joinable()) thread.join();
    }
};

Preload preload;

}  // namespace

int FontPixels(const TFont& font) { return font.Height < 0 ? -font.Height : font.Height > 0 ? font.Height : 11; }

void PreloadFont() {
    if (preload.waiting) return;
    const TFont font;
    preload.family = font.Name;
    preload.pixels = FontPixels(font);
    preload.waiting = true;
    // The thread owns the fields it writes until it is joined.
    preload.thread = std::thread([] { preload.font = LinuxFont::Find(preload.family, preload.pixels); });
}

void FinishFontPreload() { preload.Join(); }

std::unique_ptr<LinuxFont> OpenFont(const std::string& family, double pixels) {
    preload.Join();
    if (preload.waiting) {
        preload.waiting = false;
        // Found none: Open looks again, and says so. Another family or size (another factor):
        // the preloaded face is not wanted, but fontconfig has started.
        if (preload.font && family == preload.family && pixels == preload.pixels) return std::move(preload.font);
        preload.font.reset();
    }
    return LinuxFont::Open(family, pixels);
}
