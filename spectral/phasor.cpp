// Sinusoid kernels, fractional-bin spectrum shifts and circular time shifts.
#include "spectral/phasor.h"

#include "spectral/bin_math.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace spectral {

namespace {

constexpr bool isUnitGain(ComplexBin g) {
    return g.re == 1.0f && g.im == 0.0f;
}

// Writes value at index i when the span has it: short tap spans keep the taps that exist.
void setIfPresent(std::span<ComplexBin> taps, std::ptrdiff_t i, ComplexBin value) {
    if (i >= 0 && i < std::ssize(taps))
        taps[static_cast<std::size_t>(i)] = value;
}

// Adds value at target j of the full spectrum: bins past DC or Nyquist fold back conjugated, as the
// spectrum of a real signal is conjugate-symmetric; targets beyond one fold are dropped.
void placeAt(std::span<ComplexBin> frame, std::ptrdiff_t j, ComplexBin value) {
    const std::ptrdiff_t bins = std::ssize(frame);
    const std::ptrdiff_t n = 2 * bins - 2;
    if (j >= 0 && j < bins)
        frame[static_cast<std::size_t>(j)] += value;
    else if (j < 0 && j >= -(bins - 1))
        frame[static_cast<std::size_t>(-j)] += conj(value);
    else if (j >= bins && j <= n)
        frame[static_cast<std::size_t>(n - j)] += conj(value);
}

constexpr int kShiftTaps = 33;
constexpr int kShiftCentre = kShiftTaps / 2;
using ShiftTaps = std::array<ComplexBin, kShiftTaps>;

// The Hann-tapered sinc interpolator for a shift of frac bins: tap k is w_k e^(i pi o_k) with
// o_k = 16 + frac - k and the real weights w_k proportional to hannWeights[k] sin(pi o_k) / (pi
// o_k), normalised to add up to 1. o_k is formed from the exact integer 16 - k so that small shifts
// keep their precision at the centre tap.
ShiftTaps buildShiftTaps(float frac) {
    const auto& hann = spectralTables().hannWeights;
    ComplexBin e = halfCyclePhasor(frac);
    ShiftTaps taps{};
    float sum = 0.0f;
    for (int k = 0; k < kShiftTaps; ++k) {
        const float angle = (static_cast<float>(kShiftCentre - k) + frac) * kPi;
        const float weight = (e.im / angle) * hann[static_cast<std::size_t>(k)];
        taps[static_cast<std::size_t>(k)] = scaled(e, weight);
        sum += weight;
        e = {-e.re, -e.im};
    }
    const float norm = 1.0f / sum;
    for (ComplexBin& t : taps)
        t = scaled(t, norm);
    return taps;
}

// The value source[s] * gain (source[s] itself for a unit gain) of each source bin.
struct SourceValues {
    std::span<const ComplexBin> source;
    ComplexBin gain;
    bool unitGain;

    ComplexBin at(std::ptrdiff_t s) const noexcept {
        const ComplexBin x = source[static_cast<std::size_t>(s)];
        return unitGain ? x : x * gain;
    }
};

// Target t (relative to the first source's first target) adds taps[t - s] * value(s) for every
// source s of [0, sources) with 0 <= t - s < 33, in ascending s, exactly as the sources would add
// their taps one after the other.
void addTargetPlainly(const SourceValues& values, std::ptrdiff_t offset, std::ptrdiff_t sources,
                      std::ptrdiff_t t, const ShiftTaps& taps, ComplexBin* out) noexcept {
    const std::ptrdiff_t first = std::max<std::ptrdiff_t>(0, t - (kShiftTaps - 1));
    const std::ptrdiff_t last = std::min(sources - 1, t);
    for (std::ptrdiff_t s = first; s <= last; ++s)
        out[t] += taps[static_cast<std::size_t>(t - s)] * values.at(offset + s);
}

#ifdef __SSE2__

// Eight target bins stay in registers (their re and im parts, four lanes each) while every
// source that reaches them adds its product. A source d bins before the block's first bin feeds
// lane l with tap d + l; a lane for which that tap does not exist keeps exactly what it had.
constexpr int kBlockBins = 8;
constexpr int kTapPad = kBlockBins; // zero taps on both sides for the lanes outside 0..32
constexpr int kFullFirst = 0;       // offsets d that feed all eight lanes
constexpr int kFullLast = kShiftTaps - kBlockBins;
constexpr int kOffsets = kShiftTaps + kBlockBins - 1; // d from -(kBlockBins - 1) to 32

// For each offset d, all bits set in lane l where tap d + l exists.
struct LaneMasks {
    std::uint32_t lanes[kOffsets][kBlockBins];
};

constexpr LaneMasks makeLaneMasks() {
    LaneMasks masks{};
    for (int i = 0; i < kOffsets; ++i)
        for (int l = 0; l < kBlockBins; ++l) {
            const int tap = i - (kBlockBins - 1) + l;
            masks.lanes[i][l] = tap >= 0 && tap < kShiftTaps ? 0xFFFFFFFFu : 0u;
        }
    return masks;
}

// Fixed when the library is built: nothing to prepare while audio runs.
alignas(16) constexpr LaneMasks kLaneMasks = makeLaneMasks();

struct PaddedTaps {
    alignas(16) float re[kShiftTaps + 2 * kTapPad];
    alignas(16) float im[kShiftTaps + 2 * kTapPad];
};

// The eight bins' products of one source's value, d bins before the block.
template <bool AllLanes>
[[gnu::always_inline]] inline void addSourceToBlock(__m128 (&re)[2], __m128 (&im)[2],
                                                    const PaddedTaps& taps, int d, ComplexBin v) {
    const __m128 vr = _mm_set1_ps(v.re), vi = _mm_set1_ps(v.im);
    for (int h = 0; h < 2; ++h) {
        const int i = kTapPad + d + 4 * h;
        const __m128 tr = _mm_loadu_ps(taps.re + i), ti = _mm_loadu_ps(taps.im + i);
        const __m128 pr = _mm_sub_ps(_mm_mul_ps(tr, vr), _mm_mul_ps(ti, vi));
        const __m128 pi = _mm_add_ps(_mm_mul_ps(tr, vi), _mm_mul_ps(ti, vr));
        const __m128 sumRe = _mm_add_ps(re[h], pr), sumIm = _mm_add_ps(im[h], pi);
        if constexpr (AllLanes) {
            re[h] = sumRe;
            im[h] = sumIm;
        } else {
            const auto row = static_cast<std::size_t>(d + kBlockBins - 1);
            const __m128 use = _mm_castsi128_ps(
                _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneMasks.lanes[row] + 4 * h)));
            re[h] = _mm_or_ps(_mm_and_ps(use, sumRe), _mm_andnot_ps(use, re[h]));
            im[h] = _mm_or_ps(_mm_and_ps(use, sumIm), _mm_andnot_ps(use, im[h]));
        }
    }
}

void addInterior(const SourceValues& values, std::ptrdiff_t lo, std::ptrdiff_t hi,
                 const ShiftTaps& taps, ComplexBin* out) noexcept {
    PaddedTaps padded{};
    for (int k = 0; k < kShiftTaps; ++k) {
        padded.re[kTapPad + k] = taps[static_cast<std::size_t>(k)].re;
        padded.im[kTapPad + k] = taps[static_cast<std::size_t>(k)].im;
    }
    const std::ptrdiff_t sources = hi - lo;
    const std::ptrdiff_t targets = sources + kShiftTaps - 1;
    // Each value once, kept while the blocks that need it pass: at most 40 sources at a time.
    constexpr std::ptrdiff_t kRing = 64;
    std::array<ComplexBin, kRing> ring{};
    std::ptrdiff_t computed = 0;
    std::ptrdiff_t t0 = 0;
    for (; t0 + kBlockBins <= targets; t0 += kBlockBins) {
        const std::ptrdiff_t first = std::max<std::ptrdiff_t>(0, t0 - (kShiftTaps - 1));
        const std::ptrdiff_t last = std::min(sources - 1, t0 + kBlockBins - 1);
        for (; computed <= last; ++computed)
            ring[static_cast<std::size_t>(computed % kRing)] = values.at(lo + computed);
        float* p = &out[t0].re;
        const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
        const __m128 c = _mm_loadu_ps(p + 8), e = _mm_loadu_ps(p + 12);
        __m128 re[2] = {_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                        _mm_shuffle_ps(c, e, _MM_SHUFFLE(2, 0, 2, 0))};
        __m128 im[2] = {_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)),
                        _mm_shuffle_ps(c, e, _MM_SHUFFLE(3, 1, 3, 1))};
        // Ascending sources: d = t0 - s falls from 32 to -7, through the offsets that feed all
        // lanes.
        std::ptrdiff_t s = first;
        const auto value = [&ring](std::ptrdiff_t i) {
            return ring[static_cast<std::size_t>(i % kRing)];
        };
        for (; s <= last && t0 - s > kFullLast; ++s)
            addSourceToBlock<false>(re, im, padded, static_cast<int>(t0 - s), value(s));
        for (; s <= last && t0 - s >= kFullFirst; ++s)
            addSourceToBlock<true>(re, im, padded, static_cast<int>(t0 - s), value(s));
        for (; s <= last; ++s)
            addSourceToBlock<false>(re, im, padded, static_cast<int>(t0 - s), value(s));
        _mm_storeu_ps(p, _mm_unpacklo_ps(re[0], im[0]));
        _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re[0], im[0]));
        _mm_storeu_ps(p + 8, _mm_unpacklo_ps(re[1], im[1]));
        _mm_storeu_ps(p + 12, _mm_unpackhi_ps(re[1], im[1]));
    }
    for (std::ptrdiff_t t = t0; t < targets; ++t)
        addTargetPlainly(values, lo, sources, t, taps, out);
}

#else

void addInterior(const SourceValues& values, std::ptrdiff_t lo, std::ptrdiff_t hi,
                 const ShiftTaps& taps, ComplexBin* out) noexcept {
    const std::ptrdiff_t sources = hi - lo;
    for (std::ptrdiff_t t = 0; t < sources + kShiftTaps - 1; ++t)
        addTargetPlainly(values, lo, sources, t, taps, out);
}

#endif // __SSE2__

} // namespace

void writeSinusoidKernel(std::span<ComplexBin> taps, float frac, float amp,
                         float phaseCycles) noexcept {
    std::fill(taps.begin(), taps.end(), ComplexBin{});
    if (!std::isfinite(frac))
        return;
    const ComplexBin p = scaled(phasorFromCycles(phaseCycles), amp);
    const auto g = static_cast<std::ptrdiff_t>(taps.size() / 2);
    if (std::fabs(frac) < kNegligibleShiftBins) {
        setIfPresent(taps, g, p);
        setIfPresent(taps, g - 1, scaled(p, -0.5f));
        setIfPresent(taps, g + 1, scaled(p, -0.5f));
        return;
    }
    // (t, r) = e^(i pi o) for o = g - i + frac; it changes sign from one tap to the next.
    ComplexBin e = halfCyclePhasor(frac);
    if (g % 2 == 1)
        e = {-e.re, -e.im};
    for (std::ptrdiff_t i = 0; i < std::ssize(taps); ++i) {
        const auto d = static_cast<float>(g - i);
        const float o = d + frac;
        // 1 - o^2 factored as (1 - o)(1 + o), each factor from the exact integer d, so that taps
        // next to a near-integer o keep their precision.
        const float u = (((1.0f - d) - frac) * ((1.0f + d) + frac)) * (o * kPi);
        float v = 0.0f;
        if (u != 0.0f)
            v = e.im / u;
        else
            v = std::fabs(o) < 0.5f ? 1.0f : 0.5f;
        taps[static_cast<std::size_t>(i)] = {(e.re * p.re - p.im * e.im) * v,
                                             (e.im * p.re + p.im * e.re) * v};
        e = {-e.re, -e.im};
    }
}

void addShiftedSpectrum(std::span<const ComplexBin> source, std::span<ComplexBin> frame,
                        int startBin, float frac, ComplexBin gain) noexcept {
    const bool unitGain = isUnitGain(gain);
    const std::ptrdiff_t bins = std::ssize(frame);
    const std::ptrdiff_t count = std::ssize(source);
    if (!(std::fabs(frac) < 1.0f) || std::fabs(frac) < kNegligibleShiftBins) {
        for (std::ptrdiff_t s = 0; s < count; ++s) {
            const ComplexBin x = source[static_cast<std::size_t>(s)];
            placeAt(frame, startBin + s, unitGain ? x : x * gain);
        }
        return;
    }
    const ShiftTaps taps = buildShiftTaps(frac);
    const SourceValues values{source, gain, unitGain};
    // The sources whose 33 targets all lie in the frame form one run [lo, hi); those before it
    // reach below DC and those after it beyond Nyquist. Taking the three groups in this order keeps
    // every target bin receiving its sources in ascending order.
    const std::ptrdiff_t start = startBin;
    const std::ptrdiff_t lo = std::clamp<std::ptrdiff_t>(kShiftCentre - start, 0, count);
    const std::ptrdiff_t hi =
        std::clamp<std::ptrdiff_t>(bins - kShiftTaps + kShiftCentre + 1 - start, lo, count);
    const auto placeAll = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
        for (std::ptrdiff_t s = from; s < to; ++s) {
            const ComplexBin value = values.at(s);
            const std::ptrdiff_t first = start + s - kShiftCentre;
            for (std::ptrdiff_t k = 0; k < kShiftTaps; ++k)
                placeAt(frame, first + k, taps[static_cast<std::size_t>(k)] * value);
        }
    };
    placeAll(0, lo);
    if (hi > lo)
        addInterior(values, lo, hi, taps, frame.data() + (start + lo - kShiftCentre));
    placeAll(hi, count);
}

void timeShiftSpectrum(std::span<ComplexBin> frame, float samples) noexcept {
    if (frame.size() < 2)
        return;
    const auto n = static_cast<float>(2 * frame.size() - 2);
    const ComplexBin step = phasorFromCycles(wrapCycles(-samples / n));
    ComplexBin z{1.0f, 0.0f};
    for (ComplexBin& bin : frame) {
        bin = bin * z;
        z = z * step;
    }
}

} // namespace spectral
