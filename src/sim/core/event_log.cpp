#include "sim/core/event_log.h"

#include <unistd.h>

namespace sim {

EventLog::~EventLog() {
    if (sink_ != nullptr) {
        std::fclose(sink_);
    }
}

void EventLog::Add(const std::string& kind, const Fields& fields) {
    Fields event = Fields::object();
    event["t"] = static_cast<double>(clock_.Now()) / kMillisecond;
    event["ev"] = kind;
    if (fields.is_object()) {
        for (const auto& [key, value] : fields.items()) {
            event[key] = value;
        }
    }
    if (sink_ != nullptr) {
        const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        std::fwrite(line.data(), 1, line.size(), sink_);
        std::fflush(sink_);
    }
    events_.push_back(std::move(event));
}

bool EventLog::OpenSink(const std::string& path) {
    // "-" is standard output, taken over as it stands (reopening it by name would truncate
    // a file it is redirected to).
    std::FILE* file = path == "-" ? fdopen(dup(STDOUT_FILENO), "w") : std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    if (sink_ != nullptr) {
        std::fclose(sink_);
    }
    sink_ = file;
    for (const auto& event : events_) {
        const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        std::fwrite(line.data(), 1, line.size(), sink_);
    }
    std::fflush(sink_);
    return true;
}

std::vector<EventLog::Fields> EventLog::OfKind(const std::string& kind) const {
    std::vector<Fields> result;
    for (const auto& event : events_) {
        if (event["ev"] == kind) {
            result.push_back(event);
        }
    }
    return result;
}

std::string EventLog::Text() const {
    std::string text;
    for (const auto& event : events_) {
        text += event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        text += '\n';
    }
    return text;
}

} // namespace sim
