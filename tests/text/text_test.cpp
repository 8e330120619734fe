// The painter's text against Xft's: the same strings drawn by XftDrawStringUtf8 onto a pixmap of
// a private Xvfb (composited there by the server) and by LinuxFont::Draw into a plain buffer must
// give the same pixels, and the same metrics; so must the caption the window painter draws at each
// factor and the face Xft opens at that factor times its size. Xft is the reference: the X11
// window drew its text that way before the painter, and the Wayland window must look like it.

// GoogleTest before Xlib, whose macros (None, Bool) it would trip over.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "font.h"
#include "forms.h"
#include "harness.h"
#include "layout.h"
#include "painted_form.h"
#include "pnm.h"
#include "window_painter.h"

namespace {

// The pattern the X11 backend opened its font with before the painter.
std::string XftName(const std::string& family, double pixels) {
    char size[32];
    std::snprintf(size, sizeof size, "%.9g", pixels);
    return family + ",Liberation Sans,DejaVu Sans,sans-serif:pixelsize=" + size;
}

struct Scene {
    Scene(const char* name, std::string family, double pixels, std::string text, Pixel colour, Pixel background)
        : name(name), family(std::move(family)), pixels(pixels), text(std::move(text)), colour(colour), background(background) {}
    Scene At(int pictureWidth, int pictureHeight, int penX, int penBaseline) const {
        Scene s = *this;
        s.width = pictureWidth, s.height = pictureHeight, s.x = penX, s.baseline = penBaseline;
        return s;
    }
    Scene Clipped(const TRect& r) const {
        Scene s = *this;
        s.clip = r;
        return s;
    }

    const char* name;
    std::string family;
    double pixels;  // fractional at the desktops' 125 %, 150 % and 175 %
    std::string text;
    Pixel colour;
    Pixel background;
    // The picture and where the pen starts in it. A width or height of 0 fits the text with a
    // margin of 4; x and baseline then count from that margin's corner (baseline from the ascent).
    int width = 0, height = 0;
    int x = 0, baseline = 0;
    std::optional<TRect> clip;  // in the picture; none: all of it
};

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

struct Metrics {
    int ascent = 0, descent = 0, advance = 0;
    friend bool operator==(const Metrics&, const Metrics&) = default;
};

std::ostream& operator<<(std::ostream& out, const Metrics& m) {
    return out << "ascent " << m.ascent << ", descent " << m.descent << ", advance " << m.advance;
}

struct Placement {
    int width, height, x, baseline;
    TRect clip;
};

Placement Place(const Scene& scene, const Metrics& metrics) {
    constexpr int margin = 4;
    Placement p{scene.width, scene.height, scene.x, scene.baseline, {}};
    if (p.width == 0) {
        p.width = metrics.advance + 2 * margin;
        p.x += margin;
    }
    if (p.height == 0) {
        p.height = metrics.ascent + metrics.descent + 2 * margin;
        p.baseline += margin + metrics.ascent;
    }
    p.clip = scene.clip.value_or(TRect{0, 0, p.width, p.height});
    return p;
}

class XftFontRef {
public:
    XftFontRef(Display* display, const std::string& family, double pixels)
        : display_(display), font_(XftFontOpenName(display, DefaultScreen(display), XftName(family, pixels).c_str())) {}
    ~XftFontRef() {
        if (font_) XftFontClose(display_, font_);
    }
    XftFontRef(const XftFontRef&) = delete;
    XftFontRef& operator=(const XftFontRef&) = delete;
    XftFont* get() const { return font_; }

private:
    Display* display_;
    XftFont* font_;
};

Metrics XftMetrics(Display* display, XftFont* font, const std::string& text) {
    XGlyphInfo extents;
    XftTextExtentsUtf8(display, font, reinterpret_cast<const FcChar8*>(text.data()), static_cast<int>(text.size()), &extents);
    return {font->ascent, font->descent, extents.xOff};
}

Metrics OurMetrics(const LinuxFont& font, const std::string& text) { return {font.Ascent(), font.Descent(), font.Advance(text)}; }

// Xft onto a depth-24 pixmap filled with the background, read back with XGetImage.
pnm::Image DrawWithXft(Display* display, XftFont* font, const Scene& scene, const Placement& p) {
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const Pixmap pixmap = XCreatePixmap(display, RootWindow(display, screen), static_cast<unsigned>(p.width),
                                        static_cast<unsigned>(p.height), static_cast<unsigned>(DefaultDepth(display, screen)));
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XSetForeground(display, gc, scene.background);
    XFillRectangle(display, pixmap, gc, 0, 0, static_cast<unsigned>(p.width), static_cast<unsigned>(p.height));

    XftDraw* draw = XftDrawCreate(display, pixmap, visual, DefaultColormap(display, screen));
    XRectangle clip{static_cast<short>(p.clip.Left), static_cast<short>(p.clip.Top), static_cast<unsigned short>(p.clip.Width()),
                    static_cast<unsigned short>(p.clip.Height())};
    XftDrawSetClipRectangles(draw, 0, 0, &clip, 1);
    const Pixel c = scene.colour;
    const XRenderColor render{static_cast<unsigned short>((c >> 16 & 0xFF) * 257), static_cast<unsigned short>((c >> 8 & 0xFF) * 257),
                              static_cast<unsigned short>((c & 0xFF) * 257), 0xFFFF};
    XftColor colour;
    XftColorAllocValue(display, visual, DefaultColormap(display, screen), &render, &colour);
    XftDrawStringUtf8(draw, &colour, font, p.x, p.baseline, reinterpret_cast<const FcChar8*>(scene.text.data()),
                      static_cast<int>(scene.text.size()));
    XftColorFree(display, visual, DefaultColormap(display, screen), &colour);
    XftDrawDestroy(draw);

    XImage* image = XGetImage(display, pixmap, 0, 0, static_cast<unsigned>(p.width), static_cast<unsigned>(p.height), AllPlanes, ZPixmap);
    pnm::Image picture{p.width, p.height, {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) picture.rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
    return picture;
}

// LinuxFont into a buffer whose rows are longer than the picture, so a row mix-up shows.
pnm::Image DrawWithLinuxFont(const LinuxFont& font, const Scene& scene, const Placement& p) {
    constexpr int slack = 5;
    std::vector<Pixel> bits(static_cast<std::size_t>(p.width + slack) * p.height, scene.background);
    const PixelView view{bits.data(), p.width, p.height, p.width + slack};
    font.Draw(view, p.clip, p.x, p.baseline, scene.text, scene.colour);
    pnm::Image picture{p.width, p.height, {}};
    for (int y = 0; y < p.height; ++y) picture.rgb.insert(picture.rgb.end(), view.Row(y), view.Row(y) + p.width);
    for (int y = 0; y < p.height; ++y)
        for (int x = p.width; x < p.width + slack; ++x)
            if (view.Row(y)[x] != scene.background) ADD_FAILURE() << "drawn outside the view at (" << x << ", " << y << ")";
    return picture;
}

std::string Hex(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "%06X", rgb);
    return text;
}

// Empty when the pictures are the same; else how many pixels differ, by how much, and the first few.
std::string Differences(const pnm::Image& expected, const pnm::Image& actual) {
    int count = 0, worst = 0;
    std::ostringstream first;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const std::uint32_t e = expected.At(x, y), a = actual.At(x, y);
            if (e == a) continue;
            for (int shift = 0; shift < 24; shift += 8) worst = std::max(worst, std::abs(int(e >> shift & 0xFF) - int(a >> shift & 0xFF)));
            if (count++ < 8) first << " (" << x << ", " << y << ") Xft " << Hex(e) << " ours " << Hex(a) << ";";
        }
    }
    if (count == 0) return {};
    return std::to_string(count) + " of " + std::to_string(expected.width * expected.height) + " pixels differ, by up to " +
           std::to_string(worst) + " in a channel:" + first.str();
}

int Drawn(const pnm::Image& picture, Pixel background) {
    int n = 0;
    for (std::uint32_t p : picture.rgb) n += p != background;
    return n;
}

// One private Xvfb and one connection to it for the whole run, made on first use. A connection
// is not opened again after another has closed: libXrender can keep a closed connection's
// extension record, which a new connection at the same address would then use.
class SharedX {
public:
    static SharedX& Get() {
        static SharedX x;
        return x;
    }
    ~SharedX() {
        if (display_) XCloseDisplay(display_);
    }
    Display* Connection() const { return display_; }
    const std::string& Name() const { return server_->Name(); }
    const std::string& Error() const { return error_; }
    ui::TempDir& Dir() { return dir_; }

private:
    SharedX() {
        try {
            server_.emplace(dir_ / "xvfb.log");
            display_ = XOpenDisplay(server_->Name().c_str());
            if (!display_) error_ = "can't open " + server_->Name();
        } catch (const std::exception& e) {
            error_ = e.what();
        }
    }
    ui::TempDir dir_;
    std::optional<ui::XServer> server_;
    Display* display_ = nullptr;
    std::string error_;
};

class XftComparison : public testing::Test {
protected:
    void SetUp() override {
        display_ = SharedX::Get().Connection();
        ASSERT_NE(display_, nullptr) << SharedX::Get().Error();
        const int screen = DefaultScreen(display_);
        Visual* visual = DefaultVisual(display_, screen);
        ASSERT_EQ(DefaultDepth(display_, screen), 24);
        ASSERT_EQ(visual->c_class, TrueColor);
        ASSERT_EQ(visual->red_mask, 0xFF0000u);
        ASSERT_EQ(visual->green_mask, 0xFF00u);
        ASSERT_EQ(visual->blue_mask, 0xFFu);
    }

    // Draws the scene both ways on `display` and checks pixels and metrics alike.
    static void Compare(Display* display, const Scene& scene) {
        XftFontRef xft(display, scene.family, scene.pixels);
        ASSERT_NE(xft.get(), nullptr) << "Xft has no font for " << XftName(scene.family, scene.pixels);
        const std::unique_ptr<LinuxFont> ours = LinuxFont::Open(scene.family, scene.pixels);
        ASSERT_NE(ours, nullptr);
        const Metrics expected = XftMetrics(display, xft.get(), scene.text);
        EXPECT_EQ(OurMetrics(*ours, scene.text), expected);

        const Placement p = Place(scene, expected);
        const pnm::Image reference = DrawWithXft(display, xft.get(), scene, p);
        const pnm::Image picture = DrawWithLinuxFont(*ours, scene, p);
        ASSERT_GT(Drawn(reference, scene.background), 0) << "the scene shows no text at all, so it proves nothing";
        const std::string differences = Differences(reference, picture);
        if (!differences.empty()) {
            ui::TempDir& dir = SharedX::Get().Dir();
            dir.Keep();
            std::ofstream xftFile(dir / (std::string(scene.name) + "-xft.ppm"), std::ios::binary);
            pnm::WritePpm(xftFile, reference);
            std::ofstream ourFile(dir / (std::string(scene.name) + "-ours.ppm"), std::ios::binary);
            pnm::WritePpm(ourFile, picture);
            ADD_FAILURE() << differences << "\n  pictures in " << dir.Path();
        }
    }

    Display* display_ = nullptr;
};

constexpr Pixel kFace = 0xF0F0F0;  // the button's face
constexpr Pixel kMid = 0x3C7AB4;   // a colour whose blends round differently in every channel
const std::string kSentence = "Grüße, Élodie: the café's naïve façade — 42% (done?) [ok]; {x} & y!";

// ---- the form font at the program's sizes, and text around it -----------------------------------

class Strings : public XftComparison, public testing::WithParamInterface<Scene> {};

TEST_P(Strings, DrawLikeXft) { Compare(display_, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Text, Strings,
    testing::Values(
        // The caption at every scale factor.
        Scene("Start11", "Tahoma", 11, "START", 0x000000, kFace), Scene("Start22", "Tahoma", 22, "START", 0x000000, kFace),
        Scene("Start33", "Tahoma", 33, "START", 0x000000, kFace), Scene("Start44", "Tahoma", 44, "START", 0x000000, kFace),
        Scene("Ok11", "Tahoma", 11, "OK", 0x000000, 0xFFFFFF), Scene("Ok22Mid", "Tahoma", 22, "OK", kMid, kFace),
        // And at the fractional factors: 11 pixels times 1.25, 1.5 and 1.75.
        Scene("Start13_75", "Tahoma", 13.75, "START", 0x000000, kFace), Scene("Start16_5", "Tahoma", 16.5, "START", 0x000000, kFace),
        Scene("Start19_25", "Tahoma", 19.25, "START", 0x000000, kFace), Scene("Sentence16_5Mid", "Tahoma", 16.5, kSentence, kMid, kFace),
        // Punctuation, accents, a dash outside Latin-1.
        Scene("Sentence11", "Tahoma", 11, kSentence, 0x000000, kFace), Scene("Sentence22Mid", "Tahoma", 22, kSentence, kMid, kFace),
        Scene("Sentence33LightOnDark", "Tahoma", 33, kSentence, 0xE0C040, 0x203050),
        // Neighbours whose antialiased edges share pixels: their coverage adds before blending.
        Scene("Overlapping33", "Tahoma", 33, "AVATAR WAVY Ty. fj", kMid, kFace),
        // Strokes drawn across the letter before: the sums pass full coverage and saturate.
        Scene("Overstruck22", "DejaVu Sans", 22, "S\xCC\xB6T\xCC\xB6O\xCC\xB8P", 0x000000, kFace),
        // A character no installed face has: the missing-glyph box.
        Scene("MissingGlyph22", "Tahoma", 22, "a\xE6\xBC\xA2" "b", 0x000000, kFace),
        // Bytes that are not UTF-8: the text ends there.
        Scene("Malformed22", "Tahoma", 22, "OK\xC3(no", 0x000000, kFace),
        // Other faces fontconfig may pick: unhinted DejaVu below 8 pixels, a monospaced face
        // (every advance the same), a serif one.
        Scene("DejaVu6", "DejaVu Sans", 6, "START", 0x000000, kFace), Scene("DejaVu13", "DejaVu Sans", 13, kSentence, kMid, kFace),
        Scene("Monospace13", "monospace", 13, "iW:START", 0x000000, kFace), Scene("Serif15", "serif", 15, kSentence, 0x000000, kFace),
        // A clip through the middle of glyphs, both ways.
        Scene("Clip22", "Tahoma", 22, "START", 0x000000, kFace).Clipped({9, 7, 41, 19}),
        Scene("Clip33Mid", "Tahoma", 33, "SWAN", kMid, kFace).Clipped({20, 0, 47, 24}),
        // The baseline close to the buffer's top, the text starting left of it; then close to
        // the bottom, with descenders and the end cut off.
        Scene("TopLeftEdge22", "Tahoma", 22, "Tgjy", 0x000000, kFace).At(40, 12, -5, 4),
        Scene("BottomRightEdge22", "Tahoma", 22, "gjpqy START", kMid, kFace).At(60, 24, 3, 22)),
    [](const testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

// ---- what the user's fontconfig configuration says about rendering ------------------------------

// A configuration of the system's files with one more rule, current while it lives: Xft and
// LinuxFont both ask the current configuration.
class ScopedConfig {
public:
    explicit ScopedConfig(const std::string& edits) : previous_(FcConfigReference(nullptr)) {
        FcConfig* config = FcInitLoadConfigAndFonts();
        const std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\"><fontconfig>"
                                "<match target=\"font\">" + edits + "</match></fontconfig>";
        ok_ = config && FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue) &&
              FcConfigSetCurrent(config);
        if (config) FcConfigDestroy(config);
    }
    ~ScopedConfig() {
        FcConfigSetCurrent(previous_);
        FcConfigDestroy(previous_);
    }
    ScopedConfig(const ScopedConfig&) = delete;
    ScopedConfig& operator=(const ScopedConfig&) = delete;
    bool Ok() const { return ok_; }

private:
    FcConfig* previous_;
    bool ok_ = false;
};

struct Rendering {
    const char* name;
    const char* edits;   // fontconfig <edit> elements
    const char* object;  // what the matched pattern must then say
    int value;           // (a boolean as 0 or 1)
};

void PrintTo(const Rendering& rendering, std::ostream* out) { *out << rendering.name; }

class Renderings : public XftComparison, public testing::WithParamInterface<Rendering> {};

TEST_P(Renderings, DrawLikeXft) {
    const Rendering& r = GetParam();
    const ScopedConfig config(r.edits);
    ASSERT_TRUE(config.Ok());
    {
        // The rule must have reached the font Xft opens, or the case shows nothing.
        XftFontRef xft(display_, "Tahoma", 11);
        ASSERT_NE(xft.get(), nullptr);
        FcValue value;
        ASSERT_EQ(FcPatternGet(xft.get()->pattern, r.object, 0, &value), FcResultMatch);
        EXPECT_EQ(value.type == FcTypeBool ? value.u.b : value.u.i, r.value);
    }
    for (const Scene& scene : {Scene("Start11", "Tahoma", 11, "START", 0x000000, kFace), Scene("Start22Mid", "Tahoma", 22, "START", kMid, kFace),
                               Scene("Sentence13", "DejaVu Sans", 13, kSentence, kMid, 0xFFFFFF)}) {
        SCOPED_TRACE(scene.name);
        Compare(display_, scene);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Text, Renderings,
    testing::Values(Rendering{"Aliased", "<edit name=\"antialias\" mode=\"assign\"><bool>false</bool></edit>", FC_ANTIALIAS, 0},
                    Rendering{"HintFull", "<edit name=\"hintstyle\" mode=\"assign\"><const>hintfull</const></edit>", FC_HINT_STYLE, FC_HINT_FULL},
                    Rendering{"HintNone", "<edit name=\"hintstyle\" mode=\"assign\"><const>hintnone</const></edit>", FC_HINT_STYLE, FC_HINT_NONE},
                    Rendering{"Unhinted", "<edit name=\"hinting\" mode=\"assign\"><bool>false</bool></edit>", FC_HINTING, 0},
                    // Under slight hinting FreeType's own light hinting looks the same; under full it differs.
                    Rendering{"AutohintFull",
                              "<edit name=\"autohint\" mode=\"assign\"><bool>true</bool></edit>"
                              "<edit name=\"hintstyle\" mode=\"assign\"><const>hintfull</const></edit>",
                              FC_AUTOHINT, 1},
                    Rendering{"Embolden", "<edit name=\"embolden\" mode=\"assign\"><bool>true</bool></edit>", FC_EMBOLDEN, 1},
                    Rendering{"SubpixelRgb", "<edit name=\"rgba\" mode=\"assign\"><const>rgb</const></edit>", FC_RGBA, FC_RGBA_RGB},
                    Rendering{"SubpixelBgrFull",
                              "<edit name=\"rgba\" mode=\"assign\"><const>bgr</const></edit>"
                              "<edit name=\"hintstyle\" mode=\"assign\"><const>hintfull</const></edit>",
                              FC_RGBA, FC_RGBA_BGR},
                    Rendering{"SubpixelVrgbLight",
                              "<edit name=\"rgba\" mode=\"assign\"><const>vrgb</const></edit>"
                              "<edit name=\"lcdfilter\" mode=\"assign\"><const>lcdlight</const></edit>",
                              FC_RGBA, FC_RGBA_VRGB},
                    Rendering{"SubpixelVbgrLegacy",
                              "<edit name=\"rgba\" mode=\"assign\"><const>vbgr</const></edit>"
                              "<edit name=\"lcdfilter\" mode=\"assign\"><const>lcdlegacy</const></edit>",
                              FC_RGBA, FC_RGBA_VBGR}),
    [](const testing::TestParamInfo<Rendering>& info) { return std::string(info.param.name); });

// ---- the desktop's Xft resources ----------------------------------------------------------------

// A desktop that says its screen is dense through Xft.dpi: at a fixed pixel size the text is the
// same, so the painter, which reads no resources, still matches.
TEST_F(XftComparison, XftDpiChangesNothingAtAPixelSize) {
    // As xrdb leaves it; a connection opened afterwards reads it.
    const std::string resources = "Xft.dpi:\t192\n";
    XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(display_, False);
    Display* dense = XOpenDisplay(SharedX::Get().Name().c_str());
    ASSERT_NE(dense, nullptr);
    {
        XftFontRef xft(dense, "Tahoma", 22);
        ASSERT_NE(xft.get(), nullptr);
        double dpi = 0;
        EXPECT_EQ(FcPatternGetDouble(xft.get()->pattern, FC_DPI, 0, &dpi), FcResultMatch);
        EXPECT_EQ(dpi, 192.0) << "Xft did not read the resource, so the case shows nothing";
    }
    for (const Scene& scene : {Scene("DenseStart22", "Tahoma", 22, "START", 0x000000, kFace),
                               Scene("DenseSentence11", "Tahoma", 11, kSentence, kMid, kFace)}) {
        SCOPED_TRACE(scene.name);
        Compare(dense, scene);
    }
    XCloseDisplay(dense);
    XDeleteProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER);
    XSync(display_, False);
}

// ---- the window's caption at every factor -------------------------------------------------------

// The smallest rectangle of `within` holding the pixels that are not `background`.
TRect InkOf(const pnm::Image& picture, const TRect& within, Pixel background) {
    TRect ink{within.Right, within.Bottom, within.Left, within.Top};
    for (int y = within.Top; y < within.Bottom; ++y)
        for (int x = within.Left; x < within.Right; ++x)
            if (picture.At(x, y) != background) ink = {std::min(ink.Left, x), std::min(ink.Top, y), std::max(ink.Right, x + 1), std::max(ink.Bottom, y + 1)};
    return ink.Right > ink.Left ? ink : TRect{};
}

pnm::Image Cut(const pnm::Image& picture, const TRect& r) {
    pnm::Image part{r.Width(), r.Height(), {}};
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) part.rgb.push_back(picture.At(x, y));
    return part;
}

std::string Describe(const TRect& r) {
    return std::to_string(r.Width()) + " x " + std::to_string(r.Height()) + " at (" + std::to_string(r.Left) + ", " + std::to_string(r.Top) + ")";
}

// START's caption in the painted window is the form font's face at f times its 11 pixels, as
// Xft opens it at that size: the same ink, pixel for pixel, centred by the button's rule from
// Xft's own metrics. A face of another size (11 or 22 pixels at 1.25, 1.5, 1.75) differs in
// both.
TEST_F(XftComparison, WindowCaptionIsTheFaceAtTheFactorTimesItsSize) {
    const struct {
        const char* name;
        int steps;  // the factor, in 1/120
    } factors[] = {{"1", 120}, {"1.25", 150}, {"1.5", 180}, {"1.75", 210}, {"2", 240}};
    for (const auto& factor : factors) {
        SCOPED_TRACE(std::string("factor ") + factor.name);
        const DisplayScale scale = DisplayScale::InSteps(factor.steps);
        const double pixels = 11.0 * factor.steps / DisplayScale::Steps;

        XftFontRef xft(display_, "Tahoma", pixels);
        ASSERT_NE(xft.get(), nullptr);
        const Scene scene("caption", "Tahoma", pixels, "START", 0x000000, kFace);
        const Metrics metrics = XftMetrics(display_, xft.get(), scene.text);
        const Placement p = Place(scene, metrics);
        const pnm::Image reference = DrawWithXft(display_, xft.get(), scene, p);
        const TRect expected = InkOf(reference, {0, 0, p.width, p.height}, kFace);
        ASSERT_FALSE(expected.Empty()) << "Xft drew no caption";

        PaintedForm form(true);
        const int width = scale.ToTarget(form.ClientWidth), height = scale.ToTarget(form.ClientHeight);
        std::vector<Pixel> bits(static_cast<std::size_t>(width) * height, 0x123456);
        WindowPainter(form, scale).Paint({bits.data(), width, height, width}, {0, 0, width, height}, false);
        const pnm::Image window{width, height, {bits.begin(), bits.end()}};
        // Inside the plain button's two edge lines, each round(f) wide.
        const TRect button = scale.ToTarget(form.button->BoundsRect());
        const int edge = 2 * scale.Line();
        const TRect ink = InkOf(window, {button.Left + edge, button.Top + edge, button.Right - edge, button.Bottom - edge}, kFace);
        ASSERT_FALSE(ink.Empty()) << "the painter drew no caption";

        EXPECT_EQ(ink.Width(), expected.Width()) << "the caption's ink " << Describe(ink) << ", Xft's at " << pixels << " pixels " << Describe(expected);
        EXPECT_EQ(ink.Height(), expected.Height()) << "the caption's ink " << Describe(ink) << ", Xft's at " << pixels << " pixels " << Describe(expected);
        // The pen centred in the button: the advance across, the ascent and descent down.
        const int penX = button.Left + (button.Width() - metrics.advance) / 2;
        const int baseline = button.Top + (button.Height() - (metrics.ascent + metrics.descent)) / 2 + metrics.ascent;
        EXPECT_EQ(ink.Left - penX, expected.Left - p.x) << "the caption's ink starts elsewhere from the pen than Xft's";
        EXPECT_EQ(ink.Top - baseline, expected.Top - p.baseline) << "the caption's ink starts elsewhere from the baseline than Xft's";
        if (ink.Width() == expected.Width() && ink.Height() == expected.Height()) {
            EXPECT_EQ(Differences(Cut(reference, expected), Cut(window, ink)), "") << "the caption's ink against Xft's";
        }
    }
}

}  // namespace
