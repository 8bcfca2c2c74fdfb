// Fonts, controls and the timer. Every control is a window of the system's window manager
// (a child of its parent's window): labels, bevels and pictures are "Static" windows,
// buttons "Button", combo boxes "ComboBox", memos "Edit", progress bars
// "msctls_progress32"; panels and group boxes are windows of our own classes. A control's
// window is made when its parent's window exists (forms make theirs when first needed);
// until then its settings are kept and applied at creation.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <type_traits>

#include "vcl/classes.h"
#include "win/types.h"

namespace vcl {

class TWinControl;
class TForm;

using TColor = std::uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clWindowText = 0x80000008;
constexpr TColor clBtnFace = 0x8000000F;
constexpr TColor cl3DLight = 0x80000016;
constexpr TColor clHotLight = 0x8000001A;

using TFontStyles = unsigned;
constexpr TFontStyles fsBold = 1;
constexpr TFontStyles fsItalic = 2;
constexpr TFontStyles fsUnderline = 4;
constexpr TFontStyles fsStrikeOut = 8;

// A font: name, height in pixels (negative: character height) or size in points at
// 96 dots per inch, style, colour and character set.
class TFont {
public:
    TFont();
    ~TFont();
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;
    void Assign(const TFont& other);

    const String& Name() const { return name_; }
    void SetName(const String& name);
    int Height() const { return height_; }
    void SetHeight(int height);
    int Size() const; // points
    void SetSize(int points);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles style);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    int Charset() const { return charset_; }
    void SetCharset(int charset);

    // The system font object (made on demand, remade after a change).
    win::HFONT Handle();
    std::function<void()> OnChange;

private:
    void Changed();
    String name_ = "MS Sans Serif";
    int height_ = -11;
    TFontStyles style_ = 0;
    TColor color_ = clWindowText;
    int charset_ = win::DEFAULT_CHARSET;
    win::HFONT handle_ = nullptr;
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// The mouse pointer over a control: the system's arrow, or the hourglass of a busy window.
using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crHourGlass = -11;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* parent);
    TForm* ParentForm() const;

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int left) { SetBounds(left, top_, width_, height_); }
    void SetTop(int top) { SetBounds(left_, top, width_, height_); }
    void SetWidth(int width) { SetBounds(left_, top_, width, height_); }
    void SetHeight(int height) { SetBounds(left_, top_, width_, height); }
    virtual void SetBounds(int left, int top, int width, int height);

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    const String& Caption() const { return text_; }
    void SetCaption(const String& text) { SetText(text); }
    const String& Text() const { return text_; }
    virtual void SetText(const String& text);

    TFont& Font() { return font_; }
    TColor Color = clBtnFace;
    String Hint;
    bool ShowHint = false;
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int order) { tabOrder_ = order; }
    bool TabStop = false;
    TNotifyEvent OnClick;
    TCursor Cursor = crDefault;

    // The control's window, made on demand when its parent's window exists (else null).
    win::HWND Handle() {
        if (handle_ == nullptr) {
            CreateHandle();
        }
        return handle_;
    }
    bool HandleAllocated() const { return handle_ != nullptr; }
    virtual void Click();

    // For the form library's window procedure.
    static TControl* FromHandle(win::HWND window);
    // Takes the window being made as the control's own: its first messages (WM_NCCREATE)
    // arrive before the system has returned it.
    void AdoptCreatingWindow(win::HWND window) { handle_ = window; }
    virtual void Notify(unsigned code) { (void)code; }
    virtual win::LRESULT WndProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    void DestroyHandle();

protected:
    // Makes the window (a child of the parent's window, once that exists).
    virtual void CreateHandle();
    virtual const char* WindowClass() const = 0;
    virtual win::DWORD WindowStyle() const { return 0; }
    virtual win::DWORD WindowExStyle() const { return 0; }
    // Runs after the window was made, to hand it the kept settings.
    virtual void HandleCreated() {}
    virtual void EnabledChanged() {}
    virtual void FontChanged();
    win::HWND CreateWindowNow(win::HWND parent, win::DWORD style, win::DWORD exStyle, int left, int top,
                              int width, int height);
    void ForgetHandle();
    void ReplaceHandle(win::HWND handle) { handle_ = handle; }
    win::HWND RawHandle() const { return handle_; }
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
    String text_;

private:
    friend class TWinControl;
    TWinControl* parent_ = nullptr;
    win::HWND handle_ = nullptr;
    int tabOrder_;
    TFont font_;
};

// A control that holds others (forms, panels, group boxes).
class TWinControl : public TControl {
public:
    using TControl::TControl;
    ~TWinControl() override;
    const std::vector<TControl*>& Controls() const { return controls_; }
    win::LRESULT WndProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

protected:
    friend class TControl;
    void CreateChildren();
    std::vector<TControl*> controls_;
};

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool on);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    bool Transparent = false;
    bool ShowAccelChar = true;
    void SetText(const String& text) override;
    // Sizes the label to its text (the platform's auto-size), when AutoSize is on.
    void AdjustBounds();

protected:
    const char* WindowClass() const override { return win::WC_STATICA; }
    win::DWORD WindowStyle() const override;
    void FontChanged() override;

private:
    bool autoSize_ = true;
    bool wordWrap_ = false;
    TAlignment alignment_ = taLeftJustify;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

class TBevel : public TControl {
public:
    explicit TBevel(TComponent* owner) : TControl(owner) {}
    TBevelShape Shape = bsBox;
    TBevelStyle Style = bsLowered;

protected:
    const char* WindowClass() const override { return win::WC_STATICA; }
    win::DWORD WindowStyle() const override { return win::SS_ETCHEDFRAME; }
    // The frame draws only its edge: transparent, so that the form, which clips its
    // children, still paints the face inside it (else the inside is never painted).
    win::DWORD WindowExStyle() const override { return win::WS_EX_TRANSPARENT; }
};

enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10
};

class TButton : public TControl {
public:
    explicit TButton(TComponent* owner);
    // Default: Enter presses it (unless another button has the focus). Cancel: Esc presses it.
    bool Default() const { return default_; }
    void SetDefault(bool on);
    bool Cancel = false;
    int ModalResult = mrNone;
    // Sets the parent form's modal result to ModalResult, then runs OnClick.
    void Click() override;
    void Notify(unsigned code) override;

protected:
    const char* WindowClass() const override { return win::WC_BUTTONA; }
    win::DWORD WindowStyle() const override;

private:
    bool default_ = false;
};

// A picture: its name and the bytes of its icon file.
struct TPicture {
    String Name;
    std::vector<std::uint8_t> Data;
};

enum TBitBtnKind {
    bkCustom,
    bkOK,
    bkCancel,
    bkHelp,
    bkYes,
    bkNo,
    bkClose,
    bkAbort,
    bkRetry,
    bkIgnore,
    bkAll
};

// A button with a picture. Setting a kind sets its standard caption, glyph, modal result and
// the default (OK, Yes) or cancel (Cancel, No) role. A close-kind button closes its form,
// like the platform's, without running OnClick.
class TBitBtn : public TButton {
public:
    explicit TBitBtn(TComponent* owner) : TButton(owner) {}
    ~TBitBtn() override;
    TBitBtnKind Kind() const { return kind_; }
    void SetKind(TBitBtnKind kind);
    // The picture beside the caption, an icon file; when none is set, the kind's standard
    // glyph. With two glyphs the file's second image shows while the button is disabled;
    // with one, the system greys the first. Kind and glyph are set before the window is made.
    TPicture Glyph;
    int NumGlyphs = 1;
    void Click() override;

protected:
    void HandleCreated() override;
    void EnabledChanged() override;

private:
    void ShowGlyph();
    TBitBtnKind kind_ = bkCustom;
    win::HICON glyphs_[2] = {}; // made on first use: enabled, disabled
    int shown_ = -1;            // which of them the button shows
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList };

class TComboBox : public TControl {
public:
    explicit TComboBox(TComponent* owner);
    ~TComboBox() override;
    TStrings& Items() { return *items_; }
    int ItemIndex();
    void SetItemIndex(int index);
    TComboBoxStyle Style = csDropDown;
    int ItemHeight = 16;
    TNotifyEvent OnChange;
    void Notify(unsigned code) override;

protected:
    const char* WindowClass() const override { return win::WC_COMBOBOXA; }
    win::DWORD WindowStyle() const override;
    void HandleCreated() override;

private:
    class ItemList;
    std::unique_ptr<TStrings> items_;
    int itemIndex_ = -1; // kept until the window exists
};

class TProgressBar : public TControl {
public:
    explicit TProgressBar(TComponent* owner);
    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetMin(int value);
    void SetMax(int value);
    int Position();
    void SetPosition(int value);
    int Step() const { return step_; }
    void SetStep(int value);
    void StepIt();
    bool Smooth = false;

protected:
    const char* WindowClass() const override { return win::PROGRESS_CLASSA; }
    win::DWORD WindowStyle() const override { return Smooth ? win::PBS_SMOOTH : 0; }
    void HandleCreated() override;

private:
    int min_ = 0, max_ = 100, position_ = 0, step_ = 10;
};

class TImage : public TControl {
public:
    explicit TImage(TComponent* owner) : TControl(owner) {}
    ~TImage() override;
    TPicture& Picture() { return picture_; }
    bool AutoSize = false;
    bool Stretch = false;
    bool Center = false;
    bool Transparent = false;

protected:
    const char* WindowClass() const override { return win::WC_STATICA; }
    win::DWORD WindowStyle() const override { return win::SS_ICON; }
    void HandleCreated() override;

private:
    TPicture picture_;
    win::HICON icon_ = nullptr;
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo : public TControl {
public:
    explicit TMemo(TComponent* owner);
    ~TMemo() override;
    TStrings& Lines() { return *lines_; }
    void Clear() { SetText(""); }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on);
    TScrollStyle ScrollBars = ssNone;

protected:
    const char* WindowClass() const override { return win::WC_EDITA; }
    win::DWORD WindowStyle() const override;

private:
    class LineList;
    std::unique_ptr<TStrings> lines_;
    bool readOnly_ = false;
};

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderStyle = TFormBorderStyle; // panels use bsNone and bsSingle

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* owner) : TWinControl(owner) {}
    TBevelCut BevelOuter = bvRaised;
    TBevelCut BevelInner = bvNone;
    TBorderStyle BorderStyle = bsNone;

protected:
    const char* WindowClass() const override;
    win::DWORD WindowStyle() const override { return BorderStyle == bsSingle ? win::WS_BORDER : 0; }
    // Tab reaches the controls inside.
    win::DWORD WindowExStyle() const override { return win::WS_EX_CONTROLPARENT; }
};

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* owner) : TWinControl(owner) {}

protected:
    const char* WindowClass() const override;
    win::DWORD WindowExStyle() const override { return win::WS_EX_CONTROLPARENT; }
};

// A timer of the system: OnTimer runs on the thread that made it, every Interval ms while
// Enabled, from that thread's message loop (also inside modal loops).
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned interval);
    TNotifyEvent OnTimer;

private:
    static void OSTREL_WINAPI TimerProc(win::HWND window, win::UINT message, win::UINT_PTR id,
                                        win::DWORD time);
    void Update();
    bool enabled_ = true;
    unsigned interval_ = 1000;
    win::UINT_PTR id_ = 0;
};

// Registers the form library's own window classes once (forms, panels, group boxes,
// the application window) with its window procedure.
void RegisterWindowClass(const char* name);
// Finds the control whose window is `window` (null for windows the library did not make).
TControl* FindControl(win::HWND window);

// An exception thrown by a handler while the system calls one of the library's window or
// timer procedures must not unwind through the system's own frames (on a real system it
// cannot). The procedure keeps it (KeepHandlerException, inside its catch) and the message
// loop raises it again once the system has returned (RaiseHandlerException).
void KeepHandlerException();
void RaiseHandlerException();
// Runs `call` as a procedure called by the system: an escaping exception is kept.
template <class Call> auto GuardedCall(Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (...) {
        KeepHandlerException();
        if constexpr (!std::is_void_v<decltype(call())>) {
            return decltype(call()){};
        }
    }
}

} // namespace vcl
