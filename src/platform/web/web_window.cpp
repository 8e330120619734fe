#include "web_window.h"

#include <string>

#include "color.h"
#include "forms.h"
#include "web_page.h"

namespace {

// The layout's font as CSS: its face first, then faces of the same metrics, as the Linux build
// asks fontconfig for them.
std::string CssFontFamily(const std::string& name) { return "\"" + name + "\", \"Liberation Sans\", \"DejaVu Sans\", sans-serif"; }

// RGBA bytes in memory (R first), as ImageData holds them, from a 0x00RRGGBB pixel.
std::uint32_t PageRGBA(Pixel p) { return 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu); }

}  // namespace

WebWindow::WebWindow(TForm& form) : form_(form) {
    const std::uint32_t color = PixelFromColor(form.Color);
    // A negative height is the character height without internal leading, which is what CSS
    // calls the font's size; a positive one includes the leading (Tahoma's is about a fifth).
    const int fontPixels = form.Font.Height < 0 ? -form.Font.Height : form.Font.Height * 4 / 5;
    number_ = web_page_create_form(form.Caption.c_str(), form.ClientWidth, form.ClientHeight, static_cast<int>(color),
                                   CssFontFamily(form.Font.Name).c_str(), fontPixels);
    for (const auto& control : form.Controls()) {
        if (auto* image = dynamic_cast<TImage*>(control.get())) {
            const int canvas = web_page_add_canvas(number_, image->Left, image->Top, image->Width, image->Height,
                                                    image->Name.c_str(), image->Stretch);
            pictures_.push_back({image, canvas, {}});
        } else if (auto* button = dynamic_cast<TButton*>(control.get())) {
            const int number = web_page_add_button(number_, button->Left, button->Top, button->Width, button->Height,
                                                   button->Name.c_str(), button->Caption.c_str());
            buttons_.push_back({button, number});
            if (button == form.FocusedControl()) web_page_set_focus(number_, number);
        }
    }
}

void WebWindow::Show() {
    // Everything is painted before the page shows it.
    Paint();
    web_page_show_form(number_);
}

void WebWindow::Invalidate(const TRect& area) { invalid_ = Union(invalid_, area); }

TButton* WebWindow::Button(int number) const {
    for (const PageButton& b : buttons_)
        if (b.number == number) return b.button;
    return nullptr;
}

bool WebWindow::Paint() {
    if (invalid_.Empty()) return false;
    const TRect invalid = invalid_;
    invalid_ = {};
    for (Picture& picture : pictures_) {
        if (Intersect(invalid, picture.image->BoundsRect()).Empty()) continue;
        BitmapSurface* surface = picture.image->Picture() ? picture.image->Picture()->Surface() : nullptr;
        if (!surface) continue;
        const int width = surface->Width(), height = surface->Height();
        TRect damage = Intersect(surface->TakeDamage(), {0, 0, width, height});
        if (picture.rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
            // A picture of a new size: all of it.
            picture.rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
            damage = {0, 0, width, height};
        }
        if (damage.Empty()) continue;
        for (int y = damage.Top; y < damage.Bottom; ++y) {
            const Pixel* from = surface->Bits() + static_cast<std::ptrdiff_t>(y) * surface->Stride();
            std::uint32_t* to = picture.rgba.data() + static_cast<std::ptrdiff_t>(y) * width;
            for (int x = damage.Left; x < damage.Right; ++x) to[x] = PageRGBA(from[x]);
        }
        web_page_put_picture(number_, picture.canvas, picture.rgba.data(), width, height, damage.Left, damage.Top,
                             damage.Width(), damage.Height());
    }
    for (const PageButton& b : buttons_)
        if (!Intersect(invalid, b.button->BoundsRect()).Empty())
            web_page_set_button(number_, b.number, b.button->Caption.c_str(), b.button->Pressed());
    return true;
}
