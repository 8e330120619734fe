// Text for the Linux backends' painter: FreeType glyphs of the face fontconfig picks, placed and
// blended exactly as Xft draws them through XRender on a TrueColor window, so text looks the
// same on X11 and on Wayland, pixel for pixel.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "classes.h"
#include "pixel_view.h"

class LinuxFont {
public:
    // The face fontconfig picks for the form font's family at `pixels` character height (device
    // pixels, fractional at a fractional factor), with free sans-serif faces standing in where
    // the family is missing; null when no font is installed at all, which is said once on stderr.
    static std::unique_ptr<LinuxFont> Open(const std::string& family, double pixels);
    // The same face, or null, saying nothing: for a thread other than the one that tells the user.
    static std::unique_ptr<LinuxFont> Find(const std::string& family, double pixels);
    ~LinuxFont();
    LinuxFont(const LinuxFont&) = delete;
    LinuxFont& operator=(const LinuxFont&) = delete;

    int Ascent() const;
    int Descent() const;
    // How far the pen moves over utf8.
    int Advance(std::string_view utf8) const;
    // Draws utf8 with the pen starting at (x, baseline) in `colour` (0x00RRGGBB), blended over
    // target's pixels, touching only pixels inside clip.
    void Draw(const PixelView& target, const TRect& clip, int x, int baseline, std::string_view utf8, Pixel colour) const;

private:
    struct Face;
    explicit LinuxFont(std::unique_ptr<Face> face);
    std::unique_ptr<Face> face_;
};
