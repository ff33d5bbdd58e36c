// Frames of a new length or with a rewritten stretch of signal, each against the frame of the
// time signal it should hold, rewritten in double precision.
#include "spectral/framing/frame_lengths.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/spectral/oracle_frames.h"

namespace {

using oracle::Signal;
using spectral::ComplexBin;

// A frame held as the n + 2 floats of a real transform.
std::vector<float> transformOf(const oracle::Spectrum& frame) {
    // Converts the spectrum to bins and copies their bytes out, which relies on each ComplexBin
    // being two packed floats, re then im, so N/2 + 1 bins fill exactly N + 2 floats.
    const oracle::Frame bins = oracle::toFrame(frame);
    std::vector<float> floats(2 * bins.size());
    std::memcpy(floats.data(), bins.data(), bins.size() * sizeof(ComplexBin));
    return floats;
}

// Pairs floats first + 2k and first + 2k + 1 into bin k; the caller must keep first + 2 * bins
// within the span, e.g. first 0 and N/4 + 1 bins for a half-length frame.
std::vector<ComplexBin> binsAt(std::span<const float> floats, std::size_t first, std::size_t bins) {
    std::vector<ComplexBin> out(bins);
    for (std::size_t k = 0; k < bins; ++k)
        out[k] = {floats[first + 2 * k], floats[first + 2 * k + 1]};
    return out;
}

// Bins of a +-1 signal lie near 1 / sqrt(N); a float transform pair of up to 16384 points keeps
// them within about 2e-7 of the exact values. A misplaced sample or bin changes them by 1e-3 or
// more.
constexpr double kTolerance = 2e-6;

// The parameter is the transform length N in samples; every value is a power of two.
class FrameLengths : public testing::TestWithParam<unsigned> {};

INSTANTIATE_TEST_SUITE_P(Sizes, FrameLengths, testing::Values(256u, 1024u, 8192u),
                         [](const auto& row) { return "N" + std::to_string(row.param); });

TEST_P(FrameLengths, ZeroingAStretchMatchesTheZeroedSignal) {
    const unsigned n = GetParam();
    const auto ni = static_cast<std::int32_t>(n);
    // The seed is N itself, so each size gets its own signal.
    const Signal x = oracle::randomSignal(n, n);
    struct Row {
        std::int32_t start;
        std::int32_t length;
    };
    // Rows cover an empty stretch, a negative length, the whole frame, a length past N, negative
    // starts, a stretch wrapping past the end and the int32 extremes.
    const Row rows[] = {{0, 0},      {5, -1},   {0, ni},      {3, ni + 7},  {-1, 2},
                        {ni - 3, 9}, {100, 17}, {INT_MIN, 4}, {INT_MAX, 3}, {7, INT_MAX}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "start " << row.start << " length " << row.length);
        Signal zeroed = x;
        // The expected signal zeroes min(length, N) samples from start, wrapping with & (N - 1);
        // e.g. start N - 3, length 9 zeroes N-3..N-1 and 0..5, start INT_MIN zeroes 0..3, and a
        // negative length zeroes nothing.
        for (std::int64_t i = 0; i < std::min<std::int64_t>(row.length, n); ++i)
            zeroed[static_cast<std::size_t>((row.start + i) & (n - 1))] = 0.0;
        std::vector<float> f = transformOf(oracle::frameOf(x));
        spectral::zeroTimeStretch(f, n, row.start, row.length);
        // Only the first N/2 + 1 bins are compared, the frame's whole length.
        EXPECT_LT(oracle::maxError(binsAt(f, 0, n / 2 + 1), oracle::frameOf(zeroed)), kTolerance);
    }
}

TEST_P(FrameLengths, ZeroPaddingDoublesTheLengthAndHalvesTheEvenBins) {
    const unsigned n = GetParam();
    const Signal x = oracle::randomSignal(n, n + 1);
    Signal padded = x;
    padded.resize(2 * n, 0.0);
    const oracle::Frame frame = oracle::toFrame(oracle::frameOf(x));
    // Holds 2N + 2 floats, the N + 1 bins of a 2N-point transform.
    std::vector<float> doubled(2 * n + 2);
    ASSERT_TRUE(spectral::zeroPadToDouble(frame, doubled));
    const auto bins = binsAt(doubled, 0, n + 1);
    EXPECT_LT(oracle::maxError(bins, oracle::frameOf(padded)), kTolerance);
    // Spot check of one even bin: bin 10 of the doubled frame is half of bin 5 of the original.
    EXPECT_NEAR(bins[2 * 5].re, 0.5f * frame[5].re, kTolerance);
}

TEST_P(FrameLengths, CroppingTakesHalfTheSignalFromTheClampedOffset) {
    const unsigned n = GetParam();
    const auto ni = static_cast<std::int32_t>(n);
    const Signal x = oracle::randomSignal(n, n + 2);
    struct Row {
        std::int32_t offset;
        std::size_t from;
    };
    // Offsets are clamped to 0..N/2, so -5 and INT_MIN read from 0 and N read from N/2; the result
    // must be the n/2 + 2 floats of f starting at float `from`.
    const Row rows[] = {{-5, 0}, {0, 0}, {37, 37}, {ni / 2, n / 2}, {ni, n / 2}, {INT_MIN, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "offset " << row.offset);
        std::vector<float> f = transformOf(oracle::frameOf(x));
        const std::span<float> out = spectral::cropToHalf(f, n, row.offset);
        ASSERT_EQ(out.size(), n / 2 + 2);
        ASSERT_EQ(out.data(), f.data() + row.from);
        // The expected half: N/2 samples taken from `from` onward.
        const Signal part(x.begin() + static_cast<std::ptrdiff_t>(row.from),
                          x.begin() + static_cast<std::ptrdiff_t>(row.from + n / 2));
        EXPECT_LT(oracle::maxError(binsAt(out, 0, n / 4 + 1), oracle::frameOf(part)), kTolerance);
    }
}

TEST_P(FrameLengths, SplittingGivesTheFramesOfBothHalves) {
    const unsigned n = GetParam();
    const Signal x = oracle::randomSignal(n, n + 3);
    std::vector<float> f = transformOf(oracle::frameOf(x));
    // Holds the N/2 + 2 floats of the second half's frame; f keeps the first half's frame in its
    // leading floats.
    std::vector<float> second(n / 2 + 2);
    ASSERT_TRUE(spectral::splitInHalves(f, n, second));
    const Signal first(x.begin(), x.begin() + n / 2);
    const Signal last(x.begin() + n / 2, x.end());
    EXPECT_LT(oracle::maxError(binsAt(f, 0, n / 4 + 1), oracle::frameOf(first)), kTolerance);
    EXPECT_LT(oracle::maxError(binsAt(second, 0, n / 4 + 1), oracle::frameOf(last)), kTolerance);
}

// Respacing copies bins, so the results are exact.
TEST_P(FrameLengths, SpreadingRepeatsTheSignalAndKeepingEvenBinsAveragesItsHalves) {
    const unsigned n = GetParam();
    const Signal x = oracle::randomSignal(n, n + 4);
    const oracle::Frame frame = oracle::toFrame(oracle::frameOf(x));

    // The 7s reveal any bin the spread leaves unwritten.
    std::vector<ComplexBin> spread(n + 1, ComplexBin{7.0f, 7.0f});
    ASSERT_TRUE(spectral::spreadToEvenBins(frame, spread));
    for (std::size_t k = 0; k <= n; ++k) {
        // Even bin 2k takes original bin k (bin 6 from bin 3); odd bins must be zero.
        const ComplexBin want = k % 2 == 0 ? frame[k / 2] : ComplexBin{};
        ASSERT_EQ(spread[k].re, want.re) << k;
        ASSERT_EQ(spread[k].im, want.im) << k;
    }
    Signal twice = x;
    twice.insert(twice.end(), x.begin(), x.end());
    EXPECT_LT(oracle::maxError(spread, oracle::frameOf(twice)), 1e-6);

    oracle::Frame halved = frame;
    // Compacts the even bins in place and returns a view of the first N/4 + 1.
    const std::span<ComplexBin> kept = spectral::keepEvenBins(halved);
    ASSERT_EQ(kept.size(), n / 4 + 1);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        ASSERT_EQ(kept[k].re, frame[2 * k].re) << k;
        ASSERT_EQ(kept[k].im, frame[2 * k].im) << k;
    }
    Signal mean(n / 2);
    // Keeping even bins equals transforming the mean of the signal's two halves.
    for (std::size_t t = 0; t < n / 2; ++t)
        mean[t] = 0.5 * (x[t] + x[t + n / 2]);
    EXPECT_LT(oracle::maxError(kept, oracle::frameOf(mean)), 1e-6);
}

TEST(FrameLengths, SizesBeyondTheTransformsAreRefused) {
    // 8193 bins are a 16384-point frame; doubling it would need a 32768-point transform, so it is
    // refused even though doubled has the 32770 floats that size needs, and doubled[0] must stay
    // 3.
    const oracle::Frame frame(8193, ComplexBin{1.0f, 0.0f});
    std::vector<float> doubled(32770, 3.0f);
    EXPECT_FALSE(spectral::zeroPadToDouble(frame, doubled));
    EXPECT_EQ(doubled[0], 3.0f);
    // Spreading 8193 bins needs 16385; this buffer is one bin short.
    std::vector<ComplexBin> shortSpread(16384);
    EXPECT_FALSE(spectral::spreadToEvenBins(frame, shortSpread));

    // A 4-point frame is refused by both cropping and splitting.
    std::vector<float> tiny(10, 1.0f);
    EXPECT_TRUE(spectral::cropToHalf(tiny, 4, 0).empty());
    EXPECT_FALSE(spectral::splitInHalves(tiny, 4, tiny));
    // 300 is not a power of two, so nothing is zeroed and the first float keeps its 1.
    std::vector<float> notPower(302, 1.0f);
    spectral::zeroTimeStretch(notPower, 300, 0, 300);
    EXPECT_EQ(notPower[0], 1.0f);
}

TEST(CutSamples, TakesTheSamplesFromTheStartAndZeroesOutside) {
    std::vector<float> samples(1000);
    // Sample i holds i + 1, so each output value names the sample it came from.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i + 1);
    struct Row {
        std::int64_t start;
        std::int64_t firstInside; // out index of the first sample taken, -1 for none
        std::int64_t taken;
    };
    // Start 900 takes samples 900..999 into out 0..99; start -10 leaves out 0..9 zero and takes
    // samples 0..245 into out 10..255; starts at or past 1000, at or below -256, and the int
    // extremes take nothing.
    const Row rows[] = {{900, 0, 100},    {-10, 10, 246},     {0, 0, 256},
                        {1000, -1, 0},    {-256, -1, 0},      {INT_MAX, -1, 0},
                        {INT_MIN, -1, 0}, {LLONG_MIN, -1, 0}, {LLONG_MAX, -1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "start " << row.start);
        // The -1 fill shows any output left unwritten, since valid outputs are 0 or positive.
        std::vector<float> out(256, -1.0f);
        spectral::cutSamples(std::as_bytes(std::span(samples)), row.start, out);
        for (std::int64_t j = 0; j < 256; ++j) {
            const bool inside =
                row.firstInside >= 0 && j >= row.firstInside && j < row.firstInside + row.taken;
            // Output j holds sample start + j, whose value is start + j + 1; e.g. start -10, j 10
            // gives sample 0, value 1.
            const float want = inside ? static_cast<float>(row.start + j + 1) : 0.0f;
            ASSERT_EQ(out[static_cast<std::size_t>(j)], want) << j;
        }
    }
}

} // namespace
