// Runs an audio module over a whole signal in blocks of a chosen size, with pin events placed at
// absolute sample times, so that a test can compare the outputs of different block sizes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "support/part_fixture.h"

namespace test_audio {

// An event at an absolute sample: act queues it on the fixture at the position it is given.
struct TimedEvent {
    std::int64_t time;
    std::function<void(host::PartFixture&, std::int32_t position)> act;
};

// Feeds inputs (pin name and samples, all of one length) block by block; events are queued in the
// block that holds their time. Events must be in time order.
inline void feed(host::PartFixture& f,
                 const std::vector<std::pair<const char*, std::span<const float>>>& inputs,
                 std::int64_t length, std::int32_t blockSize,
                 const std::vector<TimedEvent>& events) {
    std::size_t next = 0;
    for (std::int64_t start = 0; start < length; start += blockSize) {
        const auto frames =
            static_cast<std::int32_t>(std::min<std::int64_t>(blockSize, length - start));
        for (const auto& [pin, samples] : inputs)
            std::copy_n(samples.begin() + start, frames, f.audio(pin).begin());
        while (next < events.size() && events[next].time < start + frames) {
            events[next].act(f, static_cast<std::int32_t>(events[next].time - start));
            ++next;
        }
        f.runBlock(frames);
    }
}

} // namespace test_audio
