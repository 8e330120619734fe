// The Linux program's command line: what a desktop's launcher or a user may ask of it, whichever
// display system it runs on.
#pragma once

#include <span>

enum class ShowState { Normal, Maximized, Minimized };

struct LinuxOptions {
    ShowState show = ShowState::Normal;  // how the main window is first shown
};

// Reads the arguments after the program's name, before any display is opened. --help and
// --version print to stdout and end the program with 0; an argument it does not know is named
// on stderr and ends the program with 2.
LinuxOptions ParseLinuxOptions(std::span<const char* const> arguments);
