// The machine's event log: one JSON object per line, each stamped with the virtual
// time in milliseconds ("t") and its kind ("ev"). Events are kept in memory for tests
// and, when a sink is set, written as they happen.
//
// Without a sink an event is kept as it was handed over (its time, kind and fields, or
// the function that builds its fields) and its JSON object is put together only when
// the log is read: the most frequent event, a command block's, then costs the run no more
// than what it records. With a sink every event is written out as it happens.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/core/scheduler.h"

namespace sim {

class EventLog {
public:
    using Fields = nlohmann::ordered_json;
    // Adds an event's own fields (after "t" and "ev") to `event`.
    using FieldBuilder = std::function<void(Fields& event)>;

    explicit EventLog(const Scheduler& clock) : clock_(clock) {}
    ~EventLog();

    // Appends one event. `fields` must be an object (or null for none).
    void Add(const std::string& kind, Fields fields = nullptr);
    // Appends one event whose fields `build` adds when the event is read or written; it
    // must capture by value whatever it needs.
    void AddLater(const std::string& kind, FieldBuilder build);
    // Writes every event, past and following, to `path` ("-": standard output) as JSON lines.
    // Returns false when it cannot.
    bool OpenSink(const std::string& path);

    const std::vector<Fields>& Events() const;
    // The events of one kind, in order.
    std::vector<Fields> OfKind(const std::string& kind) const;
    // The whole log as JSON lines, as the sink receives it.
    std::string Text() const;

private:
    // An event as it was handed over, not yet put together.
    struct Pending {
        Time t;
        std::string kind;
        Fields fields;
        FieldBuilder build;
    };
    static Fields Assemble(Pending& pending);
    // Puts together every pending event, in order.
    void AssemblePending() const;
    void Write(const Fields& event);

    const Scheduler& clock_;
    mutable std::vector<Fields> events_;
    mutable std::vector<Pending> pending_; // later than every event in events_
    std::FILE* sink_ = nullptr;
};

} // namespace sim
