// The limits of a run, kept alike by a graph built from a patch and one rebuilt from its script.
#pragma once

#include <cstdint>

namespace host {

// The longest run a patch may ask for: an hour at 192 kHz (outputs that pass 4 GiB are RF64).
inline constexpr std::int64_t kMaxLength = 3600ll * 192000;

} // namespace host
