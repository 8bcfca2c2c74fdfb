// A simulated PC with the form library running, a hidden main window as the dialogs'
// owner, and a scripted operator; helpers to read what the user saw.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/core/machine.h"
#include "sim/ui/operator.h"
#include "sim/ui/window_manager.h"
#include "vcl/forms.h"
#include "win/api.h"

namespace dialogs_test {

using nlohmann::json;
using Fields = nlohmann::ordered_json;

// Each test gets its own machine, application and main window, built in this order: the machine
// powers on, then the application is created, then the main window that every dialog here takes as
// owner.
class DialogTest : public ::testing::Test {
protected:
    // Delegates with an empty JSON object, so the machine is built from an empty description.
    DialogTest() : DialogTest(json::object()) {}
    explicit DialogTest(const json& description)
        : machine(sim::Machine::FromJson(description, "dialog test machine")) {
        machine->PowerOn();
        app = std::make_unique<vcl::TApplication>();
        app->CreateForm(mainWindow);
        // The text test's kOwner holds this same caption, and its Chinese owner dialogs are
        // expected to show it.
        mainWindow->SetCaption("Ostrel Test Updater");
    }
    // The application is reset first, while the machine it runs on still exists.
    ~DialogTest() override { app.reset(); }

    // Wraps the rule array as {"rules": rules} for the window manager; tests call this before
    // ShowModal so the operator is in place when the dialog appears.
    void Script(const json& rules) {
        machine->Windows().SetOperator(sim::ScriptedOperator::FromJson({{"rules", rules}}, "test script"));
    }
    // One rule for the dialog of `className`.
    static json On(const char* className, const json& action) {
        // For example, On("TShowMsg", {{"click", "cmdNo"}}) gives {"click": "cmdNo", "window":
        // {"class": "TShowMsg"}}; an action's own "window" key would be overwritten.
        json rule = action;
        rule["window"] = {{"class", className}};
        return rule;
    }
    std::vector<Fields> Events(const char* kind) const { return machine->Log().OfKind(kind); }
    // The last showing of a window of `className`.
    Fields Shown(const std::string& className) const {
        Fields found;
        // Keeps overwriting found, so the latest match wins; with no match the result stays a null
        // JSON value.
        for (const auto& e : Events("window-show")) {
            if (e["class"] == className) {
                found = e;
            }
        }
        return found;
    }
    static Fields Control(const Fields& shown, const std::string& name) {
        // Returns the first control with that name, or a null JSON value if none has it.
        for (const auto& c : shown["controls"]) {
            if (c["name"] == name) {
                return c;
            }
        }
        return nullptr;
    }
    std::vector<std::string> ControlNames(const Fields& shown) const {
        std::vector<std::string> names;
        // Keeps the order of the show event's control list; tests compare that order exactly.
        for (const auto& c : shown["controls"]) {
            names.push_back(c["name"]);
        }
        return names;
    }
    const win::LOGFONTA& FontOf(vcl::TControl& control) {
        const win::LOGFONTA* font = machine->Windows().FontOf(control.Handle());
        // A missing font fails the test, but a zero-filled static font is still returned so the
        // caller can read its fields.
        EXPECT_NE(font, nullptr);
        static const win::LOGFONTA none{};
        return font != nullptr ? *font : none;
    }
    int OuterWidth(vcl::TForm& form) {
        const win::RECT r = machine->Windows().Bounds(form.Handle());
        // For example, left 100 and right 426 give an outer width of 326.
        return r.right - r.left;
    }

    // The main window's auto-close: after 1500 ms, WM_CLOSE to the window titled `caption`.
    struct AutoClose {
        AutoClose(vcl::TComponent* owner, const std::string& caption) : timer(owner) {
            // Stays disabled while the interval and handler are set, and only runs once setup is
            // done.
            timer.SetEnabled(false);
            timer.SetInterval(1500);
            timer.OnTimer = [this, caption](vcl::TObject*) {
                // Disables itself first, so each AutoClose fires at most once.
                timer.SetEnabled(false);
                // Searches by title alone; if no window has it, found stays false and nothing is
                // sent.
                if (win::HWND window = win::FindWindowA(nullptr, caption.c_str())) {
                    found = true;
                    win::SendMessageA(window, win::WM_CLOSE, 0, 0);
                }
            };
            timer.SetEnabled(true);
        }
        vcl::TTimer timer;
        bool found = false;
    };

    std::unique_ptr<sim::Machine> machine;
    std::unique_ptr<vcl::TApplication> app;
    vcl::TForm* mainWindow = nullptr;
};

} // namespace dialogs_test
