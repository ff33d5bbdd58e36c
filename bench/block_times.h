// Block times of a road. A benchmark iteration runs the same stretch of audio block by block, so
// every block of the stretch is timed once per iteration and its best time kept: what the machine
// does beside the road (preemption, other processes) drops out, and what is left is the road's own
// cost. Reported apart for the blocks that carry a frame and for the plain blocks between them,
// each as the median and the slowest of those best times, in microseconds.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

class BlockTimes {
public:
    explicit BlockTimes(std::size_t blocks)
        : bestMicroseconds_(blocks, std::numeric_limits<double>::infinity()),
          framed_(blocks, false) {}

    // Times work() as block `block` of the stretch; work returns whether a frame went through
    // the road in that block.
    template <typename Work> void time(std::size_t block, Work&& work) {
        const auto start = std::chrono::steady_clock::now();
        const bool framed = work();
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        bestMicroseconds_[block] = std::min(bestMicroseconds_[block], took.count());
        framed_[block] = framed;
    }

    void report(benchmark::State& state) const {
        reportKind(state, true, "frame_block");
        reportKind(state, false, "plain_block");
    }

private:
    void reportKind(benchmark::State& state, bool framed, const std::string& name) const {
        std::vector<double> times;
        for (std::size_t b = 0; b < framed_.size(); ++b)
            if (framed_[b] == framed)
                times.push_back(bestMicroseconds_[b]);
        if (times.empty())
            return;
        std::sort(times.begin(), times.end());
        state.counters[name + "_median_us"] = times[times.size() / 2];
        state.counters[name + "_slowest_us"] = times.back();
    }

    std::vector<double> bestMicroseconds_;
    std::vector<bool> framed_;
};
