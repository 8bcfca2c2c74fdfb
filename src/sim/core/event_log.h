// The machine's event log: one JSON object per line, each stamped with the virtual
// time in milliseconds ("t") and its kind ("ev"). Events are kept in memory for tests
// and, when a sink is set, written as they happen.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/core/scheduler.h"

namespace sim {

class EventLog {
public:
    using Fields = nlohmann::ordered_json;

    explicit EventLog(const Scheduler& clock) : clock_(clock) {}
    ~EventLog();

    // Appends one event. `fields` must be an object (or null for none).
    void Add(const std::string& kind, const Fields& fields = nullptr);
    // Writes every event, past and following, to `path` ("-": standard output) as JSON lines.
    // Returns false when it cannot.
    bool OpenSink(const std::string& path);

    const std::vector<Fields>& Events() const { return events_; }
    // The events of one kind, in order.
    std::vector<Fields> OfKind(const std::string& kind) const;
    // The whole log as JSON lines, as the sink receives it.
    std::string Text() const;

private:
    const Scheduler& clock_;
    std::vector<Fields> events_;
    std::FILE* sink_ = nullptr;
};

} // namespace sim
