// The base of the modules that make frames from nothing on their own hop grid: a run switch, a
// frame format, a hop grid and a frame buffer, and a block function that asks for a frame at
// every grid sample while running. Stopped, the grid keeps counting.
#pragma once

#include <cstdint>

#include "modules/common/frame_buffer.h"
#include "modules/common/hop_grid.h"
#include "sdk/mp_sdk.h"

namespace kit {

// A generator derives from this, registers its pins, restarts the grid when its format changes
// and writes one frame into `frame` in emitFrame, sending it at the position given
// (kit::sendFrame). Generators never sleep: their frames come from the grid, not from their inputs.
class FrameGenerator : public MpBase2 {
public:
    FrameGenerator() {
        setBlockFunction(&FrameGenerator::process);
        setSleepMode(false);
    }

    void process(int sampleFrames) {
        for (int i = 0; i < sampleFrames; ++i)
            if (grid.step() && running)
                emitFrame(blockPosition() + i);
    }

protected:
    virtual void emitFrame(std::int32_t position) = 0;

    // The run pin: 1 generates, any other value stops.
    void takeRun(const EnumInPin& run) noexcept {
        if (run.isUpdated())
            running = run.getValue() == 1;
    }

    FrameFormat format;
    HopGrid grid;
    FrameBuffer frame;
    bool running = true;
};

} // namespace kit
