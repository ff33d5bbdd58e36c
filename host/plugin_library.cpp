// Loading the plug-in with the platform's dynamic loader.
#include "host/plugin_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <filesystem>

#include "host/named_files.h"

namespace host {

namespace {

#if defined(_WIN32)
// The suffix only appears in messages that name the library file to give.
constexpr const char* kLibrarySuffix = ".dll";
#else
constexpr const char* kLibrarySuffix = ".so";
#endif

#if defined(_WIN32)
void* openLibrary(const std::string& path, std::string& why) {
    // The path passes through std::filesystem::path to reach LoadLibraryW as wide characters; on
    // failure why holds only the GetLastError code.
    HMODULE module = LoadLibraryW(std::filesystem::path(path).wstring().c_str());
    if (module == nullptr)
        why = "error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}
void* findEntry(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}
#else
void* openLibrary(const std::string& path, std::string& why) {
    // RTLD_NOW resolves every symbol at load, so a library with unresolved symbols fails here
    // rather than at its first call; RTLD_LOCAL keeps its symbols from serving later loads.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        // dlerror can return null, hence the fallback text.
        why = text ? text : "unknown error";
    }
    return handle;
}
void* findEntry(void* handle, const char* name) {
    return dlsym(handle, name);
}
void closeLibrary(void* handle) {
    dlclose(handle);
}
#endif

} // namespace

std::u16string toUtf16(const std::string& ascii) {
    // Each char becomes one char16_t unchanged, so only plain ASCII ids keep their meaning.
    return {ascii.begin(), ascii.end()};
}

std::string fromUtf16(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
    return out;
}

std::vector<gmpi::PinInfo> registeredPins(gmpi::IMpUnknown* part) {
    std::vector<gmpi::PinInfo> out;
    void* raw = nullptr;
    // A null part, or one without pin introspection, gives an empty list; pins whose info fails
    // are skipped, so a position in the list need not equal the pin's index.
    if (part == nullptr || part->QueryInterface(gmpi::kIidPinIntrospection, &raw) != gmpi::resultOk)
        return out;
    ComPtr<gmpi::IMpPinIntrospection> pins(static_cast<gmpi::IMpPinIntrospection*>(raw));
    for (std::int32_t i = 0; i < pins->pinCount(); ++i) {
        gmpi::PinInfo info{};
        if (pins->pinInfo(i, &info) == gmpi::resultOk)
            out.push_back(info);
    }
    return out;
}

std::unique_ptr<PluginLibrary> PluginLibrary::open(const std::string& path, std::string& error) {
    const std::string cannot = "cannot load plug-in '" + path + "': ";
    // Looked at before the loader sees it: the loader searches its own folders for a bare name
    // instead of the working folder, and opens what it is given (a pipe would keep it waiting for
    // a writer).
    const NamedFile named = namedFile(path);
    // A missing file is caught before the loader, which for a bare name would search its own
    // folders instead.
    if (named.type == std::filesystem::file_type::not_found) {
        error = cannot + "no such file (kwzhost --version names the plug-in it looks for)";
        return nullptr;
    }
    if (named.type != std::filesystem::file_type::regular) {
        error = cannot + "it is " + kindOfFile(named.type) + ", not a library: give the library " +
                "file (kwzpack" + kLibrarySuffix + ")";
        return nullptr;
    }
    std::error_code ec;
    // The absolute path keeps the loader from searching its folders; when none can be made, the
    // path goes as given.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    std::string why;
    void* handle = openLibrary(ec ? path : absolute.string(), why);
    if (handle == nullptr) {
        // The loader's text starts with the name it was given.
        if (why.starts_with(absolute.string() + ": "))
            why.erase(0, absolute.string().size() + 2);
        error = cannot + "the system cannot load it as a library (" + why + "): give a kwzpack" +
                kLibrarySuffix + " built for this system";
        return nullptr;
    }
    auto entry = reinterpret_cast<MpGetFactoryFunction>(findEntry(handle, "MP_GetFactory"));
    void* factory = nullptr;
    if (entry == nullptr || entry(&factory) != gmpi::resultOk || factory == nullptr) {
        error = "plug-in '" + path + "' has no module factory (MP_GetFactory)";
        // The library is closed on this failure, so one without a factory is not left loaded.
        closeLibrary(handle);
        return nullptr;
    }
    // The object comes back only with both a handle and a factory set, after every check passed.
    std::unique_ptr<PluginLibrary> library(new PluginLibrary);
    library->handle_ = handle;
    library->factory_ = static_cast<gmpi::IMpFactory*>(factory);
    return library;
}

// Destroying the object unloads the library, after which factory_ no longer points into loaded
// code.
PluginLibrary::~PluginLibrary() {
    if (handle_ != nullptr)
        closeLibrary(handle_);
}

std::vector<Registration> PluginLibrary::registrations() const {
    std::vector<Registration> out;
    // The factory is asked afresh on every call; entries whose info fails are left out.
    const std::int32_t count = factory_->registrationCount();
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t kind = 0;
        const char16_t* id = nullptr;
        if (factory_->registrationInfo(i, &kind, &id) == gmpi::resultOk)
            out.push_back({kind, fromUtf16(id)});
    }
    return out;
}

bool PluginLibrary::hasPart(const std::string& id, int kind) const {
    // Each call lists all registrations again, so its cost grows with their number.
    for (const Registration& r : registrations())
        if (r.id == id && r.kind == kind)
            return true;
    return false;
}

ComPtr<gmpi::IMpUnknown> PluginLibrary::create(const std::string& id, int kind,
                                               gmpi::IMpUnknown* hostObject,
                                               std::int32_t& result) const {
    const std::u16string wide = toUtf16(id);
    gmpi::IMpUnknown* part = nullptr;
    // With a host object the part is created attached to it, without one detached; result keeps
    // the factory's code, and the pointer returned is null unless that code is resultOk.
    result = hostObject != nullptr ? factory_->createPart(wide.c_str(), kind, hostObject, &part)
                                   : factory_->createPartDetached(wide.c_str(), kind, &part);
    return ComPtr<gmpi::IMpUnknown>(result == gmpi::resultOk ? part : nullptr);
}

} // namespace host
