// Rules both kits share: how pins get their ids, and how a part reaches its host's interfaces.
#pragma once

#include <algorithm>
#include <cstdint>

#include "sdk/gmpi/abi.h"

namespace gmpi_sdk {

// The id a newly registered pin takes: the largest id already registered plus 1, or 0 for the
// first pin, so ids run 0, 1, 2, ... in registration order.
template <typename Range, typename IdOf>
std::int32_t nextPinId(const Range& registered, IdOf idOf) noexcept {
    std::int32_t next = 0;
    for (const auto& entry : registered)
        next = std::max(next, idOf(entry) + 1);
    return next;
}

// One of the host's interfaces, or null when it has none. No reference is kept: the host
// outlives its parts, and holding one would make a cycle.
template <typename Interface>
Interface* borrowHostInterface(gmpi::IMpUnknown* host, const gmpi::Guid& iid) noexcept {
    void* found = nullptr;
    if (host == nullptr || host->QueryInterface(iid, &found) != gmpi::resultOk || found == nullptr)
        return nullptr;
    auto* borrowed = static_cast<Interface*>(found);
    borrowed->Release();
    return borrowed;
}

} // namespace gmpi_sdk
