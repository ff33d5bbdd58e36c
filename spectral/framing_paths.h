// The window loops of the framing for each instruction set, chosen once when the library loads,
// as the transforms' paths are.
#pragma once

#include <cstddef>
#include <span>

namespace spectral {

// One implementation of applyWindow and addWindowed over count samples. Every path rounds
// exactly as the plain loops do.
struct FramingPath {
    const char* name;
    void (*applyWindow)(const float* samples, const float* window, float* out,
                        std::size_t count) noexcept;
    void (*addWindowed)(const float* samples, const float* weights, float* out,
                        std::size_t count) noexcept;
};

// The paths this build holds that the processor runs, the baseline first. applyWindow and
// addWindowed take the last one; the choice is made while the library loads.
std::span<const FramingPath> availableFramingPaths() noexcept;

#if defined(KWZ_AVX2_PATHS)
// Eight samples at a time. Call only where the processor has AVX2.
const FramingPath& avx2FramingPath() noexcept;
#endif

} // namespace spectral
