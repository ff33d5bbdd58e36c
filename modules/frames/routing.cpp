// Routes blobs between streams without looking at their content: re-timing and two switches.
#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"

namespace {

using kit::sendFrame;

bool holdsBytes(const MpBlob& blob) noexcept {
    return blob.byteCount() > 0 && blob.bytes() != nullptr;
}

// Sends the source's current blob at every arrival of a clock blob of the same byte size.
class KWZ_Resync : public MpBase2 {
public:
    BlobInPin clockIn;   // 0 its arrivals set the send times; its content is not read
    BlobInPin sourceIn;  // 1 the blob that is sent
    BlobOutPin frameOut; // 2

    KWZ_Resync() { registerPins(clockIn, sourceIn, frameOut); }

    void onPinsChanged() override {
        if (!clockIn.isUpdated())
            return;
        const std::int64_t sizeBytes = clockIn.getValue().byteCount();
        const MpBlob& source = sourceIn.getValue();
        if (sizeBytes == 0 || source.byteCount() != sizeBytes || !holdsBytes(source))
            return;
        sendFrame(*this, frameOut, source);
    }
};

// Passes the blobs of the selected one of two inputs.
class KWZ_StreamSwitch2In : public MpBase2 {
public:
    BlobInPin inputA;    // 0
    BlobInPin inputB;    // 1
    BoolInPin select;    // 2 false passes inputA, true passes inputB
    BlobOutPin frameOut; // 3

    KWZ_StreamSwitch2In() { registerPins(inputA, inputB, select, frameOut); }

    void onPinsChanged() override {
        // The switch moves before the blobs of the same group are routed.
        if (select.isUpdated())
            selectedB = select.getValue();
        BlobInPin& chosen = selectedB ? inputB : inputA;
        if (chosen.isUpdated() && holdsBytes(chosen.getValue()))
            sendFrame(*this, frameOut, chosen.getValue());
    }

private:
    bool selectedB = false;
};

// Sends each incoming blob to the selected one of two outputs.
class KWZ_StreamSwitch2Out : public MpBase2 {
public:
    BlobInPin frameIn;  // 0
    BoolInPin select;   // 1 false sends to outputA, true to outputB
    BlobOutPin outputA; // 2
    BlobOutPin outputB; // 3

    KWZ_StreamSwitch2Out() { registerPins(frameIn, select, outputA, outputB); }

    void onPinsChanged() override {
        if (select.isUpdated())
            selectedB = select.getValue();
        if (frameIn.isUpdated() && holdsBytes(frameIn.getValue()))
            sendFrame(*this, selectedB ? outputB : outputA, frameIn.getValue());
    }

private:
    bool selectedB = false;
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_Resync", &createPart<KWZ_Resync>},
    {gmpi::audioPart, u"KWZ_StreamSwitch2In", &createPart<KWZ_StreamSwitch2In>},
    {gmpi::audioPart, u"KWZ_StreamSwitch2Out", &createPart<KWZ_StreamSwitch2Out>},
});

} // namespace
