#include "window_painter.h"

#include <algorithm>
#include <cstring>

#include "button_painter.h"
#include "font.h"
#include "forms.h"

WindowPainter::WindowPainter(TForm& form, int scale)
    : form_(form), scale_(scale), font_(LinuxFont::Open(form.Font.Name, (form.Font.Height < 0 ? -form.Font.Height : form.Font.Height > 0 ? form.Font.Height : 11) * scale)) {}

WindowPainter::~WindowPainter() = default;

bool WindowPainter::CoveredByPicture(const TRect& area) const {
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
        const TRect bounds = ToTarget(image->BoundsRect());
        const TRect dest = DestOf(*image, picture, bounds);
        const TRect shown = Intersect(Intersect(dest, bounds), target.Bounds());
        const TRect damage = picture.TakeDamage();
        const bool exact = dest.Width() == picture.Width() * scale_ && dest.Height() == picture.Height() * scale_;
        if (held_ == &picture && heldDest_ == dest && exact) {
            const TRect changed = Intersect(ToTarget(damage), shown);
            PutPicture(target, picture, dest, changed);
            written = Union(written, changed);
            if (Intersect(area, shown) == area) area = {};
        } else {
            area = Union(area, shown);  // all of it, so later paints can rely on it
        }
    }
    if (area.Empty()) return written;

    if (!CoveredByPicture(area)) FillRect(target, area, area, PixelFromColor(form_.Color));
    for (const auto& control : form_.Controls()) {
        const TRect bounds = ToTarget(control->BoundsRect());
        if (Intersect(bounds, area).Empty()) continue;
        if (const auto* image = dynamic_cast<const TImage*>(control.get())) {
            const BitmapSurface* picture = image->Picture() ? image->Picture()->Surface() : nullptr;
            if (!picture) continue;
            const TRect dest = DestOf(*image, *picture, bounds);
            const TRect shown = Intersect(Intersect(dest, bounds), target.Bounds());
            PutPicture(target, *picture, dest, Intersect(shown, area));
            if (Intersect(shown, area) == shown) {
                held_ = picture;
                heldDest_ = dest;
            }
        } else if (const auto* button = dynamic_cast<const TButton*>(control.get())) {
            PaintButton(target, area, font_.get(), {bounds, button->Caption, button->Pressed(), active && button->Focused(), scale_});
        }
    }
    return Union(written, area);
}

TRect WindowPainter::DestOf(const TImage& image, const BitmapSurface& picture, const TRect& bounds) const {
    // Stretched to the control, or at its top-left corner and cut off at its edges.
    if (image.Stretch) return bounds;
    return {bounds.Left, bounds.Top, bounds.Left + picture.Width() * scale_, bounds.Top + picture.Height() * scale_};
}

void WindowPainter::PutPicture(const PixelView& target, const BitmapSurface& picture, const TRect& dest, const TRect& part) {
    if (part.Empty() || picture.Width() <= 0 || picture.Height() <= 0) return;
    const long long w = dest.Width(), h = dest.Height();
    const int k = static_cast<int>(w / picture.Width());
    const bool exact = k >= 1 && w == static_cast<long long>(picture.Width()) * k && h == static_cast<long long>(picture.Height()) * k;
    for (int y = part.Top; y < part.Bottom; ++y) {
        const int sy = static_cast<int>(exact ? (y - dest.Top) / k : (y - dest.Top) * picture.Height() / h);
        const Pixel* source = picture.Bits() + static_cast<long>(sy) * picture.Stride();
        Pixel* row = target.Row(y);
        if (exact && k == 1) {
            std::memcpy(row + part.Left, source + (part.Left - dest.Left), static_cast<std::size_t>(part.Width()) * sizeof(Pixel));
            continue;
        }
        for (int x = part.Left; x < part.Right; ++x)
            row[x] = source[exact ? (x - dest.Left) / k : static_cast<int>((x - dest.Left) * picture.Width() / w)];
    }
}
