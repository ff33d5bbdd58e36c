// The hop grid of the modules that send frames from their block functions: one grid sample every
// hop samples, counted sample by sample, restarted when the module says so; and the transform
// length and overlap the grid's hop comes from.
#pragma once

#include <cstddef>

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

class HopGrid {
public:
    // The next sample counted is a grid sample, then one every hopSamples. A hop of 0 or less
    // leaves no grid: no sample is on it, and nothing counts towards an overflow.
    void restart(int hopSamples) noexcept {
        hop = hopSamples > 0 ? hopSamples : 0;
        counter = hop > 0 ? 0 : 1;
    }

    // The next sample counted is a grid sample and no later one is, until the next restart: the
    // grid of a module that knows its transform length but not yet its hop.
    void restartWithoutHop() noexcept {
        hop = 0;
        counter = 0;
    }

    // Counts one sample; true when it lies on the grid.
    bool step() noexcept {
        const bool onGrid = counter == 0;
        if (hop == 0)
            counter = 1;
        else if (++counter >= hop)
            counter = 0;
        return onGrid;
    }

private:
    int hop = 0;
    // Samples since the last grid sample; without a hop, 0 before its one grid sample, else 1.
    int counter = 1;
};

} // namespace kit
