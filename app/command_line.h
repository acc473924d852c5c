// The program's command line. The window takes nothing from it; what a Linux program must answer on
// the terminal (--help, --version, a mistake) is answered before Qt is up, so without a display.
#pragma once

#include <optional>

#include "platform/ui/application.h"

namespace app {

// Prints the help, the version or what is wrong with the command line, and returns the exit code the
// program ends with: 0 for the help and the version, 2 for an unknown option or any other argument.
// Returns nothing when the window should open; Qt's own options (-platform, -style, -reverse, ...)
// are then still in argv, for Qt to take.
std::optional<int> AnswerCommandLine(int argc, char** argv, const platform::ProgramIdentity& identity);

}  // namespace app
