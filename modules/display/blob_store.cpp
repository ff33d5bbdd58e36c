// The blob store: hands a blob from the processing side to the editor side, where the host holds
// it as two mirrored editor pin values, and passes blobs on. Any non-empty blob serves; none is
// looked into.
#include <cstdint>

#include "modules/common/registration.h"
#include "sdk/mp_gui.h"
#include "sdk/mp_sdk.h"

namespace {

enum MessageId : std::int32_t { storedBlobMessage = 0 };

// A blob the store takes: not empty, and small enough to travel whole as a message and a pin
// value (their byte counts are 32-bit; a larger blob is refused, never cut).
bool storable(const MpBlob& blob) noexcept {
    return blob.byteCount() > 0 && blob.bytes() != nullptr && fitsOnWire(blob.byteCount());
}

// Sends a stored blob to its editor part and passes stored or recalled blobs to its output.
class KWZ_PMBlobIO : public MpBase2 {
public:
    BlobInPin recallIn; // 0 blob to pass on
    BlobInPin storeIn;  // 1 blob to store
    BlobOutPin blobOut; // 2

    KWZ_PMBlobIO() { registerPins(recallIn, storeIn, blobOut); }

    void onPinsChanged() override {
        const MpBlob& stored = storeIn.getValue();
        if (storeIn.isUpdated() && storable(stored)) {
            // The editor part hears of every store, also of a blob the output already holds.
            passOn(stored);
            sendGuiMessage(storedBlobMessage, static_cast<std::int32_t>(stored.byteCount()),
                           stored.bytes());
            return;
        }
        if (recallIn.isUpdated() && storable(recallIn.getValue()))
            passOn(recallIn.getValue());
    }

private:
    // An unchanged blob causes no output event.
    void passOn(const MpBlob& blob) {
        if (blob == blobOut.getValue())
            return;
        if (blobOut.valueForWriting().setBytes(blob.byteCount(), blob.bytes()))
            sendPinValue(blobOut);
    }
};

// Keeps the two editor pins equal and takes the blob each store sends.
class KWZ_PMBlobIO_GUI : public SeGuiInvisibleBase {
public:
    BlobGuiPin storedA; // 0 the stored blob
    BlobGuiPin storedB; // 1 the stored blob, mirror of storedA

    KWZ_PMBlobIO_GUI() {
        registerGuiPin(storedA, &KWZ_PMBlobIO_GUI::onStoredA);
        registerGuiPin(storedB, &KWZ_PMBlobIO_GUI::onStoredB);
    }

    // Every message id means the stored blob.
    void receiveDspMessage(std::int32_t, std::int32_t size, const void* data) override {
        if (size <= 0 || data == nullptr)
            return;
        if (!received.setBytes(size, data))
            return;
        storedB.setValue(received);
        storedA.setValue(received);
    }

private:
    // Each pin's value is copied and sent only when it differs, so a value the host hands back
    // unchanged sends nothing more.
    void onStoredA() { storedB.setValue(storedA.getValue()); }
    void onStoredB() { storedA.setValue(storedB.getValue()); }

    MpBlob received;
};

const bool registered = kit::registerPartPair<KWZ_PMBlobIO, KWZ_PMBlobIO_GUI>(u"KWZ_PMBlobIO");

} // namespace
