// The shift modules through the host: circular time shifts, the frequency shifter's two modes and
// its rotation from frame to frame, phase rotation, each control read at the frame's own sample.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "support/frame_streams.h"
#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using spectral::ComplexBin;
using test_frames::binsOf;
using test_streams::maxDifference;

constexpr float kSampleRate = 48000.0f;

// A frame of a real signal, bins from 0.0025 to 1.3, DC and Nyquist real.
std::vector<float> testFrame(int bins = test_frames::kBins) {
    auto f = test_frames::distinctFrame(bins, 0.25f);
    for (float& v : f)
        v *= 0.01f;
    f[1] = 0.0f;
    f.back() = 0.0f;
    return f;
}

// The control buffer of the next block: other everywhere but at position.
void setControlAt(host::PartFixture& f, const char* pin, std::int32_t position, float v,
                  float other = 7.5f) {
    auto buffer = f.audio(pin);
    std::fill(buffer.begin(), buffer.end(), other);
    buffer[static_cast<std::size_t>(position)] = v;
}

std::complex<double> asComplex(ComplexBin b) {
    return oracle::toComplex(b);
}

// ---- KWZ_ShFrm ----

std::vector<float> timeShifted(const std::vector<float>& frame, float shift) {
    host::PartFixture f(kPluginPath, "KWZ_ShFrm");
    f.setFloat("shiftSamples", shift, 0);
    f.runBlock(8);
    EXPECT_TRUE(f.sent().empty()) << "a shift alone sent a frame";
    f.setFloats("frameIn", frame, 2);
    f.runBlock(8);
    const auto sent = f.sentOn("frameOut");
    EXPECT_EQ(test_frames::timesOf(sent), std::vector<std::int64_t>{10});
    return sent.empty() ? std::vector<float>{} : sent[0].asFloats();
}

TEST(KWZ_ShFrm, WholeAndHalfFrameShifts) {
    const auto in = testFrame();
    EXPECT_EQ(timeShifted(in, 0.0f), in);
    EXPECT_LT(maxDifference(timeShifted(in, 256.0f), in), 1e-6);
    const auto half = binsOf(timeShifted(in, 128.0f));
    const auto bins = binsOf(in);
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const float sign = k % 2 == 0 ? 1.0f : -1.0f;
        EXPECT_NEAR(half[k].re, sign * bins[k].re, 1e-6f) << k;
        EXPECT_NEAR(half[k].im, sign * bins[k].im, 1e-6f) << k;
    }
}

// A fractional shift turns Nyquist by a fraction of a half turn; the frame of a real signal keeps
// it real. Half a sample moves an impulse half-way between two samples.
TEST(KWZ_ShFrm, AFractionalShiftKeepsNyquistRealAndInterpolates) {
    oracle::Signal impulse(256, 0.0);
    impulse[10] = 1.0;
    const auto out = timeShifted(test_streams::frameFloats(impulse), 0.5f);
    ASSERT_EQ(out.size(), 258u);
    EXPECT_EQ(out.back(), 0.0f);
    const auto bins = binsOf(out);
    for (std::size_t k = 1; k < 128; ++k) {
        const auto want = std::polar(2.0 / 256.0, -kTwoPi * 10.5 * static_cast<double>(k) / 256.0);
        EXPECT_LT(std::abs(asComplex(bins[k]) - want), 1e-6) << k;
    }
}

// ---- KWZ_PhaseShift ----

struct RotationRow {
    std::string name;
    float control;
    std::complex<double> turn; // what every bin is multiplied by
    bool untouched;            // sent bit for bit as it came
};

class PhaseRotation : public testing::TestWithParam<RotationRow> {};

// Quarter and half turns are points of the phasor table, so the products are exact but for one
// rounding of bins up to 1.3.
TEST_P(PhaseRotation, RotatesEveryBinByTheControlAtTheFramesSample) {
    const RotationRow& row = GetParam();
    const auto in = testFrame();
    host::PartFixture f(kPluginPath, "KWZ_PhaseShift");
    f.setFloats("frameIn", in, 9);
    setControlAt(f, "phaseIn", 9, row.control);
    f.runBlock(16);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].time, 9);
    if (row.untouched) {
        EXPECT_EQ(sent[0].asFloats(), in);
        return;
    }
    const auto out = binsOf(sent[0]);
    const auto bins = binsOf(in);
    for (std::size_t k = 0; k < bins.size(); ++k)
        EXPECT_LT(std::abs(asComplex(out[k]) - asComplex(bins[k]) * row.turn), 2e-7) << k;
}

INSTANTIATE_TEST_SUITE_P(
    KWZ_PhaseShift, PhaseRotation,
    testing::Values(RotationRow{"Zero", 0.0f, {1.0, 0.0}, true},
                    RotationRow{"WholeTurn", 36.0f, {1.0, 0.0}, true},
                    RotationRow{"WholeTurnBack", -36.0f, {1.0, 0.0}, true},
                    RotationRow{"NaN", kNaN, {1.0, 0.0}, true},
                    RotationRow{"Infinite", kInf, {1.0, 0.0}, true},
                    RotationRow{"HalfTurnNegatesDcAndNyquistToo", 18.0f, {-1.0, 0.0}, false},
                    RotationRow{"QuarterTurn", 9.0f, {0.0, 1.0}, false},
                    RotationRow{"MinusQuarterIsThreeQuarters", -9.0f, {0.0, -1.0}, false}),
    test_frames::RowName{});

// ---- KWZ_FreqShift ----

// The control value that shifts by s bins at N and 48 kHz.
float controlForBins(double s, int n) {
    return static_cast<float>(s * static_cast<double>(kSampleRate) / n / 10.0);
}

// Frames i of a stream every hop samples from sample 40 on, the control at control everywhere.
std::vector<host::SentValue> freqShiftStream(const std::vector<std::vector<float>>& frames,
                                             std::int64_t hop, int mode, float control,
                                             std::int32_t blockSize = 64,
                                             float sampleRate = kSampleRate) {
    host::PartFixture::Options options;
    options.sampleRate = sampleRate;
    host::PartFixture f(kPluginPath, "KWZ_FreqShift", options);
    f.setInt("shiftMode", mode);
    std::vector<std::int64_t> times;
    for (std::size_t i = 0; i < frames.size(); ++i)
        times.push_back(40 + static_cast<std::int64_t>(i) * hop);
    test_streams::runStream(f, "frameIn", frames, times, blockSize, times.back() + 1,
                            [control](host::PartFixture& part, std::int64_t, std::int32_t) {
                                auto buffer = part.audio("shiftIn");
                                std::fill(buffer.begin(), buffer.end(), control);
                            });
    const auto sent = f.sentOn("frameOut");
    EXPECT_EQ(test_frames::timesOf(sent), times);
    return sent;
}

TEST(KWZ_FreqShift, NoShiftLeavesEveryFrameInBothModes) {
    const std::vector<std::vector<float>> frames(5, testFrame());
    for (const auto& v : freqShiftStream(frames, 64, 0, 0.0f))
        EXPECT_EQ(v.asFloats(), frames[0]);
    for (const auto& v : freqShiftStream(frames, 64, 1, 0.0f))
        EXPECT_LT(maxDifference(v.asFloats(), frames[0]), 1e-6); // bins up to 1.3, 256 points
}

struct RotationStep {
    std::string name;
    int mode;
    double shiftBins;
    int overlap;
};

class FreqShiftRotation : public testing::TestWithParam<RotationStep> {};

// Frame i of a steady stream is the shifted frame turned by i * s / K cycles: the first frame
// after a reset is not turned, the second divides the bare shift by the measured overlap.
TEST_P(FreqShiftRotation, TurnsEachFrameByTheShiftPerOverlap) {
    const RotationStep& row = GetParam();
    const int n = 256;
    const std::vector<std::vector<float>> frames(6, testFrame());
    const auto sent =
        freqShiftStream(frames, n / row.overlap, row.mode, controlForBins(row.shiftBins, n));
    ASSERT_EQ(sent.size(), frames.size());
    const auto first = binsOf(sent[0]);
    const double step = row.mode == 0 ? std::trunc(row.shiftBins) : row.shiftBins;
    for (std::size_t i = 1; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const auto turn = std::polar(1.0, kTwoPi * static_cast<double>(i) * step / row.overlap);
        const auto out = binsOf(sent[i]);
        // Inner bins only: DC and Nyquist are made real after the turn.
        for (std::size_t k = 1; k + 1 < out.size(); ++k)
            ASSERT_LT(std::abs(asComplex(out[k]) - asComplex(first[k]) * turn), 2e-6) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(KWZ_FreqShift, FreqShiftRotation,
                         testing::Values(RotationStep{"WholeBinsOverlap4", 0, 1.0, 4},
                                         RotationStep{"WholeBinsTruncatedOverlap2", 0, -2.7, 2},
                                         RotationStep{"ExactOverlap4", 1, 0.3, 4},
                                         RotationStep{"ExactOverlap8", 1, -5.25, 8}),
                         test_frames::RowName{});

TEST(KWZ_FreqShift, WholeBinsMoveBinsAndEmptyTheTop) {
    const auto in = binsOf(testFrame());
    const auto sent = freqShiftStream({testFrame()}, 64, 0, controlForBins(-3.0, 256));
    ASSERT_EQ(sent.size(), 1u);
    const auto out = binsOf(sent[0]);
    for (std::size_t k = 0; k < out.size(); ++k) {
        ComplexBin want = k + 3 < out.size() ? in[k + 3] : ComplexBin{};
        if (k == 0)
            want.im = 0.0f;
        EXPECT_TRUE(test_frames::sameBits(out[k], want)) << k;
    }
}

// Exact mode: the frame of a cosine between bins moves by the shift (5 Hz at N = 1024 and 48 kHz
// is 0.1067 bins) and keeps its amplitude.
TEST(KWZ_FreqShift, ExactModeMovesAFrequencyByAFractionOfABin) {
    oracle::Signal x(1024);
    for (std::size_t t = 0; t < x.size(); ++t)
        x[t] = 0.5 * std::cos(kTwoPi * 100.0 * static_cast<double>(t) / 1024.0);
    const auto sent = freqShiftStream({test_streams::frameFloats(x)}, 256, 1, 0.5f);
    ASSERT_EQ(sent.size(), 1u);
    oracle::Signal shifted(1024);
    const double s = 5.0 * 1024.0 / 48000.0;
    for (std::size_t t = 0; t < shifted.size(); ++t)
        shifted[t] = 0.5 * std::cos(kTwoPi * (100.0 + s) * static_cast<double>(t) / 1024.0);
    // Away from DC, where the analytic signal drops the negative frequencies' leakage.
    const auto got = binsOf(sent[0]);
    const auto want = oracle::frameOf(shifted);
    for (std::size_t k = 20; k < 500; ++k)
        EXPECT_LT(std::abs(asComplex(got[k]) - want[k]), 2e-3) << k;
}

// A shift that is no number, or too large for any bin, must neither stop the stream nor stick in
// the running phase: the frames after it turn as a steady stream from a reset would.
TEST(KWZ_FreqShift, UnusableShiftsLeaveTheStreamRunning) {
    for (float control : {kNaN, kInf, -kInf, 3e38f, -1e30f}) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << control << " mode " << mode);
            const auto sent = freqShiftStream({testFrame(), testFrame()}, 64, mode, control);
            ASSERT_EQ(sent.size(), 2u);
            for (const auto& v : sent)
                for (float x : v.asFloats())
                    ASSERT_TRUE(std::isfinite(x));
        }
    }
    // No sample rate: every shift counts as none.
    const auto sent = freqShiftStream({testFrame(), testFrame()}, 64, 0, 1.0f, 64, 0.0f);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].asFloats(), testFrame());
}

TEST(KWZ_FreqShift, ReadsTheShiftAtTheFramesSample) {
    host::PartFixture f(kPluginPath, "KWZ_FreqShift");
    f.setFloats("frameIn", testFrame(), 13);
    setControlAt(f, "shiftIn", 13, controlForBins(2.0, 256), controlForBins(9.0, 256));
    f.runBlock(32);
    const auto out = test_frames::onlyFrame(f, "frameOut");
    const auto in = binsOf(testFrame());
    ASSERT_EQ(out.size(), in.size());
    EXPECT_TRUE(test_frames::sameBits(out[12], in[10]));
}

TEST(KWZ_FreqShift, SendsTheSameFramesForEveryBlockSize) {
    std::vector<std::vector<float>> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(
            test_frames::distinctFrame(test_frames::kBins, 0.1f * static_cast<float>(i)));
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        std::vector<std::vector<float>> first;
        for (std::int32_t block : {1, 17, 64, 4096}) {
            std::vector<std::vector<float>> got;
            for (const auto& v : freqShiftStream(frames, 64, mode, 0.37f, block))
                got.push_back(v.asFloats());
            if (first.empty())
                first = got;
            EXPECT_EQ(got, first) << block;
        }
    }
}

// After 2^32 samples without a frame the gap gives no overlap, and the phase starts again from 0:
// a 32-bit count would wrap to a gap of 64 and keep turning the frames.
TEST(KWZ_FreqShift, ALongPauseResetsTheRunningPhase) {
    host::PartFixture::Options options;
    options.maxBlock = 65536;
    host::PartFixture f(kPluginPath, "KWZ_FreqShift", options);
    const auto frame = testFrame();
    // The fixture keeps an audio buffer's samples from block to block.
    std::fill(f.audio("shiftIn").begin(), f.audio("shiftIn").end(), controlForBins(1.0, 256));
    for (int i = 0; i < 3; ++i) {
        f.setFloats("frameIn", frame);
        f.runBlock(64);
    }
    const std::int64_t end = 2 * 64 + (std::int64_t{1} << 32) + 64; // frame 2 was at 128
    while (f.now() < end)
        f.runBlock(static_cast<std::int32_t>(std::min<std::int64_t>(65536, end - f.now())));
    f.setFloats("frameIn", frame);
    f.runBlock(64);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 4u);
    // The frame after the pause is shifted but not turned, as the first frame was.
    EXPECT_EQ(sent[3].asFloats(), sent[0].asFloats());
    EXPECT_NE(sent[2].asFloats(), sent[0].asFloats());
}

} // namespace
