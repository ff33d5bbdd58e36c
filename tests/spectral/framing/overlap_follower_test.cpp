// The overlap follower against a stream of frame gaps worked out by hand: when it measures an
// overlap, and when a running phase must be reset rather than divided.
#include "spectral/framing/overlap_follower.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct FollowStep {
    int bins;
    std::int64_t samples;
    spectral::PhaseChange change;
    int overlap;
};

TEST(OverlapFollower, MeasuresFromTheFirstValidGapAndResetsOnEveryChange) {
    using spectral::PhaseChange;
    const std::vector<FollowStep> steps{
        {129, 0, PhaseChange::reset, 0},            // first frame: a new size
        {129, 64, PhaseChange::divideByOverlap, 4}, // 256 / 64
        {129, 64, PhaseChange::keep, 4},
        {129, 0, PhaseChange::keep, 0},             // two frames in one sample: unmeasured
        {129, 32, PhaseChange::divideByOverlap, 8}, // measured again, phases kept meanwhile
        {129, 128, PhaseChange::reset, 0},          // a measured overlap changed
        {129, 300, PhaseChange::reset, 0},          // 256 / 300 = 0
        {129, 128, PhaseChange::divideByOverlap, 2},
        {257, 128, PhaseChange::reset, 0}, // a new size
        {257, std::int64_t{1} << 40, PhaseChange::reset, 0},
    };
    spectral::OverlapFollower follower;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(follower.follow(steps[i].bins, steps[i].samples), steps[i].change);
        EXPECT_EQ(follower.overlap(), steps[i].overlap);
    }
}

} // namespace
