// The small window that shows a failure's message with an OK button, as both Linux backends
// draw it: its size, its lines broken to fit, and its pixels.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "classes.h"
#include "display_scale.h"
#include "pixel_view.h"

class LinuxFont;

class MessagePainter {
public:
    // Laid out at 96 dpi, shown `scale` times larger, as the main window is.
    MessagePainter(const std::string& message, DisplayScale scale);
    ~MessagePainter();
    MessagePainter(const MessagePainter&) = delete;
    MessagePainter& operator=(const MessagePainter&) = delete;

    // In 96-dpi coordinates, and in the target's pixels.
    int FormWidth() const { return formWidth_; }
    int FormHeight() const { return formHeight_; }
    int Width() const { return scale_.ToTarget(formWidth_); }
    int Height() const { return scale_.ToTarget(formHeight_); }
    // Whether a point in 96-dpi coordinates is on the OK button.
    bool OnOk(int x, int y) const { return okButton_.Contains(x, y); }

    void Paint(const PixelView& target, bool okPressed) const;

private:
    int TextWidth(const std::string& text) const;

    const DisplayScale scale_;
    std::unique_ptr<LinuxFont> font_;
    std::vector<std::string> lines_;
    int formWidth_;
    int formHeight_;
    TRect okButton_;  // 96-dpi coordinates
};
