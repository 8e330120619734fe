// A form with the main window's layout built in code: the drawing area and START where the
// layout puts them, its font the form's default. For tests that paint a window without reading
// a layout description.
#pragma once

#include "forms.h"

class PaintedForm : public TForm {
public:
    explicit PaintedForm(bool stretch);
    TImage* image;
    TButton* button;

protected:
    void DeclareBindings(LayoutBindings&) override {}
};
