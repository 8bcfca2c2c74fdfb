#include "forms/answering_wait.h"

#include <exception>

#include "win/api.h"

namespace ostrel {

namespace {

struct Job {
    const std::function<void()>* work;
    std::exception_ptr error;
};

win::DWORD OSTREL_WINAPI RunJob(win::LPVOID parameter) {
    auto* job = static_cast<Job*>(parameter);
    try {
        (*job->work)();
    } catch (const std::exception&) {
        job->error = std::current_exception();
    }
    return 0;
}

// Hands the messages sent to this thread's windows to their windows. The filter names a
// message nobody posts, and nothing is removed: posted messages stay for the message loop.
void AnswerSentMessages() {
    win::MSG message{};
    win::PeekMessageA(&message, nullptr, win::WM_QUERYENDSESSION, win::WM_QUERYENDSESSION, win::PM_NOREMOVE);
}

// Waits for `count` handles (0 or 1) until `milliseconds` have passed, answering meanwhile.
// True when the handle was signalled.
bool WaitAnswering(win::DWORD count, const win::HANDLE* handles, win::DWORD milliseconds) {
    const win::DWORD start = win::GetTickCount();
    for (;;) {
        win::DWORD left = win::INFINITE;
        if (milliseconds != win::INFINITE) {
            const win::DWORD spent = win::GetTickCount() - start;
            left = spent >= milliseconds ? 0 : milliseconds - spent;
        }
        const win::DWORD woke =
            win::MsgWaitForMultipleObjects(count, handles, win::FALSE, left, win::QS_SENDMESSAGE);
        if (count > 0 && woke == win::WAIT_OBJECT_0) {
            return true;
        }
        if (woke == win::WAIT_OBJECT_0 + count) {
            AnswerSentMessages();
            continue;
        }
        if (woke == win::WAIT_TIMEOUT) {
            return false;
        }
        // The wait itself failed: wait without answering rather than not at all.
        if (count > 0) {
            return win::WaitForSingleObject(handles[0], left) == win::WAIT_OBJECT_0;
        }
        win::Sleep(left);
        return false;
    }
}

} // namespace

void RunAnswering(const std::function<void()>& work) {
    Job job{&work, nullptr};
    win::HANDLE thread = win::CreateThread(nullptr, 0, RunJob, &job, 0, nullptr);
    if (thread == nullptr) {
        work();
        return;
    }
    WaitAnswering(1, &thread, win::INFINITE);
    win::CloseHandle(thread);
    if (job.error) {
        std::rethrow_exception(job.error);
    }
}

void SleepAnswering(win::DWORD milliseconds) {
    WaitAnswering(0, nullptr, milliseconds);
}

} // namespace ostrel
