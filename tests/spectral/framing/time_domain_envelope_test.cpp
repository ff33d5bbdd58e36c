// Shaping a frame in time: buffers of no transform length are left as they were.
#include "spectral/framing/time_domain_envelope.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace {

TEST(TimeEnvelope, LeavesBuffersOfNoTransformLengthUntouched) {
    std::vector<float> buffer(258, 0.5f);
    const std::vector<float> envelope(256, 2.0f);
    spectral::applyTimeEnvelope(buffer, 255, envelope, 1.0f, false);
    spectral::applyTimeEnvelope(std::span(buffer).first(100), 256, envelope, 1.0f, false);
    EXPECT_EQ(buffer, std::vector<float>(258, 0.5f));
}

} // namespace
