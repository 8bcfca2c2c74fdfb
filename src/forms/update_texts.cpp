#include "forms/update_texts.h"

#include <array>
#include <cctype>

#include "package/texts.h"

namespace ostrel {

namespace {

struct Entry {
    const char* english;
    const char* chinese;
    const char* japanese;
};

constexpr std::array<Entry, 11> kTexts = {{
    {"Check Disc & Tray Status...", "檢查碟片與托盤狀態...", "ディスクとトレーの状態を確認中 ..."},
    {"Tray Out ...", "退片中 ...", "トレイアウト ..."},
    {"Please remove the disc.", "請將光碟片取出 !", "ディスクを取り外してください。"},
    {"Disc detected in drive. Unable to eject the disc , maybe locked by other program\n\nPlease remove the "
     "disc manually.",
     "偵測到光碟機內含有光碟片 ! 但無法自動退片 , 可能被其他程式鎖住\n\n請手動移除光碟片.",
     "ディスクが見つけましたが、イジェクトができません。ほかのプログラムにロックされる可能性があります。\n\n"
     "マニュアルでディスクを取り外してください。"},
    {"Tray In ...", "關閉托盤中 ...", "トレイイン ..."},
    {"Waiting Drive Ready ...", "等待光碟機就緒 ...", "ドライブが用意できるまで暫くお待ちください。 ..."},
    {"Please push the tray in.", "請關閉托盤 !", "トレイをプッシュしてください。"},
    {"Inquiry ...", "查詢中 ...", "ID Stringを確認中 ..."},
    {"Unable to flash firmware. Please contact with your vendor !", "無法更新韌體 ! 請與您的經銷商連絡 !",
     "ファームウェアアップデートができません。ベンダーにご連絡ください。"},
    {"Done.", "完成", "終了しました。"},
    {"Firmware has been updated successfully !", "韌體已經更新成功 !",
     "ファームウェアのアップデートが正常に終了しました。"},
}};

constexpr const char* kProgrammingShort = "Programming ";
constexpr const char* kProgrammingLong =
    "This may take as long as two minutes. Please wait for the process to complete. ";
constexpr const char* kProgrammingChinese = "寫入快閃記憶體 ";
constexpr const char* kProgrammingJapanese = "ファームウェアのアップデートが実行中";
constexpr const char* kFullDots = "..........";

} // namespace

std::string UpdateMessage(UpdateText id, int language) {
    const Entry& entry = kTexts[static_cast<std::size_t>(id)];
    switch (LanguageOf(language)) {
    case TextLanguage::Chinese:
        return ToCodePage(entry.chinese, TextLanguage::Chinese);
    case TextLanguage::Japanese:
        return ToCodePage(entry.japanese, TextLanguage::Japanese);
    case TextLanguage::English:
        break;
    }
    return entry.english;
}

std::string ProgrammingText(int language, const std::string& newRevision, int dots, bool full) {
    const TextLanguage text = LanguageOf(language);
    std::string base;
    if (text == TextLanguage::Chinese) {
        base = ToCodePage(kProgrammingChinese, text);
    } else if (text == TextLanguage::Japanese) {
        // The Japanese base text has no closing blank; the full text adds one.
        base = ToCodePage(kProgrammingJapanese, text) + (full ? " " : "");
    } else {
        const bool longText =
            newRevision.size() >= 2 && std::toupper(static_cast<unsigned char>(newRevision[1])) == 'D';
        base = longText ? kProgrammingLong : kProgrammingShort;
    }
    return base + (full ? std::string(kFullDots) : std::string(static_cast<std::size_t>(dots), '.'));
}

} // namespace ostrel
