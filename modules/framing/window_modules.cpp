// Time windows on frames: one of three raised-cosine windows applied, and the analysis module's
// Hann window removed again, its erased first sample restored from an earlier frame of the stream.
#include <array>
#include <cstdint>
#include <span>

#include "modules/common/frame_buffer.h"
#include "modules/common/frame_pins.h"
#include "modules/common/frame_spacing.h"
#include "modules/common/registration.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/framing/spectral_windows.h"

namespace {

using spectral::ComplexBin;

class KWZ_Window : public MpBase2 {
public:
    BlobInPin frameIn;    // 0
    EnumInPin windowType; // 1 1 Hann, 2 raised cosine, 3 cos^8, anything else none
    BlobOutPin frameOut;  // 2

    KWZ_Window() { registerPins(frameIn, windowType, frameOut); }

    // A new window type alone sends nothing; it applies from the next frame.
    void onPinsChanged() override {
        const std::span<ComplexBin> frame = kit::takeFrame(frameIn, buffer);
        if (frame.empty())
            return;
        switch (windowType.getValue()) {
        case 1:
            spectral::applyHannSpectral(frame);
            break;
        case 2:
            spectral::applyRaisedCosineSpectral(frame);
            break;
        case 3: {
            result.setBinCount(frame.size());
            spectral::applyCos8Spectral(frame, result.bins());
            kit::sendFrame(*this, frameOut, result.bins());
            return;
        }
        default:
            break;
        }
        kit::sendFrame(*this, frameOut, frame);
    }

private:
    kit::FrameBuffer buffer;
    kit::FrameBuffer result;
};

// The Hann window erases each frame's first sample. With frames N/q apart (q = 2, 4 or 8) the
// frame q/2 back is centred exactly on this frame's start, where its window is 1, so its centre
// sample is the one to restore.
class KWZ_UnWindow : public MpBase2 {
public:
    BlobInPin frameIn;   // 0
    BlobOutPin frameOut; // 1

    KWZ_UnWindow() {
        registerPins(frameIn, frameOut);
        setBlockFunction(&KWZ_UnWindow::countSamples);
        setSleepMode(false);
    }

    void countSamples(int sampleFrames) { spacing.count(sampleFrames); }

    void onPinsChanged() override {
        const std::span<ComplexBin> frame = kit::takeFrame(frameIn, buffer);
        if (frame.empty())
            return;
        const int n = static_cast<int>(2 * (frame.size() - 1));
        // Centre samples of another size lie elsewhere in time: after a change of size the first
        // sample stays 0 until the ring holds frames of the new size.
        if (n != ringFrameLength) {
            centreSamples.fill(0.0f);
            ringFrameLength = n;
        }
        centreSamples[ringIndex] = spectral::removeHannSpectral(frame, restoredSample(n));
        kit::sendFrame(*this, frameOut, frame);
        spacing.restart();
        ringIndex = (ringIndex + 1) % kRingSlots;
    }

private:
    static constexpr std::size_t kRingSlots = 8;

    float restoredSample(int n) const noexcept {
        if (!spectral::isPowerOfTwo(spacing.samples()))
            return 0.0f;
        const int q = spacing.overlap(n);
        if (q == 0)
            return 0.0f;
        return centreSamples[(ringIndex + kRingSlots - static_cast<std::size_t>(q / 2)) %
                             kRingSlots];
    }

    kit::FrameBuffer buffer;
    kit::FrameSpacing spacing;
    std::array<float, kRingSlots> centreSamples{};
    std::size_t ringIndex = 0;
    int ringFrameLength = 0;
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_Window", &createPart<KWZ_Window>},
    {gmpi::audioPart, u"KWZ_UnWindow", &createPart<KWZ_UnWindow>},
});

} // namespace
