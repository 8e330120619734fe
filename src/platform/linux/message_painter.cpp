/*
 * Lays out and paints a message box in software. The constructor opens the font, breaks the
 * message into lines measured with it, and derives the box's height and button from the line
 * count; Paint only reads that layout, scaling it to target pixels as it draws.
 */
#include "message_painter.h"

#include <algorithm>

#include "button_painter.h"
#include "font.h"
#include "font_preload.h"
#include "forms.h"

namespace {

constexpr int BoxWidth = 380, Margin = 16, LineHeight = 15;

}  // namespace

// In the default form font, the one found ahead at start-up.
MessagePainter::MessagePainter(const std::string& message, DisplayScale scale)
    : scale_(scale), font_(OpenFont(TFont().Name, FontPixels(TFont()) * scale.Value())) {
    // The message broken at spaces into lines that fit the window.
    lines_ = {""};
    std::size_t at = 0;
    while (at < message.size()) {
        // After the last word find returns npos; min cuts it to the size, and the step past it
        // ends the loop.
        const std::size_t end = std::min(message.find(' ', at), message.size());
        const std::string word = message.substr(at, end - at);
        const std::string longer = lines_.back().empty() ? word : lines_.back() + ' ' + word;
        // A word too wide for an empty line stays there uncut, so no blank line precedes it.
        if (!lines_.back().empty() && TextWidth(longer) > scale_.ToTarget(BoxWidth - 2 * Margin)) lines_.push_back(word);
        else lines_.back() = longer;
        at = end + 1;
    }
    formWidth_ = BoxWidth;
    // One line gives 28 + 15 + 45 = 88, with the button from 51 to 76; each further line moves
    // both down by 15.
    formHeight_ = 28 + static_cast<int>(lines_.size()) * LineHeight + 45;
    okButton_ = {formWidth_ - 87, formHeight_ - 37, formWidth_ - 12, formHeight_ - 12};
}

MessagePainter::~MessagePainter() = default;

int MessagePainter::TextWidth(const std::string& text) const {
    // Without a font each byte counts as 6 units, so 58 bytes fit the 348 available.
    return font_ ? font_->Advance(text) : scale_.ToTarget(static_cast<int>(text.size()) * 6);
}

void MessagePainter::Paint(const PixelView& target, bool okPressed) const {
    const TRect all = target.Bounds();
    FillRect(target, all, all, PixelFromColor(clBtnFace));
    if (font_)
        for (std::size_t i = 0; i < lines_.size(); ++i)
            font_->Draw(target, all, scale_.ToTarget(Margin), scale_.ToTarget(28 + static_cast<int>(i) * LineHeight), lines_[i], PixelFromColor(clBlack));
    PaintButton(target, all, font_.get(), {scale_.ToTarget(okButton_), "OK", okPressed, true, scale_.Line()});
}
