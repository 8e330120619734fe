/*
 * Composes a form into a pixel buffer that keeps its contents between paints. Paint makes two
 * passes over the controls: the first copies just the changes of a picture the buffer already
 * holds, or widens the area to take in a picture it doesn't; the second redraws background,
 * pictures and buttons inside what is left of the area. held_ and heldDest_ carry that knowledge
 * from one paint to the next, so they must be forgotten when the buffer's pixels are lost.
 */
#include "window_painter.h"

#include <algorithm>
#include <cstring>

#include "button_painter.h"
#include "font.h"
#include "font_preload.h"
#include "forms.h"

namespace {

TRect Offset(const TRect& r, int dx, int dy) { return {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy}; }

}  // namespace

WindowPainter::WindowPainter(TForm& form, DisplayScale scale) : form_(form), scale_(scale) {}

// Defined here, where LinuxFont is complete, because the unique_ptr member has to delete it.
WindowPainter::~WindowPainter() = default;

const LinuxFont* WindowPainter::Font() {
    // A separate flag, because null is a valid outcome: testing font_ alone would search again at
    // every paint when no font is installed.
    if (!fontOpened_) {
        font_ = OpenFont(form_.Font.Name, FontPixels(form_.Font) * scale_.Value());
        fontOpened_ = true;
    }
    return font_.get();
}

bool WindowPainter::CoveredByPicture(const TRect& area) const {
    // Only a stretched image counts; an unstretched picture may be smaller than its control and
    // let the window colour show around it.
    for (const auto& control : form_.Controls())
        if (const auto* image = dynamic_cast<const TImage*>(control.get()); image && image->Stretch && image->Picture())
            if (Intersect(ToTarget(image->BoundsRect()), area) == area) return true;
    return false;
}

TRect WindowPainter::Paint(const PixelView& target, const TRect& wanted, bool active) {
    TRect area = Intersect(wanted, target.Bounds());
    TRect written;
    // A picture held whole needs only its changes, and an area it covers needs nothing else:
    // a frame of the animation rewrites just the rows it drew.
    for (const auto& control : form_.Controls()) {
        auto* image = dynamic_cast<TImage*>(control.get());
        if (!image || !image->Picture() || !image->Picture()->Surface()) continue;
        BitmapSurface& picture = *image->Picture()->Surface();
        const TRect dest = DestOf(*image, picture);
        const TRect shown = ShownAt(*image, dest, target);
        const TRect damage = picture.TakeDamage();
        // Damage maps to the form by a plain offset only when the picture keeps its own size; at
        // another size the whole picture is written each time.
        const bool exact = dest.Width() == picture.Width() && dest.Height() == picture.Height();
        if (held_ == &picture && heldDest_ == dest && exact) {
            // From picture to form to target: rows 10 to 12 of a picture at top 30 become form
            // rows 40 to 42, and target rows 60 to 63 at factor 1.5.
            const TRect changed = Intersect(ToTarget(Offset(damage, dest.Left, dest.Top)), shown);
            PutPicture(target, picture, dest, changed);
            written = Union(written, changed);
            // The requested area lies inside pixels the target already holds and that were just
            // brought up to date, so nothing is left to redraw for it.
            if (Intersect(area, shown) == area) area = {};
        } else {
            area = Union(area, shown);  // all of it, so later paints can rely on it
        }
    }
    // An animation frame usually ends here, without touching the buttons or opening the font.
    if (area.Empty()) return written;

    if (!CoveredByPicture(area)) FillRect(target, area, area, PixelFromColor(form_.Color));
    for (const auto& control : form_.Controls()) {
        const TRect bounds = ToTarget(control->BoundsRect());
        if (Intersect(bounds, area).Empty()) continue;
        if (const auto* image = dynamic_cast<const TImage*>(control.get())) {
            const BitmapSurface* picture = image->Picture() ? image->Picture()->Surface() : nullptr;
            if (!picture) continue;
            const TRect dest = DestOf(*image, *picture);
            const TRect shown = ShownAt(*image, dest, target);
            PutPicture(target, *picture, dest, Intersect(shown, area));
            // Held only once all its visible pixels are written; a paint of one corner proves
            // nothing about the rest.
            if (Intersect(shown, area) == shown) {
                held_ = picture;
                heldDest_ = dest;
            }
        } else if (const auto* button = dynamic_cast<const TButton*>(control.get())) {
            PaintButton(target, area, Font(), {bounds, button->Caption, button->Pressed(), active && button->Focused(), scale_.Line()});
        }
    }
    return Union(written, area);
}

TRect WindowPainter::ShownAt(const TImage& image, const TRect& dest, const PixelView& target) const {
    // Cut to the control in form coordinates first, so an unstretched picture larger than its
    // control doesn't spill over its neighbours.
    return Intersect(ToTarget(Intersect(dest, image.BoundsRect())), target.Bounds());
}

TRect WindowPainter::DestOf(const TImage& image, const BitmapSurface& picture) {
    // Stretched to the control, or at its top-left corner and cut off at its edges.
    const TRect bounds = image.BoundsRect();
    if (image.Stretch) return bounds;
    return {bounds.Left, bounds.Top, bounds.Left + picture.Width(), bounds.Top + picture.Height()};
}

// part must already lie within both the target and the picture's shown area, as nothing below
// checks the indices against either.
void WindowPainter::PutPicture(const PixelView& target, const BitmapSurface& picture, const TRect& dest, const TRect& part) const {
    if (part.Empty() || picture.Width() <= 0 || picture.Height() <= 0) return;
    const bool exact = dest.Width() == picture.Width() && dest.Height() == picture.Height();
    if (!exact) {
        // Stretched to another size: each target pixel takes the picture pixel it falls in.
        const TRect shown = ToTarget(dest);
        // 64-bit, so that offset times picture size can't overflow an int. With 100 picture pixels
        // over 250, offset 249 takes pixel 249 * 100 / 250 = 99.
        const long long w = shown.Width(), h = shown.Height();
        for (int y = part.Top; y < part.Bottom; ++y) {
            const Pixel* source = picture.Bits() + static_cast<long>((y - shown.Top) * picture.Height() / h) * picture.Stride();
            Pixel* row = target.Row(y);
            for (int x = part.Left; x < part.Right; ++x) row[x] = source[static_cast<int>((x - shown.Left) * picture.Width() / w)];
        }
        return;
    }
    // Magnified: picture pixel i covers target pixels ToTarget(dest.Left + i) up to the next
    // one's, so each is a run of floor(f) or ceil(f) copies of it.
    const int first = scale_.ToForm(part.Left), last = scale_.ToForm(part.Right - 1);
    for (int y = part.Top; y < part.Bottom; ++y) {
        const Pixel* source = picture.Bits() + static_cast<long>(scale_.ToForm(y) - dest.Top) * picture.Stride();
        Pixel* row = target.Row(y);
        const std::size_t bytes = static_cast<std::size_t>(part.Width()) * sizeof(Pixel);
        // At factor 1 form and target coordinates coincide, so the row is copied straight across.
        if (scale_ == DisplayScale::Whole(1)) {
            std::memcpy(row + part.Left, source + (part.Left - dest.Left), bytes);
            continue;
        }
        // A row magnified already: the one above, from the same picture row.
        if (y > part.Top && scale_.ToForm(y - 1) == scale_.ToForm(y)) {
            std::memcpy(row + part.Left, target.Row(y - 1) + part.Left, bytes);
            continue;
        }
        // The runs at both ends are clipped to part: in the factor 2 example, column 2 covers 4 up
        // to 6 but only 5 is written.
        for (int c = first; c <= last; ++c)
            std::fill(row + std::max(part.Left, scale_.ToTarget(c)), row + std::min(part.Right, scale_.ToTarget(c + 1)), source[c - dest.Left]);
    }
}
