// The library's one exported function: hands the host the module factory.
#include <cstdint>

#include "sdk/mp_sdk.h"

#if defined(_WIN32)
#define KWZ_EXPORT __declspec(dllexport)
#else
#define KWZ_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KWZ_EXPORT std::int32_t MP_GetFactory(void** factory) {
    return getModuleFactory(factory);
}
