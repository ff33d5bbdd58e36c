// The hop grid of the modules that send frames from their block functions: one grid sample every
// hop samples, counted sample by sample, restarted when the module says so.
#pragma once

namespace kit {

class HopGrid {
public:
    // The next sample counted is a grid sample, then one every hopSamples. A hop of 0 or less
    // leaves no grid: no sample is on it, and nothing counts towards an overflow.
    void restart(int hopSamples) noexcept {
        hop = hopSamples > 0 ? hopSamples : 0;
        counter = 0;
    }

    // Counts one sample; true when it lies on the grid.
    bool step() noexcept {
        if (hop == 0)
            return false;
        const bool onGrid = counter == 0;
        if (++counter >= hop)
            counter = 0;
        return onGrid;
    }

private:
    int hop = 0;
    int counter = 0;
};

} // namespace kit
