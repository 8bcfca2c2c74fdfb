#include "forms/program.h"

#include "device/os_info.h"
#include "forms/Frmejectdisc.h"
#include "forms/Frminvaliduser.h"
#include "forms/Frmmostupdate.h"
#include "forms/Frmnoproperdrive.h"
#include "forms/Frmostrel.h"
#include "forms/Frmrebootorvo.h"
#include "forms/Frmshortmsg.h"
#include "forms/Frmwarningorvo.h"
#include "vcl/forms.h"
#include "win/api.h"

namespace ostrel {

namespace {
std::vector<std::string> arguments;
}

const std::vector<std::string>& ProgramArguments() {
    return arguments;
}

std::string ProgramPath() {
    // Paths longer than MAX_PATH are not given to a program started the classic way.
    char path[win::MAX_PATH + 1] = {};
    const win::DWORD length = win::GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length < sizeof path ? length : 0);
}

int OstrelProgram(const std::vector<std::string>& args) {
    arguments = args;
    OstrelMain = nullptr;
    // Before any OSInfo exists: every device object asks whether it runs on 64-bit Windows.
    OSInfo::LookUpIsWow64Process();
    int exitCode = kExitStartFailed;
    vcl::TApplication application;
    try {
        application.Initialize();
        application.SetTitle("Ostrel");
        TOstrelMain* mainForm = nullptr;
        application.CreateForm(mainForm);
        application.CreateForm(InvalidUser);
        application.CreateForm(NoProperDrive);
        application.CreateForm(MostUpdate);
        application.CreateForm(EjectDisc);
        application.CreateForm(frmWarning);
        application.CreateForm(frmRestart);
        application.CreateForm(ShortMsg);
        application.Run();
    } catch (...) {
        application.HandleException();
    }
    if (OstrelMain != nullptr) {
        exitCode = OstrelMain->ProcessExitCode;
    }
    return exitCode;
}

} // namespace ostrel
