// Radix-2 in-place FFTs over the shared twiddle and bit-reversal tables: the baseline path (SSE2
// butterflies, plain floats for the shortest lengths), the choice of path at load, and the four
// public transforms. Every path rounds every value exactly as the plain stage-by-stage form does.
#include "spectral/transforms/fft.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/vector_lanes.h"
#include "spectral/transforms/fft_kernels.h"
#include "spectral/transforms/fft_paths.h"
#include "spectral/transforms/spectral_tables.h"

namespace spectral {
namespace {

// Twiddle index k in quarterTwiddles stands for the angle 2 pi k / kCircleSize.
constexpr auto kCircle = static_cast<unsigned>(kCircleSize);

const ComplexBin* quarterTable() noexcept {
    return spectralTables().quarterTwiddles.data();
}

// The plain form: every stage run by run, for n below the lanes' blocks.
void realForwardScalar(float* buffer, unsigned n) noexcept {
    const StageTwiddles& t = stageTwiddles();
    bitReversePermute(buffer, n);
    const float scale = 1.0f / static_cast<float>(n);
    // From the top, since each pair's results land one element higher.
    for (unsigned i = n; i >= 2; i -= 2) {
        float u = buffer[i - 2];
        float v = buffer[i - 1];
        sumDifference(u, v, scale);
        buffer[i - 1] = u;
        buffer[i] = v;
    }
    float* w = buffer + 1;
    for (unsigned b = 2; b < n; b *= 2)
        for (unsigned run = 0; run < n; run += 2 * b)
            mergeRun<float>([p = w + run](unsigned i) -> float& { return p[i]; }, b, t);
}

void realInverseScalar(float* buffer, unsigned n) noexcept {
    const StageTwiddles& t = stageTwiddles();
    float* w = buffer + 1;
    for (unsigned b = n / 2; b >= 2; b /= 2)
        for (unsigned run = 0; run < n; run += 2 * b)
            splitRun<float>([p = w + run](unsigned i) -> float& { return p[i]; }, b, t);
    // Upwards, since each pair's results land one element lower.
    for (unsigned i = 0; i < n; i += 2) {
        const float p = w[i] * 0.5f;
        const float q = w[i + 1] * 0.5f;
        buffer[i] = p + q;
        buffer[i + 1] = p - q;
    }
    bitReversePermute(buffer, n);
}

void realForwardBaseline(float* buffer, unsigned n) noexcept {
    // Blocks of 64 need four of them across the lanes.
    if (n >= 256)
        realForwardLanes<SseLanes, 64>(buffer, n);
    else if (n >= 64)
        realForwardLanes<SseLanes, 16>(buffer, n);
    else
        realForwardScalar(buffer, n);
    finishRealForward(buffer, n);
}

void realInverseBaseline(float* buffer, unsigned n) noexcept {
    prepareRealInverse(buffer, n);
    if (n >= 256)
        realInverseLanes<SseLanes, 64>(buffer, n);
    else if (n >= 64)
        realInverseLanes<SseLanes, 16>(buffer, n);
    else
        realInverseScalar(buffer, n);
}

// ---------------------------------------------------------------------------------------------
// Complex transforms. Stage twiddle for m in a run of 2b: exp(+2 pi i m / 2b) = table entry
// m * 8192 / b for m < b/2 and that entry times i, (-s, c), for m >= b/2.

inline Cx<float> stageTwiddle(const ComplexBin* twiddles, unsigned b, unsigned m) {
    const unsigned stride = kCircle / 2 / b;
    if (m < b / 2) {
        const ComplexBin w = twiddles[m * stride];
        return {w.re, w.im};
    }
    const ComplexBin w = twiddles[(m - b / 2) * stride];
    return {-w.im, w.re};
}

// Reordered x0..x3: the first stage scaled by 1/n, then the stage of half length 2 (W = 1, i).
inline void complexInverseBlock4(ComplexBin* x, float scale) {
    for (unsigned k = 0; k < 4; k += 2) {
        sumDifference(x[k].re, x[k + 1].re, scale);
        sumDifference(x[k].im, x[k + 1].im, scale);
    }
    const ComplexBin p0 = x[0], p1 = x[1], p2 = x[2], p3 = x[3];
    x[0] = {p0.re + p2.re, p0.im + p2.im};
    x[2] = {p0.re - p2.re, p0.im - p2.im};
    x[1] = {p1.re - p3.im, p1.im + p3.re};
    x[3] = {p1.re + p3.im, p1.im - p3.re};
}

// The stage of half length 2 (conj W = 1, -i), then the last stage, unscaled.
inline void complexForwardBlock4(ComplexBin* x) {
    const ComplexBin x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
    const ComplexBin s0 = {x0.re + x2.re, x0.im + x2.im}, s1 = {x1.re + x3.re, x1.im + x3.im};
    const ComplexBin d0 = {x0.re - x2.re, x0.im - x2.im};
    const ComplexBin d1 = {x1.im - x3.im, -(x1.re - x3.re)};
    x[0] = {s0.re + s1.re, s0.im + s1.im};
    x[1] = {s0.re - s1.re, s0.im - s1.im};
    x[2] = {d0.re + d1.re, d0.im + d1.im};
    x[3] = {d0.re - d1.re, d0.im - d1.im};
}

// Lanes for bins m, m + 1: [wr, wr, wr', wr'] and [-wi, wi, -wi', wi'], so that
// W b = b * cc + swapPairs(b) * ss, each lane one product pair as a scalar butterfly forms it.
struct PairTwiddles {
    Vec4 cc;
    Vec4 ss;
};

inline PairTwiddles pairTwiddles(const ComplexBin* table, unsigned b, unsigned m, bool conjugate) {
    const Cx<float> w0 = stageTwiddle(table, b, m), w1 = stageTwiddle(table, b, m + 1);
    return {lanesOf(w0.re, w0.re, w1.re, w1.re), conjugate ? lanesOf(w0.im, -w0.im, w1.im, -w1.im)
                                                           : lanesOf(-w0.im, w0.im, -w1.im, w1.im)};
}

// One stage over all runs, twiddles for a block of bin pairs gathered once.
template <bool Inverse> void complexStageVector(ComplexBin* x, unsigned n, unsigned b) noexcept {
    const ComplexBin* table = quarterTable();
    constexpr unsigned kPairsPerBlock = 32;
    auto* f = reinterpret_cast<float*>(x);
    PairTwiddles twiddles[kPairsPerBlock];
    for (unsigned first = 0; first < b; first += 2 * kPairsPerBlock) {
        const unsigned count = (b - first) / 2 < kPairsPerBlock ? (b - first) / 2 : kPairsPerBlock;
        for (unsigned i = 0; i < count; ++i)
            twiddles[i] = pairTwiddles(table, b, first + 2 * i, !Inverse);
        for (unsigned run = 0; run < n; run += 2 * b) {
            float* pa = f + 2 * (run + first);
            for (unsigned i = 0; i < count; ++i, pa += 4) {
                float* pb = pa + 2 * b;
                const Vec4 a = Vec4::load(pa), bv = Vec4::load(pb);
                const Vec4 cc = twiddles[i].cc, ss = twiddles[i].ss;
                if constexpr (Inverse) {
                    const Vec4 t = bv * cc + swapPairs(bv) * ss;
                    (a + t).store(pa);
                    (a - t).store(pb);
                } else {
                    const Vec4 d = a - bv;
                    (a + bv).store(pa);
                    (d * cc + swapPairs(d) * ss).store(pb);
                }
            }
        }
    }
}

void complexStagesInverse(ComplexBin* x, unsigned n) noexcept {
    for (unsigned b = 4; b < n; b *= 2)
        complexStageVector<true>(x, n, b);
}

void complexStagesForward(ComplexBin* x, unsigned n) noexcept {
    for (unsigned b = n / 2; b >= 4; b /= 2)
        complexStageVector<false>(x, n, b);
}

template <void (*Stages)(ComplexBin*, unsigned) noexcept>
void complexInverse(ComplexBin* buffer, unsigned n) noexcept {
    bitReversePermute(buffer, n);
    const float scale = 1.0f / static_cast<float>(n);
    for (unsigned k = 0; k < n; k += 4)
        complexInverseBlock4(buffer + k, scale);
    Stages(buffer, n);
}

template <void (*Stages)(ComplexBin*, unsigned) noexcept>
void complexForward(ComplexBin* buffer, unsigned n) noexcept {
    Stages(buffer, n);
    for (unsigned k = 0; k < n; k += 4)
        complexForwardBlock4(buffer + k);
    bitReversePermute(buffer, n);
}

StageTwiddles buildStageTwiddles() {
    const auto& quarter = spectralTables().quarterTwiddles;
    StageTwiddles t{};
    for (unsigned b = 2; b <= 8192; b *= 2)
        for (unsigned m = 0; m <= b / 4; ++m) {
            const ComplexBin e = quarter[m * (kCircle / 2 / b)];
            t.re[b / 2 + m] = e.re;
            t.im[b / 2 + m] = e.im;
        }
    return t;
}

bool allMagnitudesBelowBaseline(const float* values, std::size_t count,
                                std::uint32_t limit) noexcept {
    return allMagnitudesBelow(std::span(values, count), limit);
}

constinit PathChoice<FftPath> gFftPaths{kBaselineFftPath, kAvx2FftPath};

// The twiddles are built before the choice, so that no transform builds them while audio runs.
[[maybe_unused]] const bool gFftPathChosen = (stageTwiddles(), gFftPaths.chooseAtLoad());

} // namespace

// Built on first use, which the choice of path makes at load.
const StageTwiddles& stageTwiddles() noexcept {
    static const StageTwiddles twiddles = buildStageTwiddles();
    return twiddles;
}

extern const FftPath kBaselineFftPath{"baseline",
                                      realForwardBaseline,
                                      realInverseBaseline,
                                      complexInverse<complexStagesInverse>,
                                      complexForward<complexStagesForward>,
                                      allMagnitudesBelowBaseline};

const PathChoice<FftPath>& fftPaths() noexcept {
    return gFftPaths;
}

void realFftForward(float* buffer, unsigned n) noexcept {
    if (isFftLength(n))
        gFftPaths.chosen().realForward(buffer, n);
}

void realFftInverse(float* buffer, unsigned n) noexcept {
    if (isFftLength(n))
        gFftPaths.chosen().realInverse(buffer, n);
}

void complexFftInverse(ComplexBin* buffer, unsigned n) noexcept {
    if (isFftLength(n))
        gFftPaths.chosen().complexInverse(buffer, n);
}

void complexFftForward(ComplexBin* buffer, unsigned n) noexcept {
    if (isFftLength(n))
        gFftPaths.chosen().complexForward(buffer, n);
}

} // namespace spectral
