// The face found on the start-up thread is the one the main thread would have found itself, and a
// system with no font still gets its one message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "font.h"
#include "font_preload.h"

namespace {

struct Request {
    const char* family;
    double pixels;
};

// "START" drawn in black on white, with the font's metrics.
struct Drawn {
    int ascent, descent, advance;
    std::vector<Pixel> pixels;
    bool operator==(const Drawn&) const = default;
};

Drawn Draw(const LinuxFont& font) {
    constexpr int Width = 120, Height = 40;
    Drawn d{font.Ascent(), font.Descent(), font.Advance("START"), std::vector<Pixel>(Width * Height, 0xFFFFFF)};
    const PixelView view{d.pixels.data(), Width, Height, Width};
    font.Draw(view, view.Bounds(), 4, 30, "START", 0);
    return d;
}

// The preloaded family and size, another factor's size, another family.
TEST(FontPreload, OpenFontGivesWhatOpenFinds) {
    for (const Request r : {Request{"Tahoma", 11}, Request{"Tahoma", 16.5}, Request{"DejaVu Sans", 11}}) {
        SCOPED_TRACE(std::string(r.family) + " " + std::to_string(r.pixels));
        PreloadFont();
        const auto preloaded = OpenFont(r.family, r.pixels);
        const auto own = LinuxFont::Open(r.family, r.pixels);
        ASSERT_TRUE(preloaded && own) << "these tests need a font (scripts/setup build)";
        EXPECT_TRUE(Draw(*preloaded) == Draw(*own));
    }
}

// Nothing to find: null, and the message once, however many times a font is asked for.
TEST(FontPreload, NoFontIsSaidOnce) {
    if (*MORVELIN_TEST_EMULATOR)
        GTEST_SKIP() << "run through " MORVELIN_TEST_EMULATOR ", which can't start this test binary again as this "
                        "case does (exec gives ENOEXEC)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, fontconfig not yet started
    const std::filesystem::path config = std::filesystem::path(testing::TempDir()) / "no-fonts.conf";
    std::FILE* file = std::fopen(config.c_str(), "w");
    ASSERT_TRUE(file);
    std::fputs("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n", file);
    std::fclose(file);
    EXPECT_EXIT(
        {
            setenv("FONTCONFIG_FILE", config.c_str(), 1);
            PreloadFont();
            const bool none = !OpenFont("Tahoma", 11) && !OpenFont("Tahoma", 11) && !OpenFont("Tahoma", 22);
            std::exit(none ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^morvelin: no font is installed, [^\n]*\n$");
}

}  // namespace
