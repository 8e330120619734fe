// Morvelin: start-up.
#include <exception>

#include "Unit1.h"

int main(int argc, char* argv[]) {
    try {
        // Must come first: creating the form's window needs the backend made here, and Backend
        // throws without one.
        Application->Initialize(argc, argv);
        Application->MainFormOnTaskBar = true;
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const std::exception& failure) {
        Application->ShowException(failure);
        return 1;
    }
    return 0;
}
