// The program entry: the application, its forms and the message loop.
#pragma once

#include <string>
#include <vector>

namespace ostrel {

// The exit code when the main window could not be made (its construction raised an
// exception, shown by the application's exception display).
inline constexpr int kExitStartFailed = 1;

// Runs the program with the arguments that follow its name; returns the process exit code.
int OstrelProgram(const std::vector<std::string>& arguments);

// The arguments the program was started with (after its name).
const std::vector<std::string>& ProgramArguments();

// The full path of the program's own executable (the system's name for it).
std::string ProgramPath();

} // namespace ostrel
