// Frame convolution against the same filtering done on time signals in double precision: the
// response's gains are the frequency response of a short impulse response, applied by circular
// convolution with that response faded by its taper.
#include "spectral/convolution/frame_convolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "support/table_rows.h"
#include "support/test_numbers.h"
#include "tests/spectral/oracle_frames.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

using oracle::Frame;
using oracle::Signal;
using spectral::ComplexBin;
using Dcx = std::complex<double>;

// A short causal impulse response.
const Signal kImpulseResponse{0.6, -0.3, 0.25, 0.1, -0.05, 0.02};

// The per-bin gains of h at a transform length n: its DFT H[k], bin for bin (DC and Nyquist too).
Frame gainsOf(const Signal& h, std::size_t n) {
    Frame g(n / 2 + 1);
    for (std::size_t k = 0; k < g.size(); ++k) {
        Dcx acc = 0.0;
        for (std::size_t t = 0; t < h.size(); ++t)
            acc += h[t] *
                   std::polar(1.0, -kTwoPi * static_cast<double>(k * t) / static_cast<double>(n));
        g[k] = {static_cast<float>(acc.real()), static_cast<float>(acc.imag())};
    }
    g.front().im = 0.0f;
    g.back().im = 0.0f;
    return g;
}

// Circular convolution of x with h (h shorter than x).
Signal convolveCircular(const Signal& x, const Signal& h) {
    Signal y(x.size(), 0.0);
    for (std::size_t t = 0; t < x.size(); ++t)
        for (std::size_t j = 0; j < h.size(); ++j)
            y[(t + j) % x.size()] += h[j] * x[t];
    return y;
}

// h faded by cos^8(pi t / length).
Signal tapered(const Signal& h, std::size_t length) {
    Signal out = h;
    for (std::size_t t = 0; t < h.size(); ++t)
        out[t] *= std::pow(std::cos(kPi * static_cast<double>(t) / static_cast<double>(length)), 8);
    return out;
}

TEST(TaperResponse, KeepsUnitGainsAndFadesTheResponsesSignal) {
    const Frame unit(257, ComplexBin{1.0f, 0.0f});
    Frame response = unit;
    Frame out(257);
    spectral::taperResponse(response, out);
    EXPECT_LT(oracle::maxError(out, oracle::toSpectrum(unit)), 1e-6);
    EXPECT_EQ(response.front().re, 1.0f);
    EXPECT_EQ(response.back().re, 1.0f);

    // Gains read as a frame with half-scale ends: its signal times the taper, ends doubled again.
    const Frame gains = gainsOf(kImpulseResponse, 512);
    response = gains;
    spectral::taperResponse(response, out);
    EXPECT_LT(
        oracle::maxError(out, oracle::toSpectrum(gainsOf(tapered(kImpulseResponse, 512), 512))),
        1e-6);
}

class ConvolveWindowed : public testing::TestWithParam<std::size_t> {};

INSTANTIATE_TEST_SUITE_P(Sizes, ConvolveWindowed, testing::Values(256u, 1024u),
                         [](const auto& row) { return "N" + std::to_string(row.param); });

// The window is removed (a division by up to N^2 / pi^2 near t = 0) and applied again after the
// convolution, which moves those errors by at most six samples, where the window is still below
// 1e-3: the result stays within 1e-5 of the exact filtering, while a gain taken from the wrong
// bin or scale misses by 1e-2.
TEST_P(ConvolveWindowed, FiltersTheUnwindowedSignalCircularly) {
    const std::size_t n = GetParam();
    const auto nd = static_cast<double>(n);
    Signal x = oracle::randomSignal(n, static_cast<unsigned>(n));
    Signal windowed = x;
    for (std::size_t t = 0; t < n; ++t)
        windowed[t] *= oracle::hannAt(static_cast<double>(t), nd);
    Frame frame = oracle::toFrame(oracle::frameOf(windowed));
    Frame response = gainsOf(kImpulseResponse, n);
    Frame scratch(frame.size());
    spectral::convolveWindowed(frame, response, scratch);

    x[0] = 0.0; // the window erased it, and nothing restores it
    Signal y = convolveCircular(x, tapered(kImpulseResponse, n));
    for (std::size_t t = 0; t < n; ++t)
        y[t] *= oracle::hannAt(static_cast<double>(t), nd);
    EXPECT_LT(oracle::maxError(frame, oracle::frameOf(y)), 1e-5);
}

TEST(ConvolveWindowed, UnitGainsGiveTheFrameBack) {
    const std::size_t n = 512;
    Signal windowed = oracle::randomSignal(n, 9u);
    for (std::size_t t = 0; t < n; ++t)
        windowed[t] *= oracle::hannAt(static_cast<double>(t), static_cast<double>(n));
    const oracle::Spectrum want = oracle::frameOf(windowed);
    Frame frame = oracle::toFrame(want);
    Frame response(frame.size(), ComplexBin{1.0f, 0.0f});
    Frame scratch(frame.size());
    spectral::convolveWindowed(frame, response, scratch);
    EXPECT_LT(oracle::maxError(frame, want), 1e-5);
}

// A stream of Hann frames of a long signal, hop N / K apart.
struct Stream {
    std::size_t n;
    int overlap;
    Signal x;

    std::size_t hop() const { return n / static_cast<std::size_t>(overlap); }
    Frame frame(std::size_t i) const {
        Signal w(n);
        for (std::size_t t = 0; t < n; ++t)
            w[t] =
                x[i * hop() + t] * oracle::hannAt(static_cast<double>(t), static_cast<double>(n));
        return oracle::toFrame(oracle::frameOf(w));
    }
    // The stretch of 2N samples that ends with frame i: the signal under a rising half Hann, flat,
    // and a falling half Hann.
    Signal stretch(std::size_t i) const {
        const std::size_t start = i * hop() - n;
        Signal s(2 * n);
        for (std::size_t t = 0; t < 2 * n; ++t) {
            double shape = 1.0;
            if (t < n / 2)
                shape = oracle::hannAt(static_cast<double>(t), static_cast<double>(n));
            else if (t > 3 * n / 2)
                shape = oracle::hannAt(static_cast<double>(2 * n - t), static_cast<double>(n));
            s[t] = x[start + t] * shape;
        }
        return s;
    }
};

struct SegmentRow {
    std::string name;
    std::size_t n;
    int overlap;
    bool unitGains;
};

class ConvolveSegment : public testing::TestWithParam<SegmentRow> {};

// Transforms of 2N points on signals of +-1: within about 1e-7 of the exact values; a stretch built
// from the wrong frames, or a response on the wrong grid, misses by 1e-2 or more.
TEST_P(ConvolveSegment, FiltersTheCentreOfTheRebuiltStretch) {
    const SegmentRow& row = GetParam();
    const std::size_t framesIn = static_cast<std::size_t>(row.overlap) + 3;
    Stream stream{row.n, row.overlap, oracle::randomSignal(row.n * 4, 5u)};
    auto convolver = std::make_unique<spectral::SegmentConvolver>();
    const Signal h = row.unitGains ? Signal{1.0} : kImpulseResponse;
    for (std::size_t i = 0; i < framesIn; ++i) {
        SCOPED_TRACE(i);
        convolver->setOverlap(row.overlap);
        Frame frame = stream.frame(i + static_cast<std::size_t>(row.overlap));
        Frame response = row.unitGains ? Frame(frame.size(), ComplexBin{1.0f, 0.0f})
                                       : gainsOf(kImpulseResponse, row.n);
        ASSERT_TRUE(convolver->convolveSegment(frame, response));
        if (i < static_cast<std::size_t>(row.overlap))
            continue; // the ring does not yet hold the frame K back
        const Signal y = convolveCircular(stream.stretch(i + static_cast<std::size_t>(row.overlap)),
                                          tapered(h, 2 * row.n));
        Signal centre(y.begin() + static_cast<std::ptrdiff_t>(row.n / 2),
                      y.begin() + static_cast<std::ptrdiff_t>(3 * row.n / 2));
        for (std::size_t t = 0; t < row.n; ++t)
            centre[t] *= oracle::hannAt(static_cast<double>(t), static_cast<double>(row.n));
        EXPECT_LT(oracle::maxError(frame, oracle::frameOf(centre)), 2e-6);
        if (row.unitGains) {
            const Frame earlier =
                stream.frame(i + static_cast<std::size_t>(row.overlap - row.overlap / 2));
            EXPECT_LT(oracle::maxError(frame, oracle::toSpectrum(earlier)), 2e-6);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ConvolveSegment,
                         testing::Values(SegmentRow{"UnitGainsOverlap2", 256, 2, true},
                                         SegmentRow{"UnitGainsOverlap4", 256, 4, true},
                                         SegmentRow{"UnitGainsOverlap8", 512, 8, true},
                                         SegmentRow{"ImpulseResponseOverlap4", 256, 4, false},
                                         SegmentRow{"ImpulseResponseOverlap8", 1024, 8, false}),
                         [](const auto& row) { return row.param.name; });

TEST(SegmentConvolver, ServesFramesUpTo8192AndOfOneSize) {
    auto convolver = std::make_unique<spectral::SegmentConvolver>();
    Frame large(8193, ComplexBin{1.0f, 0.0f});
    Frame response = large;
    EXPECT_FALSE(convolver->convolveSegment(large, response));
    EXPECT_FALSE(convolver->convolvePeakRegions(large, response));
    EXPECT_EQ(large[5].re, 1.0f);
    Frame frame(129);
    Frame other(257);
    EXPECT_FALSE(convolver->convolveSegment(frame, other));
    Frame most(4097, ComplexBin{0.0f, 0.0f});
    Frame mostResponse = most;
    EXPECT_TRUE(convolver->convolveSegment(most, mostResponse));
}

// Two steady cosines in a stream; the response gives 0.5 below bin 40 and 2 above. Once the ring
// holds the stream, the bins around each peak are scaled by the gain of their own peak.
TEST(ConvolvePeakRegions, ScalesEachPeaksRegionByTheGainAtThePeak) {
    const std::size_t n = 256;
    Signal x(n * 4);
    for (std::size_t t = 0; t < x.size(); ++t)
        x[t] = 0.5 * std::cos(kTwoPi * 20.0 * static_cast<double>(t) / n) +
               0.25 * std::cos(kTwoPi * 60.0 * static_cast<double>(t) / n + 1.0);
    const Stream stream{n, 4, x};
    Frame response(n / 2 + 1);
    for (std::size_t k = 0; k < response.size(); ++k)
        response[k] = {k < 40 ? 0.5f : 2.0f, 0.0f};
    auto convolver = std::make_unique<spectral::SegmentConvolver>();
    convolver->setOverlap(4);
    for (std::size_t i = 4; i < 9; ++i) {
        const Frame in = stream.frame(i);
        Frame out = in;
        ASSERT_TRUE(convolver->convolvePeakRegions(out, response));
        if (i < 8)
            continue;
        for (std::size_t k : {19u, 20u, 21u, 59u, 60u, 61u}) {
            const float gain = k < 40 ? 0.5f : 2.0f;
            EXPECT_EQ(out[k].re, in[k].re * gain) << k;
            EXPECT_EQ(out[k].im, in[k].im * gain) << k;
        }
    }
}

TEST(ConvolvePeakRegions, AFrameWithoutPeaksBecomesZeros) {
    auto convolver = std::make_unique<spectral::SegmentConvolver>();
    Frame frame(129, ComplexBin{});
    frame[10] = {1e-6f, 0.0f}; // far below the prominence a peak needs once windowed
    const Frame response(129, ComplexBin{1.0f, 0.0f});
    ASSERT_TRUE(convolver->convolvePeakRegions(frame, response));
    for (const ComplexBin& b : frame) {
        EXPECT_EQ(b.re, 0.0f);
        EXPECT_EQ(b.im, 0.0f);
    }
}

} // namespace
