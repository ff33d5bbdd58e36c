// The partitioned convolver against direct convolution in double precision, for responses of
// every partition count, responses changed while it runs, and input near the float range.
#include "spectral/convolution/partitioned_convolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/test_numbers.h"
#include "support/test_signals.h"

namespace {

using test_signals::decayingNoise;
using test_signals::noise;

using SmallConvolver = spectral::PartitionedConvolver<256, 64>;
using LargeConvolver = spectral::PartitionedConvolver<512, 512>;

// One response in force from input sample `from` on, a block boundary: each input sample meets the
// head taps (the first partition) of the response in force when it arrived, and the later
// partitions of the response in force when its block was complete.
struct ResponseEra {
    std::int64_t from;
    std::vector<float> taps;
};

// Direct convolution in double precision, with the scales each output's rounding follows: the sum
// |h| |x| of its own products (the direct head), and the largest response's energy (the transforms
// spread their rounding over every output of a block alike, with |x| <= 1 here).
struct Reference {
    std::vector<double> y;
    std::vector<double> bound;
    double responseNorm = 0.0;
};

Reference directConvolution(const std::vector<float>& x, const std::vector<ResponseEra>& eras,
                            std::size_t maxTaps, std::size_t partitionTaps) {
    Reference r{std::vector<double>(x.size()), std::vector<double>(x.size())};
    for (const ResponseEra& e : eras) {
        double energy = 0.0;
        for (float h : e.taps)
            energy += std::isfinite(h) ? static_cast<double>(h) * static_cast<double>(h) : 0.0;
        r.responseNorm = std::max(r.responseNorm, std::sqrt(energy));
    }
    const auto inForceAt = [&eras](std::size_t t) -> const std::vector<float>& {
        std::size_t era = 0;
        while (era + 1 < eras.size() && static_cast<std::int64_t>(t) >= eras[era + 1].from)
            ++era;
        return eras[era].taps;
    };
    for (std::size_t m = 0; m < x.size(); ++m) {
        const std::vector<float>& head = inForceAt(m);
        const std::vector<float>& rest = inForceAt((m / partitionTaps + 1) * partitionTaps);
        const std::size_t taps = std::min(std::max(head.size(), rest.size()), maxTaps);
        for (std::size_t k = 0; k < taps && m + k < x.size(); ++k) {
            const std::vector<float>& h = k < partitionTaps ? head : rest;
            if (k >= h.size())
                continue;
            const double hk = std::isfinite(h[k]) ? static_cast<double>(h[k]) : 0.0;
            r.y[m + k] += hk * static_cast<double>(x[m]);
            r.bound[m + k] += std::fabs(hk * static_cast<double>(x[m]));
        }
    }
    return r;
}

// The head's float dot product errs by up to about 3e-5 of sum |h| |x| (512 roundings) and
// typically by 1e-6 of it; the transforms of twice the partition add about 1e-7 of the response's
// norm. 1e-5 and 1e-6 of them catch any tap that is missing, doubled or met by the wrong sample,
// which moves an output by a whole |h x|, about a thousand times more.
void expectMatches(const std::vector<float>& got, const Reference& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.y.size());
    for (std::size_t n = 0; n < got.size(); ++n)
        ASSERT_NEAR(got[n], want.y[n], 1e-5 * want.bound[n] + 1e-6 * want.responseNorm)
            << what << " at sample " << n;
}

template <typename Convolver> std::vector<float> run(Convolver& c, const std::vector<float>& x) {
    std::vector<float> y;
    y.reserve(x.size());
    for (float v : x)
        y.push_back(c.process(v));
    return y;
}

struct LengthCase {
    std::string name;
    std::size_t taps;
};

void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.name;
}

class ConvolverLengths : public testing::TestWithParam<LengthCase> {};

INSTANTIATE_TEST_SUITE_P(
    Partitions, ConvolverLengths,
    testing::Values(LengthCase{"OneTap", 1}, LengthCase{"ShortHead", 100},
                    LengthCase{"WholeHead", 256}, LengthCase{"HeadAndOneTap", 257},
                    LengthCase{"TwoPartitionsLessOne", 511}, LengthCase{"ThreePartitionsPart", 700},
                    LengthCase{"ManyPartitions", 5000}, LengthCase{"Capacity", 256 * 64},
                    LengthCase{"BeyondCapacity", 256 * 64 + 300}),
    [](const auto& row) { return row.param.name; });

// The input stops (goes to zeros) after a while, so the output also covers the response's tail.
TEST_P(ConvolverLengths, EqualsTheDirectConvolutionFromSampleZeroThroughTheTail) {
    const std::size_t taps = GetParam().taps;
    const std::vector<float> h = decayingNoise(taps, 7);
    std::vector<float> x = noise(3 * 256 + 77, 11);
    x.resize(x.size() + std::min<std::size_t>(taps, 256 * 64) + 600, 0.0f);
    auto c = std::make_unique<SmallConvolver>();
    c->setResponse(h);
    EXPECT_EQ(c->partitionCount(),
              static_cast<int>((std::min<std::size_t>(taps, 256 * 64) + 255) / 256));
    expectMatches(
        run(*c, x),
        directConvolution(x, {{0, h}}, SmallConvolver::kMaxTaps, SmallConvolver::kPartitionTaps),
        GetParam().name);
}

TEST(PartitionedConvolver, LargePartitionsEqualTheDirectConvolution) {
    const std::vector<float> h = decayingNoise(4 * 512 + 13, 3);
    const std::vector<float> x = noise(10 * 512 + 5, 4);
    auto c = std::make_unique<LargeConvolver>();
    c->setResponse(h);
    expectMatches(
        run(*c, x),
        directConvolution(x, {{0, h}}, LargeConvolver::kMaxTaps, LargeConvolver::kPartitionTaps),
        "large");
}

// A new response at a block boundary applies to the samples from there on; the samples of the block
// just completed keep the head they met and meet the new partitions, and what earlier blocks left
// in the delay line keeps the old response; lengths change both ways so that pending slots of a
// longer response outlive a shorter one.
TEST(PartitionedConvolver, ResponseChangedAtABlockBoundaryAppliesToLaterInput) {
    const std::vector<ResponseEra> eras{{0, decayingNoise(1500, 1)},
                                        {4 * 256, decayingNoise(300, 2)},
                                        {6 * 256, decayingNoise(100, 5)},
                                        {7 * 256, decayingNoise(2100, 6)}};
    const std::vector<float> x = noise(20 * 256, 9);
    auto c = std::make_unique<SmallConvolver>();
    std::vector<float> y;
    std::size_t next = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        if (next < eras.size() && static_cast<std::int64_t>(n) == eras[next].from) {
            ASSERT_TRUE(c->atBlockBoundary());
            c->setResponse(eras[next++].taps);
        }
        y.push_back(c->process(x[n]));
    }
    expectMatches(
        y, directConvolution(x, eras, SmallConvolver::kMaxTaps, SmallConvolver::kPartitionTaps),
        "changing response");
}

TEST(PartitionedConvolver, ResetForgetsTheInputAndStartsANewBlockGrid) {
    const std::vector<float> h = decayingNoise(900, 12);
    const std::vector<float> before = noise(1000, 13);
    const std::vector<float> after = noise(2000, 14);
    auto c = std::make_unique<SmallConvolver>();
    c->setResponse(h);
    run(*c, before);
    c->reset();
    expectMatches(run(*c, after),
                  directConvolution(after, {{0, h}}, SmallConvolver::kMaxTaps,
                                    SmallConvolver::kPartitionTaps),
                  "after reset");
}

TEST(PartitionedConvolver, NonFiniteTapsCountAsZero) {
    std::vector<float> h = decayingNoise(800, 15);
    h[3] = kNaN;
    h[400] = kInf;
    h[700] = -kInf;
    const std::vector<float> x = noise(2000, 16);
    auto c = std::make_unique<SmallConvolver>();
    c->setResponse(h);
    expectMatches(
        run(*c, x),
        directConvolution(x, {{0, h}}, SmallConvolver::kMaxTaps, SmallConvolver::kPartitionTaps),
        "non-finite taps");
}

// Input at the largest floats gives finite output throughout, and once it has rung out through
// the whole response the output is again that of the ordinary input alone.
TEST(PartitionedConvolver, InputNearTheFloatRangeGivesFiniteOutputAndRingsOut) {
    const std::vector<float> h = decayingNoise(3000, 18);
    std::vector<float> x = noise(12000, 19);
    std::vector<float> ordinary = x;
    constexpr std::size_t kLoudEnd = 1500;
    for (std::size_t n = 0; n < kLoudEnd; ++n) {
        x[n] = n % 3 == 0 ? kLargest : -kLargest;
        ordinary[n] = 0.0f;
    }
    auto c = std::make_unique<SmallConvolver>();
    c->setResponse(h);
    const std::vector<float> y = run(*c, x);
    for (std::size_t n = 0; n < y.size(); ++n)
        ASSERT_TRUE(std::isfinite(y[n])) << "sample " << n;
    const Reference want = directConvolution(ordinary, {{0, h}}, SmallConvolver::kMaxTaps,
                                             SmallConvolver::kPartitionTaps);
    for (std::size_t n = kLoudEnd + h.size() + 2 * 256; n < y.size(); ++n)
        ASSERT_NEAR(y[n], want.y[n], 1e-5 * want.bound[n] + 1e-6 * want.responseNorm)
            << "sample " << n;
}

TEST(PartitionedConvolver, WithoutAResponseTheOutputIsSilent) {
    auto c = std::make_unique<SmallConvolver>();
    for (float v : noise(1000, 17))
        ASSERT_EQ(c->process(v), 0.0f);
    EXPECT_EQ(c->partitionCount(), 0);
}

} // namespace
