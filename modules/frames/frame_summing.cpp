// KWZ_Add: sums the frames that arrive together on as many frame inputs as the host has placed.
#include <memory>
#include <span>
#include <vector>

#include "modules/common/frame_pins.h"
#include "modules/common/registration.h"
#include "spectral/arithmetic/float_range.h"

namespace {

using spectral::ComplexBin;

class KWZ_Add : public MpBase2 {
public:
    BlobOutPin frameOut; // 0; the inputs follow as pins 1..n once the host has set the part up

    // No pin at creation: the pin list is known only from the host's listing in finishSetup.
    KWZ_Add() = default;

    std::int32_t finishSetup() override {
        if (!setUp_) {
            setUp_ = true;
            registerPin(frameOut);
            addListedInputs();
        }
        return MpBase2::finishSetup();
    }

    void onPinsChanged() override {
        std::int64_t sizeBytes = -1;
        for (const auto& pin : inputPins_) {
            if (!pin->isUpdated())
                continue;
            const std::int64_t size = pin->getValue().byteCount();
            if (sizeBytes < 0)
                sizeBytes = size;
            else if (size != sizeBytes)
                return;
        }
        if (!spectral::isValidFrameSize(sizeBytes))
            return;

        // Summed in list order, ((f1 + f2) + f3) + ..., in single precision, each partial sum
        // held to the float range.
        bool first = true;
        for (const auto& pin : inputPins_) {
            if (!pin->isUpdated())
                continue;
            if (first) {
                accumulator_.setBinCount(kit::binCount(pin->getValue()));
                kit::copyBins(pin->getValue(), accumulator_.bins());
                first = false;
                continue;
            }
            const std::span<ComplexBin> sum = accumulator_.bins();
            kit::visitBins(pin->getValue(), [sum](std::size_t k, ComplexBin z) {
                sum[k].re = spectral::saturatingSum(sum[k].re, z.re);
                sum[k].im = spectral::saturatingSum(sum[k].im, z.im);
            });
        }
        kit::sendFrame(*this, frameOut, accumulator_.bins());
    }

private:
    // A bound on the inputs, so a host cursor that never reaches its end cannot grow the list
    // without limit.
    static constexpr std::size_t kMaxInputs = 1024;

    // One frame input per blob input that the host lists, in its order. Without a host or a
    // cursor the part keeps its output alone.
    void addListedInputs() {
        gmpi::IMpAudioHost* host = getHost();
        gmpi::IMpPinCursor* cursor = nullptr;
        if (host == nullptr || host->openPinCursor(&cursor) != gmpi::resultOk || cursor == nullptr)
            return;
        for (std::int32_t r = cursor->firstPin();
             r == gmpi::resultOk && inputPins_.size() < kMaxInputs; r = cursor->nextPin()) {
            if (cursor->pinDirection() != gmpi::pinIn || cursor->pinDatatype() != gmpi::typeBlob)
                continue;
            inputPins_.push_back(std::make_unique<BlobInPin>());
            registerPin(*inputPins_.back());
        }
        cursor->Release();
    }

    std::vector<std::unique_ptr<BlobInPin>> inputPins_;
    kit::FrameBuffer accumulator_;
    bool setUp_ = false;
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_Add", &createPart<KWZ_Add>},
});

} // namespace
