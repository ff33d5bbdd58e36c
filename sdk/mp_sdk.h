// The processing-part kit: pins, the block loop with its event groups, sleeping and sending.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/gmpi/abi.h"
#include "sdk/mp_blob.h"
#include "sdk/pin_values.h"

class MpBase2;

// What every pin of a processing part shares: id, owner, direction, datatype, the updated mark.
class MpPinBase {
public:
    virtual ~MpPinBase() = default;

    std::int32_t getId() const noexcept { return id_; }
    virtual gmpi::PinDirection direction() const noexcept = 0;
    virtual gmpi::PinDatatype datatype() const noexcept = 0;

    // True when the current event group set this pin (also to an unchanged value).
    virtual bool isUpdated() const noexcept { return updated_; }

    // Host side of the pin: take a value from an event, give the current value as wire bytes.
    virtual bool setFromWire(std::int32_t size, const void* data) = 0;
    virtual void wireValue(std::int32_t& size, const void*& data) = 0;

    void clearUpdated() noexcept { updated_ = false; }
    void markUpdated() noexcept { updated_ = true; }

protected:
    friend class MpBase2;
    MpBase2* owner_ = nullptr;
    std::int32_t id_ = -1;
    bool updated_ = false;
};

namespace gmpi_sdk {

template <typename T> struct WireCache {
    void bytes(const T& v, std::int32_t& size, const void*& data) {
        size = static_cast<std::int32_t>(sizeof(T));
        data = &v;
    }
};
template <> struct WireCache<bool> {
    std::uint8_t byte = 0;
    void bytes(const bool& v, std::int32_t& size, const void*& data) {
        byte = v ? 1 : 0;
        size = 1;
        data = &byte;
    }
};
template <> struct WireCache<std::wstring> {
    std::u16string units;
    void bytes(const std::wstring& v, std::int32_t& size, const void*& data) {
        units = utf16FromWide(v);
        size = static_cast<std::int32_t>(units.size() * 2);
        data = units.data();
    }
};
template <> struct WireCache<MpBlob> {
    void bytes(const MpBlob& v, std::int32_t& size, const void*& data) {
        size = static_cast<std::int32_t>(v.byteCount());
        data = v.bytes();
    }
};

} // namespace gmpi_sdk

// A value pin over value type T, with its direction and datatype code.
template <typename T, gmpi::PinDirection Direction, gmpi::PinDatatype Datatype>
class MpControlPin : public MpPinBase {
public:
    MpControlPin() = default;
    explicit MpControlPin(const T& initial) : value_(initial) {}

    gmpi::PinDirection direction() const noexcept override { return Direction; }
    gmpi::PinDatatype datatype() const noexcept override { return Datatype; }

    const T& getValue() const noexcept { return value_; }
    operator const T&() const noexcept { return value_; }
    T& valueForWriting() noexcept { return value_; }

    // Outputs: stores the value and sends it when it differs from the current one.
    void setValue(const T& v, std::int32_t blockPosition = -1);

    bool setFromWire(std::int32_t size, const void* data) override {
        return gmpi_sdk::readValue(value_, size, data);
    }
    void wireValue(std::int32_t& size, const void*& data) override {
        cache_.bytes(value_, size, data);
    }

private:
    T value_{};
    gmpi_sdk::WireCache<T> cache_;
};

using IntInPin = MpControlPin<std::int32_t, gmpi::pinIn, gmpi::typeInt>;
using IntOutPin = MpControlPin<std::int32_t, gmpi::pinOut, gmpi::typeInt>;
using EnumInPin = MpControlPin<std::int32_t, gmpi::pinIn, gmpi::typeEnum>;
using EnumOutPin = MpControlPin<std::int32_t, gmpi::pinOut, gmpi::typeEnum>;
using FloatInPin = MpControlPin<float, gmpi::pinIn, gmpi::typeFloat>;
using FloatOutPin = MpControlPin<float, gmpi::pinOut, gmpi::typeFloat>;
using BoolInPin = MpControlPin<bool, gmpi::pinIn, gmpi::typeBool>;
using BoolOutPin = MpControlPin<bool, gmpi::pinOut, gmpi::typeBool>;
using BlobInPin = MpControlPin<MpBlob, gmpi::pinIn, gmpi::typeBlob>;
using BlobOutPin = MpControlPin<MpBlob, gmpi::pinOut, gmpi::typeBlob>;
using StringInPin = MpControlPin<std::wstring, gmpi::pinIn, gmpi::typeText>;
using StringOutPin = MpControlPin<std::wstring, gmpi::pinOut, gmpi::typeText>;

// Audio pins: a buffer of the block's samples and a streaming state.
class AudioPinBase : public MpPinBase {
public:
    gmpi::PinDatatype datatype() const noexcept override { return gmpi::typeAudio; }
    bool isStreaming() const noexcept { return streaming_; }
    void setBuffer(float* buffer) noexcept { buffer_ = buffer; }
    // The buffer from the first sample of the run being processed.
    float* getBuffer() const noexcept;
    float* blockStart() const noexcept { return buffer_; }

    bool setFromWire(std::int32_t, const void*) override { return false; }
    void wireValue(std::int32_t& size, const void*& data) override {
        streamingByte_ = streaming_ ? 1 : 0;
        size = 1;
        data = &streamingByte_;
    }

protected:
    friend class MpBase2;
    float* buffer_ = nullptr;
    bool streaming_ = false;
    std::uint8_t streamingByte_ = 0;
};

class AudioInPin : public AudioPinBase {
public:
    gmpi::PinDirection direction() const noexcept override { return gmpi::pinIn; }
    // A streaming change in this group; until the first streaming event the input counts as
    // changed in every group.
    bool isUpdated() const noexcept override { return updated_ || !streamingEventSeen_; }
    // Sample at a block position (0 = the block's first sample); 0 outside the block.
    float sampleAt(std::int32_t blockPosition) const noexcept;

private:
    friend class MpBase2;
    bool streamingEventSeen_ = false;
};

class AudioOutPin : public AudioPinBase {
public:
    gmpi::PinDirection direction() const noexcept override { return gmpi::pinOut; }
};

// Base of every processing part.
class MpBase2 : public gmpi::IMpPlugin2,
                public gmpi::IMpLegacyInitialization,
                public gmpi::IMpPinIntrospection {
public:
    using BlockFunction = void (MpBase2::*)(int sampleFrames);

    MpBase2() = default;
    MpBase2(const MpBase2&) = delete;
    MpBase2& operator=(const MpBase2&) = delete;
    virtual ~MpBase2() = default;

    // ---- For modules ----
    void registerPin(MpPinBase& pin);
    template <typename... Pins> void registerPins(Pins&... pins) { (registerPin(pins), ...); }

    template <typename Derived> void setBlockFunction(void (Derived::*function)(int)) {
        blockFunction_ = static_cast<BlockFunction>(function);
    }
    void setSleepMode(bool allowSleep) noexcept { sleepAllowed_ = allowSleep; }

    virtual void onPinsChanged() {}
    std::int32_t finishSetup() override;

    // First sample of the run being processed: the block's start or the latest event group.
    std::int32_t blockPosition() const noexcept { return blockPosition_; }
    std::int32_t blockLength() const noexcept { return blockLength_; }

    // Sends the pin's current value at a block position (-1: the current block position).
    void sendPinValue(MpPinBase& pin, std::int32_t blockPosition = -1);
    void reportStreaming(AudioOutPin& pin, bool streaming, std::int32_t blockPosition = -1);
    float audioSampleAt(const AudioInPin& pin, std::int32_t blockPosition = -1) const noexcept;
    void sendGuiMessage(std::int32_t id, std::int32_t size, const void* data);
    float querySampleRate() const;
    std::int32_t queryBlockSize() const;
    // The monotonic clock at the current block position, in nanoseconds: the host's clock when it
    // offers one (a host may count its samples for repeatable runs), else the system's.
    std::int64_t readMonotonicClock() const noexcept;
    gmpi::IMpAudioHost* getHost() const noexcept { return host_; }

    void idleBlock(int) {}

    gmpi::IMpUnknown* asUnknown() noexcept { return static_cast<gmpi::IMpPlugin2*>(this); }

    // ---- For the host ----
    std::int32_t QueryInterface(const gmpi::Guid& iid, void** object) override;
    std::int32_t AddRef() override { return ++refCount_; }
    std::int32_t Release() override;
    std::int32_t attachHost(gmpi::IMpUnknown* host) override;
    std::int32_t setBuffer(std::int32_t pinId, float* buffer) override;
    void handleBlock(const gmpi::PinEvent* events, std::int32_t eventCount,
                     std::int32_t sampleFrames) noexcept override;
    std::int32_t pinCount() override { return static_cast<std::int32_t>(pins_.size()); }
    std::int32_t pinInfo(std::int32_t index, gmpi::PinInfo* info) override;
    std::int32_t pinValue(std::int32_t pinId, std::int32_t* size, const void** data) override;

private:
    MpPinBase* findPin(std::int32_t id) const noexcept;
    void runBlockFunction(std::int32_t until);
    void runEventGroups(const gmpi::PinEvent* events, std::int32_t eventCount);
    bool allAudioBuffersSet() const noexcept;
    bool applyEvent(const gmpi::PinEvent& event, bool& graphStart);
    void sendAllOutputs();
    bool anyPinStreaming() const noexcept;

    std::vector<MpPinBase*> pins_;
    gmpi::IMpAudioHost* host_ = nullptr;
    gmpi::IMpHostClock* clock_ = nullptr;
    BlockFunction blockFunction_ = &MpBase2::idleBlock;
    std::int32_t blockPosition_ = 0;
    std::int32_t blockLength_ = 0;
    // The furthest position, from the current block's start, at which a streaming change was
    // reported; -1 when none lies ahead of this block.
    std::int32_t streamingChangeDue_ = -1;
    std::int32_t refCount_ = 1;
    bool sleepAllowed_ = true;
    bool audioBuffersReady_ = false;
};

template <typename T, gmpi::PinDirection D, gmpi::PinDatatype DT>
void MpControlPin<T, D, DT>::setValue(const T& v, std::int32_t blockPosition) {
    if (v == value_)
        return;
    value_ = v;
    if (owner_ != nullptr)
        owner_->sendPinValue(*this, blockPosition);
}

// Registration of module parts with the factory, from one initialiser per module source file.
using CreatePartFunction = gmpi::IMpUnknown* (*)();

bool registerModule(gmpi::PartKind kind, const char16_t* id, CreatePartFunction create);

template <typename Part> gmpi::IMpUnknown* createPart() {
    return (new Part)->asUnknown();
}

// The factory behind MP_GetFactory.
std::int32_t getModuleFactory(void** factory);
