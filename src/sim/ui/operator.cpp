#include "sim/ui/operator.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

#include "sim/core/json_text.h"

namespace sim {

namespace {

// A whole number of milliseconds an operator may wait.
bool OperatorMilliseconds(const nlohmann::json& value) {
    return value.is_number_integer() && value.get<long long>() >= 0 &&
           value.get<long long>() <= kMaxOperatorMilliseconds;
}

std::string WithoutAccelerators(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
        }
        out += text[i];
    }
    return out;
}

bool Matches(const ScriptedOperator::Match& m, const std::string& value) {
    if (!m.set) {
        return true;
    }
    return m.exact ? value == m.value : value.find(m.value) != std::string::npos;
}

ScriptedOperator::Match ReadMatch(const nlohmann::json& j, const std::string& where) {
    ScriptedOperator::Match m;
    m.set = true;
    if (j.is_string()) {
        m.value = j.get<std::string>();
    } else if (j.is_object() && j.size() == 1 && j.contains("equals") && j["equals"].is_string()) {
        m.value = j["equals"].get<std::string>();
        m.exact = true;
    } else {
        throw OperatorScriptError(where + ": expected a text or {\"equals\": text}");
    }
    return m;
}

std::string Describe(const ScreenWindow& w) {
    return "\"" + w.caption + "\" (" + w.className + ")";
}

} // namespace

const ScreenControl* FindScreenControl(const ScreenWindow& window, const std::string& name) {
    for (const auto& c : window.controls) {
        if (c.name == name) {
            return &c;
        }
    }
    for (const auto& c : window.controls) {
        if (!c.text.empty() && WithoutAccelerators(c.text) == name) {
            return &c;
        }
    }
    return nullptr;
}

std::unique_ptr<ScriptedOperator> ScriptedOperator::FromJson(const nlohmann::json& script,
                                                             const std::string& source) {
    auto op = std::make_unique<ScriptedOperator>();
    if (!script.is_object()) {
        throw OperatorScriptError(source + ": an operator script is an object with \"rules\"");
    }
    for (const auto& [key, value] : script.items()) {
        if (key == "patience") {
            if (!OperatorMilliseconds(value)) {
                throw OperatorScriptError(source +
                                          ": \"patience\" must be a number of milliseconds from 0 to " +
                                          std::to_string(kMaxOperatorMilliseconds));
            }
            op->patience_ = static_cast<Time>(value.get<std::uint64_t>()) * kMillisecond;
        } else if (key != "rules" && key != "comment") {
            throw OperatorScriptError(source + ": unknown field \"" + PrintableKey(key) + "\"");
        }
    }
    if (!script.contains("rules") || !script["rules"].is_array()) {
        throw OperatorScriptError(source + ": \"rules\" must be a list");
    }
    int number = 0;
    for (const auto& r : script["rules"]) {
        ++number;
        const std::string where = source + ": rule " + std::to_string(number);
        if (!r.is_object()) {
            throw OperatorScriptError(where + ": a rule is an object");
        }
        Rule rule;
        int actions = 0;
        bool doGiven = false;
        for (const auto& [key, value] : r.items()) {
            if (key == "window") {
                if (!value.is_object()) {
                    throw OperatorScriptError(where + ": \"window\" is an object of caption, class and text");
                }
                for (const auto& [field, match] : value.items()) {
                    if (field == "caption") {
                        rule.caption = ReadMatch(match, where + ", window caption");
                    } else if (field == "class") {
                        rule.className = ReadMatch(match, where + ", window class");
                    } else if (field == "text") {
                        rule.text = ReadMatch(match, where + ", window text");
                    } else {
                        throw OperatorScriptError(where + ": unknown window field \"" + PrintableKey(field) +
                                                  "\"");
                    }
                }
            } else if (key == "click" && value.is_string()) {
                rule.action = Decision::Action::Click;
                rule.control = value.get<std::string>();
                ++actions;
            } else if (key == "select" && value.is_string()) {
                rule.action = Decision::Action::Select;
                rule.control = value.get<std::string>();
                ++actions;
            } else if (key == "row" && (value.is_number_integer() && value.get<long long>() >= 0)) {
                rule.row = value.get<int>();
            } else if (key == "item") {
                rule.item = ReadMatch(value, where + ", item");
            } else if (key == "close" && value == true) {
                rule.action = Decision::Action::Close;
                ++actions;
            } else if (key == "key" && value == "Alt+F4") {
                rule.action = Decision::Action::AltF4;
                ++actions;
            } else if (key == "key" && (value == "Enter" || value == "Esc")) {
                rule.action = Decision::Action::Key;
                rule.key = value == "Enter" ? win::VK_RETURN : win::VK_ESCAPE;
                ++actions;
            } else if (key == "taskbarClose" && value == true) {
                rule.action = Decision::Action::TaskbarClose;
                ++actions;
            } else if (key == "wait" && OperatorMilliseconds(value)) {
                rule.action = Decision::Action::Wait;
                rule.wait = static_cast<Time>(value.get<std::uint64_t>()) * kMillisecond;
                ++actions;
            } else if (key == "times" && value.is_number_integer() && value.get<long long>() >= 1 &&
                       value.get<long long>() <= 10) {
                rule.times = value.get<int>();
            } else if (key == "drive" && value.is_string()) {
                rule.action = Decision::Action::Drive;
                rule.device = value.get<std::string>();
                ++actions;
            } else if (key == "session" && (value == "logoff" || value == "shutdown")) {
                rule.action = Decision::Action::Session;
                rule.deed = value.get<std::string>();
                ++actions;
            } else if (key == "do" && (value == "remove-disc" || value == "push-tray-in")) {
                rule.deed = value.get<std::string>();
                doGiven = true;
            } else if (key == "once" && value.is_boolean()) {
                rule.once = value.get<bool>();
            } else if (key != "comment") {
                throw OperatorScriptError(where + ": unknown or malformed field \"" + PrintableKey(key) +
                                          "\" (" + value.dump() + ")");
            }
        }
        if (actions != 1) {
            throw OperatorScriptError(where + ": a rule needs exactly one action: click, select, close, key, "
                                              "taskbarClose, wait, drive or session");
        }
        if ((rule.action == Decision::Action::Drive) != doGiven) {
            throw OperatorScriptError(where + ": \"drive\" and \"do\" go together");
        }
        if (rule.times != 1 && rule.action != Decision::Action::Click) {
            throw OperatorScriptError(where + ": \"times\" belongs to \"click\"");
        }
        if (rule.action == Decision::Action::Select && rule.row < 0 && !rule.item.set) {
            throw OperatorScriptError(where + ": \"select\" needs a \"row\" or an \"item\"");
        }
        if (rule.action != Decision::Action::Select && (rule.row >= 0 || rule.item.set)) {
            throw OperatorScriptError(where + ": \"row\" and \"item\" belong to \"select\"");
        }
        op->rules_.push_back(std::move(rule));
    }
    return op;
}

std::unique_ptr<ScriptedOperator> ScriptedOperator::FromFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        throw OperatorScriptError(path.string() + ": cannot be read");
    }
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json script;
    try {
        script = ParseJsonText(text.str());
    } catch (const JsonNumberError& e) {
        throw OperatorScriptError(path.string() + ": " + e.what());
    } catch (const nlohmann::json::parse_error& e) {
        throw OperatorScriptError(path.string() + ": not valid JSON (" + e.what() + ")");
    }
    return FromJson(script, path.string());
}

Decision ScriptedOperator::Decide(const Screen& screen, Time now) {
    (void)now;
    std::vector<std::string> reasons;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        Rule& rule = rules_[i];
        if (rule.used) {
            continue;
        }
        for (const auto& w : screen) {
            // A window's whole text is put together only for a rule that asks about it.
            if (!w.enabled || !Matches(rule.caption, w.caption) || !Matches(rule.className, w.className) ||
                (rule.text.set && !Matches(rule.text, w.AllText()))) {
                continue;
            }
            const std::string ruleName = "rule " + std::to_string(i + 1);
            Decision d;
            d.action = rule.action;
            d.window = w.handle;
            d.by = ruleName;
            std::string problem;
            if (rule.action == Decision::Action::TaskbarClose) {
                if (!w.taskbar) {
                    problem = "has no taskbar button";
                }
            } else if (!w.coveredBy.empty() && rule.action != Decision::Action::Wait &&
                       rule.action != Decision::Action::Session) {
                problem = "is covered by window \"" + w.coveredBy + "\"";
            } else if (rule.action == Decision::Action::Click || rule.action == Decision::Action::Select) {
                const ScreenControl* c = FindScreenControl(w, rule.control);
                if (c == nullptr) {
                    problem = "has no control \"" + rule.control + "\"";
                } else if (!c->enabled) {
                    problem = "has \"" + rule.control + "\" disabled";
                } else if (rule.action == Decision::Action::Click && !c->button) {
                    problem = "has \"" + rule.control + "\", which is not a button";
                } else if (rule.action == Decision::Action::Select) {
                    if (!c->items) {
                        problem = "has \"" + rule.control + "\", which is not a combo box";
                    } else if (rule.item.set) {
                        for (std::size_t row = 0; row < c->items->size(); ++row) {
                            if (Matches(rule.item, (*c->items)[row])) {
                                d.row = static_cast<int>(row);
                                break;
                            }
                        }
                        if (d.row < 0) {
                            problem = "has no row \"" + rule.item.value + "\" in \"" + rule.control + "\"";
                        }
                    } else if (static_cast<std::size_t>(rule.row) >= c->items->size()) {
                        problem = "has no row " + std::to_string(rule.row) + " in \"" + rule.control + "\"";
                    } else {
                        d.row = rule.row;
                    }
                }
                if (c != nullptr) {
                    d.control = c->handle;
                }
            } else if (rule.action == Decision::Action::Close && w.closeBox != "enabled") {
                problem = "has its close box " + (w.closeBox == "none" ? std::string("missing") : w.closeBox);
            }
            d.key = rule.key;
            d.wait = rule.wait;
            d.times = rule.times;
            d.device = rule.device;
            d.deed = rule.deed;
            if (!problem.empty()) {
                reasons.push_back(ruleName + " matches " + Describe(w) + ", which " + problem);
                continue;
            }
            if (rule.once) {
                rule.used = true;
            }
            whyNot_.clear();
            return d;
        }
    }
    whyNot_.clear();
    for (const auto& r : reasons) {
        whyNot_ += (whyNot_.empty() ? "" : "; ") + r;
    }
    if (whyNot_.empty()) {
        whyNot_ = "no rule matches";
    }
    return {};
}

Decision InteractiveOperator::Decide(const Screen& screen, Time now) {
    std::string appeared;
    for (const auto& w : screen) {
        if (std::find(shown_.begin(), shown_.end(), w.handle) == shown_.end()) {
            appeared += (appeared.empty() ? "" : ", ") + ("\"" + w.caption + "\"");
        }
    }
    shown_.clear();
    for (const auto& w : screen) {
        shown_.push_back(w.handle);
    }
    out_ << "\n-- " << now / kMillisecond << " ms: " << (appeared.empty() ? "" : appeared + " appeared; ")
         << "the program waits for you --\n";
    for (std::size_t i = 0; i < screen.size(); ++i) {
        const auto& w = screen[i];
        out_ << "[" << i + 1 << "] \"" << w.caption << "\" (" << w.className << "), close box " << w.closeBox
             << (w.coveredBy.empty() ? "" : ", covered by \"" + w.coveredBy + "\"") << "\n";
        for (const auto& c : w.controls) {
            out_ << "      " << (c.name.empty() ? "-" : c.name) << "  " << c.className << "  \"" << c.text
                 << "\"" << (c.enabled ? "" : " (disabled)");
            if (c.items) {
                for (std::size_t row = 0; row < c.items->size(); ++row) {
                    out_ << "\n         " << row << (static_cast<int>(row) == c.selection ? " *" : "  ")
                         << " " << (*c.items)[row];
                }
            }
            if (c.position) {
                out_ << " at " << *c.position;
            }
            out_ << "\n";
        }
    }
    for (;;) {
        out_ << "[window] click NAME | select NAME ROW | close | enter | esc | alt+f4 | taskbar-close | wait "
                "MS | logoff | shutdown > "
             << std::flush;
        std::string line;
        if (!std::getline(in_, line)) {
            return {};
        }
        std::istringstream words(line);
        std::string word;
        std::size_t index = 0;
        if (!(words >> word)) {
            continue;
        }
        if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0])) != 0) {
            // A number too long for any window is no window either.
            std::size_t number = 0;
            const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
            index = error == std::errc() && end == word.data() + word.size() && number > 0 ? number - 1
                                                                                           : screen.size();
            if (!(words >> word)) {
                continue;
            }
        }
        if (index >= screen.size()) {
            out_ << "no such window\n";
            continue;
        }
        const auto& w = screen[index];
        if (!w.coveredBy.empty() && word != "taskbar-close" && word != "wait" && word != "logoff" &&
            word != "shutdown") {
            out_ << "that window is covered by \"" << w.coveredBy << "\"\n";
            continue;
        }
        Decision d;
        d.window = w.handle;
        d.by = "terminal";
        if (word == "click" || word == "select") {
            std::string name;
            words >> name;
            const ScreenControl* c = FindScreenControl(w, name);
            if (c == nullptr) {
                out_ << "no control \"" << name << "\"\n";
                continue;
            }
            if (!c->enabled) {
                out_ << "\"" << name << "\" is disabled\n";
                continue;
            }
            d.control = c->handle;
            d.action = word == "click" ? Decision::Action::Click : Decision::Action::Select;
            if (d.action == Decision::Action::Select) {
                if (!c->items) {
                    out_ << "\"" << name << "\" has no rows to select\n";
                    continue;
                }
                if (!(words >> d.row)) {
                    out_ << "select needs a row number\n";
                    continue;
                }
                if (d.row < 0 || static_cast<std::size_t>(d.row) >= c->items->size()) {
                    out_ << "\"" << name << "\" has no row " << d.row << "\n";
                    continue;
                }
            }
        } else if (word == "close") {
            // As Windows does: a close box that is disabled or missing closes nothing.
            if (w.closeBox != "enabled") {
                out_ << "that window's close box is " << (w.closeBox == "none" ? "missing" : w.closeBox)
                     << "\n";
                continue;
            }
            d.action = Decision::Action::Close;
        } else if (word == "alt+f4") {
            d.action = Decision::Action::AltF4;
        } else if (word == "taskbar-close") {
            if (!w.taskbar) {
                out_ << "that window has no taskbar button\n";
                continue;
            }
            d.action = Decision::Action::TaskbarClose;
        } else if (word == "enter" || word == "esc") {
            d.action = Decision::Action::Key;
            d.key = word == "enter" ? win::VK_RETURN : win::VK_ESCAPE;
        } else if (word == "logoff" || word == "shutdown") {
            d.action = Decision::Action::Session;
            d.deed = word;
        } else if (word == "wait") {
            long ms = 0;
            if (!(words >> ms) || ms < 0 || ms > kMaxOperatorMilliseconds) {
                out_ << "wait needs milliseconds\n";
                continue;
            }
            d.action = Decision::Action::Wait;
            d.wait = static_cast<Time>(ms) * kMillisecond;
        } else {
            out_ << "unknown command\n";
            continue;
        }
        return d;
    }
}

} // namespace sim
