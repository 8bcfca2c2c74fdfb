#include "sim/core/json_text.h"

#include <vector>

namespace sim {

namespace {

using Json = nlohmann::json;

// Follows the path of the value being read, to name the field a failure stops at.
class PathTracker : public nlohmann::json_sax<Json> {
public:
    std::string failedPath;

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override {
        levels_.push_back({});
        return true;
    }
    bool key(string_t& name) override {
        levels_.back().key = name;
        return true;
    }
    bool end_object() override {
        levels_.pop_back();
        return Value();
    }
    bool start_array(std::size_t) override {
        levels_.push_back({true});
        return true;
    }
    bool end_array() override {
        levels_.pop_back();
        return Value();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        failedPath = Path();
        return false;
    }

private:
    struct Level {
        bool array = false;
        std::size_t index = 0;
        std::string key;
    };

    bool Value() {
        if (!levels_.empty() && levels_.back().array) {
            ++levels_.back().index;
        }
        return true;
    }
    std::string Path() const {
        std::string path;
        for (const Level& level : levels_) {
            if (level.array) {
                path += "[" + std::to_string(level.index) + "]";
            } else {
                path += (path.empty() ? "" : ".") + PrintableKey(level.key);
            }
        }
        return path.empty() ? "(top level)" : path;
    }

    std::vector<Level> levels_;
};

} // namespace

std::string PrintableKey(const std::string& key) {
    std::string out;
    for (unsigned char c : key) {
        if (c < 32 || c == 127) {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

Json ParseJsonText(const std::string& text) {
    try {
        return Json::parse(text);
    } catch (const Json::out_of_range&) {
        PathTracker tracker;
        Json::sax_parse(text, &tracker);
        throw JsonNumberError(tracker.failedPath + ": number out of range");
    }
}

} // namespace sim
