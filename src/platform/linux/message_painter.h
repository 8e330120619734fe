// The small window that shows a failure's message with an OK button, as both Linux backends
// draw it: its size, its lines broken to fit, and its pixels.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "classes.h"
#include "pixel_view.h"

class LinuxFont;

class MessagePainter {
public:
    // At 96 dpi, shown `scale` times larger, as the main window is.
    MessagePainter(const std::string& message, int scale);
    ~MessagePainter();
    MessagePainter(const MessagePainter&) = delete;
    MessagePainter& operator=(const MessagePainter&) = delete;

    // In the target's pixels.
    int Width() const { return width_; }
    int Height() const { return height_; }
    const TRect& OkButton() const { return okButton_; }

    void Paint(const PixelView& target, bool okPressed) const;

private:
    int TextWidth(const std::string& text) const;

    const int scale_;
    std::unique_ptr<LinuxFont> font_;
    std::vector<std::string> lines_;
    int width_;
    int height_;
    TRect okButton_;
};
