// Host services for editor parts: transmitted values, file names and the view host.
#include "host/editor_host.h"

#include <algorithm>
#include <exception>
#include <string>

namespace host {

std::int32_t EditorHost::QueryInterface(const gmpi::Guid& iid, void** object) {
    *object = nullptr;
    // The file-name service is answered only when a folder is set; without one it is reported as
    // not supported.
    if (iid == gmpi::kIidGuiHost || iid == gmpi::kIidUnknown)
        *object = static_cast<gmpi::IMpGuiHost*>(this);
    else if (iid == gmpi::kIidFileNameService && folder_)
        *object = static_cast<gmpi::IMpFileNameService*>(this);
    else if (iid == gmpi_gui_api::kIidViewHost)
        *object = static_cast<gmpi_gui_api::IViewHost*>(this);
    else
        return gmpi::resultNotSupported;
    return gmpi::resultOk;
}

std::int32_t EditorHost::transmitPinValue(std::int32_t pinId, std::int32_t, std::int32_t size,
                                          const void* data) {
    // Views the data as bytes in place. A null pointer or a size of zero or less gives the
    // listener an empty span. The second argument is not used.
    const auto* p = static_cast<const std::byte*>(data);
    const std::span<const std::byte> bytes =
        size > 0 && p ? std::span<const std::byte>(p, static_cast<std::size_t>(size))
                      : std::span<const std::byte>{};
    listener_.pinTransmitted(pinId, bytes);
    return gmpi::resultOk;
}

std::int32_t EditorHost::lookUpFullPath(const char16_t* shortName, char16_t* fullPath,
                                        std::int32_t capacity) {
    if (!folder_ || shortName == nullptr || fullPath == nullptr || capacity <= 0)
        return gmpi::resultFail;
    // A name the file system cannot spell (a lone surrogate) has no full path.
    std::u16string full;
    // Building the path can throw for a name that cannot be converted, and that becomes a failure.
    try {
        const std::filesystem::path p{std::u16string(shortName)};
        // A relative name is resolved against the folder; an absolute one is kept as it is.
        full = (p.is_absolute() ? p : *folder_ / p).u16string();
    } catch (const std::exception&) {
        return gmpi::resultFail;
    }
    // Room for the terminator is required: a 9-unit path needs a capacity of at least 10.
    if (static_cast<std::int64_t>(full.size()) >= capacity)
        return gmpi::resultFail;
    std::copy(full.begin(), full.end(), fullPath);
    fullPath[full.size()] = u'\0';
    return gmpi::resultOk;
}

std::int32_t EditorHost::invalidateView(const gmpi_gui_api::Rect*) {
    // The rectangle is ignored. Every request is counted and marks the whole view as wanting a
    // repaint.
    ++repaintRequests_;
    repaintWanted_ = true;
    return gmpi::resultOk;
}

std::int32_t EditorHost::claimPointer() {
    pointerClaim_ = true;
    return gmpi::resultOk;
}

std::int32_t EditorHost::pointerClaimed(std::int32_t* claimed) {
    if (claimed != nullptr)
        *claimed = pointerClaim_ ? 1 : 0;
    return gmpi::resultOk;
}

std::int32_t EditorHost::releasePointerClaim() {
    pointerClaim_ = false;
    return gmpi::resultOk;
}

std::int32_t EditorHost::obtainFactory(gmpi_gui_api::FactoryHolder* holder) {
    if (holder == nullptr || factory_ == nullptr)
        return gmpi::resultNotSupported;
    // The holder takes its own reference, so the host keeps its own. With no factory the call
    // reports not supported.
    factory_->AddRef();
    holder->factory = factory_;
    return gmpi::resultOk;
}

} // namespace host
