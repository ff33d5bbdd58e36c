// Editor-part kit: pin setting and notification, transmission and the file-name service.
#include "sdk/mp_gui.h"

#include "sdk/kit_support.h"

#include <algorithm>
#include <array>

// Does nothing before attachGuiHost, or when the host offered no IMpGuiHost. Values always go out
// as voice 0.
void MpGuiPinBase::transmit() {
    if (owner_ == nullptr || owner_->guiHost_ == nullptr)
        return;
    std::int32_t size = 0;
    const void* data = nullptr;
    // size and data point into the pin's own value or its conversion cache, so they are only read
    // during this call.
    wireValue(size, data);
    owner_->guiHost_->transmitPinValue(id_, 0, size, data);
}

void MpGuiBase2::addPin(MpGuiPinBase& pin, PinHandler handler) {
    // For example, with pins 0 and 1 already registered the new pin takes id 2. The part keeps a
    // pointer to the pin, which must outlive it.
    pin.id_ = gmpi_sdk::nextPinId(pins_, [](const Entry& e) { return e.pin->id_; });
    pin.owner_ = this;
    pins_.push_back({&pin, handler});
}

const MpGuiBase2::Entry* MpGuiBase2::find(std::int32_t id) const noexcept {
    for (const Entry& e : pins_)
        if (e.pin->id_ == id)
            return &e;
    return nullptr;
}

// By default, messages from the processing part are ignored.
void MpGuiBase2::receiveDspMessage(std::int32_t, std::int32_t, const void*) {}

std::wstring MpGuiBase2::expandFileName(const std::wstring& shortName) const {
    // Without a host, or with an empty name, the host is never asked.
    if (hostUnknown_ == nullptr || shortName.empty())
        return shortName;
    void* service = nullptr;
    if (hostUnknown_->QueryInterface(gmpi::kIidFileNameService, &service) != gmpi::resultOk ||
        service == nullptr)
        return shortName;
    auto* names = static_cast<gmpi::IMpFileNameService*>(service);
    const std::u16string wanted = gmpi_sdk::utf16FromWide(shortName);
    // The service is told the buffer's true capacity. A path with no terminator inside the buffer
    // was cut and names some other file; like a failed or empty answer it leaves the name as typed.
    std::array<char16_t, kFullPathCapacity> full{};
    const std::int32_t result =
        names->lookUpFullPath(wanted.c_str(), full.data(), static_cast<std::int32_t>(full.size()));
    names->Release();
    // For an answer of three units and a terminator, end is index 3. An empty answer puts end at
    // begin, and one with no terminator puts it at full.end(); both return the name as typed.
    const auto end = std::find(full.begin(), full.end(), u'\0');
    if (result != gmpi::resultOk || end == full.begin() || end == full.end())
        return shortName;
    return gmpi_sdk::wideFromUtf16(full.data(), static_cast<std::size_t>(end - full.begin()));
}

std::int32_t MpGuiBase2::QueryInterface(const gmpi::Guid& iid, void** object) {
    *object = nullptr;
    if (iid == gmpi::kIidUserInterface2B || iid == gmpi::kIidUnknown)
        *object = static_cast<gmpi::IMpUserInterface2B*>(this);
    else if (iid == gmpi::kIidPinIntrospection)
        *object = static_cast<gmpi::IMpPinIntrospection*>(this);
    else
        return gmpi::resultNotSupported;
    // Unlike the factory, the part counts every reference it hands out.
    AddRef();
    return gmpi::resultOk;
}

std::int32_t MpGuiBase2::Release() {
    // The count starts at 1 for the creator, and the part deletes itself when the last reference
    // is released.
    const std::int32_t count = --refCount_;
    if (count == 0)
        delete this;
    return count;
}

std::int32_t MpGuiBase2::attachGuiHost(gmpi::IMpUnknown* host) {
    // The raw host is kept even when it lacks IMpGuiHost, so expandFileName can still query it
    // while this returns resultFail.
    hostUnknown_ = host;
    guiHost_ = gmpi_sdk::borrowHostInterface<gmpi::IMpGuiHost>(host, gmpi::kIidGuiHost);
    return guiHost_ != nullptr ? gmpi::resultOk : gmpi::resultFail;
}

std::int32_t MpGuiBase2::setPin(std::int32_t pinId, std::int32_t, std::int32_t size,
                                const void* data) {
    const Entry* e = find(pinId);
    // The voice is ignored. Bytes claimed with no pointer are refused, while a size of 0 with a
    // null pointer is passed on to the pin.
    if (e == nullptr || (size > 0 && data == nullptr))
        return gmpi::resultFail;
    return e->pin->setFromWire(size, data) ? gmpi::resultOk : gmpi::resultFail;
}

std::int32_t MpGuiBase2::notifyPin(std::int32_t pinId, std::int32_t) {
    const Entry* e = find(pinId);
    if (e == nullptr)
        return gmpi::resultFail;
    // Nothing may cross the binary interface: a handler that throws has done nothing more.
    try {
        // A pin registered without a handler is still acknowledged with resultOk.
        if (e->handler != nullptr)
            (this->*(e->handler))();
    } catch (...) {
        return gmpi::resultFail;
    }
    return gmpi::resultOk;
}

std::int32_t MpGuiBase2::receiveMessageFromAudio(std::int32_t id, std::int32_t size,
                                                 const void* data) {
    // A size the bytes cannot back never reaches the part, as for pin values.
    if (size < 0 || (size > 0 && data == nullptr))
        return gmpi::resultFail;
    try {
        receiveDspMessage(id, size, data);
    } catch (...) {
        return gmpi::resultFail;
    }
    return gmpi::resultOk;
}

std::int32_t MpGuiBase2::pinInfo(std::int32_t index, gmpi::PinInfo* info) {
    // Indexes follow registration order, the same order as the ids.
    if (index < 0 || index >= pinCount())
        return gmpi::resultFail;
    const MpGuiPinBase* pin = pins_[static_cast<std::size_t>(index)].pin;
    *info = {pin->id_, pin->direction(), pin->datatype()};
    return gmpi::resultOk;
}

std::int32_t MpGuiBase2::pinValue(std::int32_t pinId, std::int32_t* size, const void** data) {
    const Entry* e = find(pinId);
    if (e == nullptr)
        return gmpi::resultFail;
    // Text and bool values point into the pin's caches, which the next wireValue call on that pin
    // overwrites.
    e->pin->wireValue(*size, *data);
    return gmpi::resultOk;
}
