// The Linux program's command line: what a desktop's launcher or a user may ask of it, whichever
// display system it runs on.
#pragma once

#include <span>

enum class ShowState { Normal, Maximized, Minimized };

struct LinuxOptions {
    ShowState show = ShowState::Normal;  // how the main window is first shown
};

// Reads the arguments after the program's name, before any display is opened. An argument it
// does not know, wherever it stands, is named on stderr and ends the program with 2; else the
// first of --help and --version prints to stdout and ends the program with 0.
LinuxOptions ParseLinuxOptions(std::span<const char* const> arguments);
