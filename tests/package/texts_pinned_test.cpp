// Every text of the main window's catalogue and every composed message, whole, in the
// three languages: compared byte for byte with the documented wording converted here by
// iconv of its own, so that a changed character or a wrong code page shows.
#include <string>

#include "code_page_oracle.h"

#include <gtest/gtest.h>

#include "package/texts.h"

namespace ostrel {
namespace {

using test_oracle::Encoded;

// Each listed catalogue entry is checked in languages 0, 1 and 2 against its expected UTF-8
// wording, converted by the oracle's encoder.
TEST(TextsPinned, CatalogueEntries) {
    struct Case {
        TextId id;
        // Expected texts are UTF-8 here; Encoded turns them into the code-page bytes that
        // CatalogueText must return.
        const char* english;
        const char* chinese;
        const char* japanese; // null: the English text
    } cases[] = {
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
        {TextId::TxtAlreadyLatest,
         "This drive already has the latest firmware and does not need to be updated.", nullptr, nullptr},
        {TextId::MsgLowBattery,
         "The electric consumption of the battery is insufficient, please use AC power !",
         "電池電量不足，請使用 AC 電源 !", nullptr},
        {TextId::MsgNoFirmware, "No F/W in executable !", "執行檔並無韌體檔案存在 !",
         "EXE FILEにファムウェアが見つかりません。"},
        {TextId::MsgDeviceFailed, "Device object initialize failed !", "初始化裝置物件失敗 !",
         "装置物件初期化が失敗しました。"},
        {TextId::MsgAccessDenied, "Access denied ! You must have administrator privilege to flash drives.",
         "存取遭拒 ! 您必須具有管理者權限才能更新光碟機韌體", nullptr},
    };
    // SCOPED_TRACE names the entry by its English text, so a failure in any language shows which
    // row it came from.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        // Index equals the language number; a null translation is replaced by the very pointer
        // c.english, which the next step relies on.
        const char* byLanguage[3] = {c.english, c.chinese != nullptr ? c.chinese : c.english,
                                     c.japanese != nullptr ? c.japanese : c.english};
        for (int language : {0, 1, 2}) {
            // This compares pointers, not contents: only a fallback entry is encoded as language
            // 0, e.g. TxtAlreadyLatest in language 2 is expected as plain English bytes.
            const int fromLanguage = byLanguage[language] == c.english ? 0 : language;
            EXPECT_EQ(CatalogueText(c.id, language), Encoded(byLanguage[language], fromLanguage))
                << "language " << language;
        }
    }
}

// Captions are encoded with their own language even where they are ASCII, such as Warning, which
// therefore must come out as the same bytes in every language.
TEST(TextsPinned, MessageCaptions) {
    struct Case {
        TextId id;
        // Indexed by language number, 0 to 2.
        const char* captions[3];
    } cases[] = {
        {TextId::MsgLowBattery, {"Warning", "Warning", "Warning"}},
        {TextId::MsgNoFirmware, {"Error", "Error", "Error"}},
        {TextId::MsgDeviceFailed, {"Error ...", "錯誤 ...", "エラー"}},
        {TextId::MsgAccessDenied, {"Error ...", "錯誤 ...", "ファームウェア　アップデータ"}},
    };
    for (const Case& c : cases) {
        for (int language : {0, 1, 2}) {
            // The message prints the English caption, so a failing row is found by its first
            // entry.
            EXPECT_EQ(MessageCaption(c.id, language), Encoded(c.captions[language], language))
                << c.captions[0] << " language " << language;
        }
    }
}

// Composed messages insert a runtime drive name and a preformatted drive list into the localized
// frame; both are ASCII here.
TEST(TextsPinned, ComposedMessages) {
    const std::string name = "NIMBRA DVD-RW ND-5480S";
    // The list keeps its own spacing and trailing newline and is appended last, so the expected
    // strings end with it unchanged.
    const std::string drives = " 1-0-0-0 D:NIMBRA  DVD-RW ND-5480S  NB1A\n";
    // The common body of both notice levels: level 1 goes straight to the closing question, level
    // 2 inserts a third point first; note the trailing space before each newline in English.
    const std::string noticeEnglish =
        "This flash utility only supports " + name +
        " drive.\n\nNOTICE : \n\n"
        "1> Please REMOVE disc and close all applications before running this utility !\n"
        "2> Don't turn off the system while flash is in progress. \n";
    // The Chinese body keeps a space before each newline like the English one, but the closing
    // question differs.
    const std::string noticeChinese = "這個韌體更新程式只能適用於 " + name +
                                      " 這個型號的光碟機.\n\n注意 : \n\n"
                                      "1> 在執行這個韌體更新程式之前請先移除光碟片並關閉所有的應用程式 !\n"
                                      "2> 在韌體更新過程當中請勿關閉電源 ! \n";
    // Unlike the other two, the Japanese heading has no space after the colon and its numbered
    // lines end without a trailing space.
    const std::string noticeJapanese =
        "本アップデートプログラムは " + name +
        " ドライブにしか適用しません。\n\n注意 :\n\n"
        "1> "
        "このアップデートプログラムをご使用する前に、ディスクを取り出し、アプリケーションを終了して下さい。\n"
        "2> アップデート中に、シャットダウンしないでください。\n";
    // actual is computed while the array is built, so every call has run before the first
    // comparison.
    struct Case {
        // Label printed with a failing case; several rows share it and differ only by language.
        const char* what;
        // Selects the code page used to encode the expected text.
        int language;
        // Bytes returned by the composing function, compared raw.
        std::string actual;
        // UTF-8 wording; the Chinese no-match row keeps the English heading before the drive list,
        // and the English checklist ends without a newline.
        std::string expected;
    } cases[] = {
        {"no matched drive", 0, MsgNoMatchedDrive(0, name, drives),
         "No matched drive detected !\nThis utility is only for " + name + " drive.\n\nDetected drives :\n" +
             drives},
        {"no matched drive", 1, MsgNoMatchedDrive(1, name, drives),
         "找不到符合條件的光碟機 !\n這個更新程式只適用於 " + name +
             " 這個型號的光碟機.\n\nDetected drives :\n" + drives},
        {"no matched drive", 2, MsgNoMatchedDrive(2, name, drives),
         "正しいドライブが見つかりません。このアップデートプログラムは " + name +
             " ドライブにしか使用できません。\n\n下記のドライブが見付かりました。\n" + drives},
        {"notice level 1", 0, MsgUpdateNotice(0, name, 1), noticeEnglish + "\nDo you wish to continue ?"},
        {"notice level 2", 0, MsgUpdateNotice(0, name, 2),
         noticeEnglish + "3> Don't remove the adapter and battery during F/W reflash processing. \n" +
             "\nDo you wish to continue ?"},
        {"notice level 1", 1, MsgUpdateNotice(1, name, 1), noticeChinese + "\n您確定要繼續嗎 ?"},
        {"notice level 2", 1, MsgUpdateNotice(1, name, 2),
         noticeChinese + "3> 在韌體更新過程當中請勿拔除電源插頭以及電池 ! \n" + "\n您確定要繼續嗎 ?"},
        {"notice level 1", 2, MsgUpdateNotice(2, name, 1), noticeJapanese + "\n継続しますか？"},
        {"notice level 2", 2, MsgUpdateNotice(2, name, 2),
         noticeJapanese + "3> アップデート中に、アダプターとバッテリーを取り外さないで下さい。\n" +
             "\n継続しますか？"},
        {"checklist", 0, MsgPrepareChecklist(0),
         "Before updating the firmware, please make sure to:\n\n"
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
         "new account with half size and alphanumeric characters."},
        {"checklist", 1, MsgPrepareChecklist(1),
         "請確定在更新韌體之前您已經完成下列步驟：\n\n"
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
         "新增一個帳戶。"},
        {"checklist", 2, MsgPrepareChecklist(2),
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
         "ご使用の場合には、半角英数字のユーザー名で新規のアカウントを作成してください。"},
    };
    // The whole expectation, drive name and list included, goes through Encoded; this matches only
    // because both are ASCII, since the composing functions insert the name unconverted.
    for (const Case& c : cases) {
        // A failure reports which message and which language differ.
        EXPECT_EQ(c.actual, Encoded(c.expected, c.language)) << c.what << ", language " << c.language;
    }
}

} // namespace
} // namespace ostrel
