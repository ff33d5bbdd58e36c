// The inner work of a fractional spectrum shift, written once over a lane type of shift_lanes.h:
// the baseline unit compiles it for four SSE2 lanes, the AVX2 unit for eight, and the library
// picks one at load. The shared data are plain structures; the code has internal linkage, so that
// each unit keeps its own copy in its own instruction set (see fft_kernels.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/circle.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/arithmetic/path_choice.h"
#include "spectral/peaks/shift_lanes.h"
#include "spectral/peaks/spectrum_shift.h"

namespace spectral {

// The source bins whose 33 targets all lie in the frame, and the gain they are multiplied by
// (skipped when unitGain): source s adds tap k times its value into target s + k.
struct ShiftSources {
    const ComplexBin* bins;
    std::ptrdiff_t count;
    ComplexBin gain;
    bool unitGain;
};

// Adds the sources into the targets from out on, eight targets at a time, each target receiving
// its sources in ascending order with the same products as one source after the other would
// give. room is the number of bins from out on that the frame holds (at least count + 32); a
// block may reach past the last target into them, and leaves them as they were. Returns how many
// targets it finished, a multiple of 8: the rest are left to a plain loop.
using ShiftBlocks = std::ptrdiff_t (*)(const ShiftSources& sources, const ShiftTaps& taps,
                                       ComplexBin* out, std::ptrdiff_t room) noexcept;

// Up to kMaxShiftGroup interpolators' shifts side by side, lane j for interpolator j: the shift in
// bins (a harmless 0.5 in lanes whose taps are not wanted) and e = e^(i pi shift), read from the
// circle table by the caller.
inline constexpr int kMaxShiftGroup = 8;
struct ShiftGroupInputs {
    alignas(32) float fracs[kMaxShiftGroup];
    alignas(32) float eRe[kMaxShiftGroup];
    alignas(32) float eIm[kMaxShiftGroup];
};

// Writes the taps of out[j] for every j < group whose wholeBins is false, from lane j of inputs
// and the 33 Hann weights; the taps of the others are left as they were.
using ShiftTapMaker = void (*)(const ShiftGroupInputs& inputs, const float* hannWeights,
                               ShiftInterpolator* out, int group) noexcept;

// One form of the shift's blocks and tap maker; every form gives the baseline's results bit for
// bit.
struct ShiftPath {
    const char* name;
    ShiftBlocks addBlocks;
    ShiftTapMaker makeTaps;
};

// Four SSE2 lanes, and eight (call only where the processor has AVX2).
extern const ShiftPath kBaselineShiftPath;
extern const ShiftPath kAvx2ShiftPath;

// The forms the processor runs, the baseline first; the shift takes the last (see path_choice.h).
const PathChoice<ShiftPath>& shiftPaths() noexcept;

namespace {

// Eight targets stay in registers while every source that reaches them adds its product. A
// source d bins before the block's first target feeds lane l with tap d + l; a lane for which that
// tap does not exist keeps exactly what it had.
constexpr int kShiftBlock = 8;
constexpr int kAllLanesLast = kShiftTaps - kShiftBlock; // offsets 0 .. this feed all eight lanes
constexpr int kShiftOffsets = kShiftTaps + kShiftBlock - 1; // d from -(kShiftBlock - 1) to 32

// For each offset d (row d + 7), all bits set in lane l where tap d + l exists.
struct ShiftLaneMasks {
    alignas(32) std::uint32_t lanes[kShiftOffsets][kShiftBlock];
};

constexpr ShiftLaneMasks makeShiftLaneMasks() {
    ShiftLaneMasks masks{};
    for (int row = 0; row < kShiftOffsets; ++row)
        for (int l = 0; l < kShiftBlock; ++l) {
            const int tap = row - (kShiftBlock - 1) + l;
            masks.lanes[row][l] = tap >= 0 && tap < kShiftTaps ? 0xFFFFFFFFu : 0u;
        }
    return masks;
}

// Fixed when the library is built: nothing to prepare while audio runs.
constexpr ShiftLaneMasks kShiftLaneMasks = makeShiftLaneMasks();

// source * gain, as the plain complex product of bin_arithmetic.h forms it.
[[gnu::always_inline]] inline ComplexBin shiftValue(const ShiftSources& sources, std::ptrdiff_t s) {
    const ComplexBin x = sources.bins[s];
    if (sources.unitGain)
        return x;
    const ComplexBin g = sources.gain;
    return {x.re * g.re - x.im * g.im, x.re * g.im + x.im * g.re};
}

// One source's products added to a block: lane type L gives kVectors vectors of kWidth lanes,
// broadcast(x), load(p), maskOf(bits, h) (vector h of the eight lane masks at bits) and
// select(mask, a, b), and the vector type's + - *.
template <class L, bool AllLanes, class V = typename L::V>
[[gnu::always_inline]] inline void addSourceToBlock(V (&re)[L::kVectors], V (&im)[L::kVectors],
                                                    const ShiftTaps& taps, int d, V vr, V vi) {
    for (int h = 0; h < L::kVectors; ++h) {
        const int i = kShiftTapPad + d + L::kWidth * h;
        const V tr = L::load(taps.re + i), ti = L::load(taps.im + i);
        const V pr = tr * vr - ti * vi;
        const V pi = tr * vi + ti * vr;
        if constexpr (AllLanes) {
            re[h] = re[h] + pr;
            im[h] = im[h] + pi;
        } else {
            const V use = L::maskOf(kShiftLaneMasks.lanes[d + kShiftBlock - 1], h);
            re[h] = L::select(use, re[h] + pr, re[h]);
            im[h] = L::select(use, im[h] + pi, im[h]);
        }
    }
}

// The blocks of eight targets; L also loads and stores a block as re and im vectors.
template <class L>
std::ptrdiff_t addShiftBlocksWith(const ShiftSources& sources, const ShiftTaps& taps,
                                  ComplexBin* out, std::ptrdiff_t room) noexcept {
    using V = typename L::V;
    const std::ptrdiff_t count = sources.count;
    const std::ptrdiff_t targets = count + kShiftTaps - 1;
    // Each value once, broadcast, kept while the blocks that need it pass (at most 40 at a time).
    constexpr std::ptrdiff_t kRing = 64;
    V ringRe[kRing], ringIm[kRing];
    std::ptrdiff_t computed = 0;
    std::ptrdiff_t t0 = 0;
    // Lanes past the last target meet no tap, so a last block that reaches into the frame's
    // further bins keeps them as they are.
    for (; t0 < targets && t0 + kShiftBlock <= room; t0 += kShiftBlock) {
        const std::ptrdiff_t first = t0 > kShiftTaps - 1 ? t0 - (kShiftTaps - 1) : 0;
        const std::ptrdiff_t last = t0 + kShiftBlock - 1 < count ? t0 + kShiftBlock - 1 : count - 1;
        for (; computed <= last; ++computed) {
            const ComplexBin v = shiftValue(sources, computed);
            ringRe[computed % kRing] = L::broadcast(v.re);
            ringIm[computed % kRing] = L::broadcast(v.im);
        }
        V re[L::kVectors], im[L::kVectors];
        L::loadBlock(&out[t0].re, re, im);
        // Ascending sources: d = t0 - s falls from 32 to -7, through the offsets that feed all
        // eight lanes.
        std::ptrdiff_t s = first;
        for (; s <= last && t0 - s > kAllLanesLast; ++s)
            addSourceToBlock<L, false>(re, im, taps, static_cast<int>(t0 - s), ringRe[s % kRing],
                                       ringIm[s % kRing]);
        for (; s <= last && t0 - s >= 0; ++s)
            addSourceToBlock<L, true>(re, im, taps, static_cast<int>(t0 - s), ringRe[s % kRing],
                                      ringIm[s % kRing]);
        for (; s <= last; ++s)
            addSourceToBlock<L, false>(re, im, taps, static_cast<int>(t0 - s), ringRe[s % kRing],
                                       ringIm[s % kRing]);
        L::storeBlock(&out[t0].re, re, im);
    }
    return t0;
}

// The interpolators of kWidth lanes at a time (L also gives div, store, transpose(rows), which
// turns kWidth vectors of kWidth lanes into their columns, and broadcast). Tap k of lane j is
// w_k e^(i pi o_k) normalised, with w_k = (+-e.im / (o_k pi)) hann_k, o_k = 16 - k + frac, the
// sign changing from one tap to the next; the weights are summed in tap order, each lane exactly
// as one interpolator alone. The taps are formed across the lanes and turned into each
// interpolator's rows kWidth taps at a time.
template <class L>
void makeShiftTapsWith(const ShiftGroupInputs& inputs, const float* hann, ShiftInterpolator* out,
                       int group) noexcept {
    using V = typename L::V;
    constexpr int kWidth = L::kWidth;
    for (int first = 0; first < group; first += kWidth) {
        const V f = L::load(inputs.fracs + first), pi = L::broadcast(kPi);
        const V eRe = L::load(inputs.eRe + first), eIm = L::load(inputs.eIm + first);
        V weights[kShiftTaps];
        V sum = L::broadcast(0.0f);
        for (int k = 0; k < kShiftTaps; ++k) {
            const V angle = (L::broadcast(static_cast<float>(kShiftCentre - k)) + f) * pi;
            const V im = k % 2 == 0 ? eIm : -eIm;
            weights[k] = L::div(im, angle) * L::broadcast(hann[k]);
            sum = sum + weights[k];
        }
        const V norm = L::div(L::broadcast(1.0f), sum);
        V tapRe[kShiftTaps], tapIm[kShiftTaps];
        for (int k = 0; k < kShiftTaps; ++k) {
            tapRe[k] = ((k % 2 == 0 ? eRe : -eRe) * weights[k]) * norm;
            tapIm[k] = ((k % 2 == 0 ? eIm : -eIm) * weights[k]) * norm;
        }
        const int lanes = group - first < kWidth ? group - first : kWidth;
        const auto wanted = [&](int j) { return j < lanes && !out[first + j].wholeBins; };
        constexpr int kWholeRows = kShiftTaps / kWidth * kWidth;
        for (int k0 = 0; k0 < kWholeRows; k0 += kWidth) {
            V rowsRe[kWidth], rowsIm[kWidth];
            for (int i = 0; i < kWidth; ++i) {
                rowsRe[i] = tapRe[k0 + i];
                rowsIm[i] = tapIm[k0 + i];
            }
            L::transpose(rowsRe);
            L::transpose(rowsIm);
            for (int j = 0; j < kWidth; ++j)
                if (wanted(j)) {
                    L::store(out[first + j].taps.re + kShiftTapPad + k0, rowsRe[j]);
                    L::store(out[first + j].taps.im + kShiftTapPad + k0, rowsIm[j]);
                }
        }
        for (int k = kWholeRows; k < kShiftTaps; ++k) {
            alignas(32) float re[kWidth], im[kWidth];
            L::store(re, tapRe[k]);
            L::store(im, tapIm[k]);
            for (int j = 0; j < kWidth; ++j)
                if (wanted(j)) {
                    out[first + j].taps.re[kShiftTapPad + k] = re[j];
                    out[first + j].taps.im[kShiftTapPad + k] = im[j];
                }
        }
        for (int j = 0; j < kWidth; ++j)
            if (wanted(j)) {
                ShiftTaps& taps = out[first + j].taps;
                for (int i = 0; i < kShiftTapPad; ++i) {
                    taps.re[i] = taps.im[i] = 0.0f;
                    taps.re[kShiftTapPad + kShiftTaps + i] = 0.0f;
                    taps.im[kShiftTapPad + kShiftTaps + i] = 0.0f;
                }
            }
    }
}

} // namespace
} // namespace spectral
