// Forms, the application object and the standard message dialog.
//
// A form is a top-level window of its own class (the class name given at construction,
// "TForm" by default) owned by its owner form's window or by the application's window.
// Its window is made when first needed (Handle, Show, ShowModal), with the border,
// icons and stay-on-top settings made before; later changes of those remake it.
// Free forms with Free() so that OnDestroy runs while the whole form exists.
#pragma once

#include <exception>
#include <vector>

#include "vcl/controls.h"

namespace vcl {

using TBorderIcons = unsigned;
constexpr TBorderIcons biSystemMenu = 1;
constexpr TBorderIcons biMinimize = 2;
constexpr TBorderIcons biMaximize = 4;
constexpr TBorderIcons biHelp = 8;
enum TFormStyle { fsNormal, fsStayOnTop };
enum TPosition {
    poDesigned,
    poDefault,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner, const String& className = "TForm");
    ~TForm() override;

    void SetClientSize(int width, int height);
    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }
    void SetClientWidth(int width) { SetClientSize(width, clientHeight_); }
    void SetClientHeight(int height) { SetClientSize(clientWidth_, height); }
    void SetBounds(int left, int top, int width, int height) override;

    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle style);
    TBorderIcons BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(TBorderIcons icons);
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle style);
    TPosition Position = poDesigned;
    // The form asks for a taskbar button of its own (WS_EX_APPWINDOW) whoever owns it, as a
    // form must that stands in for a hidden main form. Set before the window is made.
    bool AppWindow = false;
    int ModalResult = mrNone;
    TControl* ActiveControl = nullptr;

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnPaint;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

    void SetVisible(bool visible) override;
    void Hide() { SetVisible(false); }
    // Shows the form and runs a message loop until ModalResult is set; other forms are
    // disabled meanwhile. Returns the modal result (mrCancel when the application ends).
    int ShowModal();
    // Closing: a modal form gets mrCancel; otherwise OnCloseQuery and OnClose decide, and the
    // main form's close ends the application.
    void Close();
    // Frees the form once the messages already queued have been handled.
    void Release();
    bool Modal() const { return modal_; }

    // Enter and Esc: the focused button or the default button, the cancel button.
    bool DialogKey(win::WPARAM key);
    void DoCreate();
    win::LRESULT WndProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;
    // Every form that exists, in creation order.
    static const std::vector<TForm*>& Forms();

protected:
    const char* WindowClass() const override { return className_.c_str(); }
    void BeforeDestruction() override;
    void CreateFormWindow();
    void CreateHandle() override { CreateFormWindow(); }

private:
    win::DWORD FormStyleBits() const;
    win::DWORD FormExStyleBits() const;
    void Remake();
    void ApplyPosition();
    bool CloseQuery();
    void CloseModal();
    TControl* FirstFocusable();
    String className_;
    int clientWidth_ = 0, clientHeight_ = 0;
    TFormBorderStyle borderStyle_ = bsSizeable;
    TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    TFormStyle formStyle_ = fsNormal;
    bool modal_ = false;
    bool positioned_ = false;
    bool destroyed_ = false;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    void Initialize() {}
    const String& Title() const { return title_; }
    void SetTitle(const String& title);
    // Creates a form owned by the application; the first one becomes the main form.
    template <class T> void CreateForm(T*& reference) {
        reference = new T(this);
        FormCreated(reference);
    }
    TForm* MainForm() const { return mainForm_; }
    bool ShowMainForm = true;
    // Shows the main form (when ShowMainForm) and handles messages until Terminated.
    // An exception escaping a handler is shown with ShowException and the loop goes on.
    void Run();
    // Asks the application to end (a quit message).
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Asked when a quit message arrives: true refuses it (the message is dropped and the
    // program goes on), for work that must not be left half-done. Unset: every quit ends.
    std::function<bool()> RefuseQuit;
    void ProcessMessages();
    void HandleMessage();
    // A message box owned by the active form (the application's window when no form is
    // active; topmost while a stay-on-top form is shown); visible forms are disabled meanwhile.
    int MessageBox(const String& text, const String& caption, unsigned flags);
    // The exception display: the message (with a full stop added as the platform does)
    // in a box captioned with the title, error icon, OK.
    void ShowException(const std::exception& error);
    // Shows the exception being handled (call inside a catch); others show an empty message.
    void HandleException();
    win::HWND Handle() const { return handle_; }
    win::DWORD MainThreadID() const { return mainThread_; }

    // Messages of the application window (thread completion, synchronised calls).
    static constexpr win::UINT CM_THREADDONE = win::WM_APP + 0x101;
    static constexpr win::UINT CM_SYNCHRONIZE = win::WM_APP + 0x102;
    static constexpr win::UINT CM_QUEUE = win::WM_APP + 0x103;
    static constexpr win::UINT CM_RELEASE = win::WM_APP + 0x104;

private:
    void FormCreated(TForm* form);
    bool ProcessMessage();
    static win::LRESULT OSTREL_WINAPI AppWindowProc(win::HWND window, win::UINT message, win::WPARAM wParam,
                                                    win::LPARAM lParam);
    static win::LRESULT AppMessage(win::HWND window, win::UINT message, win::WPARAM wParam,
                                   win::LPARAM lParam);
    String title_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    win::HWND handle_ = nullptr;
    win::DWORD mainThread_ = 0;
};

// For TThread: runs `method` on the main thread through the application window, waiting
// for it or not; on the main thread it runs at once.
void RunOnMainThread(std::function<void()> method, bool wait);
// What the application window does with a finished thread (set by TThread).
std::function<void(win::LPARAM)>& ThreadDoneHandler();

// The application of the running program (set by TApplication's constructor).
extern TApplication* Application;

// Disables every visible, enabled form but `except` and returns them, for modal windows.
std::vector<win::HWND> DisableTaskWindows(win::HWND except);
void EnableTaskWindows(const std::vector<win::HWND>& windows);
// A stay-on-top form is shown: application boxes and dialogs must then be topmost too.
bool StayOnTopFormShown();

// The standard message dialog.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYes = 1 << 0;
constexpr TMsgDlgButtons mbNo = 1 << 1;
constexpr TMsgDlgButtons mbOK = 1 << 2;
constexpr TMsgDlgButtons mbCancel = 1 << 3;
constexpr TMsgDlgButtons mbAbort = 1 << 4;
constexpr TMsgDlgButtons mbRetry = 1 << 5;
constexpr TMsgDlgButtons mbIgnore = 1 << 6;
constexpr TMsgDlgButtons mbAll = 1 << 7;
constexpr TMsgDlgButtons mbNoToAll = 1 << 8;
constexpr TMsgDlgButtons mbYesToAll = 1 << 9;
constexpr TMsgDlgButtons mbHelp = 1 << 10;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

// A modal dialog of class "TMessageForm" captioned "Warning", "Error", "Information",
// "Confirm" (or the application's title), with the label "Message" and buttons named
// "Yes", "No", "OK", "Cancel", ...; OK (else Yes) is the default button, Cancel (else No,
// else OK) the cancel button. Returns the pressed button's modal result; closing it gives
// mrCancel.
int MessageDlg(const String& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);

} // namespace vcl
