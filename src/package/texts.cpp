/*
 * Builds every window caption and message from a UTF-8 catalogue, choosing the language through
 * LanguageOf and converting non-English text with ToCodePage. Single captions go Find then Choose.
 * Composed messages join converted fixed parts with the caller's drive texts, which are never
 * converted. English text is returned as written, so it must stay ASCII. CaptionFont supplies the
 * Japanese font settings to apply before those captions.
 */
#include "package/texts.h"

#include <stdexcept>

namespace ostrel {

namespace {

// One row per TextId, with all three versions written in UTF-8; the order of rows does not matter
// because Find searches by Id.
struct Entry {
    TextId Id;
    std::string_view English;
    std::string_view Chinese;  // empty: English
    std::string_view Japanese; // empty: English
};

// Holds an entry for each of the 13 TextId values; an id added to the enum without a row here
// makes Find throw at run time.
constexpr Entry Catalogue[] = {
    {TextId::TxtSelectDrive, "Please select target drive", "請選擇您要更新的光碟機",
     "対象ドライブを選択して下さい。"},
    {TextId::TxtUpdateFrom, "it will be updated from", "光碟機韌體將被更新 , 從",
     "ファームウェアをアップデートします。"},
    {TextId::TxtTo, "To", "到", "->"},
    {TextId::TxtMessage, "Message", "狀態訊息", "メッセージ"},
    {TextId::TxtUpdateButton, "Update", "更新", "アップデート"},
    {TextId::TxtCloseButton, "Close", "關閉", "クローズ"},
    {TextId::TxtUpdateFromSelected, "It will be updated from", "光碟機韌體將被更新 , 從",
     "ファームウェアをアップデートします。"},
    {TextId::TxtNotAllowed, "This drive is not allowed to be updated.",
     "您所選擇這台光碟機並不允許被更新韌體 !", "このドライブをアップデートすることができません。"},
    {TextId::TxtAlreadyLatest, "This drive already has the latest firmware and does not need to be updated.",
     "", ""},
    {TextId::MsgLowBattery, "The electric consumption of the battery is insufficient, please use AC power !",
     "電池電量不足，請使用 AC 電源 !", ""},
    {TextId::MsgNoFirmware, "No F/W in executable !", "執行檔並無韌體檔案存在 !",
     "EXE FILEにファムウェアが見つかりません。"},
    {TextId::MsgDeviceFailed, "Device object initialize failed !", "初始化裝置物件失敗 !",
     "装置物件初期化が失敗しました。"},
    // In Japanese the TInvalidUser dialog is shown instead.
    {TextId::MsgAccessDenied, "Access denied ! You must have administrator privilege to flash drives.",
     "存取遭拒 ! 您必須具有管理者權限才能更新光碟機韌體", ""},
};

// A linear search over the catalogue, which is small enough that no index is kept.
const Entry& Find(TextId id) {
    for (const Entry& entry : Catalogue) {
        if (entry.Id == id) {
            return entry;
        }
    }
    throw std::invalid_argument("text not in the catalogue");
}

// Picks the language's version of a text given in all three.
std::string Choose(int language, std::string_view english, std::string_view chinese,
                   std::string_view japanese) {
    // Only the Chinese and Japanese branches convert; the English text is copied byte for byte,
    // and a character missing from the target code page makes ToCodePage throw std::runtime_error.
    switch (LanguageOf(language)) {
    case TextLanguage::Chinese:
        return ToCodePage(chinese, TextLanguage::Chinese);
    case TextLanguage::Japanese:
        return ToCodePage(japanese, TextLanguage::Japanese);
    default:
        return std::string(english);
    }
}

} // namespace

TextLanguage LanguageOf(int language) {
    switch (language) {
    case 1:
        return TextLanguage::Chinese;
    case 2:
        return TextLanguage::Japanese;
    default:
        return TextLanguage::English;
    }
}

std::string CatalogueText(TextId id, int language, int editionCode) {
    const Entry& entry = Find(id);
    std::string_view english = entry.English;
    // The edition only changes the English text; the Chinese and Japanese rows are non-empty for
    // this id, so their buttons keep their own captions.
    if (id == TextId::TxtUpdateButton && (editionCode == 3 || editionCode == 5)) {
        english = "Start";
    }
    // An empty language field is replaced by the English text before Choose, so TxtAlreadyLatest
    // in Japanese yields the English sentence, still passed through the Japanese conversion.
    return Choose(language, english, entry.Chinese.empty() ? english : entry.Chinese,
                  entry.Japanese.empty() ? english : entry.Japanese);
}

std::string MessageCaption(TextId id, int language) {
    switch (id) {
    case TextId::MsgLowBattery:
        // These two captions are English in every language.
        return "Warning";
    case TextId::MsgNoFirmware:
        return "Error";
    case TextId::MsgDeviceFailed:
        return Choose(language, "Error ...", "錯誤 ...", "エラー");
    case TextId::MsgAccessDenied:
        // The Japanese one is the TInvalidUser dialog's title, used as the auto-close caption.
        return Choose(language, "Error ...", "錯誤 ...", "ファームウェア　アップデータ");
    // The Txt entries have no message caption.
    default:
        return {};
    }
}

std::string MsgNoMatchedDrive(int language, std::string_view driveName, std::string_view detectedDrives) {
    // Copied to std::string because operator+ does not join a std::string with a std::string_view.
    const std::string name(driveName);
    const std::string drives(detectedDrives);
    switch (LanguageOf(language)) {
    case TextLanguage::Chinese: {
        // Only the fixed sentences go through ToCodePage; the name and the drive list are spliced
        // in unchanged between them.
        auto big5 = [](std::string_view text) { return ToCodePage(text, TextLanguage::Chinese); };
        // The heading of the drive list stays English.
        return big5("找不到符合條件的光碟機 !\n這個更新程式只適用於 ") + name +
               big5(" 這個型號的光碟機.\n\n") + "Detected drives :\n" + drives;
    }
    case TextLanguage::Japanese: {
        auto sjis = [](std::string_view text) { return ToCodePage(text, TextLanguage::Japanese); };
        // The blanks around the drive name are plain ASCII added outside the converted parts.
        return sjis("正しいドライブが見つかりません。このアップデートプログラムは ") + name + " " +
               sjis("ドライブにしか使用できません。") + "\n\n" + sjis("下記のドライブが見付かりました。") +
               "\n" + drives;
    }
    default:
        // English output is assembled without conversion, so every literal here must stay ASCII.
        return "No matched drive detected !\nThis utility is only for " + name + " drive.\n\n" +
               "Detected drives :\n" + drives;
    }
}

std::string MsgUpdateNotice(int language, std::string_view driveName, int noticeLevel) {
    // Copied for the same reason as in MsgNoMatchedDrive.
    const std::string name(driveName);
    // Only level 2 adds the third point; levels 0, 1 or any other value give the two-point notice.
    const bool third = noticeLevel == 2;
    switch (LanguageOf(language)) {
    case TextLanguage::Chinese: {
        auto big5 = [](std::string_view text) { return ToCodePage(text, TextLanguage::Chinese); };
        return big5("這個韌體更新程式只能適用於 ") + name + big5(" 這個型號的光碟機.\n\n") +
               big5("注意 : \n\n") +
               big5("1> 在執行這個韌體更新程式之前請先移除光碟片並關閉所有的應用程式 !\n") +
               big5("2> 在韌體更新過程當中請勿關閉電源 ! \n") +
               (third ? big5("3> 在韌體更新過程當中請勿拔除電源插頭以及電池 ! \n") : std::string()) +
               big5("\n您確定要繼續嗎 ?");
    }
    case TextLanguage::Japanese: {
        auto sjis = [](std::string_view text) { return ToCodePage(text, TextLanguage::Japanese); };
        return sjis("本アップデートプログラムは") + " " + name + " " + sjis("ドライブにしか適用しません。") +
               "\n\n" + sjis("注意") + " :\n\n" + "1> " +
               sjis("このアップデートプログラムをご使用する前に、ディスクを取り出し、アプリケーションを終了し"
                    "て下さい。") +
               "\n" + "2> " + sjis("アップデート中に、シャットダウンしないでください。") + "\n" +
               (third
                    ? "3> " + sjis("アップデート中に、アダプターとバッテリーを取り外さないで下さい。") + "\n"
                    : std::string()) +
               "\n" + sjis("継続しますか？");
    }
    default:
        // With third false the empty literal adds nothing, so the list goes from point 2 straight
        // to the closing question.
        return "This flash utility only supports " + name + " drive.\n\n" + "NOTICE : \n\n" +
               "1> Please REMOVE disc and close all applications before running this utility !\n" +
               "2> Don't turn off the system while flash is in progress. \n" +
               (third ? "3> Don't remove the adapter and battery during F/W reflash processing. \n" : "") +
               "\nDo you wish to continue ?";
    }
}

// Takes no drive data; the whole checklist is one literal per language.
std::string MsgPrepareChecklist(int language) {
    switch (LanguageOf(language)) {
    case TextLanguage::Chinese:
        // The quotes around 系統管理者 are ASCII; the blanks "　" are full-width.
        return ToCodePage("請確定在更新韌體之前您已經完成下列步驟：\n\n"
                          "注意事項 \n"
                          "1. 請關閉目前視窗作業系統裡面所有正在執行的應用程式。\n"
                          "   (關閉任何可能正在執行的防毒程式)\n"
                          "2. 請關閉螢幕保護程式。\n"
                          "3. 請移除所有連接在電腦的外接裝置。\n"
                          "4. 請移除所有網路線。\n"
                          "5. 請移除 PC Card 裝置。\n"
                          "6. 在更新韌體過程當中請關閉待命以及休眠模式。\n"
                          "7. 在更新韌體過程當中請勿關閉電源。\n"
                          "8. 請以 \"系統管理者\" 權限登入作業系統。\n"
                          "　　並且必須用半形字元或英文數字等字元註冊使用者名稱，如果\n"
                          "您的使用者名稱是全形字元，請用半形字元或英文數字等字元重新\n"
                          "新增一個帳戶。",
                          TextLanguage::Chinese);
    // The full-width digits, blanks and brackets are part of the text and must exist in code page
    // 932, or ToCodePage throws.
    case TextLanguage::Japanese:
        return ToCodePage(
            "下記の注意事項をご確認のうえ、アップデートを行ってください。\n\n"
            "「注意事項」\n"
            "１．　Windows上で起動しているアプリケーションはすべて終了してください。\n"
            "　　　（ウィルスチェックプログラムも終了させてください。）\n"
            "２．　スクリーンセーバーを無効にしてください。\n"
            "３．　アップデートの際には、周辺機器をすべてとりはずし、ACアダプタのみ接続してく\n"
            "　　　ださい。\n"
            "４．　アップデートの際には、ネットワークケーブルをはずしてください。\n"
            "５．　PCカードをご使用の場合には、PCカードを取りはずしてください。\n"
            "６．　アップデート中に、スタンバイや休止状態に入れないでください。\n"
            "７．　アップデート中に、シャットダウンしないでください。\n"
            "８．　アップデートは、必ず「コンピュータの管理者」に所属する\n"
            "　　　ユーザー名でログオンした後に行ってください。\n"
            "\n"
            "また、ユーザー名は半角英数字で登録されている必要があります。ユーザー名に全角文字を\n"
            "ご使用の場合には、半角英数字のユーザー名で新規のアカウントを作成してください。",
            TextLanguage::Japanese);
    default:
        // Returned without ToCodePage, unlike the other two languages.
        return "Before updating the firmware, please make sure to:\n\n"
               "1-Log on as a user with administrative rights\n"
               "2-Close all running applications and disable your anti-virus software,\n"
               "3-Disable your screen saver,\n"
               "4-Remove all attached peripherals,\n"
               "5-Unplug all network cables,\n"
               "6-Remove all PCCARDS,\n"
               "7-Disable stand-by and hibernation mode,\n"
               "8-Remove all discs from drives.\n"
               "\n"
               "NOTE:\n"
               "Do not shut down your computer while the update is running.\n"
               "\n"
               "And the user name need be registered with half size and alphanumeric\n"
               "characters. If the user name uses double-byte characters, please make a\n"
               "new account with half size and alphanumeric characters.";
    }
}

std::optional<FontChange> CaptionFont(TextId id, int language) {
    // English and Chinese captions keep the designed fonts.
    if (LanguageOf(language) != TextLanguage::Japanese) {
        return std::nullopt;
    }
    constexpr std::string_view gothic = "MS Gothic";
    constexpr int shiftJisCharset = 128;
    switch (id) {
    case TextId::TxtSelectDrive:
    case TextId::TxtUpdateFrom:
    case TextId::TxtTo:
        // Drive selection labels get MS Gothic in the Shift-JIS charset, keeping their designed
        // style and size.
        return FontChange{gothic, shiftJisCharset, false, 0};
    case TextId::TxtMessage:
        // The message label also loses its designed style.
        return FontChange{gothic, shiftJisCharset, true, 0};
    case TextId::TxtUpdateButton:
    case TextId::TxtCloseButton:
        // Both buttons lose their style and are set to 8 points.
        return FontChange{gothic, shiftJisCharset, true, 8};
    // Drive-dependent captions and start-up messages get no font change, even in Japanese.
    default:
        return std::nullopt;
    }
}

} // namespace ostrel
