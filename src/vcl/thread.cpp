#include "vcl/thread.h"

#include "vcl/forms.h"
#include "win/api.h"

namespace vcl {

TThread::TThread(bool createSuspended) {
    if (!createSuspended) {
        Resume();
    }
}

TThread::~TThread() {
    if (started_ && !finished_ && handle_ != nullptr) {
        terminated_ = true;
        win::WaitForSingleObject(handle_, win::INFINITE);
    } else if (handle_ != nullptr) {
        // Execute has returned; the thread may still be on its way out.
        win::WaitForSingleObject(handle_, win::INFINITE);
    }
    if (handle_ != nullptr) {
        win::CloseHandle(handle_);
    }
}

void TThread::Resume() {
    if (started_) {
        return;
    }
    started_ = true;
    ThreadDoneHandler() = Completed;
    notify_ = Application != nullptr ? Application->Handle() : nullptr;
    handle_ = win::CreateThread(nullptr, 0, ThreadProc, this, 0, &threadId_);
    if (handle_ == nullptr) {
        started_ = false;
        throw EInvalidOperation("Thread creation error: " + std::to_string(win::GetLastError()));
    }
}

win::DWORD TThread::WaitFor() {
    if (handle_ != nullptr) {
        win::WaitForSingleObject(handle_, win::INFINITE);
    }
    return static_cast<win::DWORD>(ReturnValue);
}

win::DWORD OSTREL_WINAPI TThread::ThreadProc(win::LPVOID parameter) {
    auto* thread = static_cast<TThread*>(parameter);
    try {
        thread->Execute();
    } catch (const std::exception&) {
        thread->fatal_ = std::current_exception();
    }
    const auto result = static_cast<win::DWORD>(thread->ReturnValue);
    const win::HWND notify = thread->notify_;
    thread->finished_ = true;
    // After this the main thread owns the object (and may free it): it is not touched again.
    if (notify != nullptr) {
        win::PostMessageA(notify, TApplication::CM_THREADDONE, 0, reinterpret_cast<win::LPARAM>(thread));
    }
    return result;
}

void TThread::Completed(win::LPARAM parameter) {
    auto* thread = reinterpret_cast<TThread*>(parameter);
    thread->DoTerminate();
    if (thread->FreeOnTerminate) {
        delete thread;
    }
}

void TThread::DoTerminate() {
    if (OnTerminate) {
        OnTerminate(this);
    }
}

void TThread::Synchronize(std::function<void()> method) {
    RunOnMainThread(std::move(method), true);
}

void TThread::Queue(std::function<void()> method) {
    RunOnMainThread(std::move(method), false);
}

} // namespace vcl
