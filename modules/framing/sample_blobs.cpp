// Between frames and blobs of time samples: a frame of N samples cut out of a sample blob, and the
// N time samples of a frame.
#include <cstddef>
#include <span>

#include "modules/common/frame_buffer.h"
#include "modules/common/frame_pins.h"
#include "modules/common/hop_grid.h"
#include "modules/common/registration.h"
#include "spectral/framing/frame_lengths.h"
#include "spectral/framing/spectral_windows.h"
#include "spectral/transforms/saturating_fft.h"

namespace {

using spectral::ComplexBin;

// Any change of any input recomputes and sends the frame; the window, when on, is applied to the
// transformed frame rather than to the samples.
class KWZ_Sample2FFT : public MpBase2 {
public:
    BlobInPin samplesIn;    // 0 32-bit float samples, no header
    IntInPin sizeCode;      // 1 N = 2^(v + 8), v = 0..6
    IntInPin startSample;   // 2 index of the first sample taken, may be negative
    EnumInPin windowSwitch; // 3 nonzero applies the periodic Hann window
    BlobOutPin frameOut;    // 4

    KWZ_Sample2FFT() { registerPins(samplesIn, sizeCode, startSample, windowSwitch, frameOut); }

    void onPinsChanged() override {
        if (!samplesIn.isUpdated() && !sizeCode.isUpdated() && !startSample.isUpdated() &&
            !windowSwitch.isUpdated())
            return;
        // A code outside 0..6 is ignored, so the transform never sees N = 0 or a length beyond
        // the buffer; until a valid code arrives there is no frame to send.
        if (const int n = kit::FrameFormat::updatedLength(sizeCode); n > 0)
            frameLength = n;
        if (frameLength == 0)
            return;
        const auto n = static_cast<std::size_t>(frameLength);
        buffer.setBinCount(n / 2 + 1);
        if (heldSamples().empty()) {
            std::fill(buffer.bins().begin(), buffer.bins().end(), ComplexBin{});
        } else {
            spectral::cutSamples(heldSamples(), startSample.getValue(), buffer.floats().first(n));
            spectral::realFftForwardSaturating(buffer.floats().data(), static_cast<unsigned>(n));
            if (windowSwitch.getValue() != 0)
                spectral::applyHannSpectral(buffer.bins());
        }
        kit::sendFrame(*this, frameOut, buffer.bins());
    }

private:
    // The samples of the blob, or none when its size is 0 or not a whole number of samples.
    std::span<const std::byte> heldSamples() const noexcept {
        const MpBlob& blob = samplesIn.getValue();
        const auto sizeBytes = static_cast<std::size_t>(blob.byteCount());
        if (sizeBytes == 0 || sizeBytes % sizeof(float) != 0 || blob.bytes() == nullptr)
            return {};
        return {blob.bytes(), sizeBytes};
    }

    int frameLength = 0;
    kit::FrameBuffer buffer;
};

class KWZ_Frm2Spl : public MpBase2 {
public:
    BlobInPin frameIn;     // 0
    BlobOutPin samplesOut; // 1 N float samples

    KWZ_Frm2Spl() { registerPins(frameIn, samplesOut); }

    void onPinsChanged() override {
        const std::span<ComplexBin> frame = kit::takeFrame(frameIn, buffer);
        if (frame.empty())
            return;
        const std::size_t n = 2 * (frame.size() - 1);
        spectral::realFftInverseSaturating(buffer.floats().data(), static_cast<unsigned>(n));
        kit::sendFrame(*this, samplesOut, buffer.floats().first(n));
    }

private:
    kit::FrameBuffer buffer;
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_Sample2FFT", &createPart<KWZ_Sample2FFT>},
    {gmpi::audioPart, u"KWZ_Frm2Spl", &createPart<KWZ_Frm2Spl>},
});

} // namespace
