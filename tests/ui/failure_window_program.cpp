// The Linux program with a failure where a handler's would be, before any form: the platform's
// failure window alone, on whichever display the program picks, for the tests of that window.
// It goes on handling messages, as after a handler's failure, until it is stopped.
#include <stdexcept>

#include "forms.h"

int main(int argc, char* argv[]) {
    Application->Initialize(argc, argv);
    Application->HandleException(std::runtime_error("a failure for the tests of this window"));
    Application->Run();
    return 0;
}
