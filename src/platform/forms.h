// Forms and the application object of our class library.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "classes.h"
#include "controls.h"
#include "graphics.h"

class LayoutBindings;
class PlatformBackend;
class WindowPeer;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };

// Windows' own headers define the same constant, with the same value.
#ifndef DEFAULT_CHARSET
inline constexpr int DEFAULT_CHARSET = 1;
#endif

struct TFont {
    int Charset = DEFAULT_CHARSET;
    TColor Color = clWindowText;
    int Height = -11;  // negative: the character height in pixels, without internal leading
    std::string Name = "Tahoma";
};

// The keys a form acts on itself; everything else reaches it only as a character.
enum class TKey { Enter, Tab, Space, Other };

struct TShiftState {
    bool Shift = false;
    bool Ctrl = false;
    bool Alt = false;
    bool Empty() const { return !Shift && !Ctrl && !Alt; }
};

// A top-level window. A derived form declares its fields and handlers in DeclareBindings; the
// application creates it from its layout description, which names them.
class TForm : public TObject {
public:
    TForm();
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    int Left = 0;
    int Top = 0;
    TFormBorderStyle BorderStyle = bsSizeable;
    std::string Caption;
    int ClientWidth = 0;
    int ClientHeight = 0;
    TColor Color = clBtnFace;
    TFont Font;
    bool KeyPreview = false;
    bool OldCreateOrder = false;
    int PixelsPerInch = 96;
    int TextHeight = 13;
    TPosition Position = poDefaultPosOnly;
    bool DoubleBuffered = false;
    TNotifyEvent OnCreate;
    TKeyPressEvent OnKeyPress;

    // The controls, in layout order; the form owns them.
    const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }
    template <typename T>
    T& AddControl() {
        controls_.push_back(std::make_unique<T>(*this));
        return static_cast<T&>(*controls_.back());
    }
    // The control with the keyboard focus: the first button in tab order, whenever the window
    // is active (clicks elsewhere never move it).
    TButton* FocusedControl() const;

    // Marks part of the client area for repainting once the message queue is empty.
    void Invalidate(const TRect& area);
    void Invalidate() { Invalidate({0, 0, ClientWidth, ClientHeight}); }

    // Input, as the window system reports it. A failure thrown by a handler goes to
    // Application->HandleException and handling goes on.
    // A key pressed, or repeated while held. Returns true when the form took it as a dialog key
    // (Enter alone presses the focused button; Tab moves the focus), so it gives no character.
    bool KeyDown(TKey key, TShiftState shift);
    void KeyUp(TKey key);
    // A character typed: OnKeyPress sees it first when KeyPreview is on, then the focused control.
    void TypeChar(char key);
    // The left mouse button, in client coordinates.
    void MouseDown(int x, int y);
    void MouseMove(int x, int y);
    void MouseUp(int x, int y);
    // The press ended with no release, as when the window system takes a touch back for a
    // gesture of its own: the button it went down on comes up, unclicked.
    void MouseCancel();
    // A button of the platform's own was clicked (it takes the mouse and the space bar itself).
    void ButtonClicked(TButton& button);
    // The close button, Alt+F4 or the window menu: asks the application to terminate; the
    // window stays until then.
    void CloseRequested();

    WindowPeer* Peer() const { return peer_.get(); }

protected:
    // Names the fields and handlers the layout description may bind.
    virtual void DeclareBindings(LayoutBindings& bindings) = 0;

private:
    friend class TApplication;
    template <typename F>
    void Safely(F&& f);

    std::vector<std::unique_ptr<TControl>> controls_;
    std::unique_ptr<WindowPeer> peer_;
    TButton* mouseButton_ = nullptr;  // the button the mouse went down on
};

class TApplication : public TObject {
public:
    TApplication();
    ~TApplication() override;

    // Connects to the window system; throws std::runtime_error saying what is missing. The
    // command line is the platform's business: the Linux backend takes the usual options.
    void Initialize(int argc = 0, const char* const* argv = nullptr);
    // The main window carries the taskbar button itself.
    bool MainFormOnTaskBar = false;

    // Creates a form of class T (named T::ClassName in layouts) from its layout description, the
    // embedded resource T::LayoutResource, binds its fields
    // and handlers, runs its OnCreate and creates its window, not yet shown. The first form
    // created is the main form.
    template <typename T>
    void CreateForm(T*& reference) {
        auto form = std::make_unique<T>();
        reference = form.get();
        AddForm(std::move(form), T::LayoutResource, T::ClassName);
    }
    // Shows the main form, then handles messages one at a time until Terminated.
    void Run();
    // Handles every waiting message, repaints last, and returns.
    void ProcessMessages();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // The default handling of a failure in a handler: its message goes to stderr and into a
    // message window, and message handling goes on.
    void HandleException(const std::exception& failure);
    // A failure the program cannot go on after (during start-up, say): its message goes to
    // stderr and wherever the platform shows such failures.
    void ShowException(const std::exception& failure);

    TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }
    PlatformBackend& Backend();

private:
    void AddForm(std::unique_ptr<TForm> form, std::string_view layoutResource, std::string_view className);

    std::unique_ptr<PlatformBackend> backend_;
    std::vector<std::unique_ptr<TForm>> forms_;
    bool terminated_ = false;
};

extern TApplication* Application;
