// The main window: the drawing area, the START button and the animation's handlers.
#pragma once

#include <string_view>

#include "forms.h"

class TForm1 : public TForm {
public:
    static constexpr std::string_view ClassName = "TForm1";
    static constexpr std::string_view LayoutResource = "TFORM1";

    TImage* Image1 = nullptr;
    TButton* Button1 = nullptr;

    void FormCreate(TObject* Sender);
    void Button1Click(TObject* Sender);
    void FormKeyPress(TObject* Sender, char& Key);

protected:
    void DeclareBindings(LayoutBindings& bindings) override;
};

extern TForm1* Form1;
