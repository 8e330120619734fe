// The floor under Wayland: Morvelin's window as a bare wl_shm + xdg-shell client and nothing
// more. The same 342 x 259 window in RGB(240,240,240), a 256 x 256 area at (0,0) and a START
// button at (262,8) 75 x 25 whose caption fontconfig + FreeType draw in the font pattern Morvelin
// asks for. Enter plays an animation the way Morvelin's run loop does (sleep 20 ms, handle every
// pending event, draw the next frame into a buffer the compositor does not hold, one commit);
// Esc stops it; xdg_toplevel.close ends the program. Idle, it blocks in poll on the display.
// Built with BARE_NO_TEXT it draws no caption and uses no font at all: the limit of a start-up.
#ifndef BARE_NO_TEXT
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#endif
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

constexpr int Width = 342, Height = 259, Area = 256;
constexpr int ButtonX = 262, ButtonY = 8, ButtonW = 75, ButtonH = 25;
constexpr uint32_t Face = 0xF0F0F0, Border = 0xADADAD, Black = 0, White = 0xFFFFFF;

#ifdef BARE_NO_TEXT
struct Caption {
    std::vector<uint8_t> coverage = std::vector<uint8_t>(ButtonW * ButtonH, 0);
    bool Render() { return true; }
};
#else
constexpr char FontPattern[] = "Tahoma,Liberation Sans,DejaVu Sans,sans-serif:pixelsize=11";
constexpr char CaptionText[] = "START";

// The caption as coverage (0-255) over the button's rectangle, rendered once as Xft keeps its
// glyphs; composing blends it in black. Like an Xft font, the face and fontconfig's
// configuration stay loaded for the program's life: the floor holds what a program that can
// draw text again holds.
struct Caption {
    std::vector<uint8_t> coverage = std::vector<uint8_t>(ButtonW * ButtonH, 0);
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    Caption() = default;
    Caption(const Caption&) = delete;
    Caption& operator=(const Caption&) = delete;
    ~Caption() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
        FcFini();
    }

    // Xft's reading of the matched pattern: antialiasing, hinting and its style, the autohinter.
    static FT_Int32 LoadFlags(FcPattern* match) {
        FcBool antialias = FcTrue, hinting = FcTrue, autohint = FcFalse;
        int style = FC_HINT_SLIGHT;
        FcPatternGetBool(match, FC_ANTIALIAS, 0, &antialias);
        FcPatternGetBool(match, FC_HINTING, 0, &hinting);
        FcPatternGetBool(match, FC_AUTOHINT, 0, &autohint);
        FcPatternGetInteger(match, FC_HINT_STYLE, 0, &style);
        FT_Int32 flags = FT_LOAD_DEFAULT;
        if (!hinting || style == FC_HINT_NONE) flags |= FT_LOAD_NO_HINTING;
        else if (!antialias) flags |= FT_LOAD_TARGET_MONO;
        else if (style == FC_HINT_SLIGHT) flags |= FT_LOAD_TARGET_LIGHT;
        if (autohint) flags |= FT_LOAD_FORCE_AUTOHINT;
        return flags;
    }

    // False when no font matches: the window then shows no text, as Morvelin's does.
    bool Render() {
        if (!FcInit()) return false;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(FontPattern));
        if (!pattern) return false;
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        FcChar8* file = nullptr;
        int index = 0;
        double pixels = 11;
        if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
            if (match) FcPatternDestroy(match);
            return false;
        }
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternGetDouble(match, FC_PIXEL_SIZE, 0, &pixels);
        const FT_Int32 flags = LoadFlags(match);
        const bool ok = FT_Init_FreeType(&library) == 0 &&
                        FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face) == 0;
        if (ok) {
            FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels + 0.5));
            Draw(flags);
        }
        FcPatternDestroy(match);
        return ok;
    }

    // Centred as Morvelin centres it: by the advance width, and the line's ascent and descent.
    void Draw(FT_Int32 flags) {
        const int ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
        const int descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
        int width = 0;
        for (const char* c = CaptionText; *c; ++c)
            if (FT_Load_Char(face, static_cast<unsigned char>(*c), flags) == 0)
                width += static_cast<int>((face->glyph->advance.x + 32) >> 6);
        int pen = (ButtonW - width) / 2;
        const int baseline = (ButtonH - (ascent + descent)) / 2 + ascent;
        for (const char* c = CaptionText; *c; ++c) {
            if (FT_Load_Char(face, static_cast<unsigned char>(*c), flags | FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = face->glyph;
            const FT_Bitmap& b = g->bitmap;
            for (unsigned row = 0; row < b.rows; ++row)
                for (unsigned col = 0; col < b.width; ++col) {
                    const int x = pen + g->bitmap_left + static_cast<int>(col);
                    const int y = baseline - g->bitmap_top + static_cast<int>(row);
                    if (x < 0 || y < 0 || x >= ButtonW || y >= ButtonH) continue;
                    const uint8_t* line = b.buffer + static_cast<long>(row) * b.pitch;
                    const int value = b.pixel_mode == FT_PIXEL_MODE_MONO ? (line[col / 8] >> (7 - col % 8) & 1) * 255 : line[col];
                    uint8_t& cell = coverage[y * ButtonW + x];
                    cell = static_cast<uint8_t>(std::max<int>(cell, value));
                }
            pen += static_cast<int>((g->advance.x + 32) >> 6);
        }
    }
};
#endif

// One wl_shm buffer the size of the window. `whole` says its pixels outside the drawing area are
// up to date, so a frame needs only the area.
struct Buffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    size_t bytes = 0;
    int width = 0, height = 0;
    bool busy = false;  // attached and not yet released by the compositor
    bool whole = false;

    Buffer(wl_shm* shm, int w, int h) : width(w), height(h) {
        bytes = static_cast<size_t>(w) * h * 4;
        const int fd = memfd_create("bare-client", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
            if (fd >= 0) close(fd);
            return;
        }
        void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            close(fd);
            return;
        }
        pixels = static_cast<uint32_t*>(map);
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(bytes));
        buffer = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        static const wl_buffer_listener listener{[](void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }};
        wl_buffer_add_listener(buffer, &listener, this);
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() {
        if (buffer) wl_buffer_destroy(buffer);
        if (pixels) munmap(pixels, bytes);
    }
};

struct App {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    zxdg_decoration_manager_v1* decorations = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;

    xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    xkb_state* keys = nullptr;

    Caption caption;
    std::vector<uint32_t> bits = std::vector<uint32_t>(Area * Area, White);
    std::vector<std::unique_ptr<Buffer>> buffers;
    int width = Width, height = Height;              // the window's size now
    int pendingWidth = Width, pendingHeight = Height;  // from the configure under way
    bool configured = false;
    bool closeRequested = false, playRequested = false, stopRequested = false;

    // A buffer the compositor does not hold, of the window's size: a new one only when every
    // other is held.
    Buffer* FreeBuffer() {
        std::erase_if(buffers, [&](const auto& b) { return !b->busy && (b->width != width || b->height != height); });
        for (auto& b : buffers)
            if (!b->busy && b->width == width && b->height == height) return b.get();
        auto b = std::make_unique<Buffer>(shm, width, height);
        if (!b->buffer) return nullptr;
        buffers.push_back(std::move(b));
        return buffers.back().get();
    }

    void CopyArea(Buffer& b) const {
        for (int y = 0; y < std::min(Area, b.height); ++y)
            std::memcpy(b.pixels + static_cast<long>(y) * b.width, bits.data() + y * Area,
                        std::min(Area, b.width) * sizeof(uint32_t));
    }

    void ComposeWhole(Buffer& b) const {
        std::fill(b.pixels, b.pixels + static_cast<long>(b.width) * b.height, Face);
        CopyArea(b);
        for (int y = 0; y < ButtonH && ButtonY + y < b.height; ++y) {
            uint32_t* row = b.pixels + static_cast<long>(ButtonY + y) * b.width + ButtonX;
            for (int x = 0; x < ButtonW && ButtonX + x < b.width; ++x) {
                const bool edge = x == 0 || y == 0 || x == ButtonW - 1 || y == ButtonH - 1;
                const uint32_t under = edge ? Border : Face;
                const int ink = caption.coverage[y * ButtonW + x];
                uint32_t out = 0;
                for (int shift : {0, 8, 16})  // black over the face, by coverage
                    out |= static_cast<uint32_t>(((under >> shift & 255) * (255 - ink) + 127) / 255) << shift;
                row[x] = out;
            }
        }
        b.whole = true;
    }

    struct Box {
        int x, y, width, height;
    };

    // One buffer attached per call: the whole window, or, when the buffer already holds the rest,
    // only the drawing area, with the boxes that changed since the last frame as the damage.
    void Present(std::initializer_list<Box> changed) {
        Buffer* b = FreeBuffer();
        if (!b) return;
        if (changed.size() && b->whole) {
            CopyArea(*b);
            for (const Box& box : changed) wl_surface_damage_buffer(surface, box.x, box.y, box.width, box.height);
        } else {
            ComposeWhole(*b);
            wl_surface_damage_buffer(surface, 0, 0, b->width, b->height);
        }
        wl_surface_attach(surface, b->buffer, 0, 0);
        b->busy = true;
        wl_surface_commit(surface);
    }

    // A frame: black, one white chord moving down the top 64 rows.
    void DrawFrame(int i) {
        std::fill(bits.begin(), bits.end(), Black);
        for (int x = 96; x < 160; ++x) bits[i * Area + x] = White;
    }
    int shownChord = -1;  // the row of the chord on screen; -1 while the area shows no frame

    // Every event already on the socket, without blocking.
    void DispatchPending() {
        while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
        wl_display_flush(display);
        pollfd p{wl_display_get_fd(display), POLLIN, 0};
        if (poll(&p, 1, 0) > 0) wl_display_read_events(display);
        else wl_display_cancel_read(display);
        wl_display_dispatch_pending(display);
    }

    void Animate() {
        stopRequested = false;
        for (int frame = 0;; frame = (frame + 1) % 64) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            DispatchPending();
            playRequested = false;  // Enter while playing changes nothing here
            if (stopRequested || closeRequested) return;
            DrawFrame(frame);
            if (shownChord < 0) Present({{0, 0, Area, Area}});
            else Present({{96, shownChord, 64, 1}, {96, frame, 64, 1}});
            shownChord = frame;
            wl_display_flush(display);
        }
    }

    void Key(uint32_t key, bool down) {
        if (!keys || !down) return;
        switch (xkb_state_key_get_one_sym(keys, key + 8)) {  // evdev codes are XKB's less 8
        case XKB_KEY_Escape: stopRequested = true; break;
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter: playRequested = true; break;
        default: break;
        }
    }

    void Keymap(uint32_t format, int fd, uint32_t size) {
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
            void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                xkb_keymap* next = xkb_keymap_new_from_string(xkb, static_cast<const char*>(map),
                                                              XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
                munmap(map, size);
                if (next) {
                    xkb_state_unref(keys);
                    xkb_keymap_unref(keymap);
                    keymap = next;
                    keys = xkb_state_new(keymap);
                }
            }
        }
        close(fd);
    }
};

// ---- listeners ----

const wl_keyboard_listener KeyboardListener{
    [](void* data, wl_keyboard*, uint32_t format, int fd, uint32_t size) { static_cast<App*>(data)->Keymap(format, fd, size); },
    [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
    [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
    [](void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
        static_cast<App*>(data)->Key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
    },
    [](void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
        App& a = *static_cast<App*>(data);
        if (a.keys) xkb_state_update_mask(a.keys, depressed, latched, locked, 0, 0, group);
    },
    [](void*, wl_keyboard*, int32_t, int32_t) {},
};

const wl_seat_listener SeatListener{
    [](void* data, wl_seat* seat, uint32_t capabilities) {
        App& a = *static_cast<App*>(data);
        if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !a.keyboard) {
            a.keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(a.keyboard, &KeyboardListener, &a);
        } else if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && a.keyboard) {
            wl_keyboard_release(a.keyboard);
            a.keyboard = nullptr;
        }
    },
    [](void*, wl_seat*, const char*) {},
};

const xdg_wm_base_listener WmBaseListener{
    [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const wl_registry_listener RegistryListener{
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        App& a = *static_cast<App*>(data);
        auto bind = [&](const wl_interface* type, uint32_t highest) {
            return wl_registry_bind(registry, name, type, std::min(version, highest));
        };
        if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
            a.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            a.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
            a.wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
            xdg_wm_base_add_listener(a.wmBase, &WmBaseListener, &a);
        } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && version >= 5 && !a.seat) {  // 5: release requests
            a.seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
            wl_seat_add_listener(a.seat, &SeatListener, &a);
        } else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0) {
            a.decorations = static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

const xdg_toplevel_listener ToplevelListener{
    [](void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
        App& a = *static_cast<App*>(data);
        // Zero leaves the size to us.
        a.pendingWidth = width > 0 ? width : Width;
        a.pendingHeight = height > 0 ? height : Height;
    },
    [](void* data, xdg_toplevel*) { static_cast<App*>(data)->closeRequested = true; },
    [](void*, xdg_toplevel*, int32_t, int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {},
};

const xdg_surface_listener SurfaceListener{
    [](void* data, xdg_surface* surface, uint32_t serial) {
        App& a = *static_cast<App*>(data);
        xdg_surface_ack_configure(surface, serial);
        if (a.configured && a.pendingWidth == a.width && a.pendingHeight == a.height) {
            wl_surface_commit(a.surface);
            return;
        }
        a.configured = true;
        a.width = a.pendingWidth;
        a.height = a.pendingHeight;
        a.Present({});
    },
};

}  // namespace

int main() {
    App a;
    a.display = wl_display_connect(nullptr);
    if (!a.display) {
        std::fputs("bare_client: no Wayland display\n", stderr);
        return 1;
    }
    if (!a.caption.Render()) std::fputs("bare_client: no font matches, so the button has no caption\n", stderr);
    wl_registry* registry = wl_display_get_registry(a.display);
    wl_registry_add_listener(registry, &RegistryListener, &a);
    wl_display_roundtrip(a.display);
    if (!a.compositor || !a.shm || !a.wmBase) {
        std::fputs("bare_client: the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n", stderr);
        return 1;
    }

    a.surface = wl_compositor_create_surface(a.compositor);
    a.xdgSurface = xdg_wm_base_get_xdg_surface(a.wmBase, a.surface);
    xdg_surface_add_listener(a.xdgSurface, &SurfaceListener, &a);
    a.toplevel = xdg_surface_get_toplevel(a.xdgSurface);
    xdg_toplevel_add_listener(a.toplevel, &ToplevelListener, &a);
    xdg_toplevel_set_title(a.toplevel, "Morvelin");
    xdg_toplevel_set_app_id(a.toplevel, "morvelin-bare");
    xdg_toplevel_set_min_size(a.toplevel, Width, Height);
    if (a.decorations) {
        a.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(a.decorations, a.toplevel);
        zxdg_toplevel_decoration_v1_set_mode(a.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    wl_surface_commit(a.surface);  // no buffer: asks for the first configure

    while (!a.closeRequested && wl_display_dispatch(a.display) != -1) {
        if (a.playRequested) {
            a.playRequested = false;
            a.Animate();
        }
    }

    a.buffers.clear();
    if (a.decoration) zxdg_toplevel_decoration_v1_destroy(a.decoration);
    xdg_toplevel_destroy(a.toplevel);
    xdg_surface_destroy(a.xdgSurface);
    wl_surface_destroy(a.surface);
    if (a.keyboard) wl_keyboard_release(a.keyboard);
    if (a.decorations) zxdg_decoration_manager_v1_destroy(a.decorations);
    if (a.seat) wl_seat_release(a.seat);
    xdg_wm_base_destroy(a.wmBase);
    wl_shm_destroy(a.shm);
    wl_compositor_destroy(a.compositor);
    wl_registry_destroy(registry);
    xkb_state_unref(a.keys);
    xkb_keymap_unref(a.keymap);
    xkb_context_unref(a.xkb);
    wl_display_disconnect(a.display);
}
