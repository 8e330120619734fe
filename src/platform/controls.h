// The controls our forms hold: TImage, the drawing area, and TButton, a push button.
#pragma once

#include <memory>
#include <string>

#include "classes.h"
#include "graphics.h"

class TForm;

class TControl : public TObject {
public:
    explicit TControl(TForm& owner) : owner_(owner) {}
    TForm& Owner() const { return owner_; }
    TRect BoundsRect() const { return {Left, Top, Left + Width, Top + Height}; }
    // Asks the window to repaint this control when the message queue is next empty.
    void Invalidate();

    std::string Name;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;

private:
    TForm& owner_;
};

// Shows its picture scaled to its area (with Stretch) or at its top-left corner. It starts
// without a picture; the first use of Canvas gives it a bitmap of the control's size, and every
// drawing call on that canvas repaints the control, without erasing its background.
class TImage : public TControl {
public:
    using TControl::TControl;

    TCanvas& Canvas();
    // Null until Canvas is first used.
    const TBitmap* Picture() const { return picture_.get(); }
    TBitmap* Picture() { return picture_.get(); }

    bool Stretch = false;

private:
    std::unique_ptr<TBitmap> picture_;
};

// A push button that can take the keyboard focus; Click runs OnClick.
class TButton : public TControl {
public:
    using TControl::TControl;

    void Click();
    bool Focused() const;
    // Held down by the mouse or the space bar, and drawn pushed in.
    bool Pressed() const { return pressed_; }
    void SetPressed(bool pressed);

    std::string Caption;
    int TabOrder = 0;
    TNotifyEvent OnClick;

private:
    bool pressed_ = false;
};
