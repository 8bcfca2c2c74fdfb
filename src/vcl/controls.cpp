#include "vcl/controls.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "vcl/button_glyphs.h"
#include "vcl/forms.h"
#include "vcl/icon_file.h"
#include "win/api.h"

namespace vcl {

namespace {

std::map<win::HWND, TControl*>& Windows() {
    static std::map<win::HWND, TControl*> windows;
    return windows;
}

TControl* creating =
    nullptr; // the control whose window is being made (messages arrive before the map knows it)
int nextTabOrder = 0;
std::uintptr_t nextId = 100;

std::exception_ptr& PendingHandlerException() {
    static std::exception_ptr pending;
    return pending;
}

win::LRESULT OSTREL_WINAPI WindowProc(win::HWND window, win::UINT message, win::WPARAM wParam,
                                      win::LPARAM lParam) {
    TControl* control = FindControl(window);
    if (control == nullptr && creating != nullptr) {
        Windows()[window] = creating;
        creating->AdoptCreatingWindow(window);
        control = creating;
    }
    if (control == nullptr) {
        return win::DefWindowProcA(window, message, wParam, lParam);
    }
    return GuardedCall([&] { return control->WndProc(message, wParam, lParam); });
}

int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

} // namespace

void RegisterWindowClass(const char* name) {
    // Registered once per system; a second registration fails harmlessly. The background is
    // the button face, as the platform's forms and panels have it; forms carry the
    // program's icon (none on a system whose program has no resources).
    win::WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.lpszClassName = name;
    windowClass.hInstance = win::GetModuleHandleA(nullptr);
    windowClass.hIcon = static_cast<win::HICON>(win::LoadImageA(
        windowClass.hInstance, "MAINICON", win::IMAGE_ICON, 0, 0, win::LR_DEFAULTSIZE | win::LR_SHARED));
    windowClass.hCursor = static_cast<win::HCURSOR>(
        win::LoadImageA(nullptr, win::ResourceId(win::IDC_ARROW_ID), win::IMAGE_CURSOR, 0, 0,
                        win::LR_DEFAULTSIZE | win::LR_SHARED));
    windowClass.hbrBackground = win::GetSysColorBrush(win::COLOR_BTNFACE);
    win::RegisterClassA(&windowClass);
}

void KeepHandlerException() {
    // The first one counts: later ones in the same dispatch are its consequences.
    if (!PendingHandlerException()) {
        PendingHandlerException() = std::current_exception();
    }
}

void RaiseHandlerException() {
    if (std::exception_ptr pending = std::exchange(PendingHandlerException(), nullptr)) {
        std::rethrow_exception(pending);
    }
}

TControl* FindControl(win::HWND window) {
    auto it = Windows().find(window);
    return it == Windows().end() ? nullptr : it->second;
}

TControl* TControl::FromHandle(win::HWND window) {
    return FindControl(window);
}

// ---------------------------------------------------------------------------------------
// TFont

TFont::TFont() = default;

TFont::~TFont() {
    if (handle_ != nullptr) {
        win::DeleteObject(handle_);
    }
}

void TFont::Assign(const TFont& other) {
    name_ = other.name_;
    height_ = other.height_;
    style_ = other.style_;
    color_ = other.color_;
    charset_ = other.charset_;
    Changed();
}

void TFont::SetName(const String& name) {
    name_ = name;
    Changed();
}

void TFont::SetHeight(int height) {
    height_ = height;
    Changed();
}

int TFont::Size() const {
    return -MulDiv(height_, 72, 96);
}

void TFont::SetSize(int points) {
    SetHeight(-MulDiv(points, 96, 72));
}

void TFont::SetStyle(TFontStyles style) {
    style_ = style;
    Changed();
}

void TFont::SetColor(TColor color) {
    color_ = color;
    Changed();
}

void TFont::SetCharset(int charset) {
    charset_ = charset;
    Changed();
}

void TFont::Changed() {
    if (handle_ != nullptr) {
        // The old object stays until the control has taken the new one.
        win::HFONT old = handle_;
        handle_ = nullptr;
        if (OnChange) {
            OnChange();
        }
        win::DeleteObject(old);
        return;
    }
    if (OnChange) {
        OnChange();
    }
}

win::HFONT TFont::Handle() {
    if (handle_ == nullptr) {
        win::LOGFONTA font{};
        font.lfHeight = height_;
        font.lfWeight = (style_ & fsBold) != 0 ? win::FW_BOLD : win::FW_NORMAL;
        font.lfItalic = (style_ & fsItalic) != 0 ? 1 : 0;
        font.lfUnderline = (style_ & fsUnderline) != 0 ? 1 : 0;
        font.lfStrikeOut = (style_ & fsStrikeOut) != 0 ? 1 : 0;
        font.lfCharSet = static_cast<win::BYTE>(charset_);
        std::strncpy(font.lfFaceName, name_.c_str(), win::LF_FACESIZE - 1);
        handle_ = win::CreateFontIndirectA(&font);
    }
    return handle_;
}

// ---------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* owner) : TComponent(owner), tabOrder_(nextTabOrder++) {
    font_.OnChange = [this] { FontChanged(); };
}

TControl::~TControl() {
    if (handle_ != nullptr) {
        DestroyHandle();
    }
    if (parent_ != nullptr) {
        std::erase(parent_->controls_, this);
    }
}

void TControl::SetParent(TWinControl* parent) {
    if (parent_ == parent) {
        return;
    }
    if (handle_ != nullptr) {
        DestroyHandle();
    }
    if (parent_ != nullptr) {
        std::erase(parent_->controls_, this);
    }
    parent_ = parent;
    if (parent_ != nullptr) {
        parent_->controls_.push_back(this);
        if (parent_->HandleAllocated()) {
            Handle();
        }
    }
}

TForm* TControl::ParentForm() const {
    const TControl* c = this;
    while (c->parent_ != nullptr) {
        c = c->parent_;
    }
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (handle_ != nullptr) {
        win::SetWindowPos(handle_, nullptr, left, top, width, height,
                          win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    }
}

void TControl::SetVisible(bool visible) {
    visible_ = visible;
    if (handle_ != nullptr) {
        win::ShowWindow(handle_, visible ? win::SW_SHOW : win::SW_HIDE);
    }
}

void TControl::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (handle_ != nullptr) {
        win::EnableWindow(handle_, enabled ? win::TRUE : win::FALSE);
        EnabledChanged();
    }
}

void TControl::SetText(const String& text) {
    text_ = text;
    if (handle_ != nullptr) {
        win::SetWindowTextA(handle_, text.c_str());
    }
}

void TControl::Click() {
    if (OnClick) {
        OnClick(this);
    }
}

void TControl::CreateHandle() {
    if (handle_ == nullptr && parent_ != nullptr) {
        const win::HWND parent = parent_->Handle();
        if (parent != nullptr && handle_ == nullptr) {
            win::DWORD style = win::WS_CHILD | WindowStyle();
            style |= visible_ ? win::WS_VISIBLE : 0;
            style |= enabled_ ? 0 : win::WS_DISABLED;
            style |= TabStop ? win::WS_TABSTOP : 0;
            CreateWindowNow(parent, style, WindowExStyle(), left_, top_, width_, height_);
        }
    }
}

win::HWND TControl::CreateWindowNow(win::HWND parent, win::DWORD style, win::DWORD exStyle, int left, int top,
                                    int width, int height) {
    TControl* outer = creating;
    creating = this;
    const auto id = (style & win::WS_CHILD) != 0 ? nextId++ : 0;
    const win::HWND window =
        win::CreateWindowExA(exStyle, WindowClass(), text_.c_str(), style, left, top, width, height, parent,
                             reinterpret_cast<win::HMENU>(id), nullptr, nullptr);
    creating = outer;
    if (window == nullptr) {
        ForgetHandle(); // a window refused during creation was adopted, then destroyed
        throw EInvalidOperation("Error creating window of class " + String(WindowClass()));
    }
    Windows()[window] = this;
    handle_ = window;
    win::SendMessageA(window, win::WM_SETFONT, reinterpret_cast<win::WPARAM>(font_.Handle()), win::TRUE);
    HandleCreated();
    if (auto* self = dynamic_cast<TWinControl*>(this)) {
        self->CreateChildren();
    }
    return window;
}

void TControl::ForgetHandle() {
    if (handle_ != nullptr) {
        Windows().erase(handle_);
        handle_ = nullptr;
    }
    if (auto* self = dynamic_cast<TWinControl*>(this)) {
        for (auto* c : self->controls_) {
            c->ForgetHandle();
        }
    }
}

void TControl::DestroyHandle() {
    const win::HWND window = handle_;
    ForgetHandle(); // the system destroys the child windows with their parent
    if (window != nullptr) {
        win::DestroyWindow(window);
    }
}

void TControl::FontChanged() {
    if (handle_ != nullptr) {
        win::SendMessageA(handle_, win::WM_SETFONT, reinterpret_cast<win::WPARAM>(font_.Handle()), win::TRUE);
    }
}

win::LRESULT TControl::WndProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    return win::DefWindowProcA(handle_, message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------
// TWinControl

TWinControl::~TWinControl() {
    if (RawHandle() != nullptr) {
        DestroyHandle();
    }
    for (auto* c : controls_) {
        c->parent_ = nullptr;
    }
}

void TWinControl::CreateChildren() {
    const std::vector<TControl*> children = controls_;
    for (auto* c : children) {
        c->Handle();
    }
}

win::LRESULT TWinControl::WndProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    switch (message) {
    case win::WM_COMMAND:
        if (TControl* child = FindControl(reinterpret_cast<win::HWND>(lParam))) {
            child->Notify(static_cast<unsigned>((wParam >> 16) & 0xFFFF));
            return 0;
        }
        break;
    case win::WM_CTLCOLORSTATIC:
    case win::WM_CTLCOLORBTN:
        // Labels and buttons draw in their font's colour on the button face (system colours,
        // with the high bit, are the controls' own defaults).
        if (TControl* child = FindControl(reinterpret_cast<win::HWND>(lParam))) {
            const auto dc = reinterpret_cast<win::HDC>(wParam);
            if ((child->Font().Color() & 0x80000000u) == 0) {
                win::SetTextColor(dc, child->Font().Color());
            }
            win::SetBkMode(dc, win::TRANSPARENT);
            return reinterpret_cast<win::LRESULT>(win::GetSysColorBrush(win::COLOR_BTNFACE));
        }
        break;
    case win::WM_SETCURSOR:
        // Over the client area the pointer is the control's own (the one under the mouse,
        // else this one), unless both leave it to the system.
        if ((lParam & 0xFFFF) == win::HTCLIENT) {
            TControl* under = FindControl(reinterpret_cast<win::HWND>(wParam));
            const TCursor cursor = under != nullptr && under->Cursor != crDefault ? under->Cursor : Cursor;
            if (cursor == crHourGlass) {
                win::SetCursor(static_cast<win::HCURSOR>(
                    win::LoadImageA(nullptr, win::ResourceId(win::IDC_WAIT_ID), win::IMAGE_CURSOR, 0, 0,
                                    win::LR_DEFAULTSIZE | win::LR_SHARED)));
                return win::TRUE;
            }
        }
        break;
    case win::WM_GETCONTROLNAME:
        if (TControl* asked = FindControl(reinterpret_cast<win::HWND>(wParam));
            asked != nullptr && lParam != 0) {
            const String& name = asked->Name();
            const std::size_t n = std::min<std::size_t>(name.size(), 63);
            std::memcpy(reinterpret_cast<char*>(lParam), name.data(), n);
            reinterpret_cast<char*>(lParam)[n] = '\0';
            return static_cast<win::LRESULT>(n);
        }
        return 0;
    default:
        break;
    }
    return TControl::WndProc(message, wParam, lParam);
}

const char* TPanel::WindowClass() const {
    RegisterWindowClass("TPanel");
    return "TPanel";
}

const char* TGroupBox::WindowClass() const {
    RegisterWindowClass("TGroupBox");
    return "TGroupBox";
}

// ---------------------------------------------------------------------------------------
// TLabel

TLabel::TLabel(TComponent* owner) : TControl(owner) {
    SetBounds(0, 0, 65, 17);
}

win::DWORD TLabel::WindowStyle() const {
    win::DWORD style = win::SS_LEFT;
    if (alignment_ == taCenter) {
        style = win::SS_CENTER;
    } else if (alignment_ == taRightJustify) {
        style = win::SS_RIGHT;
    } else if (!wordWrap_) {
        style = win::SS_LEFTNOWORDWRAP;
    }
    return style | (ShowAccelChar ? 0 : win::SS_NOPREFIX);
}

void TLabel::SetAutoSize(bool on) {
    autoSize_ = on;
    AdjustBounds();
}

void TLabel::SetWordWrap(bool on) {
    wordWrap_ = on;
    AdjustBounds();
}

void TLabel::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    AdjustBounds();
}

void TLabel::SetText(const String& text) {
    // A caption set to the text the label already shows changes nothing, as in the form
    // library this one follows: no new text for the window, no new measure. (A new label's
    // empty caption has not been measured yet, so an empty text is always taken.)
    if (!text.empty() && text == text_) {
        return;
    }
    TControl::SetText(text);
    AdjustBounds();
}

void TLabel::FontChanged() {
    TControl::FontChanged();
    AdjustBounds();
}

void TLabel::AdjustBounds() {
    if (!autoSize_) {
        return;
    }
    // As the platform does: measure with DrawText; an empty caption measures as one blank.
    String text = Caption();
    if (text.empty() || (ShowAccelChar && text == "&")) {
        text += ' ';
    }
    const win::HDC dc = win::GetDC(nullptr);
    const win::HGDIOBJ old = win::SelectObject(dc, Font().Handle());
    win::RECT rect{0, 0, wordWrap_ ? Width() : 0, 0};
    win::UINT format = win::DT_CALCRECT | win::DT_EXPANDTABS | (wordWrap_ ? win::DT_WORDBREAK : 0u);
    if (!ShowAccelChar) {
        format |= win::DT_NOPREFIX;
    }
    win::DrawTextA(dc, text.c_str(), -1, &rect, format);
    win::SelectObject(dc, old);
    win::ReleaseDC(nullptr, dc);
    int left = Left();
    if (alignment_ == taRightJustify) {
        left += Width() - rect.right;
    }
    SetBounds(left, Top(), rect.right, rect.bottom);
}

// ---------------------------------------------------------------------------------------
// Buttons

TButton::TButton(TComponent* owner) : TControl(owner) {
    TabStop = true;
    SetBounds(0, 0, 75, 25);
}

win::DWORD TButton::WindowStyle() const {
    return default_ ? win::BS_DEFPUSHBUTTON : win::BS_PUSHBUTTON;
}

void TButton::SetDefault(bool on) {
    default_ = on;
    if (HandleAllocated()) {
        win::SendMessageA(Handle(), win::BM_SETSTYLE, on ? win::BS_DEFPUSHBUTTON : win::BS_PUSHBUTTON,
                          win::TRUE);
    }
}

void TButton::Click() {
    if (TForm* form = ParentForm()) {
        form->ModalResult = ModalResult;
    }
    TControl::Click();
}

void TButton::Notify(unsigned code) {
    if (code == win::BN_CLICKED) {
        Click();
    }
}

void TBitBtn::SetKind(TBitBtnKind kind) {
    static const char* const captions[] = {"",       "OK",    "Cancel", "&Help",   "&Yes", "&No",
                                           "&Close", "Abort", "&Retry", "&Ignore", "&All"};
    static const int results[] = {mrNone, mrOk,    mrCancel, mrNone,   mrYes, mrNo,
                                  mrNone, mrAbort, mrRetry,  mrIgnore, mrAll};
    kind_ = kind;
    if (kind == bkCustom) {
        return;
    }
    SetDefault(kind == bkOK || kind == bkYes);
    Cancel = kind == bkCancel || kind == bkNo;
    if (captions[kind][0] != '\0') {
        SetCaption(captions[kind]);
    }
    ModalResult = results[kind];
}

TBitBtn::~TBitBtn() {
    for (auto glyph : glyphs_) {
        if (glyph != nullptr) {
            win::DestroyIcon(glyph);
        }
    }
}

void TBitBtn::HandleCreated() {
    ShowGlyph();
}

void TBitBtn::EnabledChanged() {
    ShowGlyph();
}

// The button shows its glyph with BM_SETIMAGE: the themed push button of the system's
// common controls draws it beside the caption. Older systems keep the image but draw only
// the caption.
void TBitBtn::ShowGlyph() {
    const std::vector<std::uint8_t>& file = Glyph.Data.empty() ? KindGlyph(kind_).Data : Glyph.Data;
    const int index = !Enabled() && NumGlyphs >= 2 ? 1 : 0;
    if (file.empty() || index == shown_) {
        return;
    }
    if (glyphs_[index] == nullptr) {
        glyphs_[index] = CreateIconFromFile(file, static_cast<std::size_t>(index));
    }
    if (glyphs_[index] != nullptr) {
        win::SendMessageA(Handle(), win::BM_SETIMAGE, win::IMAGE_ICON,
                          reinterpret_cast<win::LPARAM>(glyphs_[index]));
        shown_ = index;
    }
}

void TBitBtn::Click() {
    if (kind_ == bkClose) {
        if (TForm* form = ParentForm()) {
            form->Close();
            return;
        }
    }
    TButton::Click();
}

// ---------------------------------------------------------------------------------------
// TComboBox

class TComboBox::ItemList : public TStrings {
public:
    explicit ItemList(TComboBox& box) : box_(box) {}
    int Count() const override { return list_.Count(); }
    String Get(int index) const override { return list_.Get(index); }
    void Insert(int index, const String& text) override {
        list_.Insert(index, text);
        if (box_.HandleAllocated()) {
            win::SendMessageA(box_.Handle(), win::CB_INSERTSTRING, static_cast<win::WPARAM>(index),
                              reinterpret_cast<win::LPARAM>(text.c_str()));
        }
    }
    void Delete(int index) override {
        list_.Delete(index);
        if (box_.HandleAllocated()) {
            win::SendMessageA(box_.Handle(), win::CB_DELETESTRING, static_cast<win::WPARAM>(index), 0);
        }
    }
    void Clear() override {
        list_.Clear();
        box_.itemIndex_ = -1;
        if (box_.HandleAllocated()) {
            win::SendMessageA(box_.Handle(), win::CB_RESETCONTENT, 0, 0);
        }
    }

private:
    TComboBox& box_;
    TStringList list_;
};

TComboBox::TComboBox(TComponent* owner) : TControl(owner), items_(std::make_unique<ItemList>(*this)) {
    TabStop = true;
    SetBounds(0, 0, 145, 21);
}

TComboBox::~TComboBox() = default;

win::DWORD TComboBox::WindowStyle() const {
    return Style == csDropDownList ? win::CBS_DROPDOWNLIST : win::CBS_DROPDOWN;
}

void TComboBox::HandleCreated() {
    for (int i = 0; i < items_->Count(); ++i) {
        win::SendMessageA(Handle(), win::CB_ADDSTRING, 0,
                          reinterpret_cast<win::LPARAM>(items_->Get(i).c_str()));
    }
    if (itemIndex_ >= 0) {
        win::SendMessageA(Handle(), win::CB_SETCURSEL, static_cast<win::WPARAM>(itemIndex_), 0);
    }
}

int TComboBox::ItemIndex() {
    if (HandleAllocated()) {
        return static_cast<int>(win::SendMessageA(Handle(), win::CB_GETCURSEL, 0, 0));
    }
    return itemIndex_;
}

void TComboBox::SetItemIndex(int index) {
    itemIndex_ = index >= 0 && index < items_->Count() ? index : -1;
    if (HandleAllocated()) {
        win::SendMessageA(Handle(), win::CB_SETCURSEL, static_cast<win::WPARAM>(index), 0);
    }
}

void TComboBox::Notify(unsigned code) {
    if (code == win::CBN_SELCHANGE) {
        itemIndex_ = static_cast<int>(win::SendMessageA(Handle(), win::CB_GETCURSEL, 0, 0));
        if (OnChange) {
            OnChange(this);
        }
    }
}

// ---------------------------------------------------------------------------------------
// TProgressBar

TProgressBar::TProgressBar(TComponent* owner) : TControl(owner) {
    SetBounds(0, 0, 150, 16);
}

TImage::~TImage() {
    if (icon_ != nullptr) {
        win::DestroyIcon(icon_);
    }
}

// The picture is an icon file: the control shows its first image.
void TImage::HandleCreated() {
    if (icon_ != nullptr) {
        return;
    }
    icon_ = CreateIconFromFile(picture_.Data, 0);
    if (icon_ != nullptr) {
        win::SendMessageA(Handle(), win::STM_SETIMAGE, win::IMAGE_ICON, reinterpret_cast<win::LPARAM>(icon_));
    }
}

void TProgressBar::HandleCreated() {
    win::SendMessageA(Handle(), win::PBM_SETRANGE32, static_cast<win::WPARAM>(min_), max_);
    win::SendMessageA(Handle(), win::PBM_SETSTEP, static_cast<win::WPARAM>(step_), 0);
    win::SendMessageA(Handle(), win::PBM_SETPOS, static_cast<win::WPARAM>(position_), 0);
}

void TProgressBar::SetMin(int value) {
    min_ = value;
    if (HandleAllocated()) {
        win::SendMessageA(Handle(), win::PBM_SETRANGE32, static_cast<win::WPARAM>(min_), max_);
    }
}

void TProgressBar::SetMax(int value) {
    max_ = value;
    if (HandleAllocated()) {
        win::SendMessageA(Handle(), win::PBM_SETRANGE32, static_cast<win::WPARAM>(min_), max_);
    }
}

int TProgressBar::Position() {
    if (HandleAllocated()) {
        position_ = static_cast<int>(win::SendMessageA(Handle(), win::PBM_GETPOS, 0, 0));
    }
    return position_;
}

void TProgressBar::SetPosition(int value) {
    position_ = std::clamp(value, min_, std::max(min_, max_));
    if (HandleAllocated()) {
        win::SendMessageA(Handle(), win::PBM_SETPOS, static_cast<win::WPARAM>(value), 0);
    }
}

void TProgressBar::SetStep(int value) {
    step_ = value;
    if (HandleAllocated()) {
        win::SendMessageA(Handle(), win::PBM_SETSTEP, static_cast<win::WPARAM>(value), 0);
    }
}

void TProgressBar::StepIt() {
    if (HandleAllocated()) {
        win::SendMessageA(Handle(), win::PBM_STEPIT, 0, 0);
        Position();
    } else {
        position_ += step_;
        if (position_ > max_) {
            position_ = min_ + (position_ - max_);
        }
    }
}

// ---------------------------------------------------------------------------------------
// TMemo: its lines are the window's text, joined by CR LF.

class TMemo::LineList : public TStrings {
public:
    explicit LineList(TMemo& memo) : memo_(memo) {}
    int Count() const override { return Split().Count(); }
    String Get(int index) const override { return Split().Get(index); }
    void Insert(int index, const String& text) override {
        TStringList list;
        list.Assign(Split());
        list.Insert(index, text);
        Store(list);
    }
    void Delete(int index) override {
        TStringList list;
        list.Assign(Split());
        list.Delete(index);
        Store(list);
    }
    void Clear() override { memo_.SetText(""); }

private:
    TStringList Split() const {
        TStringList list;
        list.SetText(memo_.Text());
        return list;
    }
    void Store(const TStringList& list) {
        String text = list.Text();
        if (text.size() >= 2) {
            text.resize(text.size() - 2);
        }
        memo_.SetText(text);
    }
    TMemo& memo_;
};

TMemo::TMemo(TComponent* owner) : TControl(owner), lines_(std::make_unique<LineList>(*this)) {
    TabStop = true;
    SetBounds(0, 0, 185, 89);
}

TMemo::~TMemo() = default;

win::DWORD TMemo::WindowStyle() const {
    win::DWORD style = win::ES_MULTILINE | win::ES_AUTOVSCROLL | (readOnly_ ? win::ES_READONLY : 0);
    if (ScrollBars == ssVertical || ScrollBars == ssBoth) {
        style |= win::WS_VSCROLL;
    }
    if (ScrollBars == ssHorizontal || ScrollBars == ssBoth) {
        style |= win::WS_HSCROLL;
    }
    return style;
}

void TMemo::SetReadOnly(bool on) {
    readOnly_ = on;
    if (HandleAllocated()) {
        win::SendMessageA(Handle(), win::EM_SETREADONLY, on ? 1 : 0, 0);
    }
}

// ---------------------------------------------------------------------------------------
// TTimer: a thread timer of the system with a timer procedure.

namespace {
std::map<win::UINT_PTR, TTimer*>& Timers() {
    static std::map<win::UINT_PTR, TTimer*> timers;
    return timers;
}
} // namespace

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
    Update();
}

TTimer::~TTimer() {
    enabled_ = false;
    Update();
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled != enabled_) {
        enabled_ = enabled;
        Update();
    }
}

void TTimer::SetInterval(unsigned interval) {
    if (interval != interval_) {
        interval_ = interval;
        Update();
    }
}

void TTimer::Update() {
    if (id_ != 0) {
        win::KillTimer(nullptr, id_);
        Timers().erase(id_);
        id_ = 0;
    }
    if (enabled_ && interval_ > 0) {
        id_ = win::SetTimer(nullptr, 0, interval_, TimerProc);
        if (id_ != 0) {
            Timers()[id_] = this;
        }
    }
}

void OSTREL_WINAPI TTimer::TimerProc(win::HWND, win::UINT, win::UINT_PTR id, win::DWORD) {
    auto it = Timers().find(id);
    if (it != Timers().end() && it->second->OnTimer) {
        TTimer* timer = it->second;
        GuardedCall([timer] { timer->OnTimer(timer); });
    }
}

} // namespace vcl
