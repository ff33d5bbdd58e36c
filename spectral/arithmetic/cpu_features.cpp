// The processor's instruction sets beyond the baseline, asked once.
#include "spectral/arithmetic/cpu_features.h"

namespace spectral {

bool processorHasAvx2() noexcept {
    // The run-time library's check includes the operating system's saving of the AVX registers.
    static const bool hasAvx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return hasAvx2;
}

} // namespace spectral
