// The simulated PC restarts: after the program has ended with a restart accepted, the same
// machine boots again. Files, registry, services and drives (their flash too) are kept;
// what lived in the program's process and in the devices' memory is not. At the logon
// that follows, the system runs the RunOnce values of HKEY_LOCAL_MACHINE once and deletes
// them; the starts of this program among them are handed back for the caller to run. On a
// WOW64 machine that is the 64-bit view's RunOnce: whether a logon runs the 32-bit view's
// differs between Windows versions, and the simulated PC takes the case where it does not.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim {

class Machine;
class FileSystem;

// Virtual time from the restart request's end of the program to the logon.
inline constexpr long long kBootMilliseconds = 60000;

// One start of the program that RunOnce asked for: its arguments after the program's name.
struct ProgramStart {
    std::string valueName;
    std::string commandLine;
    std::vector<std::string> arguments;
};

// Boots the machine again (logged as `boot`), then runs the RunOnce values (each logged
// as `runonce`). Call on the main thread after the program has returned. Throws
// std::logic_error when no restart was accepted since the last boot.
std::vector<ProgramStart> Restart(Machine& machine);

// Whether an accepted restart is still to be carried out.
bool RestartPending(Machine& machine);

// The command line split into arguments as the C runtime does for `argv` (the first one,
// the program's name, included).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The file the system starts for a command line: the quoted name, or for an unquoted one the
// first of the names ending at each blank (".exe" added to a name without an extension) that
// exists. nullopt when none does.
std::optional<std::string> StartedFile(const FileSystem& files, const std::string& commandLine);

} // namespace sim
