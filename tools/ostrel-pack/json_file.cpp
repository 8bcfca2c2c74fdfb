#include "json_file.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/package_writer.h"

namespace ostrel::pack {

namespace {

using nlohmann::json;

// Where the parser is, in the form build errors name fields: slots[0].image.size.
class FieldTracker {
public:
    bool Event(json::parse_event_t event, const json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start:
            frames_.push_back({event == json::parse_event_t::array_start, "", 0});
            break;
        case json::parse_event_t::key:
            frames_.back().key = parsed.get<std::string>();
            break;
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            frames_.pop_back();
            ValueDone();
            break;
        case json::parse_event_t::value:
            ValueDone();
            break;
        }
        return true;
    }

    std::string Field() const {
        std::string field;
        for (const Frame& frame : frames_) {
            if (frame.array) {
                field += "[" + std::to_string(frame.index) + "]";
            } else if (!frame.key.empty()) {
                field += (field.empty() ? "" : ".") + Escaped(frame.key);
            }
        }
        return field.empty() ? "description" : field;
    }

private:
    struct Frame {
        bool array;
        std::string key;
        std::size_t index;
    };

    void ValueDone() {
        if (!frames_.empty() && frames_.back().array) {
            ++frames_.back().index;
        }
    }

    std::vector<Frame> frames_;
};

// The library's message without its "[json.exception...] " prefix.
std::string Problem(const json::exception& e) {
    const std::string what = e.what();
    const std::size_t end = what.find("] ");
    return end == std::string::npos ? what : what.substr(end + 2);
}

} // namespace

json ReadJsonFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot open '" + path.string() + "'");
    }
    FieldTracker tracker;
    try {
        return json::parse(
            in, [&](int, json::parse_event_t event, json& parsed) { return tracker.Event(event, parsed); });
    } catch (const json::out_of_range& e) {
        // A number beyond what a double holds.
        throw std::runtime_error(path.string() + ": " + tracker.Field() + ": " + Problem(e));
    } catch (const json::exception& e) {
        throw std::runtime_error(path.string() + ": not valid JSON: " + Problem(e));
    }
}

} // namespace ostrel::pack
