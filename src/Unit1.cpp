/*
 * Ties the window's layout to its handlers and lends the window to the animation loop. A click on
 * the button plays the animation inside the click handler, and key presses reach FormKeyPress
 * through the message pump that the loop itself calls. Runs and key presses meet in StopFlag.
 */
#include "Unit1.h"

#include "animation/run.h"
#include "layout.h"
#include "system_sleep.h"

TForm1* Form1 = nullptr;

namespace {

// The animation's state, shared by every run for the life of the process.
animation::SwingValues SwingTable{};
bool StopFlag = false;
animation::RunNesting Nesting;

class Form1RunHost final : public animation::RunHost {
public:
    explicit Form1RunHost(TForm1& form) : form_(form) {}
    void Sleep(int milliseconds) override { SystemSleep(milliseconds); }
    void ProcessMessages() override { Application->ProcessMessages(); }
    TCanvas& Canvas() override { return form_.Image1->Canvas(); }

private:
    TForm1& form_;
};

}  // namespace

void TForm1::DeclareBindings(LayoutBindings& bindings) {
    bindings.Field("Image1", Image1);
    bindings.Field("Button1", Button1);
    bindings.Handler("FormCreate", TNotifyEvent([this](TObject* sender) { FormCreate(sender); }));
    bindings.Handler("Button1Click", TNotifyEvent([this](TObject* sender) { Button1Click(sender); }));
    bindings.Handler("FormKeyPress", TKeyPressEvent([this](TObject* sender, char& key) { FormKeyPress(sender, key); }));
}

void TForm1::FormCreate(TObject*) { DoubleBuffered = true; }

void TForm1::Button1Click(TObject*) {
    Form1RunHost host(*this);
    animation::RunAnimation(host, SwingTable, StopFlag, Nesting);
}

void TForm1::FormKeyPress(TObject*, char& Key) {
    // 27 is the Escape character. Nested runs unwind one after another on the same flag, because
    // nothing clears it until a new run starts.
    if (Key == 27) StopFlag = true;
}
