// Host services for processing parts, and the cursor over an instance's placed pins.
#include "host/audio_host.h"

#include <algorithm>
#include <cmath>

namespace host {
namespace {

// A size of zero or less, or a null pointer, gives an empty span, so a listener never reads
// through a null pointer or takes a negative size for a huge one; otherwise the span views the
// part's bytes in place.
std::span<const std::byte> bytesOf(std::int32_t size, const void* data) {
    if (size <= 0 || data == nullptr)
        return {};
    return {static_cast<const std::byte*>(data), static_cast<std::size_t>(size)};
}

// Walks its own copy of the pins placed when it was opened, so a later setPlacedPins does not move
// under a cursor already handed out; it is born holding one reference, which goes to the caller of
// openPinCursor, and the last Release deletes it.
class PinCursor final : public gmpi::IMpPinCursor {
public:
    explicit PinCursor(std::vector<PlacedPin> pins) : pins_(std::move(pins)) {}
    virtual ~PinCursor() = default;

    // The out pointer is cleared first so an unsupported interface leaves null behind; each
    // successful query adds a reference the caller must release.
    std::int32_t QueryInterface(const gmpi::Guid& iid, void** object) override {
        *object = nullptr;
        if (!(iid == gmpi::kIidPinCursor || iid == gmpi::kIidUnknown))
            return gmpi::resultNotSupported;
        *object = static_cast<gmpi::IMpPinCursor*>(this);
        AddRef();
        return gmpi::resultOk;
    }
    std::int32_t AddRef() override { return ++refs_; }
    std::int32_t Release() override {
        const std::int32_t r = --refs_;
        if (r == 0)
            delete this;
        return r;
    }
    std::int32_t firstPin() override {
        index_ = 0;
        return valid();
    }
    // The index stops one past the end, so further calls keep answering resultFail rather than
    // wrapping round; with no pins, firstPin already fails.
    std::int32_t nextPin() override {
        if (index_ < pins_.size())
            ++index_;
        return valid();
    }
    // Off the end, this and the next two answer -1 instead of reading past the vector.
    std::int32_t pinId() override { return index_ < pins_.size() ? pins_[index_].id : -1; }
    std::int32_t pinDirection() override {
        return index_ < pins_.size() ? pins_[index_].direction : -1;
    }
    std::int32_t pinDatatype() override {
        return index_ < pins_.size() ? pins_[index_].datatype : -1;
    }

private:
    std::int32_t valid() const { return index_ < pins_.size() ? gmpi::resultOk : gmpi::resultFail; }

    std::vector<PlacedPin> pins_;
    std::size_t index_ = 0;
    std::int32_t refs_ = 1;
};

} // namespace

// No reference is added, as AddRef and Release here are fixed at 1; the unknown and the audio host
// interfaces give the same pointer.
std::int32_t AudioHost::QueryInterface(const gmpi::Guid& iid, void** object) {
    *object = nullptr;
    if (iid == gmpi::kIidAudioHost || iid == gmpi::kIidUnknown)
        *object = static_cast<gmpi::IMpAudioHost*>(this);
    else if (iid == gmpi::kIidHostClock)
        *object = static_cast<gmpi::IMpHostClock*>(this);
    else
        return gmpi::resultNotSupported;
    return gmpi::resultOk;
}

std::int32_t AudioHost::postPinValue(std::int32_t pinId, std::int32_t blockPosition,
                                     std::int32_t size, const void* data) {
    listener_.pinValuePosted(pinId, blockPosition, bytesOf(size, data));
    return gmpi::resultOk;
}

std::int32_t AudioHost::postStreamingState(std::int32_t pinId, std::int32_t blockPosition,
                                           std::int32_t streaming) {
    listener_.streamingPosted(pinId, blockPosition, streaming != 0);
    return gmpi::resultOk;
}

std::int32_t AudioHost::requestSleep() {
    listener_.sleepRequested();
    return gmpi::resultOk;
}

std::int32_t AudioHost::sendGuiMessage(std::int32_t id, std::int32_t size, const void* data) {
    listener_.guiMessagePosted(id, bytesOf(size, data));
    return gmpi::resultOk;
}

std::int32_t AudioHost::openPinCursor(gmpi::IMpPinCursor** cursor) {
    if (cursor == nullptr)
        return gmpi::resultFail;
    *cursor = new PinCursor(placed_);
    return gmpi::resultOk;
}

// Worked through: blockStart_ 44100, blockPosition 100, rate 44100 Hz give sample 44200 and
// 44200e9 / 44100 = 1002267573.69..., floored to 1002267573 ns.
std::int32_t AudioHost::readClock(std::int32_t blockPosition, std::int64_t* nanoseconds) {
    // A rate that is not a positive number has no time per sample.
    if (nanoseconds == nullptr || !(sampleRate_ > 0.0f) || !std::isfinite(sampleRate_))
        return gmpi::resultFail;
    // A negative block position counts as 0, so the clock never runs before the block's start.
    const double sample =
        static_cast<double>(blockStart_) + static_cast<double>(std::max(blockPosition, 0));
    // Done in double because sample * 1e9 passes the 64-bit range once a run is past about 9.2e9
    // samples; the clamp below then keeps the conversion in range.
    const double ns = std::floor(sample * 1e9 / static_cast<double>(sampleRate_));
    // Held below the largest 64-bit value, which a double cannot hold exactly.
    constexpr double kLargest = 9.2e18;
    *nanoseconds = static_cast<std::int64_t>(std::clamp(ns, 0.0, kLargest));
    return gmpi::resultOk;
}

} // namespace host
