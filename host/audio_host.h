// The host side of one processing part: what the part posts goes to a listener.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sdk/gmpi/abi.h"

namespace host {

// A pin that the host has placed on an instance, as its pin cursor lists it.
struct PlacedPin {
    std::int32_t id;
    std::int32_t direction;
    std::int32_t datatype;
};

class PartListener {
public:
    virtual void pinValuePosted(std::int32_t pinId, std::int32_t position,
                                std::span<const std::byte> bytes) = 0;
    virtual void streamingPosted(std::int32_t pinId, std::int32_t position, bool streaming) = 0;
    virtual void sleepRequested() = 0;
    virtual void guiMessagePosted(std::int32_t id, std::span<const std::byte> bytes) = 0;

protected:
    ~PartListener() = default;
};

// The clock it offers counts the host's samples: the block's absolute start sample plus the block
// position, as nanoseconds at the sample rate, so timed behaviour repeats exactly from run to run
// and whatever the block sizes.
class AudioHost final : public gmpi::IMpAudioHost, public gmpi::IMpHostClock {
public:
    AudioHost(PartListener& listener, float sampleRate, std::int32_t maxBlock)
        : listener_(listener), sampleRate_(sampleRate), maxBlock_(maxBlock) {}
    AudioHost(const AudioHost&) = delete;
    AudioHost& operator=(const AudioHost&) = delete;
    virtual ~AudioHost() = default;

    void setPlacedPins(std::vector<PlacedPin> pins) { placed_ = std::move(pins); }
    const std::vector<PlacedPin>& placedPins() const { return placed_; }
    // The absolute sample at which the block about to be handed to the part starts.
    void setBlockStart(std::int64_t sample) { blockStart_ = sample; }
    gmpi::IMpUnknown* asUnknown() { return static_cast<gmpi::IMpAudioHost*>(this); }

    std::int32_t QueryInterface(const gmpi::Guid& iid, void** object) override;
    // Owned by the host; parts do not keep it alive.
    std::int32_t AddRef() override { return 1; }
    std::int32_t Release() override { return 1; }

    std::int32_t postPinValue(std::int32_t pinId, std::int32_t blockPosition, std::int32_t size,
                              const void* data) override;
    std::int32_t postStreamingState(std::int32_t pinId, std::int32_t blockPosition,
                                    std::int32_t streaming) override;
    std::int32_t requestSleep() override;
    std::int32_t sendGuiMessage(std::int32_t id, std::int32_t size, const void* data) override;
    float querySampleRate() override { return sampleRate_; }
    std::int32_t queryBlockSize() override { return maxBlock_; }
    std::int32_t openPinCursor(gmpi::IMpPinCursor** cursor) override;
    std::int32_t readClock(std::int32_t blockPosition, std::int64_t* nanoseconds) override;

private:
    PartListener& listener_;
    float sampleRate_;
    std::int32_t maxBlock_;
    std::vector<PlacedPin> placed_;
    std::int64_t blockStart_ = 0;
};

} // namespace host
