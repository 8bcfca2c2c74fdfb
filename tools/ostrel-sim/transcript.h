// A run told for a person: the event log (docs/event-log.md) turned into a short account
// of what appeared on the screen, what the operator answered, how far the progress got,
// what the drives were before and after, whether a restart was asked for and the exit
// code. Built from the events alone, so any recorded run reads the same way.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrel_sim {

// The account of `events`, in order, one line per thing a person would notice, followed
// by a summary. Events of unknown kinds are passed over.
std::string Transcript(const std::vector<nlohmann::ordered_json>& events);

} // namespace ostrel_sim
