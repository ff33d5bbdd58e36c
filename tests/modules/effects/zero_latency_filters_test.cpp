// The zero-latency convolver and spectral filter: each equals a double-precision direct
// convolution with its response from sample 0, across partition edges, through the tail and after
// a change of response, whatever the host's block size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "spectral/curves/curve.h"
#include "spectral/curves/curve_filters.h"
#include "spectral/curves/minimum_phase.h"
#include "support/audio_feed.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"
#include "support/test_signals.h"

namespace {

using test_signals::decayingNoise;
using test_signals::noise;

using test_audio::TimedEvent;

// Convolver pins.
constexpr const char* kAudioIn = "audioIn";
constexpr const char* kImpulseResponse = "impulseResponse";
constexpr const char* kWetLevel = "wetLevel";
constexpr const char* kConvolverOut = "audioOut";
// Spectral filter pins.
constexpr const char* kLengthChoice = "lengthChoice";
constexpr const char* kCurveText = "curveText";
constexpr const char* kTopFrequency = "topFrequency";
constexpr const char* kGain = "gain";
constexpr const char* kGainScale = "gainScale";
constexpr const char* kFilterOut = "audioOut";

constexpr std::int32_t kBlockSizes[] = {1, 17, 64, 4096};

// y[n] = sum over m in [from, n] of h[n - m] x[m], the input before `from` counting as silent;
// and the scale of each output's float rounding, sum |h| |x| plus the response's norm.
struct Reference {
    std::vector<double> y;
    std::vector<double> tolerance;
};

void addConvolution(Reference& r, const std::vector<float>& x, std::int64_t from, std::int64_t to,
                    const std::vector<float>& h) {
    double energy = 0.0;
    for (float v : h)
        energy += static_cast<double>(v) * static_cast<double>(v);
    const auto length = static_cast<std::int64_t>(r.y.size());
    for (std::int64_t n = from; n < length; ++n) {
        r.tolerance[static_cast<std::size_t>(n)] += 1e-6 * std::sqrt(energy);
        for (std::int64_t m = from; m < std::min<std::int64_t>(to, n + 1); ++m) {
            const std::int64_t k = n - m;
            if (k >= static_cast<std::int64_t>(h.size()))
                continue;
            const double p = static_cast<double>(h[static_cast<std::size_t>(k)]) *
                             static_cast<double>(x[static_cast<std::size_t>(m)]);
            r.y[static_cast<std::size_t>(n)] += p;
            r.tolerance[static_cast<std::size_t>(n)] += 1e-5 * std::fabs(p);
        }
    }
}

Reference emptyReference(std::size_t length) {
    return {std::vector<double>(length), std::vector<double>(length, 1e-30)};
}

void expectNear(const std::vector<float>& got, const Reference& want, std::size_t count,
                const std::string& what) {
    ASSERT_GE(got.size(), count) << what;
    for (std::size_t n = 0; n < count; ++n)
        ASSERT_NEAR(got[n], want.y[n], want.tolerance[n]) << what << " at sample " << n;
}

std::vector<float> run(const char* id, const std::vector<float>& input, std::int32_t blockSize,
                       const std::vector<TimedEvent>& events, const char* outPin,
                       std::vector<host::StreamingChange>* streaming = nullptr) {
    host::PartFixture f(kPluginPath, id);
    test_audio::feed(f, {{kAudioIn, input}}, static_cast<std::int64_t>(input.size()), blockSize,
                     events);
    if (streaming != nullptr)
        *streaming = f.streamingChanges();
    return f.recorded(outPin);
}

TimedEvent setResponse(std::int64_t time, const std::vector<float>& h) {
    return {time,
            [h](host::PartFixture& f, std::int32_t p) { f.setFloats(kImpulseResponse, h, p); }};
}
TimedEvent setFloat(std::int64_t time, const char* pin, float v) {
    return {time, [=](host::PartFixture& f, std::int32_t p) { f.setFloat(pin, v, p); }};
}
TimedEvent setInt(std::int64_t time, const char* pin, std::int32_t v) {
    return {time, [=](host::PartFixture& f, std::int32_t p) { f.setInt(pin, v, p); }};
}
TimedEvent setText(std::int64_t time, const char* pin, std::string v) {
    return {time, [=](host::PartFixture& f, std::int32_t p) { f.setText(pin, v, p); }};
}
TimedEvent startInput(std::int64_t time) {
    return {time, [](host::PartFixture& f, std::int32_t p) { f.startStreaming(kAudioIn, p); }};
}
TimedEvent stopInput(std::int64_t time) {
    return {time, [](host::PartFixture& f, std::int32_t p) { f.stopStreaming(kAudioIn, p); }};
}

// Input that stops at `stop` (silent from there on), so the output after it is the tail.
std::vector<float> inputStoppingAt(std::size_t length, std::size_t stop, unsigned seed) {
    std::vector<float> x = noise(length, seed);
    std::fill(x.begin() + static_cast<std::ptrdiff_t>(stop), x.end(), 0.0f);
    return x;
}

// ---- Convolver ----

struct ConvolverCase {
    std::string name;
    std::size_t taps;
};

void PrintTo(const ConvolverCase& c, std::ostream* os) {
    *os << c.name;
}

class ConvolverResponses : public testing::TestWithParam<ConvolverCase> {};

INSTANTIATE_TEST_SUITE_P(Lengths, ConvolverResponses,
                         testing::Values(ConvolverCase{"OneTap", 1}, ConvolverCase{"HeadOnly", 512},
                                         ConvolverCase{"OnePartition", 513},
                                         ConvolverCase{"SeveralPartitions", 1900}),
                         [](const auto& row) { return row.param.name; });

// The response and the streaming start arrive at an odd sample, the input stops later; the tail
// lasts exactly the response's length, then the output is zero and stops streaming.
TEST_P(ConvolverResponses, EqualsTheDirectConvolutionThroughTheTail) {
    const std::vector<float> h = decayingNoise(GetParam().taps, 3);
    const std::int64_t start = 5, stop = 2500;
    const std::vector<float> x = inputStoppingAt(6000, stop, 4);
    Reference want = emptyReference(x.size());
    addConvolution(want, x, start, stop, h);
    const auto tailEnd = static_cast<std::size_t>(stop) + h.size();
    for (std::size_t n = tailEnd; n < x.size(); ++n)
        want.y[n] = 0.0;
    for (std::int32_t block : kBlockSizes) {
        std::vector<host::StreamingChange> streaming;
        const std::vector<float> y = run("KWZ_NMZLConvolver", x, block,
                                         {setFloat(start, kWetLevel, 10.0f), setResponse(start, h),
                                          startInput(start), stopInput(stop)},
                                         kConvolverOut, &streaming);
        expectNear(y, want, x.size(), "block " + std::to_string(block));
        ASSERT_FALSE(streaming.empty());
        EXPECT_FALSE(streaming.back().streaming);
        EXPECT_EQ(streaming.back().time, static_cast<std::int64_t>(tailEnd)) << block;
    }
}

// A new response while audio runs starts afresh, as if the input began there.
TEST(Convolver, NewResponseRestartsFromSilence) {
    const std::vector<float> first = decayingNoise(1200, 5), second = decayingNoise(700, 6);
    const std::vector<float> x = noise(5000, 7);
    Reference want = emptyReference(x.size());
    addConvolution(want, x, 0, 2345, first);
    std::fill(want.y.begin() + 2345, want.y.end(), 0.0);
    std::fill(want.tolerance.begin() + 2345, want.tolerance.end(), 1e-30);
    addConvolution(want, x, 2345, 5000, second);
    for (std::int32_t block : kBlockSizes)
        expectNear(run("KWZ_NMZLConvolver", x, block,
                       {setFloat(0, kWetLevel, 10.0f), setResponse(0, first), startInput(0),
                        setResponse(2345, second)},
                       kConvolverOut),
                   want, x.size(), "block " + std::to_string(block));
}

struct WetCase {
    std::string name;
    float level;
    float gain;
};

void PrintTo(const WetCase& c, std::ostream* os) {
    *os << c.name;
}

class ConvolverWetLevel : public testing::TestWithParam<WetCase> {};

// (e^(3(a - 1)) - e^-3) / (1 - e^-3) for a = level / 10 held to 0..1, through the fast exponential
// (about 1e-4 relative).
INSTANTIATE_TEST_SUITE_P(
    Levels, ConvolverWetLevel,
    testing::Values(WetCase{"Zero", 0.0f, 0.0f}, WetCase{"Half", 5.0f, 0.18242f},
                    WetCase{"Full", 10.0f, 1.0f}, WetCase{"BelowRange", -3.0f, 0.0f},
                    WetCase{"AboveRange", 25.0f, 1.0f}, WetCase{"NaN", kNaN, 0.0f}),
    [](const auto& row) { return row.param.name; });

TEST_P(ConvolverWetLevel, ScalesAUnitImpulseResponse) {
    const std::vector<float> x = noise(600, 8);
    const std::vector<float> y =
        run("KWZ_NMZLConvolver", x, 64,
            {setFloat(0, kWetLevel, GetParam().level), setResponse(0, {1.0f}), startInput(0)},
            kConvolverOut);
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_NEAR(y[n], GetParam().gain * x[n], 2e-3f * std::fabs(x[n]) + 1e-6f) << n;
}

TEST(Convolver, BeforeAnyWetLevelTheGainIsOne) {
    const std::vector<float> x = noise(300, 9);
    const std::vector<float> y =
        run("KWZ_NMZLConvolver", x, 64, {setResponse(0, {1.0f}), startInput(0)}, kConvolverOut);
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_EQ(y[n], x[n]) << n;
}

struct BlobCase {
    std::string name;
    std::vector<std::byte> bytes;
};

void PrintTo(const BlobCase& c, std::ostream* os) {
    *os << c.name;
}

class ConvolverMalformedResponse : public testing::TestWithParam<BlobCase> {};

INSTANTIATE_TEST_SUITE_P(Blobs, ConvolverMalformedResponse,
                         testing::Values(BlobCase{"Empty", {}},
                                         BlobCase{"NotWholeSamples", std::vector<std::byte>(7)},
                                         BlobCase{"OneByteShort", std::vector<std::byte>(4095)}),
                         [](const auto& row) { return row.param.name; });

// A bad blob unloads a working response: silence, not streaming, and input starts ignored.
TEST_P(ConvolverMalformedResponse, UnloadsTheResponseAndSilencesTheOutput) {
    const std::vector<float> x = noise(3000, 10);
    const auto bad = GetParam().bytes;
    std::vector<host::StreamingChange> streaming;
    const std::vector<float> y = run(
        "KWZ_NMZLConvolver", x, 64,
        {setResponse(0, decayingNoise(800, 11)),
         startInput(0),
         {1000, [bad](host::PartFixture& f, std::int32_t p) { f.set(kImpulseResponse, bad, p); }},
         stopInput(1500),
         startInput(1700)},
        kConvolverOut, &streaming);
    for (std::size_t n = 1000; n < y.size(); ++n)
        ASSERT_EQ(y[n], 0.0f) << n;
    ASSERT_FALSE(streaming.empty());
    EXPECT_FALSE(streaming.back().streaming);
    EXPECT_EQ(streaming.back().time, 1000);
}

// ---- Spectral filter ----

// What the filter designs for a curve: gains sampled as the module samples them, then the
// minimum-phase response (both tested on their own against oracles).
std::vector<float> designedResponse(const std::string& text, int n, float topHz, float gain,
                                    bool levelScale) {
    spectral::CurvePoints curve;
    const std::wstring wide(text.begin(), text.end());
    curve.count = spectral::parseCurvePoints(wide, 0.0f, 1.0f, 0.0f, 1.0f, curve.points);
    std::vector<float> gains(static_cast<std::size_t>(n / 2 + 1));
    spectral::sampleFilterGains(curve, spectral::CurveInterpolation::Linear,
                                spectral::curveAxisTop(topHz, 48000.0f), gain, levelScale, gains);
    std::vector<float> h(static_cast<std::size_t>(n + 2));
    spectral::minimumPhaseResponse(gains, 1e-6f, h);
    h.resize(static_cast<std::size_t>(n));
    return h;
}

constexpr const char* kRamp = "(-5,-5)(-1,2)(3,4)(5,1)";
// A narrow band, whose response rings on well past the head.
constexpr const char* kNarrowBand = "(-5,-5)(2,-5)(2.2,5)(2.4,-5)(5,-5)";

std::vector<TimedEvent> filterSetup(std::int64_t time, int code, const std::string& text,
                                    float topHz) {
    return {setInt(time, kLengthChoice, code),    setText(time, kCurveText, text),
            setFloat(time, kTopFrequency, topHz), setFloat(time, kGain, 10.0f),
            setInt(time, kGainScale, 0),          startInput(time)};
}

// The designed response's own DFT has the drawn magnitudes at every bin, Nyquist included, and
// bins above the top frequency keep the last bin at or below it. Measured through the module: an
// impulse in once the first design has run, N samples out from there.
TEST(SpectralFilter, ResponseHasTheDrawnMagnitudesUpToTheTopFrequency) {
    const int n = 1024;
    const float topHz = 9000.0f;
    constexpr std::size_t kDesigned = 256;
    std::vector<float> x(kDesigned + static_cast<std::size_t>(n), 0.0f);
    x[kDesigned] = 1.0f;
    const std::vector<float> y =
        run("KWZ_NMZLSpecFilt", x, 64, filterSetup(0, 0, kRamp, topHz), kFilterOut);
    const std::vector<float> h(y.begin() + kDesigned, y.end());
    // The ramp's value at position p (x mapped 0..1 from -5..5, y 0..1, clamped at 0).
    const auto ramp = [](double p) {
        const double xs[] = {0.0, 0.4, 0.8, 1.0}, ys[] = {0.0, 0.7, 0.9, 0.6};
        for (int s = 0; s < 3; ++s)
            if (p <= xs[s + 1])
                return ys[s] + (ys[s + 1] - ys[s]) * (p - xs[s]) / (xs[s + 1] - xs[s]);
        return ys[3];
    };
    const double axisTop = 1.0 + std::log2(2.0 * static_cast<double>(topHz) / 48000.0) / 8.0;
    double last = 0.0;
    for (int k = 0; k <= n / 2; ++k) {
        std::complex<double> bin;
        for (int t = 0; t < n; ++t)
            bin += static_cast<double>(h[static_cast<std::size_t>(t)]) *
                   std::polar(1.0, -kTwoPi * k * t / n);
        const double f = 2.0 * k / n;
        const double position = (f <= 1.0 / 128.0 ? 16.0 * f : 1.0 + std::log2(f) / 8.0) / axisTop;
        if (position <= 1.0)
            last = ramp(position);
        // Magnitudes pass the design unchanged; the float transforms leave about 1e-6, the fast
        // level and frequency maps of the sampling about 1e-4.
        ASSERT_NEAR(std::abs(bin), last, 1e-3) << "bin " << k;
    }
}

struct LengthChangeCase {
    std::string name;
    std::int64_t change; // a second length at this sample; 0: only the one at the start
};

void PrintTo(const LengthChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class SpectralFilterLengthChange : public testing::TestWithParam<LengthChangeCase> {};

INSTANTIATE_TEST_SUITE_P(Times, SpectralFilterLengthChange,
                         testing::Values(LengthChangeCase{"AtTheStart", 0},
                                         LengthChangeCase{"MidStream", 1000}),
                         [](const auto& row) { return row.param.name; });

// A flat curve at 1 is (nearly) a unit impulse, passing the input without delay, except that a
// length clears the filter and it has no taps until its first design, when 256 samples are
// complete: those 256 samples are silent.
TEST_P(SpectralFilterLengthChange, FirstBlockAfterALengthIsSilentThenAFlatCurvePassesTheInput) {
    const std::int64_t change = GetParam().change;
    const std::vector<float> x = noise(3000, 12);
    std::vector<TimedEvent> events = filterSetup(0, 0, "(-5,5)(5,5)", 0.0f);
    if (change != 0)
        events.push_back(setInt(change, kLengthChoice, 1));
    const auto silent = [change](std::int64_t t) {
        return t < 256 || (t >= change && t < change + 256);
    };
    for (std::int32_t block : kBlockSizes) {
        const std::vector<float> y = run("KWZ_NMZLSpecFilt", x, block, events, kFilterOut);
        for (std::int64_t t = 0; t < static_cast<std::int64_t>(x.size()); ++t) {
            const auto i = static_cast<std::size_t>(t);
            if (silent(t))
                ASSERT_EQ(y[i], 0.0f) << "block " << block << " at " << t;
            else
                ASSERT_NEAR(y[i], x[i], 1e-5f) << "block " << block << " at " << t;
        }
    }
}

// The response with its taps before `from` left out: the part of it that the partitions carry.
std::vector<float> tapsFrom(std::vector<float> h, std::size_t from) {
    std::fill_n(h.begin(), std::min(from, h.size()), 0.0f);
    return h;
}

// Length 4096 (16 partitions) from the start, whose first 256 samples meet no head (the first
// design runs when they are complete); a curve change mid-stream designed at the next block
// boundary of 256 samples, where the head changes at once while the 256 samples before it keep
// the head they met and meet the new partitions, and what earlier samples left in the delay line
// keeps the old response; then the tail of N - 256 samples after the input stops, and the held
// last sample.
TEST(SpectralFilter, EqualsTheDirectConvolutionThroughCurveChangeAndTail) {
    const int n = 4096;
    const std::int64_t change = 3000, redesign = 3072, stop = 6000;
    const std::vector<float> x = inputStoppingAt(12000, static_cast<std::size_t>(stop), 13);
    const std::vector<float> h1 = designedResponse(kRamp, n, 0.0f, 10.0f, false);
    const std::vector<float> h2 = designedResponse(kNarrowBand, n, 0.0f, 10.0f, false);
    const std::vector<float> h1Head(h1.begin(), h1.begin() + 256);
    Reference want = emptyReference(x.size());
    addConvolution(want, x, 0, 256, tapsFrom(h1, 256));
    addConvolution(want, x, 256, redesign - 256, h1);
    addConvolution(want, x, redesign - 256, redesign, h1Head);
    addConvolution(want, x, redesign - 256, redesign, tapsFrom(h2, 256));
    addConvolution(want, x, redesign, stop, h2);
    const std::int64_t last = stop + n - 256 - 1;
    std::vector<TimedEvent> events = filterSetup(0, 2, kRamp, 0.0f);
    events.push_back(setText(change, kCurveText, kNarrowBand));
    events.push_back(stopInput(stop));
    std::vector<float> first;
    for (std::int32_t block : kBlockSizes) {
        std::vector<host::StreamingChange> streaming;
        const std::vector<float> y =
            run("KWZ_NMZLSpecFilt", x, block, events, kFilterOut, &streaming);
        expectNear(y, want, static_cast<std::size_t>(last + 1), "block " + std::to_string(block));
        for (std::size_t t = static_cast<std::size_t>(last); t < y.size(); ++t)
            ASSERT_EQ(y[t], y[static_cast<std::size_t>(last)]) << "held, block " << block;
        ASSERT_FALSE(streaming.empty());
        EXPECT_FALSE(streaming.back().streaming);
        EXPECT_EQ(streaming.back().time, last) << block;
        if (first.empty())
            first = y;
        EXPECT_EQ(y, first) << "block " << block;
    }
}

// After the tail the delay line is empty: a restart with silent input stays silent.
TEST(SpectralFilter, RestartAfterTheTailReplaysNothing) {
    std::vector<float> x = noise(9000, 14);
    std::fill(x.begin() + 1000, x.end(), 0.0f);
    std::vector<TimedEvent> events = filterSetup(0, 0, kRamp, 0.0f);
    events.push_back(stopInput(1000));
    events.push_back(startInput(4000));
    const std::vector<float> y = run("KWZ_NMZLSpecFilt", x, 64, events, kFilterOut);
    for (std::size_t t = 4000; t < y.size(); ++t)
        ASSERT_EQ(y[t], 0.0f) << t;
}

// Without a length there is neither filtering nor a tail: a stop holds at once.
TEST(SpectralFilter, WithoutALengthTheOutputIsSilentAndStopsAtOnce) {
    const std::vector<float> x = noise(2000, 15);
    std::vector<host::StreamingChange> streaming;
    const std::vector<float> y =
        run("KWZ_NMZLSpecFilt", x, 64,
            {setText(0, kCurveText, kRamp), startInput(0), stopInput(700)}, kFilterOut, &streaming);
    for (float v : y)
        ASSERT_EQ(v, 0.0f);
    ASSERT_FALSE(streaming.empty());
    EXPECT_FALSE(streaming.back().streaming);
    EXPECT_EQ(streaming.back().time, 700);
}

// Codes outside 0..4 are held to them; a NaN top frequency counts as below 1 Hz, a huge gain
// stays finite.
TEST(SpectralFilter, OutOfRangeSettingsStayWithinBounds) {
    const std::vector<float> x = noise(20000, 16);
    for (std::int32_t code : {-3, 9, 1 << 30}) {
        const std::vector<float> y =
            run("KWZ_NMZLSpecFilt", x, 256,
                {setInt(0, kLengthChoice, code), setText(0, kCurveText, kRamp),
                 setFloat(0, kTopFrequency, kNaN), setFloat(0, kGain, 3e38f),
                 setInt(0, kGainScale, 0), startInput(0)},
                kFilterOut);
        for (float v : y)
            ASSERT_TRUE(std::isfinite(v)) << code;
    }
}

} // namespace
