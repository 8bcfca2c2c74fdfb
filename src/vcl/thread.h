// The thread class: Execute runs on a new thread of the system once the thread is
// started; after it returns, OnTerminate runs on the main thread (through the
// application window's message queue), and then the object frees itself when
// FreeOnTerminate is set. Nobody may use a self-freeing thread after its OnTerminate.
#pragma once

#include <exception>

#include "vcl/classes.h"
#include "win/types.h"

namespace vcl {

class TThread : public TObject {
public:
    // A thread made suspended starts with Resume (or Start); otherwise it starts at once,
    // which a derived class must not rely on before its own constructor has run.
    explicit TThread(bool createSuspended);
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Resume();
    void Start() { Resume(); }
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    bool Finished() const { return finished_; }
    // Waits for the thread's end and returns its ReturnValue.
    win::DWORD WaitFor();
    win::HANDLE Handle() const { return handle_; }
    win::DWORD ThreadID() const { return threadId_; }
    // An exception that escaped Execute (null if none).
    std::exception_ptr FatalException() const { return fatal_; }

    bool FreeOnTerminate = false;
    TNotifyEvent OnTerminate;
    int ReturnValue = 0;

    // Runs `method` on the main thread and waits for it (at once on the main thread).
    static void Synchronize(std::function<void()> method);
    // Runs `method` on the main thread later, without waiting (at once on the main thread).
    static void Queue(std::function<void()> method);

protected:
    virtual void Execute() = 0;
    // Runs on the main thread after Execute: calls OnTerminate.
    virtual void DoTerminate();

private:
    static win::DWORD OSTREL_WINAPI ThreadProc(win::LPVOID parameter);
    static void Completed(win::LPARAM thread);
    win::HANDLE handle_ = nullptr;
    win::DWORD threadId_ = 0;
    win::HWND notify_ = nullptr;
    bool started_ = false;
    bool terminated_ = false;
    bool finished_ = false;
    std::exception_ptr fatal_;
};

} // namespace vcl
