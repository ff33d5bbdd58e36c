// How a module file registers its parts: one call that tries every part, so one refusal never
// hides the rest, while the factory keeps each refusal for the host to list.
#pragma once

#include <initializer_list>

#include "sdk/mp_sdk.h"

namespace kit {

struct PartRegistration {
    gmpi::PartKind kind;
    const char16_t* id;
    CreatePartFunction create;
};

// Registers every part in order, also after one is refused; true when all were accepted.
inline bool registerParts(std::initializer_list<PartRegistration> parts) {
    bool allAccepted = true;
    for (const PartRegistration& part : parts)
        allAccepted = registerModule(part.kind, part.id, part.create) && allAccepted;
    return allAccepted;
}

// A processing part and its editor part under one identifier, the processing part first; true
// when both were accepted.
template <typename Processing, typename Editor> bool registerPartPair(const char16_t* id) {
    return registerParts(
        {{gmpi::audioPart, id, &createPart<Processing>}, {gmpi::guiPart, id, &createPart<Editor>}});
}

} // namespace kit
