// Frame streams with a memory of their past: running mean, leaky integration and a frame delay.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/frame.h"

namespace {

using kit::copyBins;
using kit::sendFrame;
using kit::takeFrame;
using kit::validBinCount;
using spectral::ComplexBin;

// Running mean of every valid frame since the last reset or size change.
class KWZ_FrameAvg : public MpBase2 {
public:
    BlobInPin frameIn;   // 0
    BoolInPin reset;     // 1 true restarts the mean (held true: every frame restarts it)
    BlobOutPin frameOut; // 2 the mean

    KWZ_FrameAvg() { registerPins(frameIn, reset, frameOut); }

    void onPinsChanged() override {
        // A reset pulse between two frames must still restart the mean at the next valid frame.
        if (reset.isUpdated() && reset.getValue())
            resetPending = true;
        const std::span<ComplexBin> frame = takeFrame(frameIn, input);
        if (frame.empty())
            return;
        const int bins = static_cast<int>(frame.size());
        accumulator.setBinCount(frame.size());
        const std::span<ComplexBin> sum = accumulator.bins();
        if (reset.getValue() || resetPending || bins != lastBinCount) {
            std::copy(frame.begin(), frame.end(), sum.begin());
            frameCount = 1.0f;
            resetPending = false;
        } else {
            frameCount += 1.0f;
            // One reciprocal per frame rather than a division per bin. The sums are held to the
            // float range, so frames near it keep the mean finite (at most the largest float).
            const float w = 1.0f / frameCount;
            for (std::size_t k = 0; k < frame.size(); ++k) {
                sum[k].re = spectral::saturatingSum(sum[k].re, frame[k].re);
                sum[k].im = spectral::saturatingSum(sum[k].im, frame[k].im);
                frame[k].re = sum[k].re * w;
                frame[k].im = sum[k].im * w;
            }
        }
        sendFrame(*this, frameOut, frame);
        lastBinCount = bins;
    }

private:
    kit::FrameBuffer accumulator{};
    kit::FrameBuffer input{};
    float frameCount = 0.0f;
    int lastBinCount = 0;
    bool resetPending = false;
};

// Leaky sum of the real parts of successive frames: y[n] = g * y[n-1] + re(x[n]) per bin.
class KWZ_TimeInt : public MpBase2 {
public:
    BlobInPin frameIn;      // 0
    FloatInPin coefficient; // 1 feedback factor, used clamped to [-1, 1]; NaN counts as 0
    BlobOutPin frameOut;    // 2 the integrated frame (im parts 0)

    KWZ_TimeInt() { registerPins(frameIn, coefficient, frameOut); }

    void onPinsChanged() override {
        const std::span<ComplexBin> frame = takeFrame(frameIn, input);
        if (frame.empty())
            return;
        const int bins = static_cast<int>(frame.size());
        accumulator.setBinCount(frame.size());
        const std::span<ComplexBin> sum = accumulator.bins();
        float g = coefficient.getValue();
        g = std::isnan(g) ? 0.0f : std::clamp(g, -1.0f, 1.0f);
        if (bins != lastBinCount)
            g = 0.0f;
        // A restart assigns rather than multiplying by 0, so an inf or NaN left in the sum by an
        // earlier frame is cleared instead of poisoning every later frame. With |g| <= 1 only the
        // addition can leave the float range; it is held there.
        for (std::size_t k = 0; k < frame.size(); ++k) {
            sum[k].re =
                g == 0.0f ? frame[k].re : spectral::saturatingSum(sum[k].re * g, frame[k].re);
            sum[k].im = 0.0f;
        }
        sendFrame(*this, frameOut, sum);
        lastBinCount = bins;
    }

private:
    kit::FrameBuffer accumulator{};
    kit::FrameBuffer input{};
    int lastBinCount = 0;
};

// The frame that arrived a chosen number of frames earlier, from a ring of 51 frames.
class KWZ_FrameDelay : public MpBase2 {
public:
    static constexpr int kSlots = 51;
    static constexpr int kMaxDelay = kSlots - 1;

    BlobInPin frameIn;    // 0
    IntInPin delayFrames; // 1 delay in frames, used clamped to [0, 50]
    BlobOutPin frameOut;  // 2 the delayed frame

    KWZ_FrameDelay() { registerPins(frameIn, delayFrames, frameOut); }

    void onPinsChanged() override {
        if (delayFrames.isUpdated()) {
            const int d = std::clamp(delayFrames.getValue(), 0, kMaxDelay);
            if (d != delay) {
                // The ring is kept, so the next frame already reads d frames back.
                delay = d;
                readIndex = wrapSlot(writeIndex - d);
            }
        }
        if (!frameIn.isUpdated())
            return;
        const int bins = validBinCount(frameIn.getValue());
        if (bins == 0)
            return;
        const auto binCount = static_cast<std::size_t>(bins);
        if (bins != lastBinCount) {
            lastBinCount = bins;
            writeIndex = 0;
            readIndex = wrapSlot(-delay);
            for (kit::FrameBuffer& slot : ring) {
                slot.setBinCount(binCount);
                std::fill(slot.bins().begin(), slot.bins().end(), ComplexBin{});
            }
        }
        copyBins(frameIn.getValue(), slotAt(writeIndex).bins());
        sendFrame(*this, frameOut, slotAt(readIndex).bins());
        writeIndex = wrapSlot(writeIndex + 1);
        readIndex = wrapSlot(readIndex + 1);
    }

private:
    // Folds an index in -kSlots..2*kSlots-1 into the ring.
    static int wrapSlot(int i) noexcept {
        return i < 0 ? i + kSlots : (i >= kSlots ? i - kSlots : i);
    }
    kit::FrameBuffer& slotAt(int i) noexcept { return ring[static_cast<std::size_t>(i)]; }

    int delay = 0;
    int lastBinCount = 0;
    int writeIndex = 0;
    int readIndex = 0;
    std::array<kit::FrameBuffer, kSlots> ring{};
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_FrameAvg", &createPart<KWZ_FrameAvg>},
    {gmpi::audioPart, u"KWZ_TimeInt", &createPart<KWZ_TimeInt>},
    {gmpi::audioPart, u"KWZ_FrameDelay", &createPart<KWZ_FrameDelay>},
});

} // namespace
