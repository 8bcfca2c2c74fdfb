// The operator: whoever answers when the program waits for the user. The window manager
// asks it with the windows on screen; it answers with one action (click a control, pick a
// combo row, close a window, press Enter or Esc, wait) or nothing. docs/operator.md has
// the rule format of the scripted operator.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/ui/window_manager.h"

namespace sim {

struct Decision {
    enum class Action { None, Click, Select, Close, Key, AltF4, TaskbarClose, Wait, Drive, Session };
    Action action = Action::None;
    win::HWND window = nullptr;
    win::HWND control = nullptr; // Click, Select
    int row = -1;                // Select
    win::WPARAM key = 0;         // Key: VK_RETURN or VK_ESCAPE
    Time wait = 0;               // Wait
    int times = 1;               // Click: presses in a row (a double press is 2)
    std::string device;          // Drive: the device's name ("D:")
    std::string deed;            // Drive: "remove-disc", "push-tray-in"; Session: "logoff", "shutdown"
    std::string by;              // who decided ("rule 2", "terminal"), for the log
};

class Operator {
public:
    virtual ~Operator() = default;
    // `screen` lists the windows the user can act on, topmost first.
    virtual Decision Decide(const Screen& screen, Time now) = 0;
    // Why the last Decide gave nothing, for the error that ends the run (may be empty).
    virtual std::string WhyNot() const { return {}; }
    // How long the program may wait unanswered while timers run, when the operator says.
    virtual std::optional<Time> Patience() const { return std::nullopt; }
    // Whether the operator is asked only when the program needs an answer: while another
    // thread of the program still runs and the windows on screen are those of the last
    // answer, the run goes on by itself; a wait ends early when a window appears or goes.
    // A script answers whenever asked (its rules say when), so this is off by default.
    virtual bool AsksOnlyWhenNeeded() const { return false; }
};

// The longest wait or patience an operator may ask for, in virtual milliseconds: a day,
// far beyond any wait of the program, and far below what would overflow the clock.
constexpr std::int64_t kMaxOperatorMilliseconds = 24LL * 3600 * 1000;

// A malformed operator script: names the source and the rule.
class OperatorScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ScriptedOperator : public Operator {
public:
    static std::unique_ptr<ScriptedOperator> FromJson(const nlohmann::json& script,
                                                      const std::string& source);
    static std::unique_ptr<ScriptedOperator> FromFile(const std::filesystem::path& path);

    Decision Decide(const Screen& screen, Time now) override;
    std::string WhyNot() const override { return whyNot_; }
    // The script's patience (virtual ms), when it sets one.
    std::optional<Time> Patience() const override { return patience_; }

    struct Match {
        std::string value;
        bool exact = false;
        bool set = false;
    };
    struct Rule {
        Match caption;
        Match className;
        Match text;
        Decision::Action action = Decision::Action::None;
        std::string control; // Click, Select
        int row = -1;        // Select by row
        Match item;          // Select by item text
        win::WPARAM key = 0;
        Time wait = 0;
        int times = 1;
        std::string device;
        std::string deed;
        bool once = false;
        bool used = false;
    };

private:
    std::vector<Rule> rules_;
    std::optional<Time> patience_;
    std::string whyNot_;
};

// Asks a person: prints the windows on screen to `out` and reads one command from `in`
// ("click NAME", "select NAME ROW", "close", "enter", "esc", "wait MS", "logoff", "shutdown",
// each optionally preceded by the window's number). End of input answers nothing.
class InteractiveOperator : public Operator {
public:
    InteractiveOperator(std::istream& in, std::ostream& out) : in_(in), out_(out) {}
    Decision Decide(const Screen& screen, Time now) override;
    std::string WhyNot() const override { return "the terminal gave no more input"; }
    bool AsksOnlyWhenNeeded() const override { return true; }

private:
    std::istream& in_;
    std::ostream& out_;
    std::vector<win::HWND> shown_; // the windows of the last prompt, to tell what appeared
};

// Finds a control of `window` by name, or else by its text without '&' markers.
const ScreenControl* FindScreenControl(const ScreenWindow& window, const std::string& name);

} // namespace sim
