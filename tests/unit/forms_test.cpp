#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms.h"
#include "layout.h"

namespace {

// A form with a drawing area and one button, as the program's main window has, that writes
// down what reaches its handlers.
class InputForm : public TForm {
public:
    InputForm() {
        // Characters reach OnKeyPress below through this setting: KeyPreviewOff clears it and then
        // expects an empty log.
        KeyPreview = true;
        ClientWidth = 342;
        ClientHeight = 259;
        image = &AddControl<TImage>();
        image->Width = image->Height = 256;
        button = &AddControl<TButton>();
        // The button covers x 262 to 336 and y 8 to 32, since 262 + 75 = 337 and 8 + 25 = 33 lie
        // just outside. The mouse tests pick their points from this.
        button->Left = 262;
        button->Top = 8;
        button->Width = 75;
        button->Height = 25;
        button->OnClick = [this](TObject*) { log.push_back("click"); };
        OnKeyPress = [this](TObject*, char& key) { log.push_back("char " + std::to_string(static_cast<int>(key))); };
    }
    // The way a backend reports a key: KeyDown, then the character unless the form took the key.
    void Press(TKey key, TShiftState shift, char ch) {
        // KeyDown must come first, as its result decides whether a character follows: true means
        // the form took the key. A ch of 0 stands for a key without a character.
        if (!KeyDown(key, shift) && ch) TypeChar(ch);
    }

    TImage* image;
    TButton* button;
    std::vector<std::string> log;

protected:
    void DeclareBindings(LayoutBindings&) override {}
};

using Log = std::vector<std::string>;

TEST(FormInput, Keyboard) {
    const struct {
        const char* name;
        void (*keys)(InputForm&);
        Log log;
    } cases[] = {
        {"Enter alone clicks at key-down, and gives no character", [](InputForm& f) { f.Press(TKey::Enter, {}, '\r'); }, {"click"}},
        {"each repeat of a held Enter clicks again",
         [](InputForm& f) {
             // Key-downs without a release between them are how a held key repeats. The single
             // KeyUp at the end must add no fourth click.
             for (int i = 0; i < 3; ++i) f.Press(TKey::Enter, {}, '\r');
             f.KeyUp(TKey::Enter);
         },
         {"click", "click", "click"}},
        {"Shift+Enter is only a character", [](InputForm& f) { f.Press(TKey::Enter, {true, false, false}, '\r'); }, {"char 13"}},
        {"Ctrl+Enter is only a character", [](InputForm& f) { f.Press(TKey::Enter, {false, true, false}, '\n'); }, {"char 10"}},
        {"Space clicks once, at release", [](InputForm& f) {
             // Space presses the button at key-down but is not taken, so both characters still get
             // through, while the click waits for KeyUp.
             f.Press(TKey::Space, {}, ' ');
             f.Press(TKey::Space, {}, ' ');
             f.KeyUp(TKey::Space);
         },
         {"char 32", "char 32", "click"}},
        {"Tab is taken and gives no character", [](InputForm& f) { f.Press(TKey::Tab, {}, '\t'); }, {}},
        {"Esc reaches the form's handler", [](InputForm& f) { f.Press(TKey::Other, {}, 27); }, {"char 27"}},
    };
    for (const auto& c : cases) {
        InputForm form;
        c.keys(form);
        EXPECT_EQ(form.log, c.log) << c.name;
        EXPECT_FALSE(form.button->Pressed()) << c.name;
        EXPECT_EQ(form.FocusedControl(), form.button) << c.name;
    }
}

TEST(FormInput, KeyPreviewOff) {
    InputForm form;
    form.KeyPreview = false;
    form.Press(TKey::Other, {}, 27);
    EXPECT_EQ(form.log, Log{});
}

TEST(FormInput, Mouse) {
    const struct {
        const char* name;
        void (*mouse)(InputForm&);
        Log log;
    } cases[] = {
        {"press and release on the button clicks", [](InputForm& f) { f.MouseDown(270, 10); f.MouseUp(300, 30); }, {"click"}},
        {"released off the button does not", [](InputForm& f) { f.MouseDown(270, 10); f.MouseMove(100, 100); f.MouseUp(100, 100); }, {}},
        {"dragged off and back on still clicks",
         [](InputForm& f) { f.MouseDown(270, 10); f.MouseMove(10, 10); f.MouseMove(280, 20); f.MouseUp(280, 20); }, {"click"}},
        {"pressed elsewhere and released on it does not", [](InputForm& f) { f.MouseDown(100, 100); f.MouseUp(270, 10); }, {}},
        {"the button's right and bottom edges are outside", [](InputForm& f) { f.MouseDown(337, 33); f.MouseUp(337, 33); }, {}},
        {"cancelled, it comes up unclicked", [](InputForm& f) { f.MouseDown(270, 10); f.MouseCancel(); }, {}},
        {"released on it after a cancel does not click", [](InputForm& f) { f.MouseDown(270, 10); f.MouseCancel(); f.MouseUp(270, 10); }, {}},
        {"a cancel leaves the next press whole", [](InputForm& f) { f.MouseCancel(); f.MouseDown(270, 10); f.MouseCancel(); f.MouseDown(270, 10); f.MouseUp(270, 10); },
         {"click"}},
    };
    for (const auto& c : cases) {
        InputForm form;
        c.mouse(form);
        EXPECT_EQ(form.log, c.log) << c.name;
        EXPECT_FALSE(form.button->Pressed()) << c.name;
        EXPECT_EQ(form.FocusedControl(), form.button) << c.name << ": clicks never move the focus";
    }
}

TEST(FormInput, ButtonLooksPressedWhileHeld) {
    InputForm form;
    form.MouseDown(270, 10);
    EXPECT_TRUE(form.button->Pressed());
    form.MouseMove(10, 10);
    EXPECT_FALSE(form.button->Pressed());
    form.MouseMove(270, 10);
    EXPECT_TRUE(form.button->Pressed());
    form.MouseUp(270, 10);
    // The mouse is already released here, so the pressed look can only come from Space, which is
    // still held.
    form.KeyDown(TKey::Space, {});
    EXPECT_TRUE(form.button->Pressed());
}

TEST(FormInput, FailureInAHandlerIsReportedAndHandlingGoesOn) {
    InputForm form;
    form.button->OnClick = [](TObject*) { throw std::runtime_error("handler failed"); };
    testing::internal::CaptureStderr();
    form.Press(TKey::Enter, {}, '\r');
    // The way a platform's own button reports its click.
    form.ButtonClicked(*form.button);
    form.Press(TKey::Other, {}, 27);
    // One line for each failing click, the Enter and the direct ButtonClicked. The exceptions stop
    // inside the form, otherwise this check would not be reached.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "morvelin: handler failed\nmorvelin: handler failed\n");
    EXPECT_EQ(form.log, Log{"char 27"});
}

TEST(Image, BitmapAppearsAtFirstUseOfItsCanvas) {
    InputForm form;
    EXPECT_EQ(form.image->Picture(), nullptr) << "no picture until the canvas is used";
    // Asking for the canvas is what makes the bitmap, sized from the control's 256 by 256. Code
    // that only wants to know whether there is one has to ask Picture.
    TCanvas& canvas = form.image->Canvas();
    ASSERT_NE(form.image->Picture(), nullptr);
    EXPECT_EQ(form.image->Picture()->Width(), 256);
    EXPECT_EQ(form.image->Picture()->Height(), 256);
    EXPECT_EQ(&form.image->Canvas(), &canvas) << "the same bitmap from then on";
}

}  // namespace
