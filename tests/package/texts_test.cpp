/*
 * Spot checks of the text catalogue and composed messages: language selection with English
 * fallback, exact code-page bytes for short captions, edition-dependent button text, message
 * captions, message composition and the Japanese caption fonts. Byte-level checks go through a
 * local hex helper so a mismatch prints readably, while readable checks first decode with
 * FromCodePage. Every call passes an int language number, which LanguageOf maps to Chinese for 1,
 * Japanese for 2 and English for anything else.
 */
#include "package/texts.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Two lower-case hex digits per byte, no separators; iterating as unsigned char keeps bytes above
// 0x7F positive in the shift, e.g. 0xA7 gives "a7".
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

TEST(Texts, LanguageChoice) {
    EXPECT_EQ(LanguageOf(1), TextLanguage::Chinese);
    EXPECT_EQ(LanguageOf(2), TextLanguage::Japanese);
    // Unknown numbers such as 3 and 9 fall back to English instead of failing.
    for (int other : {0, 3, 9}) {
        EXPECT_EQ(LanguageOf(other), TextLanguage::English);
        EXPECT_EQ(CatalogueText(TextId::TxtSelectDrive, other), "Please select target drive");
    }
}

// Pins the raw bytes of short captions in the Chinese and Japanese code pages; the Japanese arrow
// stays ASCII.
TEST(Texts, ExactCodePageBytes) {
    struct Case {
        TextId id;
        int language;
        const char* hex;
    } cases[] = {
        {TextId::TxtUpdateButton, 1, "a7f3b773"},                 // 更新
        {TextId::TxtCloseButton, 1, "c3f6b3ac"},                  // 關閉
        {TextId::TxtTo, 1, "a8ec"},                               // 到
        {TextId::TxtMessage, 1, "aaacba41b054aea7"},              // 狀態訊息
        {TextId::TxtUpdateButton, 2, "8341836283768366815b8367"}, // アップデート
        {TextId::TxtCloseButton, 2, "834e838d815b8359"},          // クローズ
        {TextId::TxtTo, 2, "2d3e"},                               // ->
    };
    for (const Case& c : cases) {
        // The message prints the enum value and language so a failing row can be found.
        EXPECT_EQ(Hex(CatalogueText(c.id, c.language)), c.hex) << static_cast<int>(c.id) << "/" << c.language;
    }
}

// Entries without a translation return the English bytes exactly, while an existing Chinese
// low-battery text must differ from the English one.
TEST(Texts, MissingVersionsFallBackToEnglish) {
    EXPECT_EQ(CatalogueText(TextId::MsgLowBattery, 2),
              "The electric consumption of the battery is insufficient, please use AC power !");
    EXPECT_NE(CatalogueText(TextId::MsgLowBattery, 1), CatalogueText(TextId::MsgLowBattery, 0));
    const std::string latest = "This drive already has the latest firmware and does not need to be updated.";
    EXPECT_EQ(CatalogueText(TextId::TxtAlreadyLatest, 1), latest);
    EXPECT_EQ(CatalogueText(TextId::TxtAlreadyLatest, 2), latest);
    EXPECT_EQ(CatalogueText(TextId::MsgAccessDenied, 2), CatalogueText(TextId::MsgAccessDenied, 0));
}

// The third argument selects an edition: only English in editions 3 and 5 shows Start on the
// update button, edition 4 keeps Update, and the other languages ignore it.
TEST(Texts, StartCaptionOnlyInEnglishEditionsThreeAndFive) {
    EXPECT_EQ(CatalogueText(TextId::TxtUpdateButton, 0, 3), "Start");
    EXPECT_EQ(CatalogueText(TextId::TxtUpdateButton, 0, 5), "Start");
    EXPECT_EQ(CatalogueText(TextId::TxtUpdateButton, 0, 4), "Update");
    EXPECT_EQ(CatalogueText(TextId::TxtUpdateButton, 1, 3), CatalogueText(TextId::TxtUpdateButton, 1, 0));
    EXPECT_EQ(CatalogueText(TextId::TxtUpdateButton, 2, 5), CatalogueText(TextId::TxtUpdateButton, 2, 0));
}

// Warning and Error stay English in every language, while the device-failure captions are
// localized and compared after decoding.
TEST(Texts, Captions) {
    EXPECT_EQ(MessageCaption(TextId::MsgLowBattery, 1), "Warning");
    EXPECT_EQ(MessageCaption(TextId::MsgNoFirmware, 2), "Error");
    EXPECT_EQ(MessageCaption(TextId::MsgDeviceFailed, 0), "Error ...");
    EXPECT_EQ(FromCodePage(MessageCaption(TextId::MsgDeviceFailed, 1), TextLanguage::Chinese), "錯誤 ...");
    EXPECT_EQ(FromCodePage(MessageCaption(TextId::MsgDeviceFailed, 2), TextLanguage::Japanese), "エラー");
    // The dialog title carries a full-width space (81 40 in Shift-JIS).
    EXPECT_NE(Hex(MessageCaption(TextId::MsgAccessDenied, 2)).find("8140"), std::string::npos);
}

// Even in Chinese the list is introduced by the English heading, as the pinned bytes show.
TEST(Texts, NoMatchedDriveKeepsTheEnglishHeadingInChinese) {
    const std::string drives = " 0-0-0-0 D:NIMBRA  DVD-RW ND-5480S  NB1A\n";
    EXPECT_EQ(
        MsgNoMatchedDrive(0, "NIMBRA DVD-RW", drives),
        "No matched drive detected !\nThis utility is only for NIMBRA DVD-RW drive.\n\nDetected drives :\n" +
            drives);
    const std::string chinese = MsgNoMatchedDrive(1, "NIMBRA DVD-RW", drives);
    // Only the localized frame is written as literal bytes; the ASCII name and the English heading
    // with the list go through Hex, so they can change without touching the literal.
    EXPECT_EQ(Hex(chinese), "a7e4a4a3a8ecb2c5a658b1f8a5f3aabaa5fabad0bef720210ab36fadd3a7"
                            "f3b773b57ba6a1a575be41a5cea9f320" +
                                Hex("NIMBRA DVD-RW") + "20b36fadd3abacb8b9aabaa5fabad0bef72e0a0a" +
                                Hex("Detected drives :\n" + drives));
    const std::string japanese = MsgNoMatchedDrive(2, "NIMBRA DVD-RW", drives);
    // Decoding back to UTF-8 makes a wrong code page show as a text mismatch.
    EXPECT_EQ(FromCodePage(japanese, TextLanguage::Japanese),
              "正しいドライブが見つかりません。このアップデートプログラムは NIMBRA DVD-RW "
              "ドライブにしか使用できません。\n\n下記のドライブが見付かりました。\n" +
                  drives);
}

TEST(Texts, DriveNameIsInsertedUnconverted) {
    // An 8-bit name (Big5 bytes) passes through as it is.
    const std::string name = "\xa7\xf3\xb7\x73-X";
    // The Big5 bytes must appear as they are, so MsgUpdateNotice converts the frame but not the
    // name.
    EXPECT_NE(MsgUpdateNotice(1, name, 1).find(name), std::string::npos);
}

// Level 1 yields two numbered points and level 2 adds a third; the closing question follows a
// blank line in both.
TEST(Texts, UpdateNoticeLevels) {
    const std::string two = MsgUpdateNotice(0, "NIMBRA DVD-RW", 1);
    EXPECT_EQ(two, "This flash utility only supports NIMBRA DVD-RW drive.\n\nNOTICE : \n\n"
                   "1> Please REMOVE disc and close all applications before running this utility !\n"
                   "2> Don't turn off the system while flash is in progress. \n"
                   "\nDo you wish to continue ?");
    const std::string three = MsgUpdateNotice(0, "NIMBRA DVD-RW", 2);
    EXPECT_NE(three.find("2> Don't turn off the system while flash is in progress. \n"
                         "3> Don't remove the adapter and battery during F/W reflash processing. \n"
                         "\nDo you wish to continue ?"),
              std::string::npos);
    EXPECT_EQ(
        FromCodePage(MsgUpdateNotice(2, "X", 2), TextLanguage::Japanese),
        "本アップデートプログラムは X ドライブにしか適用しません。\n\n注意 :\n\n"
        "1> "
        "このアップデートプログラムをご使用する前に、ディスクを取り出し、アプリケーションを終了して下さい。\n"
        "2> アップデート中に、シャットダウンしないでください。\n"
        "3> アップデート中に、アダプターとバッテリーを取り外さないで下さい。\n"
        "\n継続しますか？");
    const std::string chineseOne = FromCodePage(MsgUpdateNotice(1, "X", 1), TextLanguage::Chinese);
    // Chinese level 1 must contain no third point.
    EXPECT_EQ(chineseOne.find("3>"), std::string::npos);
    // Checks only the tail: the question after the last newline.
    EXPECT_EQ(chineseOne.substr(chineseOne.size() - std::string("\n您確定要繼續嗎 ?").size()),
              "\n您確定要繼續嗎 ?");
}

TEST(Texts, ChecklistQuotesAndFullWidthSpaces) {
    const std::string chinese = MsgPrepareChecklist(1);
    // 請以 "系統管理者" with ASCII quotes, and the next line starts with two full-width spaces.
    EXPECT_NE(Hex(chinese).find(Hex(ToCodePage("請以 ", TextLanguage::Chinese)) + "22a874b2cebadeb27aaacc22"),
              std::string::npos);
    EXPECT_NE(Hex(chinese).find("0aa140a140"), std::string::npos);
    const std::string japanese = MsgPrepareChecklist(2);
    EXPECT_NE(Hex(japanese).find("0a814081408140"), std::string::npos); // "　　　（"
    // 51 characters is the heading line including its newline.
    EXPECT_EQ(MsgPrepareChecklist(0).substr(0, 51), "Before updating the firmware, please make sure to:\n");
    // The English checklist ends with the period, with no trailing newline.
    EXPECT_EQ(MsgPrepareChecklist(0).back(), '.');
}

// CaptionFont returns a font change only for Japanese and only for some captions; English, Chinese
// and TxtNotAllowed get an empty result.
TEST(Texts, JapaneseFontChanges) {
    for (int language : {0, 1}) {
        EXPECT_FALSE(CaptionFont(TextId::TxtSelectDrive, language));
    }
    auto label = CaptionFont(TextId::TxtTo, 2);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->Name, "MS Gothic");
    EXPECT_EQ(label->Charset, 128);
    EXPECT_FALSE(label->ClearStyle);
    // The label keeps its style with size 0, while message and button clear the style and only the
    // button sets size 8.
    EXPECT_EQ(label->Size, 0);
    auto message = CaptionFont(TextId::TxtMessage, 2);
    EXPECT_TRUE(message->ClearStyle);
    EXPECT_EQ(message->Size, 0);
    auto button = CaptionFont(TextId::TxtCloseButton, 2);
    EXPECT_TRUE(button->ClearStyle);
    EXPECT_EQ(button->Size, 8);
    EXPECT_FALSE(CaptionFont(TextId::TxtNotAllowed, 2));
}

// Covers ids 0 through MsgAccessDenied by their numeric values, so an id placed after it or a gap
// in the values would escape this loop.
TEST(Texts, EveryEntryConvertsInEveryLanguage) {
    for (int id = 0; id <= static_cast<int>(TextId::MsgAccessDenied); ++id) {
        for (int language : {0, 1, 2}) {
            EXPECT_FALSE(CatalogueText(static_cast<TextId>(id), language).empty());
        }
    }
    // Input that ToCodePage cannot convert to the Chinese code page must throw std::runtime_error
    // rather than be replaced.
    EXPECT_THROW(ToCodePage("\xf0\x9f\x98\x80", TextLanguage::Chinese), std::runtime_error);
}

} // namespace
} // namespace ostrel
