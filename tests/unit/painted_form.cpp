#include "painted_form.h"

PaintedForm::PaintedForm(bool stretch) {
    ClientWidth = 342;
    ClientHeight = 259;
    image = &AddControl<TImage>();
    image->Width = image->Height = 256;
    image->Stretch = stretch;
    button = &AddControl<TButton>();
    button->Left = 262;
    button->Top = 8;
    button->Width = 75;
    button->Height = 25;
    button->Caption = "START";
}
