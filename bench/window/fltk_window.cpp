// The same window in FLTK 1.3: a 256 x 256 box at (0,0) and a 75 x 25 START button at (262,8)
// with the focus, on a 342 x 259 window in RGB(240,240,240).
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

int main(int argc, char** argv) {
    Fl_Double_Window window(342, 259, "Morvelin");
    window.color(fl_rgb_color(240, 240, 240));
    Fl_Box area(0, 0, 256, 256);
    area.box(FL_FLAT_BOX);
    area.color(FL_WHITE);
    Fl_Button button(262, 8, 75, 25, "START");
    button.labelsize(11);
    window.end();
    window.show(argc, argv);
    button.take_focus();
    return Fl::run();
}
