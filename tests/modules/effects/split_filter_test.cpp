// The split filter: the dry path is the input exactly 3N/4 late, the filtered path follows both
// curves and the phase offset read at each hop's own sample, and filtered plus rest is dry, for
// every host block size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/audio_feed.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"
#include "support/test_signals.h"

namespace {

using test_signals::noise;

using test_audio::TimedEvent;

constexpr const char* kAudioIn = "audioIn";
constexpr const char* kSizeChoice = "sizeChoice";
constexpr const char* kMagnitudeText = "magnitudeText";
constexpr const char* kPhaseText = "phaseText";
constexpr const char* kOffsetIn = "offsetIn";
constexpr const char* kTopFrequency = "topFrequency";
constexpr const char* kGain = "gain";
constexpr const char* kGainScale = "gainScale";
constexpr const char* kFilteredOut = "filteredOut";
constexpr const char* kRestOut = "restOut";
constexpr const char* kDryOut = "dryOut";

constexpr std::int32_t kBlockSizes[] = {1, 17, 64, 4096};

struct Outputs {
    std::vector<float> filtered, rest, dry;
    std::vector<host::StreamingChange> streaming;
};

struct Settings {
    int code = 0;
    std::string magnitude = "(-5,5)(5,5)";
    std::string phase = "(-5,0)(5,0)";
    float gain = 10.0f;
    std::int32_t gainScale = 0;
};

std::vector<TimedEvent> setup(const Settings& s) {
    return {{0, [s](host::PartFixture& f, std::int32_t p) {
                 f.setInt(kSizeChoice, s.code, p);
                 f.setText(kMagnitudeText, s.magnitude, p);
                 f.setText(kPhaseText, s.phase, p);
                 f.setFloat(kTopFrequency, 0.0f, p);
                 f.setFloat(kGain, s.gain, p);
                 f.setInt(kGainScale, s.gainScale, p);
                 f.startStreaming(kAudioIn, p);
             }}};
}

Outputs run(const std::vector<float>& input, const std::vector<float>& offset,
            std::int32_t blockSize, const std::vector<TimedEvent>& events) {
    host::PartFixture f(kPluginPath, "KWZ_NMFiltSplit");
    test_audio::feed(f, {{kAudioIn, input}, {kOffsetIn, offset}},
                     static_cast<std::int64_t>(input.size()), blockSize, events);
    return {f.recorded(kFilteredOut), f.recorded(kRestOut), f.recorded(kDryOut),
            f.streamingChanges()};
}

Outputs run(const std::vector<float>& input, std::int32_t blockSize, const Settings& s) {
    return run(input, std::vector<float>(input.size(), 0.0f), blockSize, setup(s));
}

class SplitFilterSizes : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Codes, SplitFilterSizes, testing::Values(0, 2, 4),
                         [](const auto& row) { return "N" + std::to_string(256 << row.param); });

TEST_P(SplitFilterSizes, DryIsTheInputExactlyThreeQuartersOfNLate) {
    const int n = 256 << GetParam();
    const std::vector<float> x = noise(static_cast<std::size_t>(3 * n), 1);
    Settings s;
    s.code = GetParam();
    for (std::int32_t block : kBlockSizes) {
        const Outputs o = run(x, block, s);
        for (std::size_t t = 0; t < x.size(); ++t)
            ASSERT_EQ(o.dry[t], t < static_cast<std::size_t>(3 * n / 4) ? 0.0f : x[t - 3 * n / 4])
                << "block " << block << " sample " << t;
    }
}

// A flat magnitude at the top (gain 10 on the linear scale: 1) with the phase at its middle makes
// the kernel a single unit tap: filtered equals dry and the rest vanishes, once both blocks of
// the overlap hold filtered input (from N on).
TEST_P(SplitFilterSizes, FlatUnitCurvePassesEverythingIntoTheFilteredPath) {
    const int n = 256 << GetParam();
    const std::vector<float> x = noise(static_cast<std::size_t>(4 * n), 2);
    Settings s;
    s.code = GetParam();
    const Outputs o = run(x, 64, s);
    for (std::size_t t = static_cast<std::size_t>(n); t < x.size(); ++t) {
        ASSERT_NEAR(o.filtered[t], o.dry[t], 1e-5f) << t;
        ASSERT_NEAR(o.rest[t], 0.0f, 1e-5f) << t;
    }
}

// A steady cosine on a bin of the kernel's grid comes out delayed by 3N/4, scaled by the
// magnitude curve and turned by the phase curve plus the offset (value / 36 cycle).
struct KernelCase {
    std::string name;
    std::string magnitude; // flat text level: y maps -5..5 onto 0..1
    float gain;            // the flat level's factor at gain 10 on the linear scale
    std::string phase;     // flat text level: 0 is no turn, 2.5 a quarter cycle
    float offset;          // 9 is a quarter cycle
    double turnCycles;
};

void PrintTo(const KernelCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitFilterKernel : public testing::TestWithParam<KernelCase> {};

INSTANTIATE_TEST_SUITE_P(
    Curves, SplitFilterKernel,
    testing::Values(
        KernelCase{"Unit", "(-5,5)(5,5)", 1.0f, "(-5,0)(5,0)", 0.0f, 0.0},
        KernelCase{"HalfMagnitude", "(-5,0)(5,0)", 0.5f, "(-5,0)(5,0)", 0.0f, 0.0},
        KernelCase{"QuarterTurnByPhase", "(-5,5)(5,5)", 1.0f, "(-5,2.5)(5,2.5)", 0.0f, 0.25},
        KernelCase{"QuarterTurnByOffset", "(-5,5)(5,5)", 1.0f, "(-5,0)(5,0)", 9.0f, 0.25},
        KernelCase{"BothTurnsAdd", "(-5,5)(5,5)", 1.0f, "(-5,2.5)(5,2.5)", 9.0f, 0.5},
        KernelCase{"NegativeOffset", "(-5,5)(5,5)", 1.0f, "(-5,0)(5,0)", -4.5f, -0.125}),
    [](const auto& row) { return row.param.name; });

TEST_P(SplitFilterKernel, TurnsAndScalesACosine) {
    const KernelCase& c = GetParam();
    const int n = 1024;
    const double omega = kTwoPi * 37.0 / (n / 2);
    std::vector<float> x(static_cast<std::size_t>(4 * n));
    for (std::size_t t = 0; t < x.size(); ++t)
        x[t] = static_cast<float>(std::cos(omega * static_cast<double>(t)));
    Settings s;
    s.code = 2;
    s.magnitude = c.magnitude;
    s.phase = c.phase;
    const Outputs o = run(x, std::vector<float>(x.size(), c.offset), 64, setup(s));
    for (std::size_t t = static_cast<std::size_t>(n); t < x.size(); ++t) {
        const double want =
            static_cast<double>(c.gain) *
            std::cos(omega * (static_cast<double>(t) - 0.75 * n) + kTwoPi * c.turnCycles);
        // Table phasors and N-point float transforms: about 1e-5.
        ASSERT_NEAR(o.filtered[t], want, 1e-4) << t;
        ASSERT_NEAR(o.rest[t] + o.filtered[t], o.dry[t], 1e-6f) << t;
    }
}

// The offset moves within blocks; read at each hop's own sample, it gives the same output
// whatever the block size. So do curve and gain changes at odd samples.
TEST(SplitFilter, OutputDoesNotDependOnTheBlockSize) {
    const std::vector<float> x = noise(6000, 3);
    std::vector<float> offset(x.size());
    for (std::size_t t = 0; t < offset.size(); ++t)
        offset[t] = static_cast<float>(std::sin(0.003 * static_cast<double>(t)) * 20.0);
    Settings s;
    s.code = 1;
    s.magnitude = "(-5,-5)(-2,4)(5,0)";
    s.phase = "(-5,-1)(5,3)";
    std::vector<TimedEvent> events = setup(s);
    events.push_back({1234, [](host::PartFixture& f, std::int32_t p) {
                          f.setText(kMagnitudeText, "(-5,5)(0,0)(5,3)", p);
                      }});
    events.push_back(
        {2999, [](host::PartFixture& f, std::int32_t p) { f.setFloat(kGain, 4.0f, p); }});
    const Outputs first = run(x, offset, kBlockSizes[0], events);
    for (std::int32_t block : kBlockSizes) {
        const Outputs o = run(x, offset, block, events);
        EXPECT_EQ(o.filtered, first.filtered) << block;
        EXPECT_EQ(o.rest, first.rest) << block;
        EXPECT_EQ(o.dry, first.dry) << block;
    }
}

// After the input stops the outputs run 2N + 1 samples, are reported not streaming at the last
// of them and hold its values in every later block; a restart reports them streaming again.
TEST(SplitFilter, StopsAfterTwoNPlusOneSamplesAndHoldsItsValues) {
    const std::vector<float> x = noise(5000, 4);
    Settings s;
    std::vector<TimedEvent> events = setup(s);
    const std::int64_t stop = 1000, last = stop + 2 * 256;
    events.push_back(
        {stop, [](host::PartFixture& f, std::int32_t p) { f.stopStreaming(kAudioIn, p); }});
    events.push_back(
        {4000, [](host::PartFixture& f, std::int32_t p) { f.startStreaming(kAudioIn, p); }});
    for (std::int32_t block : {1, 64, 700}) {
        const Outputs o = run(x, std::vector<float>(x.size(), 0.0f), block, events);
        for (const auto* out : {&o.filtered, &o.rest, &o.dry})
            for (std::size_t t = static_cast<std::size_t>(last); t < 4000; ++t)
                ASSERT_EQ((*out)[t], (*out)[static_cast<std::size_t>(last)]) << block << " " << t;
        std::vector<host::StreamingChange> stops, starts;
        for (const auto& c : o.streaming)
            (c.streaming ? starts : stops).push_back(c);
        ASSERT_EQ(stops.size(), 3u) << block;
        for (const auto& c : stops)
            EXPECT_EQ(c.time, last) << block;
        EXPECT_EQ(starts.back().time, 4000) << block;
        EXPECT_NE(o.dry[4500], o.dry[static_cast<std::size_t>(last)]) << block;
    }
}

// Size codes outside 0..4 are held to them; a NaN offset or top frequency reaches no phasor.
TEST(SplitFilter, OutOfRangeSettingsStayWithinBounds) {
    const std::vector<float> x = noise(12000, 5);
    for (std::int32_t code : {-1, 5, 1 << 30}) {
        Settings s;
        s.code = code;
        std::vector<TimedEvent> events = setup(s);
        events.push_back({0, [](host::PartFixture& f, std::int32_t p) {
                              f.setFloat(kTopFrequency, kNaN, p);
                              f.setFloat(kGain, 3e38f, p);
                          }});
        const Outputs o = run(x, std::vector<float>(x.size(), kNaN), 64, events);
        const std::size_t delay = code < 0 ? 192 : 3072;
        for (std::size_t t = 0; t < x.size(); ++t) {
            ASSERT_TRUE(std::isfinite(o.filtered[t])) << code << " " << t;
            ASSERT_EQ(o.dry[t], t < delay ? 0.0f : x[t - delay]) << code << " " << t;
        }
    }
}

} // namespace
