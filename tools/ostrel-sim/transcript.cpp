#include "transcript.h"

#include <cstdio>
#include <map>
#include <sstream>

namespace ostrel_sim {

namespace {

using Event = nlohmann::ordered_json;

// Lines start with the virtual time; what belongs to a line (a window's texts) is
// indented under it.
constexpr const char* kIndent = "              ";

std::string Stamp(const Event& e) {
    char text[32];
    std::snprintf(text, sizeof text, "%9.3f s  ", e.value("t", 0.0) / 1000.0);
    return text;
}

std::string Str(const Event& e, const char* field) {
    const auto it = e.find(field);
    if (it == e.end() || it->is_null()) {
        return {};
    }
    return it->is_string() ? it->get<std::string>() : it->dump();
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string Hex(const Event& e, const char* field) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", e.value(field, 0u));
    return text;
}

// A button's caption as it shows: "&Yes" is "Yes", "&&" a single "&".
std::string Shown(const std::string& caption) {
    std::string out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) {
            ++i;
        }
        out += caption[i];
    }
    return out;
}

std::string WindowKind(const std::string& className) {
    if (className == "#32770") {
        return "message box";
    }
    if (className == "TMessageForm") {
        return "message dialog";
    }
    return className;
}

std::string Answer(int id) {
    static const std::map<int, std::string> names = {{1, "OK"},    {2, "Cancel"},     {3, "Abort"},
                                                     {4, "Retry"}, {5, "Ignore"},     {6, "Yes"},
                                                     {7, "No"},    {10, "Try Again"}, {11, "Continue"}};
    const auto it = names.find(id);
    return it != names.end() ? it->second : id == 0 ? "nothing" : std::to_string(id);
}

// A status text that only counts dots as time passes ("Programming ...") reads as
// the same text: its stem is the text without trailing full stops and blanks.
std::string Stem(const std::string& text) {
    const std::size_t end = text.find_last_not_of(". ");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// "37 %": a percentage label, which the progress lines already tell.
bool IsPercentage(const std::string& text) {
    const std::size_t digits = text.find_first_not_of("0123456789");
    return digits > 0 && digits != std::string::npos && text.substr(digits) == " %";
}

struct Bar {
    int low = 0;
    int high = 100;
    int tenth = -1; // the tenth last told
};

int Percent(const Bar& bar, int position) {
    const int span = bar.high - bar.low;
    return span > 0 ? (position - bar.low) * 100 / span : 0;
}

struct DriveSummary {
    std::string before;
    std::string after;
    int commands = 0;
    std::map<std::string, int> outcomes; // "check condition 02/3A/01" -> count
};

std::string DriveState(const Event& e) {
    std::string text = Str(e, "vendor") + " " + Str(e, "product") + ", revision " + Str(e, "revision");
    if (e.contains("image")) {
        text += e["image"].is_string() ? ", flash holds image " + e["image"].get<std::string>()
                                       : ", flash holds none of the package's images";
    } else if (!e.contains("flash")) {
        text += ", no flash";
    }
    return text;
}

// Moves the entries of window `from` (keys "caption\ncontrol") to window `to`.
template <typename Map> void Rekey(Map& map, const std::string& from, const std::string& to) {
    if (from == to) {
        return;
    }
    for (auto it = map.begin(); it != map.end();) {
        if (it->first.rfind(from + "\n", 0) == 0) {
            auto value = it->second;
            const std::string control = it->first.substr(from.size());
            it = map.erase(it);
            map[to + control] = value;
        } else {
            ++it;
        }
    }
}

class Account {
public:
    void Add(const Event& e) {
        const std::string kind = Str(e, "ev");
        if (kind == "power-on") {
            Line(e, "PC on: Windows " + std::string(Str(e, "platform") == "9x" ? "9x " : "NT ") +
                        Str(e, "version") + (e.value("wow64", false) ? " 64-bit" : "") +
                        (e.value("administrator", false) ? ", administrator" : ", standard user"));
        } else if (kind == "drive-initial") {
            drives_[Str(e, "drive")].before = DriveState(e);
            Line(e, "drive " + Str(e, "drive") + " is " + DriveState(e));
        } else if (kind == "drive-final") {
            drives_[Str(e, "drive")].after = DriveState(e);
        } else if (kind == "window-show") {
            WindowShown(e);
        } else if (kind == "window-hide") {
            Line(e, "window " + Quoted(Str(e, "caption")) +
                        (e.value("destroyed", false) ? " closes" : " is hidden"));
        } else if (kind == "window-text") {
            Retitle(e);
        } else if (kind == "control") {
            Control(e);
        } else if (kind == "operator") {
            Operator(e);
        } else if (kind == "operator-error") {
            Line(e, "operator gives no answer: " + Str(e, "message"));
        } else if (kind == "messagebox") {
            std::string by = Str(e, "by");
            by = by == "button" || by.empty() ? "" : " (by " + by + ")";
            Line(e, "answer to " + Quoted(Str(e, "caption")) + ": " + Answer(e.value("answer", 0)) + by);
        } else if (kind == "cdb") {
            Command(e);
        } else if (kind == "restart") {
            const bool accepted = e.value("accepted", false);
            restart_ =
                accepted ? "requested, accepted" : "requested, refused (error " + Str(e, "error") + ")";
            Line(e, "restart of the PC requested (flags " + Hex(e, "flags") +
                        "): " + (accepted ? "accepted" : "refused, error " + Str(e, "error")));
        } else if (kind == "session-end") {
            const std::string how = Str(e, "how");
            if (e.value("accepted", false)) {
                Line(e, how + ": the session ends, and the system ends the program");
            } else {
                const std::string reason = e.contains("reason") ? ", reason " + Quoted(Str(e, "reason")) : "";
                Line(e, how + ": refused by " + Quoted(Str(e, "caption")) + reason + "; the session goes on");
            }
        } else if (kind == "run-aborted") {
            Line(e, "run ended: " + Str(e, "reason"));
        } else if (kind == "exit") {
            exit_ = Str(e, "code");
        } else if (kind == "program-end") {
            Line(e, "the program ends (exit code " + Str(e, "code") + ")");
        } else if (kind == "boot") {
            restart_ = "requested, accepted, the PC restarted";
            Line(e, "the PC restarts; an administrator logs on");
        } else if (kind == "runonce") {
            std::string what = e.contains("started") ? "starts " + Str(e, "started")
                                                     : "starts nothing (error " + Str(e, "error") + ")";
            if (e.contains("program")) {
                what += " (" + Str(e, "program") + ")";
            }
            Line(e, "RunOnce value " + Str(e, "name") + " deleted; it " + what +
                        "; its command line: " + Str(e, "command"));
        } else {
            SystemChange(e, kind);
        }
    }

    std::string Text() {
        out_ << "\nSummary\n";
        for (const auto& [name, drive] : drives_) {
            out_ << "Drive " << name << "\n";
            out_ << "  before: " << (drive.before.empty() ? "not recorded" : drive.before) << "\n";
            out_ << "  after:  " << (drive.after.empty() ? "not recorded" : drive.after) << "\n";
            out_ << "  command blocks: " << drive.commands;
            std::string sep = " (";
            for (const auto& [outcome, count] : drive.outcomes) {
                out_ << sep << count << " " << outcome;
                sep = ", ";
            }
            out_ << (drive.outcomes.empty() ? "" : ")") << "\n";
        }
        out_ << "Restart: " << restart_ << "\n";
        out_ << "Exit code: " << (exit_.empty() ? "not recorded" : exit_) << "\n";
        return out_.str();
    }

private:
    void Line(const Event& e, const std::string& text) { out_ << Stamp(e) << text << "\n"; }
    void Under(const std::string& text) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t end = line.find_last_not_of(" \r");
            out_ << (end == std::string::npos ? "" : kIndent + line.substr(0, end + 1)) << "\n";
        }
    }

    void WindowShown(const Event& e) {
        const std::string caption = Str(e, "caption");
        captions_[Str(e, "window")] = caption;
        Line(e, "window " + Quoted(caption) + " (" + WindowKind(Str(e, "class")) + ") appears");
        std::string buttons;
        for (const auto& c : e.value("controls", Event::array())) {
            const std::string name = Str(c, "name");
            const std::string cls = Str(c, "class");
            const std::string text = Str(c, "text");
            const std::string disabled = c.value("disabled", false) ? " (disabled)" : "";
            if (cls == "Button") {
                buttons += (buttons.empty() ? "[" : " [") + Shown(text) + disabled + "]";
            } else if (cls == "msctls_progress32") {
                Bar& bar = bars_[caption + "\n" + name];
                bar = Bar{};
                if (c.contains("range")) {
                    bar.low = c["range"][0];
                    bar.high = c["range"][1];
                }
                const int percent = Percent(bar, c.value("position", bar.low));
                bar.tenth = percent / 10;
                Under(name + ": " + std::to_string(percent) + " %" + disabled);
            } else if (c.contains("items")) {
                Under(name + ":" + disabled);
                const int selection = c.value("selection", -1);
                int row = 0;
                for (const auto& item : c["items"]) {
                    Under((row++ == selection ? "  * " : "    ") + Quoted(item.get<std::string>()));
                }
            } else if (name == "Message") {
                Under(text); // a message box's text
            } else if (!text.empty()) {
                labels_[caption + "\n" + name] = text;
                Under(name + ": " + text + disabled);
            }
        }
        if (!buttons.empty()) {
            Under(buttons);
        }
        lastWindow_ = caption;
    }

    void Retitle(const Event& e) {
        const std::string handle = Str(e, "window");
        const std::string old = captions_[handle];
        const std::string caption = Str(e, "caption");
        captions_[handle] = caption;
        Line(e, "window " + Quoted(old) + " is now titled " + Quoted(caption));
        // Later events name the window's controls by its new caption.
        Rekey(bars_, old, caption);
        Rekey(labels_, old, caption);
        if (lastWindow_ == old) {
            lastWindow_ = caption;
        }
    }

    void Control(const Event& e) {
        const std::string window = Str(e, "window");
        const std::string name = Str(e, "control");
        const std::string key = window + "\n" + name;
        std::string what;
        if (e.contains("text") && !e.contains("selection")) {
            const std::string text = Str(e, "text");
            std::string& last = labels_[key];
            const bool onlyDots = !text.empty() && Stem(text) == Stem(last);
            last = text;
            if (onlyDots || IsPercentage(text)) {
                return;
            }
            what = Quoted(text);
        } else if (e.contains("position")) {
            Bar& bar = bars_[key];
            if (e.contains("range")) {
                bar.low = e["range"][0];
                bar.high = e["range"][1];
            } else {
                bar.low = 0;
                bar.high = 100;
            }
            const int percent = Percent(bar, e["position"].get<int>());
            if (percent / 10 == bar.tenth) {
                return;
            }
            bar.tenth = percent / 10;
            what = std::to_string(percent) + " %";
        } else if (e.contains("enabled")) {
            what = e["enabled"].get<bool>() ? "enabled" : "disabled";
        } else if (e.contains("visible")) {
            what = e["visible"].get<bool>() ? "shown" : "hidden";
        } else if (e.contains("added")) {
            what = "row " + Str(e, "row") + " added " + Quoted(Str(e, "added"));
        } else if (e.contains("deleted")) {
            what = "row " + Str(e, "deleted") + " removed";
        } else if (e.contains("items")) {
            what = "emptied";
        } else if (e.contains("selection")) {
            what = "row " + Str(e, "selection") + " chosen " + Quoted(Str(e, "text"));
        } else {
            return;
        }
        Line(e, (window == lastWindow_ ? "" : "in " + Quoted(window) + ": ") + name + ": " + what);
        lastWindow_ = window;
    }

    void Operator(const Event& e) {
        const std::string action = Str(e, "action");
        const std::string window = Quoted(Str(e, "window"));
        std::string what;
        if (action == "click") {
            what = "clicks " + Str(e, "control") + " in " + window;
        } else if (action == "select") {
            what = "picks row " + Str(e, "row") + " of " + Str(e, "control") + " in " + window;
        } else if (action == "close") {
            what = "closes " + window;
        } else if (action == "key") {
            what = "presses " + Str(e, "key") + " in " + window;
        } else if (action == "wait") {
            what = "waits " + Str(e, "ms") + " ms";
        } else if (action == "session") {
            what = (Str(e, "do") == "logoff" ? "logs off" : "shuts down") + std::string(" while ") + window +
                   " is shown";
        } else {
            what = action + " in " + window;
        }
        Line(e, "operator " + what + " (" + Str(e, "by") + ")");
    }

    void Command(const Event& e) {
        DriveSummary& drive = drives_[Str(e, "drive")];
        ++drive.commands;
        std::string outcome = Str(e, "outcome");
        if (e.contains("sense")) {
            outcome += " " + Str(e, "sense");
        }
        ++drive.outcomes[outcome];
    }

    // Files, registry and services: one line each; file writes are left to the file's creation.
    void SystemChange(const Event& e, const std::string& kind) {
        static const std::map<std::string, std::string> said = {
            {"file-delete", "file deleted: "},
            {"dir-create", "folder created: "},
            {"reg-create-key", "registry key created: "},
            {"reg-delete-key", "registry key deleted: "},
            {"service-stop", "service stopped: "},
            {"service-delete", "service deleted: "},
        };
        if (const auto it = said.find(kind); it != said.end()) {
            Line(e, it->second + Str(e, e.contains("path") ? "path" : e.contains("key") ? "key" : "name"));
        } else if (kind == "file-create") {
            Line(e, (e.value("replaced", false) ? "file emptied: " : "file created: ") + Str(e, "path"));
        } else if (kind == "file-copy") {
            Line(e, "file copied: " + Str(e, "from") + " to " + Str(e, "to"));
        } else if (kind == "file-attributes") {
            Line(e, "file attributes of " + Str(e, "path") + ": " + Hex(e, "attributes"));
        } else if (kind == "reg-set") {
            Line(e, "registry value set: " + Str(e, "key") + "\\" + Str(e, "name") + " = " + Str(e, "data"));
        } else if (kind == "reg-delete") {
            Line(e, "registry value deleted: " + Str(e, "key") + "\\" + Str(e, "name"));
        } else if (kind == "service-create") {
            Line(e, "service created: " + Str(e, "name") + " (" + Str(e, "binaryPath") + ")");
        } else if (kind == "service-start") {
            Line(e,
                 "service " + Str(e, "name") +
                     (e.value("started", false) ? " started" : " did not start, error " + Str(e, "error")));
        }
    }

    std::ostringstream out_;
    std::map<std::string, std::string> captions_; // window handle -> caption
    std::map<std::string, Bar> bars_;             // caption + "\n" + control
    std::map<std::string, std::string> labels_;   // caption + "\n" + control -> last text
    std::string lastWindow_;
    std::map<std::string, DriveSummary> drives_;
    std::string restart_ = "not requested";
    std::string exit_;
};

} // namespace

std::string Transcript(const std::vector<nlohmann::ordered_json>& events) {
    Account account;
    for (const auto& e : events) {
        if (e.is_object()) {
            account.Add(e);
        }
    }
    return account.Text();
}

} // namespace ostrel_sim
