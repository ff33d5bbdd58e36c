// Loads a plug-in library and reaches its factory through MP_GetFactory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/com_ptr.h"

namespace host {

struct Registration {
    int kind;
    std::string id;
};

class PluginLibrary {
public:
    // Empty with an error message when the file cannot be loaded or has no factory.
    static std::unique_ptr<PluginLibrary> open(const std::string& path, std::string& error);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    gmpi::IMpFactory* factory() const { return factory_; }
    std::vector<Registration> registrations() const;
    bool hasPart(const std::string& id, int kind) const;
    // Creates a part; the result code of the factory in result.
    ComPtr<gmpi::IMpUnknown> create(const std::string& id, int kind, gmpi::IMpUnknown* host,
                                    std::int32_t& result) const;

private:
    PluginLibrary() = default;
    void* handle_ = nullptr;
    gmpi::IMpFactory* factory_ = nullptr;
};

// The pins a part has registered, in registration order; empty for a part that cannot say.
std::vector<gmpi::PinInfo> registeredPins(gmpi::IMpUnknown* part);

std::u16string toUtf16(const std::string& ascii);
std::string fromUtf16(const char16_t* text);

} // namespace host
