// The texts of the update and its completion in the three languages, in the language's
// code page.
#pragma once

#include <string>

namespace ostrel {

enum class UpdateText {
    DiscCheck,     // lblMsg, start of the disc check
    TrayOut,       // lblMsg, before the eject
    RemoveDisc,    // message box, the disc came out
    EjectRefused,  // message box, the disc could not be ejected
    TrayIn,        // lblMsg, before the load
    WaitingReady,  // lblMsg, after the load
    PushTrayIn,    // message box, the tray is still open
    Inquiry,       // lblMsg while the drives are identified again
    FlashFailed,   // message box "Error"
    Done,          // lblMsg after success
    FlashSucceeded // message box "Information"
};

std::string UpdateMessage(UpdateText id, int language);

// The progress text while writing: the base text followed by `dots` full stops, or, when
// `full`, the text shown once the bar is full. English builds show a long text for new
// revisions whose second character is "D".
std::string ProgrammingText(int language, const std::string& newRevision, int dots, bool full);

} // namespace ostrel
