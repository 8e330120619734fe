/*
 * Checks how a text description becomes a working form. TTestForm declares the names a layout may
 * use for its fields and handlers, and its Load hands them to LoadLayout together with the text;
 * the tests then read back properties, controls and handler calls. One test loads the program's
 * own description from the resources, one covers the ways a value can be written, and one feeds in
 * broken texts and compares the error messages. The last looks up a resource that does not exist.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "controls.h"
#include "forms.h"
#include "layout.h"
#include "resources.h"

namespace {

// A form like the main window's, of class TForm1 in layouts: two fields and its three handlers,
// which record their calls.
class TTestForm : public TForm {
public:
    // Both fields stay null until a layout with an object of the same name and class is loaded.
    // The form keeps the controls; these only point at them.
    TImage* Image1 = nullptr;
    TButton* Button1 = nullptr;
    // Record appends to both lists at once, so calls[n] was made with senders[n].
    std::vector<std::string> calls;
    std::vector<TObject*> senders;

    // The bindings must be declared before the text is read, because names in it are looked up
    // there. "TForm1" is the class the first line has to give: a layout for a TForm2 is refused.
    void Load(std::string_view text) {
        LayoutBindings bindings;
        DeclareBindings(bindings);
        LoadLayout(text, *this, "TForm1", bindings);
    }

protected:
    // A layout knows the fields and handlers by these names alone. The type counts as well: Image1
    // cannot be bound to a TButton, and FormCreate, which takes no key, cannot serve as
    // OnKeyPress.
    void DeclareBindings(LayoutBindings& bindings) override {
        bindings.Field("Image1", Image1);
        bindings.Field("Button1", Button1);
        bindings.Handler("FormCreate", [this](TObject* sender) { Record("FormCreate", sender); });
        bindings.Handler("Button1Click", [this](TObject* sender) { Record("Button1Click", sender); });
        bindings.Handler("FormKeyPress", [this](TObject* sender, char& key) {
            Record("FormKeyPress " + std::to_string(key), sender);
            // Cleared only after the call is recorded, so the log keeps the 27 while the caller
            // sees 0 through the reference.
            key = 0;
        });
    }

private:
    void Record(const std::string& call, TObject* sender) {
        calls.push_back(call);
        senders.push_back(sender);
    }
};

TEST(Layout, MainWindowLoadsWithItsDesignedValues) {
    TTestForm form;
    form.Load(FindResourceText("TFORM1"));

    EXPECT_EQ(form.Left, 0);
    EXPECT_EQ(form.Top, 0);
    EXPECT_EQ(form.BorderStyle, bsSingle);
    EXPECT_EQ(form.Caption, "Morvelin");
    EXPECT_EQ(form.ClientWidth, 342);
    EXPECT_EQ(form.ClientHeight, 259);
    EXPECT_EQ(form.Color, clBtnFace);
    EXPECT_EQ(form.Font.Charset, DEFAULT_CHARSET);
    EXPECT_EQ(form.Font.Color, clWindowText);
    EXPECT_EQ(form.Font.Height, -11);
    EXPECT_EQ(form.Font.Name, "Tahoma");
    EXPECT_TRUE(form.KeyPreview);
    EXPECT_FALSE(form.OldCreateOrder);
    EXPECT_EQ(form.PixelsPerInch, 96);
    EXPECT_EQ(form.TextHeight, 13);
    // Not in the layout: the window manager places the window, and buffering comes from FormCreate.
    EXPECT_EQ(form.Position, poDefaultPosOnly);
    EXPECT_FALSE(form.DoubleBuffered);

    ASSERT_EQ(form.Controls().size(), 2u);
    // The field has to point at the very control the form keeps, not at a second one. Asserted,
    // since the lines below go through the pointer.
    ASSERT_EQ(form.Image1, form.Controls()[0].get());
    EXPECT_EQ(form.Image1->Name, "Image1");
    EXPECT_EQ(form.Image1->BoundsRect(), (TRect{0, 0, 256, 256}));
    EXPECT_TRUE(form.Image1->Stretch);
    EXPECT_EQ(form.Image1->Picture(), nullptr);
    ASSERT_EQ(form.Button1, form.Controls()[1].get());
    EXPECT_EQ(form.Button1->Name, "Button1");
    EXPECT_EQ(form.Button1->BoundsRect(), (TRect{262, 8, 337, 33}));
    EXPECT_EQ(form.Button1->Caption, "START");
    EXPECT_EQ(form.Button1->TabOrder, 0);

    ASSERT_TRUE(form.OnCreate && form.OnKeyPress && form.Button1->OnClick);
    form.OnCreate(&form);
    char key = 27;
    form.OnKeyPress(&form, key);
    form.Button1->OnClick(form.Button1);
    // One entry for each call made here and no more: loading only attaches the handlers, and
    // running OnCreate is left to the caller.
    EXPECT_EQ(form.calls, (std::vector<std::string>{"FormCreate", "FormKeyPress 27", "Button1Click"}));
    EXPECT_EQ(form.senders, (std::vector<TObject*>{&form, &form, form.Button1}));
    EXPECT_EQ(key, 0) << "the handler's change of the key reaches the caller";
}

TEST(Layout, ReadsEveryValueForm) {
    // Tabs, blank lines and CRLF line ends too.
    TTestForm form;
    // Inside quotes a doubled quote stands for one, so the caption loads as It's 'quoted'. The
    // numbers sit at the edges: 16777215, or 0xFFFFFF, is the highest number taken for a colour,
    // one below the 16777216 refused in the next test, and -32768 and 32767 are the limits of 16
    // bits.
    form.Load("object Form1: TForm1\r\n"
              "\tCaption = 'It''s ''quoted'''\r\n"
              "\r\n"
              "  BorderStyle = bsSizeToolWin\r\n"
              "  Position = poScreenCenter\r\n"
              "  DoubleBuffered = True\r\n"
              "  Color = 16777215\r\n"
              "  Font.Color = clBlack\r\n"
              "  Font.Charset = 0\r\n"
              "  Font.Style = [ ]\r\n"
              "  Left = -32768\r\n"
              "  object Button1: TButton\r\n"
              "    Caption = ''\r\n"
              "    TabOrder = 32767\r\n"
              "  end\r\n"
              "end\r\n");
    EXPECT_EQ(form.Caption, "It's 'quoted'");
    EXPECT_EQ(form.BorderStyle, bsSizeToolWin);
    EXPECT_EQ(form.Position, poScreenCenter);
    EXPECT_TRUE(form.DoubleBuffered);
    EXPECT_EQ(form.Color, clWhite);
    EXPECT_EQ(form.Font.Color, clBlack);
    EXPECT_EQ(form.Font.Charset, 0);
    EXPECT_EQ(form.Left, -32768);
    ASSERT_NE(form.Button1, nullptr);
    // Two quotes with nothing between them are a value. Leaving the value out altogether is an
    // error, as the next test shows.
    EXPECT_EQ(form.Button1->Caption, "");
    EXPECT_EQ(form.Button1->TabOrder, 32767);
    EXPECT_EQ(form.Image1, nullptr) << "a field the layout does not mention stays unbound";
}

TEST(Layout, BrokenDescriptionsSayWhereAndWhy) {
    struct Case {
        std::string text;
        std::string where;  // the message's start, after "layout TFORM1, "
        std::string why;    // a part of the rest
    };
    const std::string form = "object Form1: TForm1\n";
    const std::string image = "  object Image1: TImage\n";
    const Case cases[] = {
        // Syntax.
        {"", "line 1: ", "holds no object"},
        {"form Form1: TForm1\nend\n", "line 1: ", "expected object, found form"},
        {"object Form1 TForm1\nend\n", "line 1: object Form1: ", "expected ':'"},
        {"object Form1:\nend\n", "line 1: object Form1: ", "expected a class name"},
        {form + "  Caption 'Morvelin'\nend\n", "line 2: object Form1, property Caption: ", "expected '='"},
        {form + "  Caption =\nend\n", "line 2: object Form1, property Caption: ", "no value"},
        {form + "  Caption = 'Morvelin\nend\n", "line 2: object Form1, property Caption: ", "closing quote"},
        {form + "  Left = $10\nend\n", "line 2: object Form1, property Left: ", "unexpected character '$'"},
        {form + "  Left = 12px\nend\n", "line 2: object Form1, property Left: ", "malformed number 12px"},
        {form + "  Left = 0 Top = 0\nend\n", "line 2: object Form1, property Left: ", "expected the end of the line, found Top"},
        {form + "  Font.Style = [fsBold\nend\n", "line 2: object Form1, property Font.Style: ", "expected ',' or ']'"},
        {form + "  = 5\nend\n", "line 2: object Form1: ", "expected a property, an object or end, found ="},
        {form + "end end\n", "line 2: object Form1: ", "expected the end of the line, found end"},
        // Classes and objects.
        {"object Form1: TForm2\nend\n", "line 1: object Form1: ", "class TForm2, but the form is a TForm1"},
        {form + "  object Image1: TPicture\n  end\nend\n", "line 2: object Image1: ", "no such class TPicture"},
        {form + image + "    object Button1: TButton\n    end\n  end\nend\n", "line 3: object Image1: ", "TImage holds no objects"},
        {form + image + "  end\n" + image + "  end\nend\n", "line 4: object Image1: ", "a second object of this name"},
        // Properties and values.
        {form + "  Colour = clBtnFace\nend\n", "line 2: object Form1, property Colour: ", "no such property of TForm1"},
        {form + image + "    Caption = 'x'\n  end\nend\n", "line 3: object Image1, property Caption: ", "no such property of TImage"},
        {form + "  ClientWidth = '342'\nend\n", "line 2: object Form1, property ClientWidth: ", "expected an integer, found '342'"},
        {form + "  ClientWidth = -1\nend\n", "line 2: object Form1, property ClientWidth: ", "-1 is out of range"},
        {form + image + "    Width = 99999999999\n  end\nend\n", "line 3: object Image1, property Width: ", "out of range"},
        {form + "  Color = 16777216\nend\n", "line 2: object Form1, property Color: ", "16777216 is out of range"},
        {form + "  Font.Color = clRed\nend\n", "line 2: object Form1, property Font.Color: ", "found clRed"},
        {form + "  Font.Charset = 256\nend\n", "line 2: object Form1, property Font.Charset: ", "256 is out of range"},
        {form + "  BorderStyle = bsThick\nend\n", "line 2: object Form1, property BorderStyle: ", "expected one of bsNone,"},
        {form + "  KeyPreview = Yes\nend\n", "line 2: object Form1, property KeyPreview: ", "expected True or False, found Yes"},
        {form + "  Caption = Morvelin\nend\n", "line 2: object Form1, property Caption: ", "expected a string"},
        {form + "  Font.Style = [fsBold, fsItalic]\nend\n", "line 2: object Form1, property Font.Style: ", "found [fsBold, fsItalic]"},
        // Handlers: unknown, or of the other event type.
        {form + "  OnCreate = FormDestroy\nend\n", "line 2: object Form1, property OnCreate: ", "no TNotifyEvent handler FormDestroy"},
        {form + "  OnKeyPress = FormCreate\nend\n", "line 2: object Form1, property OnKeyPress: ", "no TKeyPressEvent handler FormCreate"},
        {form + "  object Button1: TButton\n    OnClick = 'Button1Click'\n  end\nend\n",
         "line 3: object Button1, property OnClick: ", "expected a handler name"},
        // Fields: unknown, or of another class.
        {form + "  object Image2: TImage\n  end\nend\n", "line 2: object Image2: ", "TForm1 has no TImage field Image2"},
        {form + "  object Image1: TButton\n  end\nend\n", "line 2: object Image1: ", "TForm1 has no TButton field Image1"},
        // The end of the objects; a control's missing end takes the form's.
        {form + "  Caption = 'x'\n", "line 1: object Form1: ", "no end"},
        {form + image + "    Stretch = True\nend\n", "line 1: object Form1: ", "no end"},
        {form + "end\n\nCaption = 'x'\n", "line 4: object Form1: ", "text after the final end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new form for each text, so nothing set before a load failed can affect the next case.
        TTestForm target;
        try {
            target.Load(c.text);
            // Reached only if Load returns. It marks the test as failed without stopping it, so
            // the remaining texts are still tried.
            ADD_FAILURE() << "no LayoutError";
        } catch (const LayoutError& error) {
            const std::string message = error.what();
            // A backward search from position 0 can match only at the start, which makes this a
            // prefix test.
            EXPECT_EQ(message.rfind("layout TFORM1, " + c.where, 0), 0u) << message;
            EXPECT_NE(message.find(c.why), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

TEST(Resources, UnknownNameThrows) {
    try {
        FindResourceText("TFORM2");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        // The message has to name what was asked for. An exception of an unrelated type is not
        // caught here and fails the test too.
        EXPECT_NE(std::string(error.what()).find("TFORM2"), std::string::npos) << error.what();
    }
}

}  // namespace
