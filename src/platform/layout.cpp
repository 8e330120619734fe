/*
 * Builds a form from its text description. LayoutLoader cuts each line into tokens, wraps what
 * follows an equals sign in a Value, and looks the property name up in a table whose setter asks
 * that Value for the kind it needs. An object header inside the form adds a control and stores its
 * address in the form's own field, found through LayoutBindings, which must therefore be filled
 * before LoadLayout runs. Setters know nothing of position: they throw BadValue, and ReadBody
 * turns that into a LayoutError naming line, object and property.
 */
#include "layout.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <functional>
#include <set>
#include <type_traits>
#include <vector>

#include "controls.h"
#include "forms.h"

// Keeps the address of the form's pointer, not its present value, so the loader can fill it in
// later; the form must outlive the bindings' use. Registering a name again replaces the earlier
// entry.
void LayoutBindings::Field(const std::string& name, TImage*& field) { images_[name] = &field; }
void LayoutBindings::Field(const std::string& name, TButton*& field) { buttons_[name] = &field; }
void LayoutBindings::Handler(const std::string& name, TNotifyEvent handler) { notify_[name] = std::move(handler); }
void LayoutBindings::Handler(const std::string& name, TKeyPressEvent handler) { keyPress_[name] = std::move(handler); }

namespace {

// Window coordinates and sizes: X11 keeps them in 16 bits, and so does much of GDI.
constexpr int kCoordinateMin = -32768;
constexpr int kCoordinateMax = 32767;

// One piece of a line. A fresh token is an EndOfLine with empty text, which is what NextToken
// returns once the line is used up.
struct Token {
    enum Kind { Name, Integer, String, Symbol, EndOfLine } kind = EndOfLine;
    std::string text;  // a string's text has its quotes removed and '' turned into '

    // Strings and integers never match, so a quoted 'end' is not taken for the word that closes an
    // object. The comparison is case-sensitive.
    bool Is(std::string_view word) const { return (kind == Name || kind == Symbol) && text == word; }
    std::string Written() const {
        switch (kind) {
        case String: return "'" + text + "'";
        case EndOfLine: return "the end of the line";
        default: return text;
        }
    }
};

// Thrown by a property setter; the loader adds the line, object and property.
struct BadValue {
    std::string why;
};

// Handlers of one event type by name. Each event type has its own map, so a key press handler
// can't be found where a notify handler is wanted.
template <typename Event>
using Handlers = std::map<std::string, Event>;

// A property's value as written. Each setter asks for the kind it needs.
struct Value {
    enum Kind { Integer, String, Identifier, Set } kind = Identifier;
    std::string text;                // an integer's digits, a string's text or an identifier
    std::vector<std::string> items;  // the identifiers of a set
    // Both point into the LayoutBindings and are set by ReadValue; the handler getters dereference
    // them unchecked.
    const Handlers<TNotifyEvent>* notify = nullptr;
    const Handlers<TKeyPressEvent>* keyPress = nullptr;

    std::string Written() const {
        switch (kind) {
        case String: return "'" + text + "'";
        case Set: {
            std::string written = "[";
            // The text starts as "[", one character long, so the first item gets no comma: items a
            // and b give [a, b].
            for (const auto& item : items) written += (written.size() > 1 ? ", " : "") + item;
            return written + "]";
        }
        default: return text;
        }
    }
    bool IsIdentifier(std::string_view name) const { return kind == Identifier && text == name; }

    int AsInteger(int min, int max) const {
        if (kind != Integer) throw BadValue{"expected an integer, found " + Written()};
        int number = 0;
        // The tokenizer has let through only digits with an optional minus, so the end position
        // needs no check. A number too large for int sets error and leaves number at 0, which
        // could pass the range test alone; hence both are tested.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc{} || number < min || number > max)
            throw BadValue{text + " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")"};
        return number;
    }
    int AsCoordinate() const { return AsInteger(kCoordinateMin, kCoordinateMax); }
    int AsSize() const { return AsInteger(0, kCoordinateMax); }
    bool AsBoolean() const {
        if (IsIdentifier("True")) return true;
        if (IsIdentifier("False")) return false;
        throw BadValue{"expected True or False, found " + Written()};
    }
    const std::string& AsString() const {
        if (kind != String) throw BadValue{"expected a string in quotes, found " + Written()};
        return text;
    }
    // Enumerators by name, in declaration order.
    template <typename E, std::size_t N>
    E AsEnum(const std::string_view (&names)[N]) const {
        std::string expected;
        for (std::size_t i = 0; i < N; ++i) {
            // The position in the table becomes the enumerator: bsDialog stands at index 3 of
            // borderStyles and so yields the value 3. This holds only while the enum counts from 0
            // without gaps and the table keeps its order.
            if (IsIdentifier(names[i])) return static_cast<E>(i);
            expected += (i ? ", " : "") + std::string(names[i]);
        }
        throw BadValue{"expected one of " + expected + ", found " + Written()};
    }
    TColor AsColor() const {
        static constexpr std::pair<std::string_view, TColor> named[] = {
            {"clBlack", clBlack}, {"clWhite", clWhite}, {"clBtnFace", clBtnFace}, {"clWindowText", clWindowText}};
        for (const auto& [name, color] : named)
            if (IsIdentifier(name)) return color;
        // Colours can also be written as plain decimal numbers from 0 to 16777215; negative ones
        // are refused.
        if (kind == Integer) return AsInteger(0, 0xFFFFFF);
        throw BadValue{"expected clBlack, clWhite, clBtnFace, clWindowText or an integer, found " + Written()};
    }
    int AsCharset() const {
        // The name and the number 1 give the same result, as the constant is 1.
        if (IsIdentifier("DEFAULT_CHARSET")) return DEFAULT_CHARSET;
        if (kind == Integer) return AsInteger(0, 255);
        throw BadValue{"expected DEFAULT_CHARSET or an integer, found " + Written()};
    }
    // Our fonts have no styles, so only the empty set is accepted.
    void AsEmptyStyle() const {
        if (kind != Set || !items.empty()) throw BadValue{"font styles are not supported: expected [], found " + Written()};
    }
    TNotifyEvent AsNotifyHandler() const { return AsHandler(*notify, "TNotifyEvent"); }
    TKeyPressEvent AsKeyPressHandler() const { return AsHandler(*keyPress, "TKeyPressEvent"); }

private:
    template <typename Event>
    Event AsHandler(const Handlers<Event>& handlers, std::string_view type) const {
        if (kind != Identifier) throw BadValue{"expected a handler name, found " + Written()};
        // Looks only among handlers of the wanted event type, so a name registered for the other
        // type is reported as absent. The form gets its own copy, independent of the bindings
        // afterwards.
        const auto handler = handlers.find(text);
        if (handler == handlers.end()) throw BadValue{"the form has no " + std::string(type) + " handler " + text};
        return handler->second;
    }
};

// Ties a property name to the function that checks and stores its value. The setters capture
// nothing, so they convert to plain function pointers and the tables can be constexpr.
template <typename T>
struct Property {
    std::string_view name;
    void (*set)(T&, const Value&);
};

// Returns null for an unknown name, leaving the message to the caller. The pointer stays valid
// because the tables are static.
template <typename T, std::size_t N>
const Property<T>* FindProperty(const Property<T> (&table)[N], std::string_view name) {
    for (const auto& property : table)
        if (property.name == name) return &property;
    return nullptr;
}

// Same order as TFormBorderStyle, and positions below as TPosition: AsEnum casts the index. A new
// enumerator must be added at the same place in both.
constexpr std::string_view borderStyles[] = {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"};
constexpr std::string_view positions[] = {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter"};

// A dotted entry such as Font.Color is matched as one whole name, since the tokenizer keeps dots
// inside names. Setting OnCreate or OnKeyPress here only stores the handler; nothing in the loader
// calls it.
constexpr Property<TForm> formProperties[] = {
    {"Left", [](TForm& f, const Value& v) { f.Left = v.AsCoordinate(); }},
    {"Top", [](TForm& f, const Value& v) { f.Top = v.AsCoordinate(); }},
    {"BorderStyle", [](TForm& f, const Value& v) { f.BorderStyle = v.AsEnum<TFormBorderStyle>(borderStyles); }},
    {"Caption", [](TForm& f, const Value& v) { f.Caption = v.AsString(); }},
    {"ClientWidth", [](TForm& f, const Value& v) { f.ClientWidth = v.AsSize(); }},
    {"ClientHeight", [](TForm& f, const Value& v) { f.ClientHeight = v.AsSize(); }},
    {"Color", [](TForm& f, const Value& v) { f.Color = v.AsColor(); }},
    {"Font.Charset", [](TForm& f, const Value& v) { f.Font.Charset = v.AsCharset(); }},
    {"Font.Color", [](TForm& f, const Value& v) { f.Font.Color = v.AsColor(); }},
    {"Font.Height", [](TForm& f, const Value& v) { f.Font.Height = v.AsCoordinate(); }},
    {"Font.Name", [](TForm& f, const Value& v) { f.Font.Name = v.AsString(); }},
    {"Font.Style", [](TForm&, const Value& v) { v.AsEmptyStyle(); }},
    {"KeyPreview", [](TForm& f, const Value& v) { f.KeyPreview = v.AsBoolean(); }},
    {"OldCreateOrder", [](TForm& f, const Value& v) { f.OldCreateOrder = v.AsBoolean(); }},
    {"PixelsPerInch", [](TForm& f, const Value& v) { f.PixelsPerInch = v.AsInteger(1, kCoordinateMax); }},
    {"TextHeight", [](TForm& f, const Value& v) { f.TextHeight = v.AsSize(); }},
    {"Position", [](TForm& f, const Value& v) { f.Position = v.AsEnum<TPosition>(positions); }},
    {"DoubleBuffered", [](TForm& f, const Value& v) { f.DoubleBuffered = v.AsBoolean(); }},
    {"OnCreate", [](TForm& f, const Value& v) { f.OnCreate = v.AsNotifyHandler(); }},
    {"OnKeyPress", [](TForm& f, const Value& v) { f.OnKeyPress = v.AsKeyPressHandler(); }},
};

// Shared by images and buttons; SetControlProperty falls back to it when the class's own table has
// no match.
constexpr Property<TControl> controlProperties[] = {
    {"Left", [](TControl& c, const Value& v) { c.Left = v.AsCoordinate(); }},
    {"Top", [](TControl& c, const Value& v) { c.Top = v.AsCoordinate(); }},
    {"Width", [](TControl& c, const Value& v) { c.Width = v.AsSize(); }},
    {"Height", [](TControl& c, const Value& v) { c.Height = v.AsSize(); }},
};

constexpr Property<TImage> imageProperties[] = {
    {"Stretch", [](TImage& i, const Value& v) { i.Stretch = v.AsBoolean(); }},
};

constexpr Property<TButton> buttonProperties[] = {
    {"Caption", [](TButton& b, const Value& v) { b.Caption = v.AsString(); }},
    {"TabOrder", [](TButton& b, const Value& v) { b.TabOrder = v.AsInteger(0, kCoordinateMax); }},
    {"OnClick", [](TButton& b, const Value& v) { b.OnClick = v.AsNotifyHandler(); }},
};

// A control of class T has its own properties and those of every control.
template <typename T, const auto& table>
bool SetControlProperty(TControl& control, std::string_view name, const Value& value) {
    // The class's own table comes first, so an entry there would hide a shared one of the same
    // name. The cast is unchecked: it relies on ReadControl pairing this function with a control
    // created as the same T.
    if (const auto* property = FindProperty(table, name)) {
        property->set(static_cast<T&>(control), value);
        return true;
    }
    if (const auto* property = FindProperty(controlProperties, name)) {
        property->set(control, value);
        return true;
    }
    return false;
}

// False means only that the name is unknown; a known name with an unsuitable value leaves by
// BadValue instead.
bool SetFormProperty(TForm& form, std::string_view name, const Value& value) {
    const auto* property = FindProperty(formProperties, name);
    if (property) property->set(form, value);
    return property != nullptr;
}

using PropertySetter = std::function<bool(std::string_view name, const Value& value)>;

// The cast matters here and in the functions below: passing a negative char to the cctype
// functions is undefined behaviour, and bytes above 127 are negative where char is signed.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNamePart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)); }

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

}  // namespace

// Reads the description one line at a time: every line holds one `object Name: Class`, one
// `Property = value` or one `end`. Failures name where they happened from the state kept here.
class LayoutLoader {
public:
    // The text is kept as a view and the form and bindings as references, so all three must
    // outlive the loader. The class name is copied.
    LayoutLoader(std::string_view text, TForm& form, std::string_view formClass, const LayoutBindings& bindings)
        : text_(text), form_(form), formClass_(formClass), layoutName_(Upper(formClass)), bindings_(bindings) {}

    // The outermost object must be the form itself. Its class is checked before the body is read,
    // so a description for another form changes no property.
    void Load() {
        if (!NextLine()) Fail("the text holds no object");
        if (!NextToken().Is("object")) Fail("expected object, found " + token_.Written());
        ReadObjectHeader();
        if (className_ != formClass_) Fail("class " + className_ + ", but the form is a " + formClass_);
        // The last argument allows nested objects; controls pass false, so objects go at most two
        // deep.
        ReadBody([this](std::string_view name, const Value& value) { return SetFormProperty(form_, name, value); }, true);
        if (NextLine()) Fail("text after the final end");
    }

private:
    // `Name: Class` after the word object, up to the end of the line.
    void ReadObjectHeader() {
        // Name tokens may contain dots for the sake of properties like Font.Name, so object names
        // have to refuse them separately.
        if (NextToken().kind != Token::Name || token_.text.find('.') != std::string::npos)
            Fail("expected an object name, found " + token_.Written());
        object_ = token_.text;
        // The set covers the whole description, so a control can share its name neither with
        // another control nor with the form. object_ is assigned first so that the message can
        // name it.
        if (!objectNames_.insert(object_).second) Fail("a second object of this name");
        if (!NextToken().Is(":")) Fail("expected ':' after the object name, found " + token_.Written());
        if (NextToken().kind != Token::Name) Fail("expected a class name, found " + token_.Written());
        className_ = token_.text;
        ExpectEndOfLine();
    }

    // Properties and nested objects up to the object's end.
    void ReadBody(const PropertySetter& set, bool holdsObjects) {
        // Local copies are needed because reading a nested control overwrites line_, object_ and
        // className_.
        const int begins = line_;
        const std::string object = object_;
        const std::string className = className_;
        while (NextLine()) {
            // After a nested control, object_ still holds the control's name; without this, a
            // failure in the form's next property would be blamed on that control.
            object_ = object;
            property_.clear();
            if (NextToken().Is("end")) {
                ExpectEndOfLine();
                return;
            }
            if (token_.Is("object")) {
                if (!holdsObjects) Fail(className + " holds no objects");
                ReadControl();
                continue;
            }
            if (token_.kind != Token::Name) Fail("expected a property, an object or end, found " + token_.Written());
            property_ = token_.text;
            if (!NextToken().Is("=")) Fail("expected '=' after the property name, found " + token_.Written());
            // The whole line is read before the setter runs, so `Left = 5 6` fails at the 6 and
            // leaves Left unchanged.
            const Value value = ReadValue();
            try {
                // This Fail throws LayoutError, which the handler below doesn't catch, so its
                // position isn't added twice.
                if (!set(property_, value)) Fail("no such property of " + className);
            } catch (const BadValue& bad) {
                Fail(bad.why);
            }
        }
        line_ = begins;
        object_ = object;
        property_.clear();
        Fail("no end before the end of the text");
    }

    void ReadControl() {
        // Each row pairs the function that creates a control with the setter for that same class;
        // mixing two classes in a row would make the setter's cast invalid. A new control class
        // needs a row here, a property table and a map in LayoutBindings.
        struct ControlClass {
            std::string_view name;
            TControl& (LayoutLoader::*add)();
            bool (*set)(TControl&, std::string_view, const Value&);
        };
        static constexpr ControlClass classes[] = {
            {"TImage", &LayoutLoader::AddBoundControl<TImage>, &SetControlProperty<TImage, imageProperties>},
            {"TButton", &LayoutLoader::AddBoundControl<TButton>, &SetControlProperty<TButton, buttonProperties>},
        };
        // Must come first: it fills className_, used to pick the row, and object_, used to find
        // the field.
        ReadObjectHeader();
        for (const auto& control : classes)
            if (control.name == className_) {
                // The control joins the form before its properties are read. The reference stays
                // valid because the form holds controls through unique_ptr, so growth of its
                // vector doesn't move them.
                TControl& added = (this->*control.add)();
                ReadBody([&](std::string_view name, const Value& value) { return control.set(added, name, value); }, false);
                return;
            }
        Fail("no such class " + className_);
    }

    // A new control for the current object, bound to the form's field of its name.
    template <typename T>
    TControl& AddBoundControl() {
        static_assert(std::is_same_v<T, TImage> || std::is_same_v<T, TButton>);
        // The two maps have different types, so the choice is made at compile time; returning by
        // reference avoids copying the map.
        const auto& fields = [this]() -> const auto& {
            if constexpr (std::is_same_v<T, TImage>) return bindings_.images_;
            else return bindings_.buttons_;
        }();
        // Looked up before AddControl, so a name the form didn't declare adds no control.
        const auto field = fields.find(object_);
        if (field == fields.end()) Fail(formClass_ + " has no " + className_ + " field " + object_);
        T& control = form_.AddControl<T>();
        // The header's name becomes the control's Name, and the form's field is then pointed at
        // the control. The form keeps ownership; the field only refers to it.
        control.Name = object_;
        *field->second = &control;
        return control;
    }

    Value ReadValue() {
        // Only the written shape is decided here. Whether an identifier is a colour, an
        // enumerator, a Boolean or a handler is left to the property's setter.
        Value value;
        value.notify = &bindings_.notify_;
        value.keyPress = &bindings_.keyPress_;
        switch (NextToken().kind) {
        case Token::Integer: value.kind = Value::Integer; break;
        case Token::String: value.kind = Value::String; break;
        case Token::Name: value.kind = Value::Identifier; break;
        // Fail never returns, so this case doesn't run on into the next.
        case Token::EndOfLine: Fail("no value");
        case Token::Symbol:
            if (!token_.Is("[")) Fail("expected a value, found " + token_.Written());
            value.kind = Value::Set;
            // An empty set ends here with no items, the one form AsEmptyStyle accepts.
            if (NextToken().Is("]")) break;
            // Each round starts on an element and the loop step moves past a comma. For [a, b]: a
            // is stored, the comma read, b stored, then the bracket ends the loop. [a,] fails,
            // because the bracket after the comma is not a name.
            for (;; NextToken()) {
                if (token_.kind != Token::Name) Fail("expected a set element, found " + token_.Written());
                value.items.push_back(token_.text);
                if (NextToken().Is("]")) break;
                if (!token_.Is(",")) Fail("expected ',' or ']' in the set, found " + token_.Written());
            }
            break;
        }
        // After a set the current token is the closing bracket, which must not become the text.
        if (value.kind != Value::Set) value.text = token_.text;
        ExpectEndOfLine();
        return value;
    }

    void ExpectEndOfLine() {
        if (NextToken().kind != Token::EndOfLine) Fail("expected the end of the line, found " + token_.Written());
    }

    // Moves to the next line holding anything but blanks; false at the end of the text.
    bool NextLine() {
        // A final newline leaves rest_ at the text's length, giving one more, empty line; the next
        // pass then sees npos and stops.
        while (rest_ != std::string_view::npos) {
            const auto newline = text_.find('\n', rest_);
            // A carriage return before the newline stays in the line, where SkipBlanks passes over
            // it as white space.
            lineText_ = text_.substr(rest_, newline == std::string_view::npos ? std::string_view::npos : newline - rest_);
            rest_ = newline == std::string_view::npos ? newline : newline + 1;
            // Blank lines count too, so the numbers in messages match the text as an editor shows
            // it.
            ++line_;
            column_ = 0;
            SkipBlanks();
            if (column_ < lineText_.size()) return true;
        }
        return false;
    }

    void SkipBlanks() {
        while (column_ < lineText_.size() && std::isspace(static_cast<unsigned char>(lineText_[column_]))) ++column_;
    }

    // Returns a reference to token_, which the next call overwrites; callers test the result and
    // then use token_ for the same token.
    const Token& NextToken() {
        SkipBlanks();
        token_ = {};
        if (column_ == lineText_.size()) return token_;
        const std::size_t start = column_;
        const char c = lineText_[column_];
        if (IsNameStart(c)) {
            token_.kind = Token::Name;
            while (column_ < lineText_.size() && IsNamePart(lineText_[column_])) ++column_;
        } else if (IsDigit(c) || (c == '-' && column_ + 1 < lineText_.size() && IsDigit(lineText_[column_ + 1]))) {
            // A minus gets here only with a digit right behind it; alone, it is an unexpected
            // character.
            token_.kind = Token::Integer;
            ++column_;
            while (column_ < lineText_.size() && IsDigit(lineText_[column_])) ++column_;
            // A number must not run into letters, dots or underscores. For `1.5` the digits stop
            // after 1, the dot counts as a name part, and the rest is consumed so the message
            // shows the whole 1.5.
            if (column_ < lineText_.size() && IsNamePart(lineText_[column_])) {
                while (column_ < lineText_.size() && IsNamePart(lineText_[column_])) ++column_;
                Fail("malformed number " + std::string(lineText_.substr(start, column_ - start)));
            }
        } else if (c == '\'') {
            token_.kind = Token::String;
            // Two quotes in a row stand for one, and a quote followed by anything else closes the
            // string: 'It''s' gives It's, and '' gives an empty string. A string can't continue on
            // the next line.
            for (++column_;; ++column_) {
                if (column_ == lineText_.size()) Fail("string without its closing quote");
                if (lineText_[column_] != '\'') {
                    token_.text += lineText_[column_];
                } else if (column_ + 1 < lineText_.size() && lineText_[column_ + 1] == '\'') {
                    token_.text += '\'';
                    ++column_;
                } else {
                    ++column_;
                    // Returns at once, since the text is already built; the assignment at the end
                    // would replace it with the raw slice, quotes included.
                    return token_;
                }
            }
        } else if (std::string_view("=:[],").find(c) != std::string_view::npos) {
            token_.kind = Token::Symbol;
            ++column_;
        } else {
            Fail("unexpected character '" + std::string(1, c) + "'");
        }
        token_.text = lineText_.substr(start, column_ - start);
        return token_;
    }

    [[noreturn]] void Fail(const std::string& why) const {
        std::string where = "layout " + layoutName_ + ", line " + std::to_string(line_) + ": ";
        if (!object_.empty()) where += "object " + object_ + (property_.empty() ? ": " : ", property " + property_ + ": ");
        throw LayoutError(where + why);
    }

    // A view of the caller's text; lineText_ below is a slice of it, so reading a line copies
    // nothing.
    const std::string_view text_;
    TForm& form_;
    const std::string formClass_;
    const std::string layoutName_;  // a form's layout resource is its class name in capitals
    const LayoutBindings& bindings_;

    std::size_t rest_ = 0;  // where the next line starts, npos after the last
    std::string_view lineText_;
    std::size_t column_ = 0;
    int line_ = 0;
    Token token_;

    std::string object_;  // the object and property being read, for messages
    std::string className_;
    std::string property_;
    std::set<std::string> objectNames_;
};

// A failure leaves by LayoutError and undoes nothing: properties set and controls added by earlier
// lines stay in the form.
void LoadLayout(std::string_view text, TForm& form, std::string_view formClass, const LayoutBindings& bindings) {
    LayoutLoader(text, form, formClass, bindings).Load();
}
