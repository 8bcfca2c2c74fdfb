// The main window's text catalogue in English, Traditional Chinese and Japanese, and the
// composed messages. Texts are kept once in UTF-8 here; what the program hands to the
// 8-bit window functions is their form in the language's code page (ASCII, Big5 as
// Windows code page 950, Shift-JIS as Windows code page 932).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel {

enum class TextLanguage { English, Chinese, Japanese };

// Language 1 is Traditional Chinese, 2 Japanese, every other value English.
TextLanguage LanguageOf(int language);

enum class TextId {
    // Captions set at start-up, in the order they are assigned.
    TxtSelectDrive,
    TxtUpdateFrom,
    TxtTo,
    TxtMessage,
    TxtUpdateButton,
    TxtCloseButton,
    // Captions set when a drive is selected.
    TxtUpdateFromSelected,
    TxtNotAllowed,
    TxtAlreadyLatest,
    // Single messages of start-up.
    MsgLowBattery,
    MsgNoFirmware,
    MsgDeviceFailed,
    MsgAccessDenied,
};

// The entry for `language` in its code page; a missing language version falls back to
// English. The English TxtUpdateButton reads "Start" in editions 3 and 5.
std::string CatalogueText(TextId id, int language, int editionCode = 0);

// The caption of a start-up message: "Warning" for MsgLowBattery, "Error" for
// MsgNoFirmware, the language's own captions for MsgDeviceFailed and MsgAccessDenied.
// Empty for the other entries.
std::string MessageCaption(TextId id, int language);

// Composed messages; driveName and detectedDrives are 8-bit texts inserted unchanged.
std::string MsgNoMatchedDrive(int language, std::string_view driveName, std::string_view detectedDrives);
// The third point is present only for noticeLevel 2.
std::string MsgUpdateNotice(int language, std::string_view driveName, int noticeLevel);
std::string MsgPrepareChecklist(int language);

// Font set on a control right before its Japanese caption.
struct FontChange {
    std::string_view Name;
    int Charset;
    bool ClearStyle; // the designed style (bold) is removed
    int Size;        // points; 0 keeps the designed size
};

// The font change for a start-up caption in Japanese; none in the other languages.
std::optional<FontChange> CaptionFont(TextId id, int language);

// UTF-8 to the language's code page and back; throws std::runtime_error for a character
// the code page lacks. The program's conversion (code_page.cpp) knows the characters of its
// own texts, from tables made at build time; ostrel-pack converts any text through iconv.
std::string ToCodePage(std::string_view utf8, TextLanguage language);
// English texts are ASCII: a byte above 0x7F would show as whatever the system's code page
// makes of it. Throws std::runtime_error naming the text otherwise.
inline void RequireAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) > 0x7F) {
            throw std::runtime_error("text is not ASCII: " + std::string(text));
        }
    }
}
std::string FromCodePage(std::string_view bytes, TextLanguage language);

} // namespace ostrel
