// Morvelin: start-up.
#include <cstdio>
#include <exception>

#include "Unit1.h"

int main() {
    try {
        Application->Initialize();
        Application->MainFormOnTaskBar = true;
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "morvelin: %s\n", failure.what());
        return 1;
    }
    return 0;
}
