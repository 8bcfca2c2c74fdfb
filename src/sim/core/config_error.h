// A malformed machine or drive description: the message names the source and the field.
#pragma once

#include <stdexcept>

namespace sim {

class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace sim
