#include "sim/core/event_log.h"

#include <unistd.h>

namespace sim {

EventLog::~EventLog() {
    if (sink_ != nullptr) {
        std::fclose(sink_);
    }
}

EventLog::Fields EventLog::Assemble(Pending& pending) {
    Fields event = Fields::object();
    event["t"] = static_cast<double>(pending.t) / kMillisecond;
    event["ev"] = std::move(pending.kind);
    if (pending.build) {
        pending.build(event);
    } else if (pending.fields.is_object()) {
        for (auto& [key, value] : pending.fields.items()) {
            event[key] = std::move(value);
        }
    }
    return event;
}

void EventLog::AssemblePending() const {
    if (pending_.empty()) {
        return;
    }
    events_.reserve(events_.size() + pending_.size());
    for (Pending& pending : pending_) {
        events_.push_back(Assemble(pending));
    }
    pending_.clear();
}

void EventLog::Write(const Fields& event) {
    const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), sink_);
    std::fflush(sink_);
}

void EventLog::Add(const std::string& kind, Fields fields) {
    Pending pending{clock_.Now(), kind, std::move(fields), nullptr};
    if (sink_ != nullptr) {
        events_.push_back(Assemble(pending));
        Write(events_.back());
        return;
    }
    pending_.push_back(std::move(pending));
}

void EventLog::AddLater(const std::string& kind, FieldBuilder build) {
    Pending pending{clock_.Now(), kind, nullptr, std::move(build)};
    if (sink_ != nullptr) {
        events_.push_back(Assemble(pending));
        Write(events_.back());
        return;
    }
    pending_.push_back(std::move(pending));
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
    AssemblePending();
    for (const auto& event : events_) {
        const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        std::fwrite(line.data(), 1, line.size(), sink_);
    }
    std::fflush(sink_);
    return true;
}

const std::vector<EventLog::Fields>& EventLog::Events() const {
    AssemblePending();
    return events_;
}

std::vector<EventLog::Fields> EventLog::OfKind(const std::string& kind) const {
    std::vector<Fields> result;
    for (const auto& event : Events()) {
        if (event["ev"] == kind) {
            result.push_back(event);
        }
    }
    return result;
}

std::string EventLog::Text() const {
    std::string text;
    for (const auto& event : Events()) {
        text += event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        text += '\n';
    }
    return text;
}

} // namespace sim
