// ostrel.exe: the program on the real Windows system. The C runtime splits the command
// line into ANSI arguments as the program expects them.
#include <string>
#include <vector>

#include "forms/program.h"
#include "win/system.h"
#include "winreal/real_system.h"

int main(int argc, char** argv) {
    win::SetActive(&winreal::RealSystem());
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return ostrel::OstrelProgram(arguments);
}
