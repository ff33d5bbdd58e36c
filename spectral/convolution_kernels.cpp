// One generic-vector body per loop, compiled for the baseline and for AVX2; a pointer chosen once
// at load picks the build. Without fused multiply-adds both builds round every product and sum
// alike, so the choice changes the speed and never the result.
#include "spectral/convolution_kernels.h"

#include <cstring>

namespace spectral {

namespace {

using Lanes = float __attribute__((vector_size(32)));

// Copies eight floats through memcpy, so the source pointer needs no 32-byte alignment and is
// never read through a vector-typed pointer.
#define KWZ_LOAD(name, pointer)                                                                    \
    Lanes name;                                                                                    \
    std::memcpy(&name, pointer, sizeof(Lanes))

// The bodies take and return no vectors, so no vector crosses a call whose ABI differs between
// the builds.
[[gnu::always_inline]] inline float dotBody(const float* a, const float* b,
                                            std::size_t count) noexcept {
    // Four independent accumulators let four chains of adds run side by side. Lane L of accN sums
    // the products at offsets 8N + L of each 32-float block, a fixed assignment that does not
    // depend on the build.
    Lanes acc0{};
    Lanes acc1{};
    Lanes acc2{};
    Lanes acc3{};
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        KWZ_LOAD(a0, a + i);
        KWZ_LOAD(b0, b + i);
        KWZ_LOAD(a1, a + i + 8);
        KWZ_LOAD(b1, b + i + 8);
        KWZ_LOAD(a2, a + i + 16);
        KWZ_LOAD(b2, b + i + 16);
        KWZ_LOAD(a3, a + i + 24);
        KWZ_LOAD(b3, b + i + 24);
        acc0 += a0 * b0;
        acc1 += a1 * b1;
        acc2 += a2 * b2;
        acc3 += a3 * b3;
    }
    // Leftover groups of eight go into acc0 only. For count 45: one 32-block covers 0..31, one
    // 8-block covers 32..39, and the scalar loop adds 40..44.
    for (; i + 8 <= count; i += 8) {
        KWZ_LOAD(a0, a + i);
        KWZ_LOAD(b0, b + i);
        acc0 += a0 * b0;
    }
    // The reduction tree is spelled out in full, so the baseline and AVX2 builds add the lanes in
    // the same order and round alike.
    const Lanes acc = (acc0 + acc1) + (acc2 + acc3);
    float lanes[8];
    std::memcpy(lanes, &acc, sizeof lanes);
    float sum = ((lanes[0] + lanes[4]) + (lanes[2] + lanes[6])) +
                ((lanes[1] + lanes[5]) + (lanes[3] + lanes[7]));
    // The scalar tail is added only after the vector total is formed, again in a fixed order.
    for (; i < count; ++i)
        sum += a[i] * b[i];
    return sum;
}

// Complex multiply-accumulate over split arrays: acc += x * h. Only whole groups of eight are
// touched, so for count 13 entries 8..12 keep their values.
[[gnu::always_inline]] inline void multiplyAddBody(const float* xRe, const float* xIm,
                                                   const float* hRe, const float* hIm, float* accRe,
                                                   float* accIm, std::size_t count) noexcept {
    for (std::size_t i = 0; i + 8 <= count; i += 8) {
        KWZ_LOAD(xr, xRe + i);
        KWZ_LOAD(xi, xIm + i);
        KWZ_LOAD(hr, hRe + i);
        KWZ_LOAD(hi, hIm + i);
        KWZ_LOAD(ar, accRe + i);
        KWZ_LOAD(ai, accIm + i);
        // (xr + i xi)(hr + i hi) = (xr hr - xi hi) + i(xr hi + xi hr).
        ar += xr * hr - xi * hi;
        ai += xr * hi + xi * hr;
        std::memcpy(accRe + i, &ar, sizeof(Lanes));
        std::memcpy(accIm + i, &ai, sizeof(Lanes));
    }
}

#undef KWZ_LOAD

// The body is inlined here under the default target, which gives the baseline build.
float dotBaseline(const float* a, const float* b, std::size_t count) noexcept {
    return dotBody(a, b, count);
}

void multiplyAddBaseline(const float* xRe, const float* xIm, const float* hRe, const float* hIm,
                         float* accRe, float* accIm, std::size_t count) noexcept {
    multiplyAddBody(xRe, xIm, hRe, hIm, accRe, accIm, count);
}

// The pair of entry points chosen once; both are always taken from the same build.
struct Kernels {
    float (*dot)(const float*, const float*, std::size_t) noexcept;
    void (*multiplyAdd)(const float*, const float*, const float*, const float*, float*, float*,
                        std::size_t) noexcept;
};

#if defined(__x86_64__) || defined(__i386__)
// The same inlined body compiled with 256-bit instructions. It is reached only through
// chooseKernels, after the CPU reports AVX2.
[[gnu::target("avx2")]] float dotAvx2(const float* a, const float* b, std::size_t count) noexcept {
    return dotBody(a, b, count);
}

[[gnu::target("avx2")]] void multiplyAddAvx2(const float* xRe, const float* xIm, const float* hRe,
                                             const float* hIm, float* accRe, float* accIm,
                                             std::size_t count) noexcept {
    multiplyAddBody(xRe, xIm, hRe, hIm, accRe, accIm, count);
}

Kernels chooseKernels() noexcept {
    // The CPU model data must be initialised before __builtin_cpu_supports is queried, because
    // this runs during static initialisation.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return {&dotAvx2, &multiplyAddAvx2};
    return {&dotBaseline, &multiplyAddBaseline};
}
#else
// Builds for other architectures always use the baseline pair.
Kernels chooseKernels() noexcept {
    return {&dotBaseline, &multiplyAddBaseline};
}
#endif

// Filled during this file's static initialisation. Every later call goes through these pointers
// without checking the CPU again.
const Kernels kernels = chooseKernels();

} // namespace

// The public entry points only forward through the chosen pointers.
float dotProduct(const float* a, const float* b, std::size_t count) noexcept {
    return kernels.dot(a, b, count);
}

void multiplyAddSplit(const float* xRe, const float* xIm, const float* hRe, const float* hIm,
                      float* accRe, float* accIm, std::size_t count) noexcept {
    kernels.multiplyAdd(xRe, xIm, hRe, hIm, accRe, accIm, count);
}

} // namespace spectral
