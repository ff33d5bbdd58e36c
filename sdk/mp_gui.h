// The editor-part kit: pins the host sets and notifies, values sent back to the host, messages
// from the processing part, and the host's optional file-name service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/gmpi/abi.h"
#include "sdk/mp_blob.h"
#include "sdk/pin_values.h"

class MpGuiBase2;

class MpGuiPinBase {
public:
    virtual ~MpGuiPinBase() = default;
    std::int32_t getId() const noexcept { return id_; }
    virtual gmpi::PinDatatype datatype() const noexcept = 0;
    gmpi::PinDirection direction() const noexcept { return direction_; }
    virtual bool setFromWire(std::int32_t size, const void* data) = 0;
    virtual void wireValue(std::int32_t& size, const void*& data) = 0;

protected:
    friend class MpGuiBase2;
    explicit MpGuiPinBase(gmpi::PinDirection direction) : direction_(direction) {}
    void transmit();

    MpGuiBase2* owner_ = nullptr;
    std::int32_t id_ = -1;
    gmpi::PinDirection direction_;
};

// An editor pin over value type T. setValue sends the value to the host (voice 0) only when it
// differs from the one the pin holds.
template <typename T, gmpi::PinDatatype Datatype> class MpGuiPin : public MpGuiPinBase {
public:
    explicit MpGuiPin(gmpi::PinDirection direction = gmpi::pinIn) : MpGuiPinBase(direction) {}

    gmpi::PinDatatype datatype() const noexcept override { return Datatype; }
    const T& getValue() const noexcept { return value_; }
    operator const T&() const noexcept { return value_; }

    void setValue(const T& v) {
        if (v == value_)
            return;
        value_ = v;
        transmit();
    }

    bool setFromWire(std::int32_t size, const void* data) override {
        return gmpi_sdk::readValue(value_, size, data);
    }
    void wireValue(std::int32_t& size, const void*& data) override;

private:
    T value_{};
    std::u16string textCache_;
    std::uint8_t byteCache_ = 0;
};

template <typename T, gmpi::PinDatatype DT>
void MpGuiPin<T, DT>::wireValue(std::int32_t& size, const void*& data) {
    if constexpr (std::is_same_v<T, std::wstring>) {
        textCache_ = gmpi_sdk::utf16FromWide(value_);
        size = static_cast<std::int32_t>(textCache_.size() * 2);
        data = textCache_.data();
    } else if constexpr (std::is_same_v<T, MpBlob>) {
        size = static_cast<std::int32_t>(value_.byteCount());
        data = value_.bytes();
    } else if constexpr (std::is_same_v<T, bool>) {
        byteCache_ = value_ ? 1 : 0;
        size = 1;
        data = &byteCache_;
    } else {
        size = static_cast<std::int32_t>(sizeof(T));
        data = &value_;
    }
}

using FloatGuiPin = MpGuiPin<float, gmpi::typeFloat>;
using IntGuiPin = MpGuiPin<std::int32_t, gmpi::typeInt>;
using EnumGuiPin = MpGuiPin<std::int32_t, gmpi::typeEnum>;
using BoolGuiPin = MpGuiPin<bool, gmpi::typeBool>;
using StringGuiPin = MpGuiPin<std::wstring, gmpi::typeText>;
using BlobGuiPin = MpGuiPin<MpBlob, gmpi::typeBlob>;

// Base of every editor part.
class MpGuiBase2 : public gmpi::IMpUserInterface2B, public gmpi::IMpPinIntrospection {
public:
    using PinHandler = void (MpGuiBase2::*)();

    MpGuiBase2() = default;
    MpGuiBase2(const MpGuiBase2&) = delete;
    MpGuiBase2& operator=(const MpGuiBase2&) = delete;
    virtual ~MpGuiBase2() = default;

    // ---- For editor parts ----
    template <typename Derived> void registerGuiPin(MpGuiPinBase& pin, void (Derived::*handler)()) {
        addPin(pin, static_cast<PinHandler>(handler));
    }
    void registerGuiPin(MpGuiPinBase& pin) { addPin(pin, nullptr); }
    // A message from the processing part; id and bytes as it sent them (size bytes at data, never
    // a negative size or a null pointer with bytes).
    virtual void receiveDspMessage(std::int32_t id, std::int32_t size, const void* data);
    // The full path of a short file name through the host's file-name service, asked with a
    // buffer of kFullPathCapacity units; the name itself when the host offers no service, fails,
    // answers with an empty path or with one that fills the buffer without its terminator.
    static constexpr std::size_t kFullPathCapacity = 500;
    std::wstring expandFileName(const std::wstring& shortName) const;
    gmpi::IMpGuiHost* getGuiHost() const noexcept { return guiHost_; }
    gmpi::IMpUnknown* hostUnknown() const noexcept { return hostUnknown_; }

    gmpi::IMpUnknown* asUnknown() noexcept { return static_cast<gmpi::IMpUserInterface2B*>(this); }

    // ---- For the host ----
    std::int32_t QueryInterface(const gmpi::Guid& iid, void** object) override;
    std::int32_t AddRef() override { return ++refCount_; }
    std::int32_t Release() override;
    std::int32_t attachGuiHost(gmpi::IMpUnknown* host) override;
    std::int32_t initialize() override { return gmpi::resultOk; }
    std::int32_t setPin(std::int32_t pinId, std::int32_t voice, std::int32_t size,
                        const void* data) override;
    std::int32_t notifyPin(std::int32_t pinId, std::int32_t voice) override;
    std::int32_t receiveMessageFromAudio(std::int32_t id, std::int32_t size,
                                         const void* data) override;
    std::int32_t pinCount() override { return static_cast<std::int32_t>(pins_.size()); }
    std::int32_t pinInfo(std::int32_t index, gmpi::PinInfo* info) override;
    std::int32_t pinValue(std::int32_t pinId, std::int32_t* size, const void** data) override;

private:
    friend class MpGuiPinBase;
    struct Entry {
        MpGuiPinBase* pin;
        PinHandler handler;
    };
    void addPin(MpGuiPinBase& pin, PinHandler handler);
    const Entry* find(std::int32_t id) const noexcept;

    std::vector<Entry> pins_;
    gmpi::IMpGuiHost* guiHost_ = nullptr;
    gmpi::IMpUnknown* hostUnknown_ = nullptr;
    std::int32_t refCount_ = 1;
};

// An editor part without a view.
class SeGuiInvisibleBase : public MpGuiBase2 {};
