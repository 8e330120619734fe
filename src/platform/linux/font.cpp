#include "font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_LCD_FILTER_H
#include FT_SYNTHESIS_H
// After both: it declares fontconfig's FreeType functions with their types.
#include <fontconfig/fcfreetype.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace {

using PatternPtr = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

struct Glyph {
    int left = 0;  // from the pen to the bitmap's left column
    int top = 0;   // from the baseline up to the bitmap's top row
    int width = 0;
    int height = 0;
    int advance = 0;
    std::vector<std::uint8_t> coverage;  // width x height x the face's channels, rows top-down
};

bool BoolOf(FcPattern* pattern, const char* object, bool fallback) {
    FcBool value;
    return FcPatternGetBool(pattern, object, 0, &value) == FcResultMatch ? value != FcFalse : fallback;
}

int IntegerOf(FcPattern* pattern, const char* object, int fallback) {
    int value;
    return FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch ? value : fallback;
}

double DoubleOf(FcPattern* pattern, const char* object, double fallback) {
    double value;
    return FcPatternGetDouble(pattern, object, 0, &value) == FcResultMatch ? value : fallback;
}

// What Xft adds to a pattern after the configuration's own substitutions, on a display without
// Xft resources and with an unknown subpixel order (Xvfb's; Wayland tells us none either).
void AddRenderingDefaults(FcPattern* pattern) {
    FcValue value;
    const auto missing = [&](const char* object) { return FcPatternGet(pattern, object, 0, &value) == FcResultNoMatch; };
    if (missing(FC_ANTIALIAS)) FcPatternAddBool(pattern, FC_ANTIALIAS, FcTrue);
    if (missing(FC_EMBOLDEN)) FcPatternAddBool(pattern, FC_EMBOLDEN, FcFalse);
    if (missing(FC_HINTING)) FcPatternAddBool(pattern, FC_HINTING, FcTrue);
    if (missing(FC_HINT_STYLE)) FcPatternAddInteger(pattern, FC_HINT_STYLE, FC_HINT_FULL);
    if (missing(FC_AUTOHINT)) FcPatternAddBool(pattern, FC_AUTOHINT, FcFalse);
    if (missing(FC_RGBA)) FcPatternAddInteger(pattern, FC_RGBA, FC_RGBA_UNKNOWN);
    if (missing(FC_LCD_FILTER)) FcPatternAddInteger(pattern, FC_LCD_FILTER, FC_LCD_DEFAULT);
    if (missing(FC_MINSPACE)) FcPatternAddBool(pattern, FC_MINSPACE, FcFalse);
    // The resolution only turns the pixel size into a point size; the pixels stay as asked.
    if (missing(FC_DPI)) FcPatternAddDouble(pattern, FC_DPI, 96.0);
    if (missing(FC_SCALE)) FcPatternAddDouble(pattern, FC_SCALE, 1.0);
    FcDefaultSubstitute(pattern);
}

// An 8-bit product rounded as XRender's compositing (pixman) rounds it.
inline unsigned Multiply(unsigned a, unsigned b) {
    const unsigned t = a * b + 0x80;
    return (t + (t >> 8)) >> 8;
}

// One channel of colour laid over d through coverage a: PictOpOver with an opaque solid source.
inline unsigned Over(unsigned s, unsigned d, unsigned a) { return std::min(255u, Multiply(s, a) + Multiply(d, 255 - a)); }

}  // namespace

struct LinuxFont::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FcCharSet* charset = nullptr;
    FT_Int32 loadFlags = FT_LOAD_DEFAULT;
    FT_Render_Mode mode = FT_RENDER_MODE_NORMAL;
    int channels = 1;  // 3 where glyphs are rendered for a subpixel order: red, green, blue coverage
    bool bgr = false;
    bool embolden = false;
    bool monospace = false;  // every glyph advances by maxAdvance
    int maxAdvance = 0;
    int ascent = 0;
    int descent = 0;
    std::unordered_map<FcChar32, FT_UInt> indices;
    std::unordered_map<FT_UInt, Glyph> glyphs;  // node-based: a glyph stays put as others are added
    std::vector<std::uint8_t> mask;             // reused by every Draw

    Face() = default;
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    ~Face() {
        if (charset) FcCharSetDestroy(charset);
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

    bool Load(FcPattern* match);
    bool SetSize(FT_F26Dot6 xsize, FT_F26Dot6 ysize);
    FT_UInt IndexOf(FcChar32 c);
    const Glyph& GlyphOf(FT_UInt index);
    Glyph Render(FT_UInt index);
    template <typename Each> void ForEachGlyph(std::string_view utf8, Each each);
};

bool LinuxFont::Face::Load(FcPattern* match) {
    FcChar8* file = nullptr;
    double pixels = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetDouble(match, FC_PIXEL_SIZE, 0, &pixels) != FcResultMatch)
        return false;
    const auto ysize = static_cast<FT_F26Dot6>(pixels * 64.0);
    const auto xsize = static_cast<FT_F26Dot6>(pixels * DoubleOf(match, FC_ASPECT, 1.0) * 64.0);

    // The load flags and rendering mode Xft derives from the matched pattern. A transformation
    // matrix (synthetic oblique for an italic the family lacks) never comes: we ask for upright text.
    bool antialias = BoolOf(match, FC_ANTIALIAS, true);
    const int rgba = IntegerOf(match, FC_RGBA, FC_RGBA_UNKNOWN);
    const int hintStyle = IntegerOf(match, FC_HINT_STYLE, FC_HINT_FULL);
    loadFlags = FT_LOAD_DEFAULT | FT_LOAD_COLOR;
    if (antialias && !BoolOf(match, FC_EMBEDDED_BITMAP, false)) loadFlags |= FT_LOAD_NO_BITMAP;
    if (!BoolOf(match, FC_HINTING, true) || hintStyle == FC_HINT_NONE) loadFlags |= FT_LOAD_NO_HINTING;
    if (!antialias)
        loadFlags |= FT_LOAD_TARGET_MONO;
    else if (FC_HINT_NONE < hintStyle && hintStyle < FC_HINT_FULL)
        loadFlags |= FT_LOAD_TARGET_LIGHT;
    else if (rgba == FC_RGBA_RGB || rgba == FC_RGBA_BGR)
        loadFlags |= FT_LOAD_TARGET_LCD;
    else if (rgba == FC_RGBA_VRGB || rgba == FC_RGBA_VBGR)
        loadFlags |= FT_LOAD_TARGET_LCD_V;
    if (BoolOf(match, FC_AUTOHINT, false)) loadFlags |= FT_LOAD_FORCE_AUTOHINT;
    if (!BoolOf(match, FC_GLOBAL_ADVANCE, true)) loadFlags |= FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH;
    embolden = BoolOf(match, FC_EMBOLDEN, false);
    const int charWidth = IntegerOf(match, FC_CHAR_WIDTH, 0);
    monospace = charWidth != 0 || IntegerOf(match, FC_SPACING, FC_PROPORTIONAL) >= FC_MONO;

    const int index = IntegerOf(match, FC_INDEX, 0);
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face) != 0)
        return false;
    if (!SetSize(xsize, ysize)) return false;
    // Only outlines are smoothed; a bitmap-only face is drawn in its own two levels.
    if (!FT_IS_SCALABLE(face)) antialias = false;
    if (!antialias)
        mode = FT_RENDER_MODE_MONO;
    else if (rgba == FC_RGBA_RGB || rgba == FC_RGBA_BGR)
        mode = FT_RENDER_MODE_LCD;
    else if (rgba == FC_RGBA_VRGB || rgba == FC_RGBA_VBGR)
        mode = FT_RENDER_MODE_LCD_V;
    else
        mode = FT_RENDER_MODE_NORMAL;
    channels = mode == FT_RENDER_MODE_LCD || mode == FT_RENDER_MODE_LCD_V ? 3 : 1;
    bgr = rgba == FC_RGBA_BGR || rgba == FC_RGBA_VBGR;
    // The library is this face's alone, so its filter is set once.
    FT_Library_SetLcdFilter(library, static_cast<FT_LcdFilter>(IntegerOf(match, FC_LCD_FILTER, FC_LCD_DEFAULT)));

    const FT_Size_Metrics& metrics = face->size->metrics;
    ascent = static_cast<int>(metrics.ascender >> 6);
    descent = -static_cast<int>(metrics.descender >> 6);
    maxAdvance = charWidth != 0 ? charWidth : static_cast<int>(metrics.max_advance >> 6);

    FcCharSet* set = nullptr;
    charset = FcPatternGetCharSet(match, FC_CHARSET, 0, &set) == FcResultMatch ? FcCharSetCopy(set) : FcFreeTypeCharSet(face, nullptr);
    return true;
}

bool LinuxFont::Face::SetSize(FT_F26Dot6 xsize, FT_F26Dot6 ysize) {
    if (FT_IS_SCALABLE(face)) return FT_Set_Char_Size(face, xsize, ysize, 0, 0) == 0;
    // A bitmap face: the strike nearest in height, then in width.
    int best = 0;
    const auto distance = [](FT_Pos a, FT_Pos b) { return a < b ? b - a : a - b; };
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
        const FT_Bitmap_Size& size = face->available_sizes[i];
        const FT_Bitmap_Size& chosen = face->available_sizes[best];
        const FT_Pos dy = distance(ysize, size.y_ppem), bestDy = distance(ysize, chosen.y_ppem);
        if (dy < bestDy || (dy == bestDy && distance(xsize, size.x_ppem) < distance(xsize, chosen.x_ppem))) best = i;
    }
    return face->num_fixed_sizes > 0 &&
           FT_Set_Char_Size(face, face->available_sizes[best].x_ppem, face->available_sizes[best].y_ppem, 0, 0) == 0;
}

// A character the face lacks is drawn as its glyph 0, the missing-glyph box.
FT_UInt LinuxFont::Face::IndexOf(FcChar32 c) {
    const auto known = indices.find(c);
    if (known != indices.end()) return known->second;
    const FT_UInt index = charset && FcCharSetHasChar(charset, c) ? FcFreeTypeCharIndex(face, c) : 0;
    indices.emplace(c, index);
    return index;
}

const Glyph& LinuxFont::Face::GlyphOf(FT_UInt index) {
    auto known = glyphs.find(index);
    if (known == glyphs.end()) known = glyphs.emplace(index, Render(index)).first;
    return known->second;
}

// A glyph FreeType can't load or render, or whose bitmap is in a form the face's mode does not
// take (a colour bitmap), draws nothing.
Glyph LinuxFont::Face::Render(FT_UInt index) {
    Glyph glyph;
    FT_Error error = FT_Load_Glyph(face, index, loadFlags);
    // Better a glyph from an embedded bitmap than none.
    if (error && (loadFlags & FT_LOAD_NO_BITMAP)) error = FT_Load_Glyph(face, index, loadFlags & ~FT_LOAD_NO_BITMAP);
    if (error) return glyph;
    const FT_GlyphSlot slot = face->glyph;
    if (embolden) FT_GlyphSlot_Embolden(slot);
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, mode) != 0) return glyph;
    glyph.advance = monospace ? maxAdvance : static_cast<int>((slot->advance.x + 32) >> 6);

    const FT_Bitmap& bitmap = slot->bitmap;
    int width = static_cast<int>(bitmap.width), height = static_cast<int>(bitmap.rows);
    switch (bitmap.pixel_mode) {
        case FT_PIXEL_MODE_MONO:
        case FT_PIXEL_MODE_GRAY:
            break;
        case FT_PIXEL_MODE_LCD:
            if (mode != FT_RENDER_MODE_LCD) return glyph;
            width /= 3;
            break;
        case FT_PIXEL_MODE_LCD_V:
            if (mode != FT_RENDER_MODE_LCD_V) return glyph;
            height /= 3;
            break;
        default:
            return glyph;
    }
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = width;
    glyph.height = height;
    glyph.coverage.resize(static_cast<std::size_t>(width) * height * channels);

    // Rows top-down whichever way the bitmap's pitch runs.
    const long pitch = bitmap.pitch;
    const unsigned char* first = pitch < 0 ? bitmap.buffer - pitch * (static_cast<long>(bitmap.rows) - 1) : bitmap.buffer;
    const auto source = [&](int row) { return first + row * pitch; };
    std::uint8_t* out = glyph.coverage.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t r, g, b;
            switch (bitmap.pixel_mode) {
                case FT_PIXEL_MODE_MONO:
                    r = g = b = (source(y)[x >> 3] & (0x80 >> (x & 7))) ? 0xFF : 0;
                    break;
                case FT_PIXEL_MODE_GRAY:
                    r = g = b = source(y)[x];
                    break;
                case FT_PIXEL_MODE_LCD:
                    r = source(y)[3 * x], g = source(y)[3 * x + 1], b = source(y)[3 * x + 2];
                    break;
                default:  // FT_PIXEL_MODE_LCD_V
                    r = source(3 * y)[x], g = source(3 * y + 1)[x], b = source(3 * y + 2)[x];
                    break;
            }
            if (bgr) std::swap(r, b);
            if (channels == 1) {
                *out++ = g;
            } else {
                *out++ = r, *out++ = g, *out++ = b;
            }
        }
    }
    return glyph;
}

// UTF-8 up to its first malformed sequence, as Xft reads it.
template <typename Each>
void LinuxFont::Face::ForEachGlyph(std::string_view utf8, Each each) {
    const auto* s = reinterpret_cast<const FcChar8*>(utf8.data());
    int left = static_cast<int>(utf8.size());
    FcChar32 c;
    for (int length; left > 0 && (length = FcUtf8ToUcs4(s, &c, left)) > 0; s += length, left -= length) each(GlyphOf(IndexOf(c)));
}

LinuxFont::LinuxFont(std::unique_ptr<Face> face) : face_(std::move(face)) {}

LinuxFont::~LinuxFont() = default;

std::unique_ptr<LinuxFont> LinuxFont::Find(const std::string& family, double pixels) {
    // Where the named face is missing, free sans-serif faces of about its size stand in. The
    // size as fontconfig reads it back: 11, 13.75.
    char size[32];
    std::snprintf(size, sizeof size, "%.9g", pixels);
    const std::string name = family + ",Liberation Sans,DejaVu Sans,sans-serif:pixelsize=" + size;
    if (!FcInit()) return nullptr;
    PatternPtr pattern(FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str())), FcPatternDestroy);
    if (!pattern) return nullptr;
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    AddRenderingDefaults(pattern.get());
    FcResult result;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result), FcPatternDestroy);
    auto face = std::make_unique<Face>();
    if (!match || !face->Load(match.get())) return nullptr;
    return std::unique_ptr<LinuxFont>(new LinuxFont(std::move(face)));
}

std::unique_ptr<LinuxFont> LinuxFont::Open(const std::string& family, double pixels) {
    std::unique_ptr<LinuxFont> font = Find(family, pixels);
    static bool told = false;
    if (!font && !told) {
        told = true;
        std::fputs("morvelin: no font is installed, so the window shows no text (Debian: apt install fonts-liberation2)\n", stderr);
    }
    return font;
}

int LinuxFont::Ascent() const { return face_->ascent; }

int LinuxFont::Descent() const { return face_->descent; }

int LinuxFont::Advance(std::string_view utf8) const {
    int advance = 0;
    face_->ForEachGlyph(utf8, [&](const Glyph& glyph) { advance += glyph.advance; });
    // Xft reports it in a 16-bit field.
    return static_cast<std::int16_t>(advance);
}

// As the X server composites a glyph string with a mask format: every glyph's coverage added
// (saturating) into one mask over the string's extent, then the colour laid over the target
// through that mask once, so where glyphs overlap their coverage sums rather than blending twice.
void LinuxFont::Draw(const PixelView& target, const TRect& clip, int x, int baseline, std::string_view utf8, Pixel colour) const {
    Face& f = *face_;
    struct Placed {
        const Glyph* glyph;
        TRect bounds;
    };
    std::vector<Placed> placed;
    TRect extent;
    int pen = x;
    f.ForEachGlyph(utf8, [&](const Glyph& glyph) {
        if (glyph.width > 0 && glyph.height > 0) {
            const TRect bounds{pen + glyph.left, baseline - glyph.top, pen + glyph.left + glyph.width, baseline - glyph.top + glyph.height};
            placed.push_back({&glyph, bounds});
            extent = Union(extent, bounds);
        }
        pen += glyph.advance;
    });
    const TRect area = Intersect(Intersect(extent, clip), target.Bounds());
    if (area.Empty()) return;

    const int channels = f.channels;
    const int maskStride = area.Width() * channels;
    f.mask.assign(static_cast<std::size_t>(maskStride) * area.Height(), 0);
    for (const Placed& p : placed) {
        const TRect part = Intersect(p.bounds, area);
        for (int y = part.Top; y < part.Bottom; ++y) {
            const std::uint8_t* from = p.glyph->coverage.data() +
                                       (static_cast<std::size_t>(y - p.bounds.Top) * p.glyph->width + (part.Left - p.bounds.Left)) * channels;
            std::uint8_t* to = f.mask.data() + static_cast<std::size_t>(y - area.Top) * maskStride + (part.Left - area.Left) * channels;
            for (int i = 0; i < part.Width() * channels; ++i) to[i] = static_cast<std::uint8_t>(std::min(255, to[i] + from[i]));
        }
    }

    const unsigned red = colour >> 16 & 0xFF, green = colour >> 8 & 0xFF, blue = colour & 0xFF;
    for (int y = area.Top; y < area.Bottom; ++y) {
        Pixel* row = target.Row(y);
        const std::uint8_t* m = f.mask.data() + static_cast<std::size_t>(y - area.Top) * maskStride;
        for (int px = area.Left; px < area.Right; ++px, m += channels) {
            const unsigned ar = m[0], ag = m[channels == 3 ? 1 : 0], ab = m[channels == 3 ? 2 : 0];
            if ((ar | ag | ab) == 0) continue;
            const Pixel d = row[px];
            row[px] = Over(red, d >> 16 & 0xFF, ar) << 16 | Over(green, d >> 8 & 0xFF, ag) << 8 | Over(blue, d & 0xFF, ab);
        }
    }
}
