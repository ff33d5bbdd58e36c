// What the host knows of a patch's latency, apart from how it finds it, so that the host engine
// (built without the patch's JSON) can hold it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

struct LatencyFinding {
    std::optional<std::int64_t> samples; // the same for every wired output, when known
    std::string why;                     // how it arises, or why it cannot be known
};

} // namespace host
