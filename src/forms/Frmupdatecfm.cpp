/*
 * Builds the confirmation shown before a firmware update: an instruction text, a group box
 * comparing the current and the new revision, and Update and Cancel buttons. The caller fills
 * lblOldFW and lblNewFW, which start as placeholder text, and may register a bool through
 * SetAnswerTarget. Update writes true and Cancel writes false, and both then close the form.
 * SetLanguage only touches captions and fonts, so it can run before or after the revisions are
 * filled in.
 */
#include "forms/Frmupdatecfm.h"

#include "forms/dialog_common.h"

namespace ostrel {

TUpdateCfm::TUpdateCfm(vcl::TComponent* owner) : vcl::TForm(owner, "TUpdateCfm") {
    SetName("UpdateCfm");
    SetCaption("Update Confirm ...");
    SetBorderStyle(vcl::bsSingle);
    // With no border icons, the two buttons are the ways out that the window offers.
    SetBorderIcons(0);
    SetClientSize(462, 212);
    Position = vcl::poScreenCenter;
    Icon = CommonWindowIcon();

    cmdCancel = MakeButton<vcl::TBitBtn>(this, "cmdCancel", 271, 177, 96, 25, 0, vcl::fsBold);
    cmdCancel->SetKind(vcl::bkCancel);
    cmdCancel->OnClick = [this](vcl::TObject* sender) { cmdCancelClick(sender); };
    cmdOK = MakeButton<vcl::TBitBtn>(this, "cmdOK", 119, 177, 96, 25, 1, vcl::fsBold);
    cmdOK->SetKind(vcl::bkOK);
    cmdOK->SetCaption("Update");
    cmdOK->OnClick = [this](vcl::TObject* sender) { cmdOKClick(sender); };
    Label1 = MakeLabel(this, {"Label1", 52, 12, 396, 41, true, true, "Tahoma", 8, vcl::fsBold, vcl::clBlack},
                       "Do not open the drive while the update is running.\r"
                       "Click the Update button to start the Update.");
    Image1 = MakeImage(this, 8, 8, 33, 33);
    // The group box is parented to the form. The labels below are made on the group box, so their
    // positions are counted inside it.
    GroupBox1 = new vcl::TGroupBox(this);
    GroupBox1->SetName("GroupBox1");
    GroupBox1->SetBounds(48, 56, 389, 109);
    GroupBox1->SetTabOrder(2);
    GroupBox1->SetParent(this);

    const auto bold = vcl::fsBold;
    Label2 = MakeLabel(
        GroupBox1,
        {"Label2", 13, 16, 86, 13, false, false, "Tahoma", 8, bold | vcl::fsUnderline, vcl::clBlack},
        "FW information");
    Label3 =
        MakeLabel(GroupBox1, {"Label3", 117, 40, 43, 13, false, false, "Tahoma", 8, bold, vcl::clBlack}, "");
    Label3->SetAlignment(vcl::taCenter);
    Label3->SetCaption("Current");
    Label4 =
        MakeLabel(GroupBox1, {"Label4", 221, 40, 83, 13, false, false, "Tahoma", 8, bold, vcl::clBlack}, "");
    Label4->SetAlignment(vcl::taCenter);
    Label4->SetCaption("After Updating");
    Label5 =
        MakeLabel(GroupBox1, {"Label5", 37, 64, 42, 13, false, false, "Tahoma", 8, bold, vcl::clBlack}, "");
    Label5->SetAlignment(vcl::taRightJustify);
    Label5->SetCaption("Version");
    // XXXX stays visible until the caller writes the drive's revision. The new-revision label
    // works the same way.
    lblOldFW = MakeLabel(GroupBox1,
                         {"lblOldFW", 121, 64, 28, 13, false, false, "Tahoma", 8, bold, vcl::clNavy}, "XXXX");
    lblNewFW = MakeLabel(GroupBox1,
                         {"lblNewFW", 245, 64, 28, 13, false, false, "Tahoma", 8, bold, vcl::clNavy}, "XXXX");
    // The arrow sits at x 185, between the old revision (121 to 149) and the new one starting at
    // 245.
    Label8 = MakeLabel(GroupBox1, {"Label8", 185, 64, 19, 13, false, false, "Tahoma", 8, bold, vcl::clNavy},
                       "-->");
}

void TUpdateCfm::SetLanguage(int language) {
    // Language 1 selects Big5 texts and 2 selects Shift-JIS texts with Japanese fonts; any other
    // value falls back to English.
    if (language == 1) {
        SetCaption(Big5("更新確認 ..."));
        Label1->SetCaption(
            Big5("您按了更新的按鈕以後 , 您所選擇的光碟機托盤會退出 , 然後這個程式將更新韌體"));
        Label2->SetCaption(Big5("韌體資訊"));
        Label3->SetCaption(Big5("目前"));
        Label4->SetCaption(Big5("更新後"));
        Label5->SetCaption(Big5("版本"));
        cmdOK->SetCaption(Big5("更新"));
        cmdCancel->SetCaption(Big5("取消"));
    } else if (language == 2) {
        SetCaption(ShiftJis("ファームウェアの確認"));
        UseJapaneseFont(*Label1, 9);
        Label1->SetCaption(ShiftJis("ファームウェアのアップデートを行います。"));
        // Label1 is read back and extended with a line break and the second sentence, so the first
        // SetCaption must come before this call.
        Label1->SetCaption(Label1->Caption() + "\n" +
                           ShiftJis("[アップデート]ボタンをクリックすると、対象ドライブがイジェクトされ"
                                    "アップデートが開始されます。"));
        UseJapaneseFont(*Label2, 9);
        Label2->SetCaption(ShiftJis("ファームウェアの確認"));
        UseJapaneseFont(*Label3, 9);
        Label3->SetCaption(ShiftJis("現在"));
        UseJapaneseFont(*Label4, 9);
        Label4->SetCaption(ShiftJis("アップデート"));
        UseJapaneseFont(*Label5, 9);
        // Label5 gets the Japanese font but keeps the English word.
        Label5->SetCaption("Version");
        UseJapaneseFont(*cmdOK, 8);
        cmdOK->SetCaption(ShiftJis("アップデート"));
        UseJapaneseFont(*cmdCancel, 8);
        cmdCancel->SetCaption(ShiftJis("キャンセル"));
    } else {
        SetCaption("Update Confirm ...");
        // The English branch separates the two sentences with \n, where the constructor used \r.
        Label1->SetCaption("Do not open the drive while the update is running.\n"
                           "Click the Update button to start the Update.");
        Label2->SetCaption("FW Information");
        Label3->SetCaption("Current");
        Label4->SetCaption("After Updating");
        Label5->SetCaption("Version");
        cmdOK->SetCaption("Update");
        cmdCancel->SetCaption("Cancel");
    }
}

// Without a target, the choice is lost and the form only closes. The same holds for Cancel.
void TUpdateCfm::cmdOKClick(vcl::TObject*) {
    if (answer_ != nullptr) {
        *answer_ = true;
    }
    Close();
}

void TUpdateCfm::cmdCancelClick(vcl::TObject*) {
    if (answer_ != nullptr) {
        *answer_ = false;
    }
    Close();
}

} // namespace ostrel
