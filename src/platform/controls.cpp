/*
 * Repaint requests and button state for the controls, with the image's bitmap made on demand.
 */
#include "controls.h"

#include "forms.h"

void TControl::Invalidate() { owner_.Invalidate(BoundsRect()); }

TCanvas& TImage::Canvas() {
    if (!picture_) {
        picture_ = std::make_unique<TBitmap>();
        // The size is taken once; changing Width or Height later does not resize the bitmap.
        picture_->SetSize(Width, Height);
        picture_->Canvas().OnChange = [this] { Invalidate(); };
    }
    return picture_->Canvas();
}

void TButton::Click() {
    if (OnClick) OnClick(this);
}

bool TButton::Focused() const { return Owner().FocusedControl() == this; }

void TButton::SetPressed(bool pressed) {
    // MouseMove calls this at every move, so an unchanged state must not repaint.
    if (pressed_ == pressed) return;
    pressed_ = pressed;
    Invalidate();
}
