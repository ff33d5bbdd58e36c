// Sinusoid kernels, fractional-bin spectrum shifts and circular time shifts.
#include "spectral/peaks/phasor.h"
#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/circle.h"

#include "spectral/arithmetic/bin_math.h"
#include "spectral/arithmetic/vector_lanes.h"
#include "spectral/peaks/shift_kernel.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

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

// The Hann-tapered sinc interpolator for a shift of frac bins: tap k is w_k e^(i pi o_k) with
// o_k = 16 + frac - k and the real weights w_k proportional to hannWeights[k] sin(pi o_k) / (pi
// o_k), normalised to add up to 1. o_k is formed from the exact integer 16 - k so that small shifts
// keep their precision at the centre tap. e^(i pi o_k) is e = e^(i pi frac) for even k and -e for
// odd k.

bool countsAsWholeBins(float frac) noexcept {
    return !(std::fabs(frac) < 1.0f) || std::fabs(frac) < kNegligibleShiftBins;
}

ComplexBin tapAt(const ShiftTaps& taps, std::ptrdiff_t k) noexcept {
    return {taps.re[kShiftTapPad + k], taps.im[kShiftTapPad + k]};
}

// The value of source bin s of `source`: source[s] * gain, or source[s] itself for a unit gain.
ComplexBin sourceValue(std::span<const ComplexBin> source, std::ptrdiff_t s, ComplexBin gain,
                       bool unitGain) noexcept {
    const ComplexBin x = source[static_cast<std::size_t>(s)];
    return unitGain ? x : x * gain;
}

// Target t (relative to the first source's first target) adds taps[t - s] * value(s) for every
// source s with 0 <= t - s < 33, in ascending s, exactly as the sources would add their taps one
// after the other.
void addTargetPlainly(const ShiftSources& sources, std::ptrdiff_t t, const ShiftTaps& taps,
                      ComplexBin* out) noexcept {
    const std::ptrdiff_t first = std::max<std::ptrdiff_t>(0, t - (kShiftTaps - 1));
    const std::ptrdiff_t last = std::min(sources.count - 1, t);
    const std::span<const ComplexBin> bins(sources.bins, static_cast<std::size_t>(sources.count));
    for (std::ptrdiff_t s = first; s <= last; ++s)
        out[t] += tapAt(taps, t - s) * sourceValue(bins, s, sources.gain, sources.unitGain);
}

// Two vectors of four lanes hold a block's re parts, two its im parts.
struct ShiftLanesSse2 {
    using V = Vec4;
    static constexpr int kWidth = 4;
    static constexpr int kVectors = 2;

    [[gnu::always_inline]] static V broadcast(float x) { return V(x); }
    [[gnu::always_inline]] static V load(const float* p) { return V::load(p); }
    [[gnu::always_inline]] static void store(float* p, V x) { x.store(p); }
    [[gnu::always_inline]] static V div(V a, V b) { return _mm_div_ps(a.v, b.v); }
    [[gnu::always_inline]] static void transpose(V (&rows)[4]) {
        _MM_TRANSPOSE4_PS(rows[0].v, rows[1].v, rows[2].v, rows[3].v);
    }
    [[gnu::always_inline]] static V maskOf(int row, int h) {
        return _mm_castsi128_ps(_mm_load_si128(
            reinterpret_cast<const __m128i*>(kShiftLaneMasks.lanes[row] + kWidth * h)));
    }
    [[gnu::always_inline]] static V select(V mask, V a, V b) {
        return spectral::select(mask, a, b);
    }
    [[gnu::always_inline]] static void loadBlock(const float* p, V (&re)[2], V (&im)[2]) {
        for (int h = 0; h < 2; ++h)
            loadSplit(p + 8 * h, re[h], im[h]);
    }
    [[gnu::always_inline]] static void storeBlock(float* p, const V (&re)[2], const V (&im)[2]) {
        for (int h = 0; h < 2; ++h) {
            _mm_storeu_ps(p + 8 * h, _mm_unpacklo_ps(re[h].v, im[h].v));
            _mm_storeu_ps(p + 8 * h + 4, _mm_unpackhi_ps(re[h].v, im[h].v));
        }
    }
};

constinit PathChoice<ShiftPath> gShiftPaths{kBaselineShiftPath, kAvx2ShiftPath};
[[maybe_unused]] const bool gShiftPathChosen = gShiftPaths.chooseAtLoad();

// The interpolators for up to kMaxShiftGroup shifts at once: whole-bin shifts are marked, the
// others' phasors read from the table, and the taps made by the chosen form of the tap maker.
void makeShiftInterpolatorGroup(const float* fracs, ShiftInterpolator* out, int group) noexcept {
    ShiftGroupInputs inputs;
    for (int j = 0; j < kMaxShiftGroup; ++j) {
        // Lanes of whole-bin shifts and lanes past the group go on with a harmless half-bin shift
        // (e = i exactly), and their results are dropped.
        ComplexBin e{0.0f, 1.0f};
        float frac = 0.5f;
        if (j < group) {
            out[j].wholeBins = countsAsWholeBins(fracs[j]);
            if (!out[j].wholeBins) {
                frac = fracs[j];
                e = halfCyclePhasor(frac);
            }
        }
        inputs.fracs[j] = frac;
        inputs.eRe[j] = e.re;
        inputs.eIm[j] = e.im;
    }
    gShiftPaths.chosen().makeTaps(inputs, spectralTables().hannWeights.data(), out, group);
}

// The sources lo .. hi - 1 of source, whose targets from out on all lie in the frame (which
// holds room bins from out on): whole blocks of targets by the vector kernel, the rest plainly.
void addInterior(std::span<const ComplexBin> source, ComplexBin gain, bool unitGain,
                 std::ptrdiff_t lo, std::ptrdiff_t hi, const ShiftTaps& taps, ComplexBin* out,
                 std::ptrdiff_t room) noexcept {
    const ShiftSources sources{source.data() + lo, hi - lo, gain, unitGain};
    const std::ptrdiff_t done = gShiftPaths.chosen().addBlocks(sources, taps, out, room);
    for (std::ptrdiff_t t = done; t < sources.count + kShiftTaps - 1; ++t)
        addTargetPlainly(sources, t, taps, out);
}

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

void addSinusoidKernel(std::span<ComplexBin> frame, int centreBin, float frac, float amp,
                       float phaseCycles, int tapCount) noexcept {
    const std::ptrdiff_t bins = std::ssize(frame);
    if (centreBin < 0 || centreBin >= bins)
        return;
    std::array<ComplexBin, kMaxKernelTaps> kernel;
    const auto count = static_cast<std::size_t>(std::clamp(tapCount, 1, kMaxKernelTaps));
    const std::span<ComplexBin> taps = std::span(kernel).first(count);
    writeSinusoidKernel(taps, frac, amp, phaseCycles);
    const std::ptrdiff_t first = centreBin - static_cast<std::ptrdiff_t>(count / 2);
    if (first >= 0 && first + std::ssize(taps) <= bins) {
        ComplexBin* out = frame.data() + first;
        for (std::size_t i = 0; i < count; ++i)
            out[i] += taps[i];
        return;
    }
    for (std::ptrdiff_t i = 0; i < std::ssize(taps); ++i)
        placeAt(frame, first + i, taps[static_cast<std::size_t>(i)]);
}

bool addSinusoid(std::span<ComplexBin> frame, float positionBins, KernelCentre centre, float amp,
                 float phaseCycles, int tapCount) noexcept {
    const float centreAt = centre == KernelCentre::Nearest ? positionBins + 0.5f : positionBins;
    // Compared as floats first: only a value inside the frame may become an integer.
    if (!(centreAt >= 0.0f && centreAt < static_cast<float>(frame.size())))
        return false;
    const int centreBin = static_cast<int>(centreAt);
    addSinusoidKernel(frame, centreBin, positionBins - static_cast<float>(centreBin), amp,
                      phaseCycles, tapCount);
    return true;
}

void makeShiftInterpolators(std::span<const float> fracs,
                            std::span<ShiftInterpolator> out) noexcept {
    constexpr auto kGroup = static_cast<std::size_t>(kMaxShiftGroup);
    for (std::size_t i = 0; i < fracs.size(); i += kGroup)
        makeShiftInterpolatorGroup(fracs.data() + i, out.data() + i,
                                   static_cast<int>(std::min(kGroup, fracs.size() - i)));
}

void addShiftedSpectrum(std::span<const ComplexBin> source, std::span<ComplexBin> frame,
                        int startBin, float frac, ComplexBin gain) noexcept {
    ShiftInterpolator shift;
    makeShiftInterpolators(std::span(&frac, 1), std::span(&shift, 1));
    addShiftedSpectrum(source, frame, startBin, shift, gain);
}

void addShiftedSpectrum(std::span<const ComplexBin> source, std::span<ComplexBin> frame,
                        int startBin, const ShiftInterpolator& shift, ComplexBin gain) noexcept {
    const bool unitGain = isUnitGain(gain);
    const std::ptrdiff_t bins = std::ssize(frame);
    const std::ptrdiff_t count = std::ssize(source);
    if (shift.wholeBins) {
        for (std::ptrdiff_t s = 0; s < count; ++s) {
            const ComplexBin x = source[static_cast<std::size_t>(s)];
            placeAt(frame, startBin + s, unitGain ? x : x * gain);
        }
        return;
    }
    const ShiftTaps& taps = shift.taps;
    // The sources whose 33 targets all lie in the frame form one run [lo, hi); those before it
    // reach below DC and those after it beyond Nyquist. Taking the three groups in this order keeps
    // every target bin receiving its sources in ascending order.
    const std::ptrdiff_t start = startBin;
    const std::ptrdiff_t lo = std::clamp<std::ptrdiff_t>(kShiftCentre - start, 0, count);
    const std::ptrdiff_t hi =
        std::clamp<std::ptrdiff_t>(bins - kShiftTaps + kShiftCentre + 1 - start, lo, count);
    const auto placeAll = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
        for (std::ptrdiff_t s = from; s < to; ++s) {
            const ComplexBin value = sourceValue(source, s, gain, unitGain);
            const std::ptrdiff_t first = start + s - kShiftCentre;
            for (std::ptrdiff_t k = 0; k < kShiftTaps; ++k)
                placeAt(frame, first + k, tapAt(taps, k) * value);
        }
    };
    placeAll(0, lo);
    if (hi > lo)
        addInterior(source, gain, unitGain, lo, hi, taps,
                    frame.data() + (start + lo - kShiftCentre), bins - (start + lo - kShiftCentre));
    placeAll(hi, count);
}

void timeShiftSpectrum(std::span<ComplexBin> frame, float samples) noexcept {
    if (frame.size() < 2)
        return;
    const auto n = static_cast<float>(2 * frame.size() - 2);
    const ComplexBin step = phasorFromCycles(wrapCycles(-samples / n));
    ComplexBin z{1.0f, 0.0f};
    for (ComplexBin& bin : frame) {
        bin = complexProduct(bin, z);
        z = z * step;
    }
}

extern const ShiftPath kBaselineShiftPath{"baseline", addShiftBlocksWith<ShiftLanesSse2>,
                                          makeShiftTapsWith<ShiftLanesSse2>};

const PathChoice<ShiftPath>& shiftPaths() noexcept {
    return gShiftPaths;
}

} // namespace spectral
