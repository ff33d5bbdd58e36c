// Vector types that read like floats in the kernels shared by the baseline unit and the AVX2
// units: four SSE2 lanes, and eight in units compiled for AVX2. Internal linkage, so each unit
// keeps its own copy in its own instruction set (see fft_kernels.h).
#pragma once

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __AVX2__
#include <immintrin.h>
#if defined(__FMA__)
#error "fused multiply-add would round differently from the baseline units"
#endif
#endif

namespace spectral {
namespace {

#ifdef __SSE2__

struct Vec4 {
    __m128 v;
    Vec4() = default;
    Vec4(__m128 x) : v(x) {}
    explicit Vec4(float f) : v(_mm_set1_ps(f)) {}
};
[[gnu::always_inline]] inline Vec4 operator+(Vec4 a, Vec4 b) {
    return _mm_add_ps(a.v, b.v);
}
[[gnu::always_inline]] inline Vec4 operator-(Vec4 a, Vec4 b) {
    return _mm_sub_ps(a.v, b.v);
}
[[gnu::always_inline]] inline Vec4 operator*(Vec4 a, Vec4 b) {
    return _mm_mul_ps(a.v, b.v);
}
[[gnu::always_inline]] inline Vec4 operator-(Vec4 a) {
    return _mm_xor_ps(a.v, _mm_set1_ps(-0.0f));
}

#endif // __SSE2__

#ifdef __AVX2__

struct Vec8 {
    __m256 v;
    Vec8() = default;
    Vec8(__m256 x) : v(x) {}
    explicit Vec8(float f) : v(_mm256_set1_ps(f)) {}
};
[[gnu::always_inline]] inline Vec8 operator+(Vec8 a, Vec8 b) {
    return _mm256_add_ps(a.v, b.v);
}
[[gnu::always_inline]] inline Vec8 operator-(Vec8 a, Vec8 b) {
    return _mm256_sub_ps(a.v, b.v);
}
[[gnu::always_inline]] inline Vec8 operator*(Vec8 a, Vec8 b) {
    return _mm256_mul_ps(a.v, b.v);
}
[[gnu::always_inline]] inline Vec8 operator-(Vec8 a) {
    return _mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f));
}

#endif // __AVX2__

} // namespace
} // namespace spectral
