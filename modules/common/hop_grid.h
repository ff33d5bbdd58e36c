// The hop grid of the modules that send frames from their block functions: one grid sample every
// hop samples, counted sample by sample, restarted or given a new spacing when the module says
// so; and the transform length and overlap the grid's hop comes from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/frame.h"

namespace kit {

// What the size and overlap codes of one group did to a frame format: which of them brought a
// valid code (perhaps the value already held), and which changed the value held. Each module
// restarts its grid on the one its own rule names.
struct FormatUpdate {
    bool sizeTaken = false;
    bool overlapTaken = false;
    bool sizeChanged = false;
    bool overlapChanged = false;

    bool anyTaken() const noexcept { return sizeTaken || overlapTaken; }
    bool anyChanged() const noexcept { return sizeChanged || overlapChanged; }
};

// Transform length and overlap from the code pins. Codes outside 0..6 and 0..2 are ignored, so
// every frame fits the fixed buffers and passes the frame test.
struct FrameFormat {
    int frameLength = 0;
    int overlap = 0;

    // The length of a valid code the pin (a choice or an integer) was updated with in this group,
    // else 0.
    template <typename CodePin> static int updatedLength(const CodePin& pin) noexcept {
        return pin.isUpdated() ? spectral::frameLengthFromCode(pin.getValue()) : 0;
    }
    template <typename CodePin> static int updatedOverlap(const CodePin& pin) noexcept {
        return pin.isUpdated() ? spectral::overlapFromCode(pin.getValue()) : 0;
    }

    // Takes the valid codes the size and overlap pins were updated with in this group.
    template <typename SizePin, typename OverlapPin>
    FormatUpdate take(const SizePin& sizeCode, const OverlapPin& overlapCode) noexcept {
        FormatUpdate update;
        if (const int n = updatedLength(sizeCode); n != 0) {
            update.sizeTaken = true;
            update.sizeChanged = n != frameLength;
            frameLength = n;
        }
        if (const int k = updatedOverlap(overlapCode); k != 0) {
            update.overlapTaken = true;
            update.overlapChanged = k != overlap;
            overlap = k;
        }
        return update;
    }
    // No hop until both a length and an overlap are known.
    int hop() const noexcept { return overlap != 0 ? frameLength / overlap : 0; }
    std::size_t binCount() const noexcept { return static_cast<std::size_t>(frameLength / 2 + 1); }
    float cyclesPerHopBin() const noexcept { return 1.0f / static_cast<float>(overlap); }
};

// Use:
//   restart(hop) where a module's grid starts again (the next sample is on it);
//   setHop(hop) where only the spacing changes and the grid keeps its anchor;
//   step() once per sample of the block function: true on a grid sample.
class HopGrid {
public:
    // Counts wrap here, a multiple of every hop a frame format gives (32 to 8192), so the wrap
    // keeps the spacing.
    static constexpr std::uint32_t kWrapSamples = spectral::kMaxFrameLength;

    // The next sample counted is a grid sample, then one every hopSamples: a power of two up to
    // kWrapSamples, as FrameFormat::hop gives. Any other hop leaves no grid: no sample is on it.
    void restart(int hopSamples) noexcept {
        setHop(hopSamples);
        count = 0;
    }

    // The next sample counted is a grid sample and no later one is, until the next restart: the
    // grid of a module that knows its transform length but not yet its hop.
    void restartWithoutHop() noexcept {
        hop = 0;
        count = 0;
        loneSamplePending = true;
    }

    // A new spacing on the same anchor: the grid samples are those whose count since the last
    // restart, or since the first sample counted, is a multiple of hopSamples (as for restart).
    void setHop(int hopSamples) noexcept {
        const bool usable =
            spectral::isPowerOfTwo(hopSamples) && hopSamples <= static_cast<int>(kWrapSamples);
        hop = usable ? static_cast<std::uint32_t>(hopSamples) : 0u;
        loneSamplePending = false;
    }

    // Counts one sample; true when it lies on the grid.
    bool step() noexcept {
        const bool onGrid = hop != 0 ? (count & (hop - 1)) == 0 : loneSamplePending;
        loneSamplePending = false;
        count = (count + 1) & (kWrapSamples - 1);
        return onGrid;
    }

private:
    std::uint32_t hop = 0;
    // Samples since the anchor, modulo kWrapSamples.
    std::uint32_t count = 0;
    // After restartWithoutHop, until its one grid sample has been counted.
    bool loneSamplePending = false;
};

} // namespace kit
