// The times at which a part sent values, and the evenly spaced grids they are checked against.
#pragma once

#include <cstdint>
#include <vector>

#include "host/part_fixture.h"

namespace test_support {

inline std::vector<std::int64_t> timesOf(const std::vector<host::SentValue> &sent) {
    std::vector<std::int64_t> times;
    for (const auto &v : sent)
        times.push_back(v.time);
    return times;
}

// count times from first, step apart.
inline std::vector<std::int64_t> grid(std::int64_t first, std::int64_t step, int count) {
    std::vector<std::int64_t> times;
    for (int i = 0; i < count; ++i)
        times.push_back(first + i * step);
    return times;
}

} // namespace test_support
