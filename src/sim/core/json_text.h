// Reading the JSON texts of the simulated PC (machine descriptions, operator scripts):
// keys made printable for one-line errors, and parsing that reports a number too large
// for a double by the field that holds it instead of the JSON library's exception.
#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace sim {

// A key as it appears in an error: control characters made visible as \xNN, so the
// error stays one line.
std::string PrintableKey(const std::string& key);

// A number that does not fit a double ("1e999"); the message is "FIELD: number out of
// range", FIELD being the value's path such as drives[0].flash.chip.size.
class JsonNumberError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// nlohmann::json::parse, except that a number out of range throws JsonNumberError.
// Syntax errors still throw nlohmann::json::parse_error.
nlohmann::json ParseJsonText(const std::string& text);

} // namespace sim
