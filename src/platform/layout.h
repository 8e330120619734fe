// Layout descriptions: the text that creates a form's controls, sets their properties and binds
// the form's fields and handlers by name.
//
//   object Form1: TForm1          the form itself, then its controls, nested
//     Caption = 'Morvelin'        strings in single quotes ('' is a quote)
//     ClientWidth = 342           integers, True/False, identifiers (bsSingle, clBtnFace, ...)
//     Font.Name = 'Tahoma'        sub-properties with a dot; sets as [] or [a, b]
//     OnCreate = FormCreate       handlers by name
//     object Image1: TImage
//       ...
//     end
//   end
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "classes.h"

class TButton;
class TForm;
class TImage;

// What a form lets its layout bind: fields by object name, handlers by handler name.
class LayoutBindings {
public:
    void Field(const std::string& name, TImage*& field);
    void Field(const std::string& name, TButton*& field);
    void Handler(const std::string& name, TNotifyEvent handler);
    void Handler(const std::string& name, TKeyPressEvent handler);

private:
    friend class LayoutLoader;
    std::map<std::string, TImage**> images_;
    std::map<std::string, TButton**> buttons_;
    std::map<std::string, TNotifyEvent> notify_;
    std::map<std::string, TKeyPressEvent> keyPress_;
};

// A layout that cannot be applied; what() names the line, the object and the property.
class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Applies a layout description to a new form of class formClass. Throws LayoutError on a syntax
// error, an unknown object class, property, value or handler name, or an object whose field
// the form does not declare.
void LoadLayout(std::string_view text, TForm& form, std::string_view formClass, const LayoutBindings& bindings);
