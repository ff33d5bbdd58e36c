// The factory: the registrations made at load and the creation of parts by identifier and kind.
#include <string>
#include <vector>

#include "sdk/mp_sdk.h"

namespace {

// The identifier is stored as the caller's pointer, not copied, and registrationInfo and
// failureInfo hand that same pointer back, so its text has to stay valid for as long as the
// factory is asked.
struct Registration {
    gmpi::PartKind kind;
    const char16_t* id;
    CreatePartFunction create;
};

// One object serves both interfaces. QueryInterface picks the matching base, and the registration
// and failure lists are two vectors of the same record.
class MpFactory final : public gmpi::IMpFactory, public gmpi::IMpRegistrationFailures {
public:
    // A refused registration is kept rather than dropped, so that a host can report it.
    bool add(gmpi::PartKind kind, const char16_t* id, CreatePartFunction create) {
        // A registration is refused for a null identifier, a null creator, or an identifier
        // already registered under the same kind. An audio and a gui part may share one
        // identifier, because find matches the kind as well.
        if (id == nullptr || create == nullptr || find(id, kind) != nullptr) {
            // A refusal with no identifier is recorded with empty text, so failureInfo never hands
            // back a null pointer.
            failures_.push_back({kind, id != nullptr ? id : u"", create});
            return false;
        }
        registrations_.push_back({kind, id, create});
        return true;
    }

    // Nothing is counted here, unlike the parts' QueryInterface, because AddRef and Release do
    // nothing for this object.
    std::int32_t QueryInterface(const gmpi::Guid& iid, void** object) override {
        *object = nullptr;
        if (iid == gmpi::kIidRegistrationFailures)
            *object = static_cast<gmpi::IMpRegistrationFailures*>(this);
        else if (iid == gmpi::kIidFactory || iid == gmpi::kIidUnknown)
            *object = static_cast<gmpi::IMpFactory*>(this);
        else
            return gmpi::resultNotSupported;
        return gmpi::resultOk;
    }
    // The factory lives for as long as the library is loaded.
    std::int32_t AddRef() override { return 1; }
    std::int32_t Release() override { return 1; }

    // The part is created without a host first. The host is attached only when the part offers the
    // legacy-initialization interface. A part without it still comes back resultOk, unattached.
    std::int32_t createPart(const char16_t* id, std::int32_t kind, gmpi::IMpUnknown* host,
                            gmpi::IMpUnknown** part) override {
        const std::int32_t result = createPartDetached(id, kind, part);
        if (result != gmpi::resultOk || host == nullptr)
            return result;
        void* init = nullptr;
        if ((*part)->QueryInterface(gmpi::kIidLegacyInitialization, &init) == gmpi::resultOk) {
            auto* legacy = static_cast<gmpi::IMpLegacyInitialization*>(init);
            legacy->attachHost(host);
            // Drops the reference the query added, so the caller ends up holding only the one from
            // creation.
            legacy->Release();
        }
        return gmpi::resultOk;
    }

    std::int32_t createPartDetached(const char16_t* id, std::int32_t kind,
                                    gmpi::IMpUnknown** part) override {
        if (part == nullptr)
            return gmpi::resultFail;
        *part = nullptr;
        // A null or unknown identifier, or a known one under another kind, gives
        // resultNotSupported before any creator runs.
        const Registration* r = find(id, kind);
        if (r == nullptr)
            return gmpi::resultNotSupported;
        // An exception must not cross the binary interface. A throwing creator, like one that
        // returns null, yields resultFail with *part null.
        try {
            *part = r->create();
        } catch (...) {
            *part = nullptr;
            return gmpi::resultFail;
        }
        return *part != nullptr ? gmpi::resultOk : gmpi::resultFail;
    }

    std::int32_t registrationCount() override {
        return static_cast<std::int32_t>(registrations_.size());
    }

    std::int32_t registrationInfo(std::int32_t index, std::int32_t* kind,
                                  const char16_t** id) override {
        return describe(registrations_, index, kind, id);
    }

    std::int32_t failureCount() override { return static_cast<std::int32_t>(failures_.size()); }

    std::int32_t failureInfo(std::int32_t index, std::int32_t* kind, const char16_t** id) override {
        return describe(failures_, index, kind, id);
    }

private:
    // Shared by registrationInfo and failureInfo. An index outside 0 to size minus 1 fails and
    // leaves kind and id untouched.
    static std::int32_t describe(const std::vector<Registration>& list, std::int32_t index,
                                 std::int32_t* kind, const char16_t** id) {
        if (index < 0 || static_cast<std::size_t>(index) >= list.size())
            return gmpi::resultFail;
        const Registration& r = list[static_cast<std::size_t>(index)];
        *kind = r.kind;
        *id = r.id;
        return gmpi::resultOk;
    }

    const Registration* find(const char16_t* id, std::int32_t kind) const {
        if (id == nullptr)
            return nullptr;
        // Identifiers are compared by their text, not by pointer, so two separate literals
        // spelling the same name count as a duplicate.
        const std::u16string_view wanted(id);
        for (const Registration& r : registrations_)
            if (r.kind == kind && wanted == r.id)
                return &r;
        return nullptr;
    }

    std::vector<Registration> registrations_;
    std::vector<Registration> failures_;
};

// Created by the first registration, whichever module file's initialiser runs first.
MpFactory& factory() {
    // A function-local static is built on first use, so a registration from another file's static
    // initialiser never finds the factory unconstructed.
    static MpFactory instance;
    return instance;
}

} // namespace

bool registerModule(gmpi::PartKind kind, const char16_t* id, CreatePartFunction create) {
    return factory().add(kind, id, create);
}

// The pointer handed out is the IMpFactory base of the single static factory; no reference is
// counted.
std::int32_t getModuleFactory(void** result) {
    if (result == nullptr)
        return gmpi::resultFail;
    *result = static_cast<gmpi::IMpFactory*>(&factory());
    return gmpi::resultOk;
}
