// The limits of a run, kept alike by a graph built from a patch and one rebuilt from its script.
#pragma once

#include <cstdint>

namespace host {

// The most samples a block may hold: blocks of any size up to it run alike.
inline constexpr int kMaxBlockSize = 65536;

// The highest sample rate a run takes, in Hz, from a patch, --sample-rate or an input file: a
// float WAV's header holds the bytes a second of it at every channel count read.
inline constexpr int kMaxSampleRate = 1000000;

// The longest run a patch may ask for: an hour at 192 kHz (outputs that pass 4 GiB are RF64).
inline constexpr std::int64_t kMaxLength = 3600ll * 192000;

} // namespace host
