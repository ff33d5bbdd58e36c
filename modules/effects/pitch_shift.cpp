// Transposes a stream of frames by moving every peak's region of bins to the transposed frequency,
// keeping each moved peak's phase running from frame to frame.
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <span>

#include "modules/common/control_pins.h"
#include "modules/common/frame_pins.h"
#include "modules/common/frame_spacing.h"
#include "modules/common/registration.h"
#include "spectral/arithmetic/fast_math.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/framing/overlap_follower.h"
#include "spectral/peaks/peak_moves.h"
#include "spectral/peaks/peaks.h"
#include "spectral/peaks/phasor.h"

namespace {

using spectral::ComplexBin;

constexpr float kMaxOctaves = 2.0f;

class KWZ_PitchShift : public MpBase2 {
public:
    BlobInPin frameIn;   // 0
    AudioInPin pitchIn;  // 1 (sample * 10 = octaves)
    EnumInPin shiftMode; // 2 (1 fractional, other whole bins)
    BlobOutPin frameOut; // 3

    KWZ_PitchShift() {
        registerPins(frameIn, pitchIn, shiftMode, frameOut);
        setBlockFunction(&KWZ_PitchShift::process);
        setSleepMode(false);
    }

    void process(int sampleFrames) { spacing.count(sampleFrames); }

    void onPinsChanged() override {
        if (shiftMode.isUpdated())
            fractional = shiftMode.getValue() == 1;
        const std::span<ComplexBin> input = kit::takeFrame(frameIn, inputBins);
        if (input.empty())
            return;
        const auto bins = static_cast<int>(input.size());
        const bool clear = followOverlap(bins);
        updateRatio();
        if (clear)
            std::fill_n(phaseCycles.begin(), bins, 0.0f);
        shiftPeaks(input);
        kit::sendFrame(*this, frameOut, outputBins.bins());
        spacing.restart();
    }

private:
    // True when the running phases must start again from 0. Phases kept while the overlap is
    // unmeasured are shifts in bins, and become phases in cycles (divided by the overlap) once it
    // is known.
    bool followOverlap(int bins) {
        const spectral::PhaseChange change = overlapFollower.follow(bins, spacing.samples());
        if (change == spectral::PhaseChange::divideByOverlap) {
            const float perFrame = 1.0f / static_cast<float>(overlapFollower.overlap());
            std::for_each_n(phaseCycles.begin(), bins,
                            [perFrame](float& p) { p = spectral::wrapCycles(p * perFrame); });
        }
        return change == spectral::PhaseChange::reset;
    }

    // A NaN pitch counts as no transposition; the rest is clamped to two octaves either way.
    void updateRatio() noexcept {
        const float v = kit::voltsAt(*this, pitchIn);
        const float octaves = std::isnan(v) ? 0.0f : std::clamp(v, -kMaxOctaves, kMaxOctaves);
        if (octaves != lastOctaves) {
            lastOctaves = octaves;
            ratio = spectral::fastPow2(octaves);
        }
    }

    // The running phase of a peak at bin p: its own, else that of a neighbour (a peak that moved
    // by one bin keeps its phase); 0 counts as none.
    float foundPhase(int p, int bins) const noexcept {
        const auto at = [this](int k) { return phaseCycles[static_cast<std::size_t>(k)]; };
        if (at(p) != 0.0f)
            return at(p);
        if (p > 0 && at(p - 1) != 0.0f)
            return at(p - 1);
        if (p < bins - 1 && at(p + 1) != 0.0f)
            return at(p + 1);
        return 0.0f;
    }

    void shiftPeaks(std::span<ComplexBin> input) {
        const auto bins = static_cast<int>(input.size());
        outputBins.setBinCount(input.size());
        const std::span<ComplexBin> output = outputBins.bins();
        const int count = spectral::pickPeaks(input, regions);
        const int overlap = overlapFollower.overlap();
        const float phaseStep = overlap > 0 ? 1.0f / static_cast<float>(overlap) : 0.0f;
        for (int i = 0; i < count; ++i) {
            const auto iu = static_cast<std::size_t>(i);
            const int p = regions.peakBins[iu];
            // The position lies within the frame, so the shift is finite and below 3 * bins.
            const float position = spectral::estimatePeakPosition(input, p, true);
            const float g = (ratio - 1.0f) * position;
            assert(std::isfinite(g));
            const float whole = std::trunc(g);
            const float h = fractional ? g : whole;

            const float found = foundPhase(p, bins);
            peakPhases[iu] = overlap > 0 ? spectral::wrapCycles(found + h * phaseStep) : h;
            peakMoves[iu] = {static_cast<int>(whole), fractional ? g - whole : 0.0f,
                             spectral::phasorFromCycles(found)};
        }
        moveRegions(input, count, output);
        // Only the peaks keep a phase. A peak's lookup reads its own bin and its neighbours, which
        // no earlier peak of the frame writes (two peaks are never neighbours), so the new phases
        // can wait until every lookup is done.
        std::fill_n(phaseCycles.begin(), bins, 0.0f);
        for (int i = 0; i < count; ++i)
            phaseCycles[static_cast<std::size_t>(regions.peakBins[static_cast<std::size_t>(i)])] =
                peakPhases[static_cast<std::size_t>(i)];
        output.front().im = 0.0f;
        output.back().im = 0.0f;
    }

    // Writes the first count peaks' regions, moved, into the output. Regions piled onto one
    // another (a transposition down folds many onto the lowest bins) and their products with the
    // running phases carry bins near the float range past it: the regions are then moved again at
    // 2^-68 of their size, where none can, and scaled back, held to the float range. Both passes
    // use the moves worked out once for the frame, so the running phases advance once.
    void moveRegions(std::span<ComplexBin> input, int count, std::span<ComplexBin> output) {
        const auto moves = std::span(peakMoves).first(static_cast<std::size_t>(count));
        spectral::writeHeld(spectral::partsOf(input), spectral::partsOf(output), [&] {
            std::fill(output.begin(), output.end(), ComplexBin{});
            spectral::addMovedPeakRegions(input, regions, moves, output);
        });
    }

    kit::FrameBuffer inputBins{};
    kit::FrameBuffer outputBins{};
    spectral::PeakRegions regions{};
    std::array<float, spectral::kMaxBins> phaseCycles{};
    std::array<float, spectral::kMaxBins> peakPhases{}; // this frame's new phase of each peak
    std::array<spectral::PeakMove, spectral::kMaxBins> peakMoves{}; // where each peak goes
    float lastOctaves = 0.0f;
    float ratio = 1.0f;
    bool fractional = false;
    kit::FrameSpacing spacing;
    spectral::OverlapFollower overlapFollower;
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_PitchShift", &createPart<KWZ_PitchShift>},
});

} // namespace
