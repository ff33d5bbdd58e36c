// Frames of another transform length, or with part of their time signal rewritten: a stretch
// zeroed, the length doubled by zero-padding, cropped or split into halves, the bins respaced.
#include <cstdint>
#include <span>

#include "modules/common/frame_buffer.h"
#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/framing/frame_lengths.h"

namespace {

using spectral::ComplexBin;

unsigned lengthOf(std::span<const ComplexBin> frame) noexcept {
    return static_cast<unsigned>(2 * (frame.size() - 1));
}

// The doubling modules serve N up to 8192: a frame of 16384 would double past the transforms and
// the frame buffers, and is ignored.
bool doublingFits(std::span<const ComplexBin> frame) noexcept {
    return 2 * lengthOf(frame) <= static_cast<unsigned>(spectral::kMaxFrameLength);
}

// A change of an integer pin alone sends nothing in any of these modules; it applies from the
// next frame.
class KWZ_ZeroPad : public MpBase2 {
public:
    BlobInPin frameIn;   // 0
    IntInPin zeroLength; // 1 samples zeroed; negative zeroes none
    IntInPin zeroStart;  // 2 first sample zeroed, modulo N
    BlobOutPin frameOut; // 3

    KWZ_ZeroPad() { registerPins(frameIn, zeroLength, zeroStart, frameOut); }

    void onPinsChanged() override {
        const std::span<ComplexBin> frame = kit::takeFrame(frameIn, buffer);
        if (frame.empty())
            return;
        spectral::zeroTimeStretch(buffer.floats(), lengthOf(frame), zeroStart, zeroLength);
        kit::sendFrame(*this, frameOut, frame);
    }

private:
    kit::FrameBuffer buffer;
};

class KWZ_DblFrmZP : public MpBase2 {
public:
    BlobInPin frameIn;   // 0
    BlobOutPin frameOut; // 1 length 2N

    KWZ_DblFrmZP() { registerPins(frameIn, frameOut); }

    void onPinsChanged() override {
        const std::span<ComplexBin> frame = kit::takeFrame(frameIn, buffer);
        if (frame.empty() || !doublingFits(frame))
            return;
        doubled.setBinCount(2 * frame.size() - 1);
        spectral::zeroPadToDouble(frame, doubled.floats());
        kit::sendFrame(*this, frameOut, doubled.bins());
    }

private:
    kit::FrameBuffer buffer;
    kit::FrameBuffer doubled;
};

class KWZ_CrpFrm : public MpBase2 {
public:
    BlobInPin frameIn;   // 0
    IntInPin cropOffset; // 1 first sample kept, clamped to 0..N/2
    BlobOutPin frameOut; // 2 length N/2

    KWZ_CrpFrm() { registerPins(frameIn, cropOffset, frameOut); }

    void onPinsChanged() override {
        const std::span<ComplexBin> frame = kit::takeFrame(frameIn, buffer);
        if (frame.empty())
            return;
        const std::span<float> cropped =
            spectral::cropToHalf(buffer.floats(), lengthOf(frame), cropOffset);
        if (!cropped.empty())
            kit::sendFrame(*this, frameOut, cropped);
    }

private:
    kit::FrameBuffer buffer;
};

class KWZ_SplFrm : public MpBase2 {
public:
    BlobInPin frameIn;        // 0
    BlobOutPin firstHalfOut;  // 1 length N/2, sent first
    BlobOutPin secondHalfOut; // 2 length N/2

    KWZ_SplFrm() { registerPins(frameIn, firstHalfOut, secondHalfOut); }

    void onPinsChanged() override {
        const std::span<ComplexBin> frame = kit::takeFrame(frameIn, buffer);
        if (frame.empty())
            return;
        const unsigned n = lengthOf(frame);
        secondHalf.setBinCount(n / 4 + 1);
        if (!spectral::splitInHalves(buffer.floats(), n, secondHalf.floats()))
            return;
        kit::sendFrame(*this, firstHalfOut, frame.first(n / 4 + 1));
        kit::sendFrame(*this, secondHalfOut, secondHalf.bins());
    }

private:
    kit::FrameBuffer buffer;
    kit::FrameBuffer secondHalf;
};

class KWZ_CombDbl : public MpBase2 {
public:
    BlobInPin frameIn;   // 0
    BlobOutPin frameOut; // 1 length 2N

    KWZ_CombDbl() { registerPins(frameIn, frameOut); }

    void onPinsChanged() override {
        const std::span<ComplexBin> frame = kit::takeFrame(frameIn, buffer);
        if (frame.empty() || !doublingFits(frame))
            return;
        spread.setBinCount(2 * frame.size() - 1);
        spectral::spreadToEvenBins(frame, spread.bins());
        kit::sendFrame(*this, frameOut, spread.bins());
    }

private:
    kit::FrameBuffer buffer;
    kit::FrameBuffer spread;
};

class KWZ_CombHlv : public MpBase2 {
public:
    BlobInPin frameIn;   // 0
    BlobOutPin frameOut; // 1 length N/2

    KWZ_CombHlv() { registerPins(frameIn, frameOut); }

    void onPinsChanged() override {
        const std::span<ComplexBin> frame = kit::takeFrame(frameIn, buffer);
        if (frame.empty())
            return;
        kit::sendFrame(*this, frameOut, spectral::keepEvenBins(frame));
    }

private:
    kit::FrameBuffer buffer;
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_ZeroPad", &createPart<KWZ_ZeroPad>},
    {gmpi::audioPart, u"KWZ_DblFrmZP", &createPart<KWZ_DblFrmZP>},
    {gmpi::audioPart, u"KWZ_CrpFrm", &createPart<KWZ_CrpFrm>},
    {gmpi::audioPart, u"KWZ_SplFrm", &createPart<KWZ_SplFrm>},
    {gmpi::audioPart, u"KWZ_CombDbl", &createPart<KWZ_CombDbl>},
    {gmpi::audioPart, u"KWZ_CombHlv", &createPart<KWZ_CombHlv>},
});

} // namespace
