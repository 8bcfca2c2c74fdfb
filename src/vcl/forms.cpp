#include "vcl/forms.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "win/api.h"

namespace vcl {

TApplication* Application = nullptr;

namespace {

std::vector<TForm*>& AllForms() {
    static std::vector<TForm*> forms;
    return forms;
}

} // namespace

const std::vector<TForm*>& TForm::Forms() {
    return AllForms();
}

std::vector<win::HWND> DisableTaskWindows(win::HWND except) {
    std::vector<win::HWND> disabled;
    for (TForm* form : AllForms()) {
        if (form->HandleAllocated() && form->Handle() != except && win::IsWindowVisible(form->Handle()) &&
            win::IsWindowEnabled(form->Handle())) {
            win::EnableWindow(form->Handle(), win::FALSE);
            disabled.push_back(form->Handle());
        }
    }
    return disabled;
}

// A form stays on top by its own style or, as the system makes a window owned by a topmost
// one topmost too, by an owner's.
static bool StaysOnTop(TForm* form) {
    for (TForm* f = form; f != nullptr; f = dynamic_cast<TForm*>(f->Owner())) {
        if (f->FormStyle() == fsStayOnTop) {
            return true;
        }
    }
    return false;
}

bool StayOnTopFormShown() {
    for (TForm* form : AllForms()) {
        if (StaysOnTop(form) && form->HandleAllocated() && win::IsWindowVisible(form->Handle())) {
            return true;
        }
    }
    return false;
}

void EnableTaskWindows(const std::vector<win::HWND>& windows) {
    for (auto window : windows) {
        if (win::IsWindow(window)) {
            win::EnableWindow(window, win::TRUE);
        }
    }
}

// ---------------------------------------------------------------------------------------
// TForm

TForm::TForm(TComponent* owner, const String& className) : TWinControl(owner), className_(className) {
    visible_ = false;
    SetClientSize(320, 240);
    AllForms().push_back(this);
}

TForm::~TForm() {
    if (!destroyed_ && OnDestroy) {
        destroyed_ = true;
        OnDestroy(this);
    }
    std::erase(AllForms(), this);
    if (Application != nullptr && Application->MainForm() == this) {
        // The main form is gone; the application keeps no dangling pointer.
    }
}

void TForm::BeforeDestruction() {
    if (!destroyed_) {
        destroyed_ = true;
        if (OnDestroy) {
            OnDestroy(this);
        }
    }
}

void TForm::DoCreate() {
    if (OnCreate) {
        OnCreate(this);
    }
}

win::DWORD TForm::FormStyleBits() const {
    win::DWORD style = win::WS_CLIPCHILDREN;
    switch (borderStyle_) {
    case bsNone:
        style |= win::WS_POPUP;
        break;
    case bsSingle:
    case bsToolWindow:
        style |= win::WS_CAPTION | win::WS_BORDER;
        break;
    case bsSizeable:
    case bsSizeToolWin:
        style |= win::WS_CAPTION | win::WS_THICKFRAME;
        break;
    case bsDialog:
        style |= win::WS_POPUP | win::WS_CAPTION;
        break;
    }
    if (borderStyle_ != bsNone && (borderIcons_ & biSystemMenu) != 0) {
        style |= win::WS_SYSMENU;
        const bool small =
            borderStyle_ == bsDialog || borderStyle_ == bsToolWindow || borderStyle_ == bsSizeToolWin;
        if (!small && (borderIcons_ & biMinimize) != 0) {
            style |= win::WS_MINIMIZEBOX;
        }
        if (!small && (borderIcons_ & biMaximize) != 0) {
            style |= win::WS_MAXIMIZEBOX;
        }
    }
    return style;
}

win::DWORD TForm::FormExStyleBits() const {
    win::DWORD ex = 0;
    if (borderStyle_ == bsDialog) {
        ex |= win::WS_EX_DLGMODALFRAME | win::WS_EX_WINDOWEDGE;
    }
    if (borderStyle_ == bsToolWindow || borderStyle_ == bsSizeToolWin) {
        ex |= win::WS_EX_TOOLWINDOW;
    }
    if (formStyle_ == fsStayOnTop) {
        ex |= win::WS_EX_TOPMOST;
    }
    return ex;
}

void TForm::SetClientSize(int width, int height) {
    clientWidth_ = width;
    clientHeight_ = height;
    win::RECT rect{0, 0, width, height};
    win::AdjustWindowRectEx(&rect, FormStyleBits(), win::FALSE, FormExStyleBits());
    TControl::SetBounds(left_, top_, rect.right - rect.left, rect.bottom - rect.top);
}

void TForm::SetBounds(int left, int top, int width, int height) {
    win::RECT rect{0, 0, 0, 0};
    win::AdjustWindowRectEx(&rect, FormStyleBits(), win::FALSE, FormExStyleBits());
    clientWidth_ = width - (rect.right - rect.left);
    clientHeight_ = height - (rect.bottom - rect.top);
    TControl::SetBounds(left, top, width, height);
}

void TForm::Remake() {
    // Border and icons are fixed when the window is made: keep the client size and, if the
    // window exists, make it again with its controls.
    SetClientSize(clientWidth_, clientHeight_);
    if (HandleAllocated()) {
        const bool wasVisible = win::IsWindowVisible(Handle()) != 0;
        DestroyHandle();
        CreateFormWindow();
        if (wasVisible) {
            win::ShowWindow(Handle(), win::SW_SHOW);
        }
    }
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    borderStyle_ = style;
    Remake();
}

void TForm::SetBorderIcons(TBorderIcons icons) {
    borderIcons_ = icons;
    Remake();
}

void TForm::SetFormStyle(TFormStyle style) {
    formStyle_ = style;
    if (HandleAllocated()) {
        win::SetWindowPos(Handle(), style == fsStayOnTop ? win::HWND_TOPMOST : win::HWND_NOTOPMOST, 0, 0, 0,
                          0, win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
    }
}

void TForm::CreateFormWindow() {
    RegisterWindowClass(className_.c_str());
    win::HWND owner = nullptr;
    if (auto* ownerForm = dynamic_cast<TForm*>(Owner())) {
        owner = ownerForm->Handle();
    } else if (Application != nullptr) {
        owner = Application->Handle();
    }
    // The system gives a taskbar button to unowned windows and to those that ask for one. The
    // application's window is never shown, so a form it owns asks, or the program would have
    // no button at all; forms owned by another form stay off the taskbar.
    win::DWORD ex = FormExStyleBits();
    if ((AppWindow || (Application != nullptr && owner == Application->Handle())) &&
        (ex & win::WS_EX_TOOLWINDOW) == 0) {
        ex |= win::WS_EX_APPWINDOW;
    }
    CreateWindowNow(owner, FormStyleBits() | (enabled_ ? 0 : win::WS_DISABLED), ex, left_, top_, width_,
                    height_);
}

void TForm::ApplyPosition() {
    if (positioned_) {
        return;
    }
    positioned_ = true;
    int areaLeft = 0;
    int areaTop = 0;
    int areaWidth = win::GetSystemMetrics(win::SM_CXSCREEN);
    int areaHeight = win::GetSystemMetrics(win::SM_CYSCREEN);
    TForm* centre = nullptr;
    if (Position == poOwnerFormCenter) {
        centre = dynamic_cast<TForm*>(Owner());
    } else if (Position == poMainFormCenter && Application != nullptr) {
        centre = Application->MainForm();
    }
    if (centre != nullptr && centre != this) {
        areaLeft = centre->Left();
        areaTop = centre->Top();
        areaWidth = centre->Width();
        areaHeight = centre->Height();
    } else if (Position != poScreenCenter && Position != poDesktopCenter && Position != poOwnerFormCenter &&
               Position != poMainFormCenter) {
        return;
    }
    TControl::SetBounds(areaLeft + (areaWidth - width_) / 2, areaTop + (areaHeight - height_) / 2, width_,
                        height_);
}

void TForm::SetVisible(bool visible) {
    if (visible) {
        ApplyPosition();
        Handle();
        if (OnShow && !visible_) {
            visible_ = true;
            OnShow(this);
        }
        visible_ = true;
        if (ActiveControl == nullptr) {
            ActiveControl = FirstFocusable();
        }
        if (HandleAllocated()) {
            win::ShowWindow(Handle(), win::SW_SHOW);
            if (ActiveControl != nullptr && ActiveControl->HandleAllocated()) {
                win::SetFocus(ActiveControl->Handle());
            }
        }
        return;
    }
    if (visible_ && OnHide) {
        OnHide(this);
    }
    visible_ = false;
    if (HandleAllocated()) {
        win::ShowWindow(Handle(), win::SW_HIDE);
    }
}

TControl* TForm::FirstFocusable() {
    TControl* best = nullptr;
    std::vector<TControl*> pending(Controls().begin(), Controls().end());
    for (std::size_t i = 0; i < pending.size(); ++i) {
        TControl* c = pending[i];
        if (auto* box = dynamic_cast<TWinControl*>(c)) {
            pending.insert(pending.end(), box->Controls().begin(), box->Controls().end());
            continue;
        }
        if (c->TabStop && c->Visible() && c->Enabled() &&
            (best == nullptr || c->TabOrder() < best->TabOrder())) {
            best = c;
        }
    }
    return best;
}

int TForm::ShowModal() {
    if (Visible() || !Enabled() || modal_) {
        throw EInvalidOperation("Cannot make a visible window modal");
    }
    Handle();
    // The window the user worked with gets the activation back at the end. The forms come
    // back before this one goes: hidden while they are still disabled, it would leave the
    // system no window of the program to activate, and another program's would come up.
    const win::HWND activeBefore = win::GetActiveWindow();
    const std::vector<win::HWND> disabled = DisableTaskWindows(Handle());
    const auto giveBack = [&] {
        EnableTaskWindows(disabled);
        if (activeBefore != nullptr && activeBefore != Handle() && win::IsWindowVisible(activeBefore) &&
            win::IsWindowEnabled(activeBefore)) {
            win::SetActiveWindow(activeBefore);
        }
    };
    modal_ = true;
    ModalResult = mrNone;
    try {
        Show();
        while (ModalResult == mrNone) {
            Application->HandleMessage();
            if (Application->Terminated()) {
                ModalResult = mrCancel;
            } else if (ModalResult != mrNone) {
                CloseModal();
            }
        }
    } catch (...) {
        modal_ = false;
        giveBack();
        throw;
    }
    modal_ = false;
    giveBack();
    Hide();
    return ModalResult;
}

bool TForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery) {
        OnCloseQuery(this, canClose);
    }
    return canClose;
}

void TForm::CloseModal() {
    TCloseAction action = caNone;
    if (CloseQuery()) {
        action = caHide;
        if (OnClose) {
            OnClose(this, action);
        }
    }
    // A modal form is hidden by ShowModal and freed by its caller, whatever the action says.
    if (action == caNone) {
        ModalResult = mrNone;
    }
}

void TForm::Close() {
    if (modal_) {
        ModalResult = mrCancel;
        return;
    }
    if (!CloseQuery()) {
        return;
    }
    TCloseAction action = caHide;
    if (OnClose) {
        OnClose(this, action);
    }
    if (action == caNone) {
        return;
    }
    if (Application != nullptr && Application->MainForm() == this) {
        Application->Terminate();
    } else if (action == caHide) {
        Hide();
    } else if (action == caFree) {
        Release();
    }
}

void TForm::Release() {
    if (Application != nullptr && Application->Handle() != nullptr) {
        win::PostMessageA(Application->Handle(), TApplication::CM_RELEASE, 0,
                          reinterpret_cast<win::LPARAM>(this));
    }
}

bool TForm::DialogKey(win::WPARAM key) {
    std::vector<TControl*> pending(Controls().begin(), Controls().end());
    TButton* chosen = nullptr;
    if (key == win::VK_RETURN) {
        chosen = dynamic_cast<TButton*>(ActiveControl); // a focused button takes Enter itself
    }
    for (std::size_t i = 0; i < pending.size() && chosen == nullptr; ++i) {
        if (auto* box = dynamic_cast<TWinControl*>(pending[i])) {
            pending.insert(pending.end(), box->Controls().begin(), box->Controls().end());
            continue;
        }
        auto* button = dynamic_cast<TButton*>(pending[i]);
        if (button != nullptr && button->Visible() && button->Enabled() &&
            (key == win::VK_RETURN ? button->Default() : button->Cancel)) {
            chosen = button;
        }
    }
    if (chosen == nullptr || !chosen->Visible() || !chosen->Enabled()) {
        return false;
    }
    chosen->Click();
    return true;
}

win::LRESULT TForm::WndProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    switch (message) {
    case win::WM_CLOSE:
        Close();
        return 0;
    case win::WM_QUERYENDSESSION:
        // A logoff or shutdown may end the program only where a close may: the form's
        // OnCloseQuery decides, and FALSE keeps the session going.
        return CloseQuery() ? win::TRUE : win::FALSE;
    case win::WM_PAINT:
        if (OnPaint) {
            OnPaint(this);
        }
        break; // the system's default painting validates the window, or WM_PAINT comes again
    case win::WM_KEYDOWN:
        if (wParam == win::VK_RETURN || wParam == win::VK_ESCAPE) {
            DialogKey(wParam);
            return 0;
        }
        break;
    case win::WM_GETCONTROLNAME:
        if (reinterpret_cast<win::HWND>(wParam) == RawHandle()) {
            const std::size_t n = std::min<std::size_t>(Name().size(), 63);
            std::copy_n(Name().data(), n, reinterpret_cast<char*>(lParam));
            reinterpret_cast<char*>(lParam)[n] = '\0';
            return static_cast<win::LRESULT>(n);
        }
        break;
    default:
        break;
    }
    return TWinControl::WndProc(message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------
// TApplication

namespace {
struct SyncCall {
    std::function<void()> method;
    win::HANDLE done;
    std::exception_ptr error;
};
} // namespace

TApplication::TApplication() : TComponent(nullptr) {
    Application = this;
    mainThread_ = win::GetCurrentThreadId();
    // The common controls the library uses (the progress bar) are registered before use.
    const win::INITCOMMONCONTROLSEX classes{sizeof(win::INITCOMMONCONTROLSEX),
                                            win::ICC_STANDARD_CLASSES | win::ICC_PROGRESS_CLASS};
    win::InitCommonControlsEx(&classes);
    // A class is found by its name and the module it was registered for: the class and the
    // window name the same module, the program's own.
    const win::HINSTANCE module = win::GetModuleHandleA(nullptr);
    win::WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = AppWindowProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = "TApplication";
    win::RegisterClassA(&windowClass); // fails harmlessly when already registered
    // The application's own hidden window: owner of the forms and of application message
    // boxes, and the receiver of thread completions.
    handle_ = win::CreateWindowExA(0, "TApplication", "", win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU,
                                   0, 0, 0, 0, nullptr, nullptr, module, nullptr);
}

TApplication::~TApplication() {
    // Forms go first, last created first, each with its OnDestroy.
    while (!Components().empty()) {
        Components().back()->Free();
    }
    if (handle_ != nullptr) {
        win::DestroyWindow(handle_);
    }
    if (Application == this) {
        Application = nullptr;
    }
}

void TApplication::SetTitle(const String& title) {
    title_ = title;
    win::SetWindowTextA(handle_, title.c_str());
}

void TApplication::FormCreated(TForm* form) {
    form->DoCreate();
    if (mainForm_ == nullptr) {
        mainForm_ = form;
        form->Handle();
    }
}

void TApplication::Run() {
    if (mainForm_ == nullptr || terminated_) {
        return;
    }
    if (ShowMainForm) {
        mainForm_->Show();
    }
    while (!terminated_) {
        try {
            HandleMessage();
        } catch (const std::exception&) {
            HandleException();
        }
    }
}

void TApplication::Terminate() {
    win::PostQuitMessage(0);
}

bool TApplication::ProcessMessage() {
    win::MSG msg{};
    if (!win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
        return false;
    }
    if (msg.message == win::WM_QUIT) {
        if (!RefuseQuit || !RefuseQuit()) {
            terminated_ = true;
        }
        return true;
    }
    // Enter and Esc go to the form of the control that has them (the platform's dialog keys);
    // the system's dialog navigation moves the focus with Tab.
    if (msg.message >= win::WM_KEYDOWN && msg.message <= win::WM_KEYLAST) {
        if (TControl* control = FindControl(msg.hwnd)) {
            if (TForm* form = control->ParentForm()) {
                if (msg.message == win::WM_KEYDOWN &&
                    (msg.wParam == win::VK_RETURN || msg.wParam == win::VK_ESCAPE)) {
                    form->DialogKey(msg.wParam);
                    return true;
                }
                if (form->HandleAllocated() && win::IsDialogMessageA(form->Handle(), &msg)) {
                    RaiseHandlerException();
                    return true;
                }
            }
        }
    }
    win::TranslateMessage(&msg);
    win::DispatchMessageA(&msg);
    RaiseHandlerException();
    return true;
}

void TApplication::ProcessMessages() {
    // Reading the queue also gives due paints and timer ticks, after posted messages.
    while (ProcessMessage()) {
    }
}

void TApplication::HandleMessage() {
    if (!ProcessMessage()) {
        win::WaitMessage();
    }
}

int TApplication::MessageBox(const String& text, const String& caption, unsigned flags) {
    // Owned by the hidden application window, the box would lie under a stay-on-top form
    // where nobody could see or answer it: while one is shown, the box is topmost too.
    if (StayOnTopFormShown()) {
        flags |= win::MB_TOPMOST;
    }
    // The box belongs to the form the user works with, when one is active: the system
    // disables that owner while the box is up and, before the box goes, enables it again and
    // gives it the activation. Owned by the hidden application window with every form
    // disabled, the box would hand the activation to another program's window when it
    // closes. Without an active form (start-up, silent mode) the application window owns it.
    win::HWND owner = handle_;
    const win::HWND active = win::GetActiveWindow();
    for (TForm* form : AllForms()) {
        if (active != nullptr && form->HandleAllocated() && form->Handle() == active &&
            win::IsWindowVisible(active) && win::IsWindowEnabled(active)) {
            owner = active;
        }
    }
    const std::vector<win::HWND> disabled = DisableTaskWindows(owner);
    int result = 0;
    try {
        result = win::MessageBoxA(owner, text.c_str(), caption.c_str(), flags);
    } catch (...) {
        EnableTaskWindows(disabled);
        throw;
    }
    EnableTaskWindows(disabled);
    return result;
}

void TApplication::ShowException(const std::exception& error) {
    String message = error.what();
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        message += '.';
    }
    MessageBox(message, title_, win::MB_OK | win::MB_ICONERROR);
}

void TApplication::HandleException() {
    try {
        throw;
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(std::runtime_error(""));
    }
}

win::LRESULT OSTREL_WINAPI TApplication::AppWindowProc(win::HWND window, win::UINT message,
                                                       win::WPARAM wParam, win::LPARAM lParam) {
    return GuardedCall([&] { return AppMessage(window, message, wParam, lParam); });
}

win::LRESULT TApplication::AppMessage(win::HWND window, win::UINT message, win::WPARAM wParam,
                                      win::LPARAM lParam) {
    switch (message) {
    case CM_THREADDONE:
        if (ThreadDoneHandler()) {
            ThreadDoneHandler()(lParam);
        }
        return 0;
    case CM_SYNCHRONIZE: {
        auto* call = reinterpret_cast<SyncCall*>(lParam);
        try {
            call->method();
        } catch (...) {
            call->error = std::current_exception();
        }
        win::SetEvent(call->done);
        return 0;
    }
    case CM_QUEUE: {
        auto* method = reinterpret_cast<std::function<void()>*>(lParam);
        std::unique_ptr<std::function<void()>> owned(method);
        (*owned)();
        return 0;
    }
    case CM_RELEASE:
        if (std::find(AllForms().begin(), AllForms().end(), reinterpret_cast<TForm*>(lParam)) !=
            AllForms().end()) {
            reinterpret_cast<TForm*>(lParam)->Free();
        }
        return 0;
    case win::WM_CLOSE:
        if (Application != nullptr) {
            Application->Terminate();
        }
        return 0;
    case win::WM_ENDSESSION:
        // The session ends (a restart, say): the system ends the process once this
        // returns, so the application ends its message loop now.
        if (wParam != 0 && Application != nullptr) {
            Application->Terminate();
        }
        return 0;
    default:
        return win::DefWindowProcA(window, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------------------
// Synchronised calls from other threads (used by TThread).

void RunOnMainThread(std::function<void()> method, bool wait) {
    if (Application == nullptr || win::GetCurrentThreadId() == Application->MainThreadID()) {
        method();
        return;
    }
    if (!wait) {
        auto* owned = new std::function<void()>(std::move(method));
        if (!win::PostMessageA(Application->Handle(), TApplication::CM_QUEUE, 0,
                               reinterpret_cast<win::LPARAM>(owned))) {
            delete owned;
        }
        return;
    }
    // The call record lives on this thread's stack: it is posted only with an event to wait
    // on, and waited for only once the main thread has it. Either failing is the caller's
    // error, never a wait without end.
    SyncCall call{std::move(method), win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr), nullptr};
    if (call.done == nullptr) {
        throw std::runtime_error("Synchronize: no event to wait on (error " +
                                 std::to_string(win::GetLastError()) + ")");
    }
    if (!win::PostMessageA(Application->Handle(), TApplication::CM_SYNCHRONIZE, 0,
                           reinterpret_cast<win::LPARAM>(&call))) {
        const win::DWORD error = win::GetLastError();
        win::CloseHandle(call.done);
        throw std::runtime_error("Synchronize: the main thread could not be reached (error " +
                                 std::to_string(error) + ")");
    }
    win::WaitForSingleObject(call.done, win::INFINITE);
    win::CloseHandle(call.done);
    if (call.error) {
        std::rethrow_exception(call.error);
    }
}

std::function<void(win::LPARAM)>& ThreadDoneHandler() {
    static std::function<void(win::LPARAM)> handler;
    return handler;
}

// ---------------------------------------------------------------------------------------
// MessageDlg

int MessageDlg(const String& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext) {
    (void)helpContext;
    static const char* const captions[] = {"Warning", "Error", "Information", "Confirm"};
    struct ButtonKind {
        TMsgDlgButtons button;
        const char* name;
        const char* caption;
        int result;
    };
    static const ButtonKind kinds[] = {{mbYes, "Yes", "&Yes", mrYes},
                                       {mbNo, "No", "&No", mrNo},
                                       {mbOK, "OK", "OK", mrOk},
                                       {mbCancel, "Cancel", "Cancel", mrCancel},
                                       {mbAbort, "Abort", "&Abort", mrAbort},
                                       {mbRetry, "Retry", "&Retry", mrRetry},
                                       {mbIgnore, "Ignore", "&Ignore", mrIgnore},
                                       {mbAll, "All", "&All", mrAll},
                                       {mbNoToAll, "NoToAll", "N&o to All", mrNoToAll},
                                       {mbYesToAll, "YesToAll", "Yes to &All", mrYesToAll},
                                       {mbHelp, "Help", "&Help", mrNone}};
    const TMsgDlgButtons defaultButton = (buttons & mbOK) != 0    ? mbOK
                                         : (buttons & mbYes) != 0 ? mbYes
                                                                  : mbRetry;
    const TMsgDlgButtons cancelButton = (buttons & mbCancel) != 0 ? mbCancel
                                        : (buttons & mbNo) != 0   ? mbNo
                                                                  : mbOK;

    TForm* dialog = new TForm(Application, "TMessageForm");
    int result = mrCancel;
    try {
        dialog->SetBorderStyle(bsDialog);
        dialog->SetBorderIcons(biSystemMenu);
        if (StayOnTopFormShown()) {
            dialog->SetFormStyle(fsStayOnTop); // above the stay-on-top form, like a message box
        }
        dialog->Position = poScreenCenter;
        dialog->SetCaption(type == mtCustom ? (Application != nullptr ? Application->Title() : String())
                                            : String(captions[type]));
        dialog->Font().SetName("Tahoma");
        auto* label = new TLabel(dialog);
        label->SetName("Message");
        label->Font().SetName("Tahoma");
        label->SetBounds(60, 14, 0, 0);
        label->SetCaption(message);
        label->SetParent(dialog);
        auto* image = new TImage(dialog);
        image->SetName("Image");
        image->SetBounds(14, 14, 32, 32);
        image->SetParent(dialog);
        std::vector<TButton*> made;
        for (const auto& s : kinds) {
            if ((buttons & s.button) == 0) {
                continue;
            }
            auto* button = new TButton(dialog);
            button->SetName(s.name);
            button->SetCaption(s.caption);
            button->ModalResult = s.result;
            button->SetDefault(s.button == defaultButton);
            button->Cancel = s.button == cancelButton;
            made.push_back(button);
        }
        const int buttonsWidth = static_cast<int>(made.size()) * 83 - 8;
        const int clientWidth = std::max(label->Left() + label->Width() + 14, buttonsWidth + 28);
        const int buttonsTop = std::max(label->Top() + label->Height(), 46) + 16;
        int left = (clientWidth - buttonsWidth) / 2;
        for (auto* button : made) {
            button->SetBounds(left, buttonsTop, 75, 25);
            button->SetParent(dialog);
            left += 83;
        }
        dialog->SetClientSize(clientWidth, buttonsTop + 25 + 12);
        result = dialog->ShowModal();
    } catch (...) {
        dialog->Free();
        throw;
    }
    dialog->Free();
    return result;
}

} // namespace vcl
