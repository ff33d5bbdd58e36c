// Turns frames and blob streams into numbers and text: one bin, the peak level, the frame size,
// and a diagnostic of any blob stream.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/fast_math.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/arithmetic/volts.h"
#include "spectral/curves/scales.h"

namespace {

using kit::validBinCount;
using spectral::ComplexBin;

ComplexBin binAt(const MpBlob& blob, int k) noexcept {
    return kit::binAt(blob.bytes(), static_cast<std::size_t>(k));
}

// Counters are kept in 64 bits; the 32-bit outputs stop at the largest value they can show.
std::int32_t saturateToInt32(std::int64_t v) noexcept {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

// Re, im, magnitude and phase of one bin of the frame held at its input.
class KWZ_BinInfo : public MpBase2 {
public:
    BlobInPin frameIn;        // 0
    IntInPin binIndex;        // 1 the bin to read, clamped to the frame
    FloatOutPin reOut;        // 2
    FloatOutPin imOut;        // 3
    FloatOutPin magnitudeOut; // 4 sqrt(re^2 + im^2), held to the float range
    FloatOutPin phaseOut;     // 5 radians, -pi..pi

    KWZ_BinInfo() { registerPins(frameIn, binIndex, reOut, imOut, magnitudeOut, phaseOut); }

    void onPinsChanged() override {
        // An index update alone reads the frame last received again.
        const int bins = validBinCount(frameIn.getValue());
        if (bins == 0 || (!frameIn.isUpdated() && !binIndex.isUpdated()))
            return;
        const ComplexBin bin =
            binAt(frameIn.getValue(), std::clamp(binIndex.getValue(), 0, bins - 1));
        reOut.setValue(bin.re);
        imOut.setValue(bin.im);
        magnitudeOut.setValue(spectral::binMagnitude(bin));
        phaseOut.setValue(spectral::fastAtan2(bin.im, bin.re));
    }
};

// The unit pin's value; any other value gives a level position.
enum class LevelUnit : std::int32_t { Volts = 0, Decibels = 1 };

// Level of a frame's strongest bin in volts, dB or level position.
class KWZ_FrameLev : public MpBase2 {
public:
    BlobInPin frameIn;    // 0
    EnumInPin levelUnit;  // 1 0 volts, 1 dB, any other value level position
    FloatOutPin levelOut; // 2

    KWZ_FrameLev() { registerPins(frameIn, levelUnit, levelOut); }

    void onPinsChanged() override {
        if (!frameIn.isUpdated())
            return;
        const int bins = validBinCount(frameIn.getValue());
        if (bins == 0)
            return;
        const MpBlob& frame = frameIn.getValue();
        const float peak =
            spectral::peakMagnitude(static_cast<std::size_t>(bins), [&frame](std::size_t k) {
                return kit::binAt(frame.bytes(), k);
            });
        switch (static_cast<LevelUnit>(levelUnit.getValue())) {
        case LevelUnit::Volts:
            levelOut.setValue(spectral::saturatingProduct(spectral::kVoltsPerUnit, peak));
            break;
        case LevelUnit::Decibels:
            levelOut.setValue(spectral::decibelsOf(peak));
            break;
        default:
            levelOut.setValue(spectral::levelToPosition(peak));
            break;
        }
    }
};

// Transform length N of the frames at its input and its frame-size choice, sent when N changes.
class KWZ_FrameSize : public MpBase2 {
public:
    BlobInPin frameIn;      // 0
    IntOutPin lengthOut;    // 1 transform length N
    EnumOutPin sizeCodeOut; // 2 log2(N) - 8

    KWZ_FrameSize() { registerPins(frameIn, lengthOut, sizeCodeOut); }

    void onPinsChanged() override {
        if (!frameIn.isUpdated() || validBinCount(frameIn.getValue()) == 0)
            return;
        const int n = spectral::frameLengthFromSize(frameIn.getValue().byteCount());
        if (n == lastFrameLength)
            return;
        lastFrameLength = n;
        lengthOut.setValue(n);
        sizeCodeOut.setValue(std::countr_zero(static_cast<unsigned>(n)) - 8);
    }

private:
    int lastFrameLength = 0;
};

// Diagnostic of any blob stream: blob count, byte size, samples run at arrival, storage address.
class KWZ_BlobTool : public MpBase2 {
public:
    BlobInPin blobIn;         // 0 any blob stream
    IntOutPin blobCountOut;   // 1 blobs received since creation
    StringOutPin storageText; // 2 address of the received blob's bytes
    IntOutPin byteCountOut;   // 3 byte size of the received blob
    IntOutPin sampleCountOut; // 4 samples processed since creation when the blob arrived

    KWZ_BlobTool() {
        registerPins(blobIn, blobCountOut, storageText, byteCountOut, sampleCountOut);
        setBlockFunction(&KWZ_BlobTool::countSamples);
        setSleepMode(false);
    }

    void onPinsChanged() override {
        if (!blobIn.isUpdated())
            return;
        const MpBlob& blob = blobIn.getValue();
        ++blobCount;
        blobCountOut.setValue(saturateToInt32(blobCount));
        byteCountOut.setValue(saturateToInt32(blob.byteCount()));
        sampleCountOut.setValue(saturateToInt32(totalSamples));
        // Built in a fixed buffer and compared in place: a new text is made only when it changes.
        std::array<wchar_t, kAddressTextCapacity> text{};
        const std::wstring_view address = formatAddress(blob.bytes(), text);
        if (storageText.getValue() != address)
            storageText.setValue(std::wstring(address));
    }

    void countSamples(int sampleFrames) { totalSamples += sampleFrames; }

private:
    static constexpr std::size_t kAddressTextCapacity = 2 + 2 * sizeof(std::uintptr_t);

    // "0x" and the address in lowercase hex without leading zeros, "0" for no storage. Formatted
    // here rather than by the stream library, whose pointer text differs between platforms.
    static std::wstring_view formatAddress(const void* p,
                                           std::array<wchar_t, kAddressTextCapacity>& text) {
        auto v = reinterpret_cast<std::uintptr_t>(p);
        if (v == 0) {
            text[0] = L'0';
            return {text.data(), 1};
        }
        std::size_t start = text.size();
        for (; v != 0; v >>= 4)
            text[--start] = L"0123456789abcdef"[v & 0xFu];
        text[--start] = L'x';
        text[--start] = L'0';
        return {text.data() + start, text.size() - start};
    }

    std::int64_t blobCount = 0;
    std::int64_t totalSamples = 0;
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_BinInfo", &createPart<KWZ_BinInfo>},
    {gmpi::audioPart, u"KWZ_FrameLev", &createPart<KWZ_FrameLev>},
    {gmpi::audioPart, u"KWZ_FrameSize", &createPart<KWZ_FrameSize>},
    {gmpi::audioPart, u"KWZ_BlobTool", &createPart<KWZ_BlobTool>},
});

} // namespace
