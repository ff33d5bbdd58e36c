// Fractional-bin spectrum shifts: the interpolators, made a group at a time by the chosen path's
// tap maker, and the sources spread through them, the frame's interior by the chosen path's
// blocks.
#include "spectral/peaks/spectrum_shift.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/path_choice.h"
#include "spectral/peaks/phasor.h"
#include "spectral/peaks/shift_kernel.h"

namespace spectral {

namespace {

constexpr bool isUnitGain(ComplexBin g) {
    return g.re == 1.0f && g.im == 0.0f;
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
            addFolded(frame, startBin + s, unitGain ? x : x * gain);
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
                addFolded(frame, first + k, tapAt(taps, k) * value);
        }
    };
    placeAll(0, lo);
    if (hi > lo)
        addInterior(source, gain, unitGain, lo, hi, taps,
                    frame.data() + (start + lo - kShiftCentre), bins - (start + lo - kShiftCentre));
    placeAll(hi, count);
}

extern const ShiftPath kBaselineShiftPath{"baseline", addShiftBlocksWith<ShiftLanesSse2>,
                                          makeShiftTapsWith<ShiftLanesSse2>};

const PathChoice<ShiftPath>& shiftPaths() noexcept {
    return gShiftPaths;
}

} // namespace spectral
