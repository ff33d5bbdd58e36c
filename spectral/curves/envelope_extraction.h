// Spectral envelope of a frame: a smooth curve on the level position scale through the prominent
// peaks of its magnitudes, found by one-pole smoothing passes whose strength follows the spacing of
// the maxima that survive each pass.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "spectral/arithmetic/frame.h"
#include "spectral/curves/magnitude_frames.h"

namespace spectral {

// The extractor stops after this many passes even when the maxima still recur.
inline constexpr int kMaxEnvelopePasses = 20;

// Working storage of the extractor for frames of up to kMaxBins bins. Nothing in it survives
// from one frame to the next; it is a fixed block so that a module can own it without allocating.
struct EnvelopeWorkspace {
    std::array<float, kMaxBins> envelope{};         // working envelope s, level positions
    std::array<float, kMaxBins> levels{};           // level position L of every bin
    std::array<std::uint8_t, kMaxBins> peakFlags{}; // 1 where L has a peak
    std::array<float, kMaxBins> spacingLevels{}; // S[d]: levels of maxima at spacing d, all passes
    // C[d]: maxima at spacing d in the current pass. Only d <= bins / 2 is ever read, so longer
    // spacings are not counted at all.
    std::array<std::int32_t, kMaxBins / 2 + 1> spacingCounts{};
};

// levels[k] = levelToPosition(|frame[k]|), the magnitude from binMagnitude (finite for finite
// bins); a NaN bin gives 0. Both spans have the same length.
void binLevels(std::span<const ComplexBin> frame, std::span<float> levels) noexcept;

// peakFlags[k] = 1 where bin k is a peak of the levels: above the level before it (0 before bin
// 0) and not below the one after it; the last bin needs only to be above the one before it.
// Otherwise 0. Both spans have the same length.
void markLevelPeaks(std::span<const float> levels, std::span<std::uint8_t> peakFlags) noexcept;

// Forward pass from bin 0 up, in place: each value moves towards the previous result by a
// (onePoleStep), but where that falls to or below levels[k] the bin takes levels[k]. The first
// bin starts from itself. levels is at least as long as envelope.
void smoothForwardAboveLevels(std::span<float> envelope, std::span<const float> levels,
                              float a) noexcept;

// Backward pass from the last bin down, in place: each value moves towards the previous result by
// a, with no floor, so the curve may fall below the levels.
void smoothBackward(std::span<float> envelope, float a) noexcept;

// Peak correction, in place: every peak whose level stands above the envelope gets the envelope
// factor E = level / envelope, and the factors between such peaks are linear ramps, starting
// from 1 at bin 0 and returning to 1 at the last bin. A lifted peak on the last bin starts no
// ramp, so it stays where it was. A peak under an envelope that has fallen to 0, or whose factor
// would leave the float range, is not lifted: no finite ramp reaches it. All spans one length.
void liftOntoPeaks(std::span<float> envelope, std::span<const float> levels,
                   std::span<const std::uint8_t> peakFlags) noexcept;

// Adds the maxima of the envelope (bins 1 to last - 1 above both neighbours) to the statistics:
// for each maximum after the first, at spacing d from the one before, spacingLevels[d] grows by
// its level and, when d < spacingCounts.size(), spacingCounts[d] by 1. spacingLevels is as long
// as envelope and levels.
void addMaximumSpacings(std::span<const float> envelope, std::span<const float> levels,
                        std::span<float> spacingLevels,
                        std::span<std::int32_t> spacingCounts) noexcept;

// The level-weighted mean spacing sum(d * S[d]) / sum(S[d]); 0 when no spacing carries weight.
float meanSpacing(std::span<const float> spacingLevels) noexcept;

// The stop measure over k = 1 to spacingCounts.size() - 2: sum(S[k]^4 * (C[k-1] + C[k] + C[k+1]))
// / sum(S[k]^4), the weighted count of this pass's spacings that recur near the heavy ones; 0 when
// no spacing in that range carries weight. spacingLevels is at least as long as spacingCounts.
float recurrenceMeasure(std::span<const float> spacingLevels,
                        std::span<const std::int32_t> spacingCounts) noexcept;

// The envelope's amplitude at level position p: (positionToLevel(p), 0), (0, 0) for p <= 0.
ComplexBin envelopeBin(float p) noexcept;

// The inverse of an envelope of level position p: (w, 0) with w = 1 / e for the amplitude
// e >= 1e-5, a straight line from 1 at e = 0 that meets 1/e at 1e-5 below it, and 1 for p <= 0.
ComplexBin inverseEnvelopeBin(float p) noexcept;

// Runs the extractor on a frame of 2 to kMaxBins bins and writes its envelope (envelopeBin) into
// envelopeOut and, when inverseOut is not empty, its inverse (inverseEnvelopeBin); both have the
// frame's length. A frame without any level (all bins 0) gives zeros on both. Passes stop when the
// stop measure falls to 0.999 or below, when the statistics give no mean spacing or no measure,
// or after kMaxEnvelopePasses. Returns the passes run (0 for a silent frame, or a length outside
// 2 to kMaxBins, which writes nothing).
int extractEnvelope(std::span<const ComplexBin> frame, EnvelopeWorkspace& workspace,
                    std::span<ComplexBin> envelopeOut, std::span<ComplexBin> inverseOut) noexcept;

} // namespace spectral
