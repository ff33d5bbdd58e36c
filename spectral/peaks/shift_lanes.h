// The lane types of the spectrum shift's kernels (shift_kernel.h): how each instruction set
// holds a block of eight target bins, divides, transposes and masks, the only code of the shift
// that names vector instructions. The baseline unit sees ShiftLanesSse2; ShiftLanesAvx2 exists
// only where the unit is compiled for AVX2, which shift_avx2.cpp alone is. Internal linkage, as
// in vector_lanes.h.
#pragma once

#include <cstdint>

#include "spectral/arithmetic/vector_lanes.h"

namespace spectral {
namespace {

// Two vectors of four lanes hold a block's re parts, two its im parts.
struct ShiftLanesSse2 {
    using V = Vec4;
    static constexpr int kWidth = 4;
    static constexpr int kVectors = 2;

    [[gnu::always_inline]] static V broadcast(float x) { return V(x); }
    [[gnu::always_inline]] static V load(const float* p) { return V::load(p); }
    [[gnu::always_inline]] static void store(float* p, V x) { x.store(p); }
    [[gnu::always_inline]] static V div(V a, V b) { return _mm_div_ps(a.v, b.v); }
    [[gnu::always_inline]] static void transpose(V (&rows)[4]) {
        _MM_TRANSPOSE4_PS(rows[0].v, rows[1].v, rows[2].v, rows[3].v);
    }
    [[gnu::always_inline]] static V maskOf(const std::uint32_t* bits, int h) {
        return _mm_castsi128_ps(
            _mm_load_si128(reinterpret_cast<const __m128i*>(bits + kWidth * h)));
    }
    [[gnu::always_inline]] static V select(V mask, V a, V b) {
        return spectral::select(mask, a, b);
    }
    [[gnu::always_inline]] static void loadBlock(const float* p, V (&re)[2], V (&im)[2]) {
        for (int h = 0; h < 2; ++h)
            loadSplit(p + 8 * h, re[h], im[h]);
    }
    [[gnu::always_inline]] static void storeBlock(float* p, const V (&re)[2], const V (&im)[2]) {
        for (int h = 0; h < 2; ++h)
            storeJoined(p + 8 * h, re[h], im[h]);
    }
};

#ifdef __AVX2__

// One vector of eight lanes holds a block's re parts, one its im parts.
struct ShiftLanesAvx2 {
    using V = Vec8;
    static constexpr int kWidth = 8;
    static constexpr int kVectors = 1;

    [[gnu::always_inline]] static V broadcast(float x) { return _mm256_set1_ps(x); }
    [[gnu::always_inline]] static V load(const float* p) { return _mm256_loadu_ps(p); }
    [[gnu::always_inline]] static void store(float* p, V x) { _mm256_storeu_ps(p, x.v); }
    [[gnu::always_inline]] static V div(V a, V b) { return _mm256_div_ps(a.v, b.v); }
    // Rows of eight become columns: pairs interleaved, then pairs of pairs, then the halves.
    [[gnu::always_inline]] static void transpose(V (&rows)[8]) {
        __m256 t[8], u[8];
        for (int i = 0; i < 8; i += 2) {
            t[i] = _mm256_unpacklo_ps(rows[i].v, rows[i + 1].v);
            t[i + 1] = _mm256_unpackhi_ps(rows[i].v, rows[i + 1].v);
        }
        for (int i = 0; i < 8; i += 4) {
            u[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
            u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
            u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
            u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
        }
        for (int i = 0; i < 4; ++i) {
            rows[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
            rows[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
        }
    }
    [[gnu::always_inline]] static V maskOf(const std::uint32_t* bits, int) {
        return _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(bits)));
    }
    [[gnu::always_inline]] static V select(V mask, V a, V b) {
        return _mm256_blendv_ps(b.v, a.v, mask.v);
    }
    // Eight interleaved bins; the shuffle within halves leaves them as [0, 1, 4, 5 | 2, 3, 6, 7],
    // which one exchange of pairs puts in order.
    [[gnu::always_inline]] static void loadBlock(const float* p, V (&re)[1], V (&im)[1]) {
        const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
        re[0] = inOrder(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        im[0] = inOrder(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    [[gnu::always_inline]] static void storeBlock(float* p, const V (&re)[1], const V (&im)[1]) {
        const __m256 lo = _mm256_unpacklo_ps(re[0].v, im[0].v); // bins [0, 1 | 4, 5]
        const __m256 hi = _mm256_unpackhi_ps(re[0].v, im[0].v); // bins [2, 3 | 6, 7]
        _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }

private:
    [[gnu::always_inline]] static __m256 inOrder(__m256 x) {
        const __m256d pairs = _mm256_castps_pd(x);
        return _mm256_castpd_ps(_mm256_permute4x64_pd(pairs, _MM_SHUFFLE(3, 1, 2, 0)));
    }
};

#endif // __AVX2__

} // namespace
} // namespace spectral
