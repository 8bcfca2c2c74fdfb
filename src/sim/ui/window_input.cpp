// The window manager: waiting for input, and asking the operator.
#include "sim/ui/window_manager.h"

#include <algorithm>
#include <cstring>

#include "sim/core/machine.h"
#include "sim/ui/operator.h"
#include "sim/ui/window_detail.h"

namespace sim {

using namespace window_detail;

// ---------------------------------------------------------------------------------------
// Waiting for input and the operator.

std::int64_t WindowManager::LastInteractiveChange() const {
    // Takes the highest change stamp on any visible, enabled window in the z-order. It gives 0
    // when there is none, and then any timer of the thread satisfies Settled.
    std::int64_t last = 0;
    for (auto h : zOrder_) {
        const Window* w = Find(h);
        if (w != nullptr && w->Visible() && w->Enabled()) {
            last = std::max(last, w->lastChange);
        }
    }
    return last;
}

// The thread is settled when no operator wait is running and each of its timers was posted at or
// after the last interactive change. Timers of other threads are ignored. During an operator wait
// it stays unsettled, unless the operator asks only when needed and the answerable windows differ
// from those last answered.
bool WindowManager::Settled(win::DWORD thread) const {
    if (operatorWake_ && machine_.Clock().Now() < *operatorWake_) {
        // An operator asked only when needed looks again as soon as a window comes or goes.
        if (!operator_ || !operator_->AsksOnlyWhenNeeded() || AnswerableWindows() == answeredWindows_) {
            return false;
        }
    }
    // A timer posted before the latest change may still change the screen, so it gets to fire
    // first. For example, a window stamped 7 and a timer posted at 5 keep the thread unsettled.
    const std::int64_t last = LastInteractiveChange();
    return std::all_of(timers_.begin(), timers_.end(),
                       [&](const Timer& t) { return t.thread != thread || t.postedAt >= last; });
}

// The program's visible, enabled top-level windows, topmost first: what an operator can act on.
std::vector<win::HWND> WindowManager::AnswerableWindows() const {
    std::vector<win::HWND> shown;
    for (auto h : zOrder_) {
        const Window* w = Find(h);
        // Unlike CurrentScreen, this leaves out disabled windows. The list is compared with
        // answeredWindows_ to notice a window coming or going.
        if (w != nullptr && w->Visible() && w->Enabled() && !w->destroying && w->kind != Kind::Other) {
            shown.push_back(h);
        }
    }
    return shown;
}

// Another simulated thread than the one asking is still alive (a worker writing a drive):
// the program is busy, not waiting for the user.
bool WindowManager::ProgramBusyElsewhere() const {
    // The count includes the asking thread, so more than one live thread means another one is
    // still running.
    return machine_.Clock().LiveThreads() > 1;
}

Screen WindowManager::CurrentScreen() {
    Screen screen;
    // The loop walks a copy, so changes to zOrder_ made while the screen is read do not disturb
    // the iteration.
    const std::vector<win::HWND> order = zOrder_;
    for (auto h : order) {
        Window* w = Find(h);
        if (w == nullptr || !w->Visible() || w->destroying || w->kind == Kind::Other) {
            continue; // other programs' windows are not the program's to answer
        }
        // Disabled windows are kept, with enabled false, and each caller chooses whether to drop
        // them; Consult and WaitMessage do.
        ScreenWindow sw;
        sw.handle = h;
        sw.className = w->className;
        sw.caption = Decode(*w, w->text);
        sw.enabled = w->Enabled();
        sw.topmost = (w->exStyle & win::WS_EX_TOPMOST) != 0;
        sw.closeBox = CloseBox(*w);
        sw.coveredBy = CoveringWindow(*w);
        // As on the real shell: unowned windows that are not tool windows, and windows that
        // ask for a button; a window owned by a hidden one has none.
        sw.taskbar = (w->exStyle & win::WS_EX_APPWINDOW) != 0 ||
                     (w->owner == nullptr && (w->exStyle & win::WS_EX_TOOLWINDOW) == 0);
        // This walks every descendant breadth first. Each visible control's children are appended
        // to pending, and the index loop reaches them too. Children of a hidden control are never
        // added, so they stay off the screen.
        std::vector<win::HWND> pending(w->children.begin(), w->children.end());
        for (std::size_t i = 0; i < pending.size(); ++i) {
            Window* c = Find(pending[i]);
            if (c == nullptr || !c->Visible()) {
                continue;
            }
            ScreenControl sc;
            sc.handle = c->handle;
            sc.name = ControlName(c->handle);
            sc.className = c->className;
            // A combo box with a selection shows the selected item's text; with selection -1 it
            // shows its own text.
            sc.text = Decode(*c, c->kind == Kind::ComboBox && c->selection >= 0
                                     ? c->items[static_cast<std::size_t>(c->selection)]
                                     : c->text);
            sc.enabled = c->Enabled();
            sc.visible = true;
            // The low four style bits hold the button type. A group box has the button kind but is
            // a frame, not something to press.
            sc.button = c->kind == Kind::Button && (c->style & 0xF) != win::BS_GROUPBOX;
            // Items and position are filled only for the kinds that have them, so other controls
            // leave them unset.
            if (c->kind == Kind::ComboBox) {
                std::vector<std::string> items;
                for (const auto& item : c->items) {
                    items.push_back(Decode(*c, item));
                }
                sc.items = std::move(items);
                sc.selection = c->selection;
            }
            if (c->kind == Kind::Progress) {
                sc.position = c->position;
            }
            sw.controls.push_back(std::move(sc));
            pending.insert(pending.end(), c->children.begin(), c->children.end());
        }
        screen.push_back(std::move(sw));
    }
    return screen;
}

// Builds one line over the enabled windows for error messages, such as window "Setup" (class
// #32770) showing next "Next", cancel "Cancel" (disabled). Windows are joined by "; ". A control
// with neither text nor name is left out, and a nameless one is shown by its class.
std::string WindowManager::DescribeScreen(const Screen& screen) const {
    std::string text;
    for (const auto& w : screen) {
        if (!w.enabled) {
            continue;
        }
        if (!text.empty()) {
            text += "; ";
        }
        text += "window \"" + w.caption + "\" (class " + w.className + ")";
        std::string controls;
        for (const auto& c : w.controls) {
            if (c.text.empty() && c.name.empty()) {
                continue;
            }
            if (!controls.empty()) {
                controls += ", ";
            }
            controls +=
                (c.name.empty() ? c.className : c.name) + (c.text.empty() ? "" : " \"" + c.text + "\"");
            if (!c.enabled) {
                controls += " (disabled)";
            }
        }
        if (!controls.empty()) {
            text += " showing " + controls;
        }
    }
    return text;
}

// Only the first failure is kept and logged. Every call, and every later wait loop, throws that
// first message, so the reported cause is the earliest one.
void WindowManager::Fail(const std::string& why) {
    if (failure_.empty()) {
        failure_ = why;
        machine_.Log().Add("operator-error", {{"message", why}});
    }
    throw OperatorError(failure_);
}

// Shows the operator the enabled windows and carries out its decision by posting messages. It
// returns Waiting when nothing needs an answer or an operator wait begins, Unanswered when no
// usable answer came, and Acted otherwise.
WindowManager::Consulted WindowManager::Consult(win::DWORD thread) {
    (void)thread;
    const Time now = machine_.Clock().Now();
    Screen screen = CurrentScreen();
    std::erase_if(screen, [](const ScreenWindow& w) { return !w.enabled; });
    if (screen.empty()) {
        return Consulted::Waiting; // nothing on screen: the program waits for something else
    }
    if (!operator_) {
        // Set only on the first unanswered consultation, so WaitMessage measures patience from the
        // start of the wait rather than from the latest try.
        if (!unansweredSince_) {
            unansweredSince_ = now;
        }
        return Consulted::Unanswered;
    }
    if (operator_->AsksOnlyWhenNeeded() && ProgramBusyElsewhere() &&
        AnswerableWindows() == answeredWindows_) {
        return Consulted::Waiting; // nothing new on screen while the program works: let it run
    }
    const Decision d = operator_->Decide(screen, now);
    if (d.action == Decision::Action::None) {
        if (!unansweredSince_) {
            unansweredSince_ = now;
        }
        return Consulted::Unanswered;
    }
    Window* target = Find(d.window);
    const bool needsControl = d.action == Decision::Action::Click || d.action == Decision::Action::Select;
    // A decision naming a window or a control that no longer exists counts as no answer. Unlike
    // None, it does not start the patience clock.
    if (target == nullptr || (needsControl && Find(d.control) == nullptr)) {
        return Consulted::Unanswered;
    }
    EventLog::Fields fields = EventLog::Fields::object();
    AddText(fields, "window", *target, target->text);
    fields["by"] = d.by;
    switch (d.action) {
    case Decision::Action::Click:
        fields["action"] = "click";
        fields["control"] = ControlName(d.control);
        if (d.times != 1) {
            fields["times"] = d.times;
        }
        // Each press is a separate posted BM_CLICK, so three presses queue three messages. The
        // button's procedure notifies the parent only while the button is enabled.
        for (int press = 0; press < d.times; ++press) {
            PostMessage(d.control, win::BM_CLICK, 0, 0);
        }
        break;
    case Decision::Action::Select: {
        fields["action"] = "select";
        fields["control"] = ControlName(d.control);
        fields["row"] = d.row;
        Window* combo = Find(d.control);
        // Setting the selection by message does not notify the parent, so the CBN_SELCHANGE a
        // user's pick would cause is posted too. It carries the control id in the low word, the
        // code in the high word and the combo handle in lParam.
        PostMessage(d.control, win::CB_SETCURSEL, static_cast<win::WPARAM>(d.row), 0);
        const win::WPARAM command = (combo->id & 0xFFFF) | (win::WPARAM{win::CBN_SELCHANGE} << 16);
        PostMessage(combo->parent, win::WM_COMMAND, command, reinterpret_cast<win::LPARAM>(d.control));
        break;
    }
    case Decision::Action::Close:
        fields["action"] = "close";
        PostMessage(d.window, win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
        break;
    case Decision::Action::AltF4:
        // The window manager turns Alt+F4 into the close command, whatever the system menu shows.
        fields["action"] = "key";
        fields["key"] = "Alt+F4";
        PostMessage(d.window, win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
        break;
    case Decision::Action::TaskbarClose:
        fields["action"] = "taskbar-close";
        PostMessage(d.window, win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
        break;
    case Decision::Action::Key:
        fields["action"] = "key";
        fields["key"] = d.key == win::VK_RETURN ? "Enter" : "Esc";
        PostMessage(d.window, win::WM_KEYDOWN, d.key, 0);
        break;
    case Decision::Action::Wait:
        fields["action"] = "wait";
        // Logged here because this case returns early and skips the common log entry below.
        fields["ms"] = d.wait / kMillisecond;
        machine_.Log().Add("operator", fields);
        // Until this time passes Settled reports unsettled, and WaitMessage sets its deadline by
        // it. answeredWindows_ lets an operator that asks only when needed be asked again early if
        // the windows change.
        operatorWake_ = now + d.wait;
        answeredWindows_ = AnswerableWindows();
        // A wait still counts toward patience, so an operator that only ever waits ends in the
        // patience failure.
        if (!unansweredSince_) {
            unansweredSince_ = now;
        }
        return Consulted::Waiting;
    case Decision::Action::Drive:
        fields["action"] = "drive";
        fields["drive"] = d.device;
        fields["do"] = d.deed;
        // A refused drive action is logged as refused but still counts as an action.
        if (!machine_.HandsOn(d.device, d.deed)) {
            fields["refused"] = true;
        }
        break;
    case Decision::Action::Session:
        // The user logs off or shuts down from the system, not from a window of the program.
        fields["action"] = "session";
        fields["do"] = d.deed;
        break;
    case Decision::Action::None:
        break;
    }
    machine_.Log().Add("operator", fields);
    // The session ends only after the log entry, so the operator's deed is recorded before its
    // effects.
    if (d.action == Decision::Action::Session) {
        EndSession(d.deed == "logoff");
    }
    // An answer at the same simulated time as the previous one, with no change counted since, is
    // fruitless. 1000 of them in a row fail the run, with the screen described; any other answer
    // resets the count.
    if (now == lastAnswerAt_ && changes_ == changesAtLastAnswer_) {
        constexpr int kMostFruitlessAnswers = 1000;
        if (++fruitlessAnswers_ >= kMostFruitlessAnswers) {
            Fail("the operator's answers change nothing and no time passes (" +
                 std::to_string(kMostFruitlessAnswers) + " in a row, the last by " + d.by +
                 "): " + DescribeScreen(screen));
        }
    } else {
        fruitlessAnswers_ = 0;
    }
    lastAnswerAt_ = now;
    changesAtLastAnswer_ = changes_;
    // An action ends any operator wait and the patience clock, and records the windows that were
    // just answered.
    operatorWake_.reset();
    unansweredSince_.reset();
    answeredWindows_ = AnswerableWindows();
    return Consulted::Acted;
}

// Blocks the calling thread until it has a posted or sent message, a quit, or a paint or timer
// due, consulting the operator whenever the thread is settled. It returns FALSE only for a thread
// without a queue, and throws OperatorError on failure.
win::BOOL WindowManager::WaitMessage() {
    const win::DWORD thread = CurrentThread();
    auto* queue = queues_.queue(thread);
    if (queue == nullptr) {
        SetError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    auto* sent = queues_.sent(thread);
    const bool* quit = queues_.quitFlag(thread); // kept with the queue
    // Asked at every other thread's blocking call while this one waits: it copies the
    // pointers, one load fewer each time.
    const auto ready = [queue, quit, sent] {
        return !queue->empty() || *quit || (sent != nullptr && !sent->empty());
    };
    for (;;) {
        // A failure recorded earlier, from any thread, ends this wait with the same error.
        if (!failure_.empty()) {
            throw OperatorError(failure_);
        }
        EndProcessIfSessionEnded();
        // A thread waiting for input takes the messages sent to its windows meanwhile.
        DeliverSentMessages(thread);
        if (ready() || PaintOrTimerDue(thread)) {
            return win::TRUE;
        }
        // After an action the loop checks again at once, since the messages just posted usually
        // make the queue ready.
        if (Settled(thread) && Consult(thread) == Consulted::Acted) {
            continue;
        }
        const Time now = machine_.Clock().Now();
        // The deadline is the earliest of this thread's timers, a pending operator wake and the
        // patience limit. With none of them, the block waits on ready alone.
        std::optional<Time> deadline;
        const auto earlier = [&](Time t) { deadline = deadline ? std::min(*deadline, t) : t; };
        for (const auto& t : timers_) {
            if (t.thread == thread) {
                earlier(t.due);
            }
        }
        if (operatorWake_ && *operatorWake_ > now) {
            earlier(*operatorWake_);
        }
        // Patience counts from the first unanswered consultation. For example, unanswered at 2 s
        // with 30 s of patience fails at 32 s or later; until then the block wakes at 32 s to
        // check.
        if (unansweredSince_) {
            const Time limit = *unansweredSince_ + patience_;
            if (now >= limit) {
                Screen screen = CurrentScreen();
                std::erase_if(screen, [](const ScreenWindow& w) { return !w.enabled; });
                Fail("the program has waited " + std::to_string(patience_ / kMillisecond) +
                     " ms for the user and no operator answer came: " + DescribeScreen(screen) +
                     (operator_ && !operator_->WhyNot().empty() ? " (" + operator_->WhyNot() + ")" : ""));
            }
            earlier(limit);
        }
        try {
            machine_.Clock().Block(ready, deadline);
        } catch (const StuckError&) {
            // A deadlock between threads in SendMessage is left to its own error, which names
            // them. Otherwise the failure describes the waiting screen, or says that no window is
            // shown.
            if (!PendingSends().empty()) {
                throw; // threads wait for one another's messages: the stuck error names them
            }
            Screen screen = CurrentScreen();
            std::erase_if(screen, [](const ScreenWindow& w) { return !w.enabled; });
            if (screen.empty()) {
                Fail("the program waits for input, shows no window and nothing is left to happen");
            }
            // Fail throws, so this line is reached only when some enabled window is shown.
            Fail("the program waits for the user and no operator answer applies: " + DescribeScreen(screen) +
                 (operator_ && !operator_->WhyNot().empty() ? " (" + operator_->WhyNot() + ")"
                                                            : (operator_ ? "" : " (no operator)")));
        }
    }
}

// Only the topmost visible, enabled window of the program is considered. Its thread is consulted
// only when that thread's posted queue is empty, and the result is true only if the operator
// acted.
bool WindowManager::OnIdle() {
    if (!failure_.empty() || !operator_) {
        return false;
    }
    for (auto h : zOrder_) {
        const Window* w = Find(h);
        if (w == nullptr || !w->Visible() || !w->Enabled() || w->kind == Kind::Other) {
            continue;
        }
        auto* queue = queues_.queue(w->thread);
        if (queue == nullptr || !queue->empty()) {
            return false;
        }
        return Consult(w->thread) == Consulted::Acted;
    }
    return false;
}

} // namespace sim
