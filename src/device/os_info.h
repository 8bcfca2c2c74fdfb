// The few facts about the running system the program asks for, and the restart.
#pragma once

#include "win/types.h"

namespace ostrel {

class OSInfo {
public:
    // Looks up kernel32's IsWow64Process once for the process; call at program start-up
    // before any OSInfo exists. Null where the system lacks it.
    static void LookUpIsWow64Process();

    OSInfo();

    bool IsNT() const { return isNT_ != 0; }
    bool IsWow64() const { return isWow64_ != 0; }
    // The current process token lists the built-in Administrators group.
    bool IsAdministrator();
    // Requests a forced restart; true when the request was accepted.
    bool RestartComputer();

private:
    win::BYTE isNT_ = 0;
    win::BYTE isWow64_ = 0;
    win::PFN_OpenProcessToken openProcessToken_ = nullptr;
    win::PFN_GetTokenInformation getTokenInformation_ = nullptr;
    win::PFN_AllocateAndInitializeSid allocateAndInitializeSid_ = nullptr;
    win::PFN_CheckTokenMembership checkTokenMembership_ = nullptr;
    win::PFN_FreeSid freeSid_ = nullptr;
};

} // namespace ostrel
