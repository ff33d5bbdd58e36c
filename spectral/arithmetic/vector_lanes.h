// The lane types every area builds on: four SSE2 lanes (the baseline every x86-64 processor runs),
// and eight in units compiled for AVX2. Vector instructions are named only in lane types: here, and
// in an area's own header of lane types for the loads, stores and shuffles of its data layout
// (transforms/fft_lanes.h, peaks/shift_lanes.h), which build on these. Kernels are templates over
// them and read like float code. Internal linkage, so each unit keeps its own copy in its own
// instruction set (see fft_kernels.h).
#pragma once

#include <cstdint>

#include <emmintrin.h>
#ifdef __AVX2__
#include <immintrin.h>
#if defined(__FMA__)
#error "fused multiply-add would round differently from the baseline units"
#endif
#endif

#ifndef __SSE2__
#error "the spectral library's baseline is SSE2, which every x86-64 processor has"
#endif

namespace spectral {
namespace {

struct Vec4 {
    static constexpr int kWidth = 4;
    __m128 v;
    Vec4() = default;
    Vec4(__m128 x) : v(x) {}
    explicit Vec4(float f) : v(_mm_set1_ps(f)) {}
    [[gnu::always_inline]] static Vec4 load(const float* p) { return _mm_loadu_ps(p); }
    [[gnu::always_inline]] void store(float* p) const { _mm_storeu_ps(p, v); }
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

// Lanes (a, b, c, d) from the lowest.
[[gnu::always_inline]] inline Vec4 lanesOf(float a, float b, float c, float d) {
    return _mm_setr_ps(a, b, c, d);
}

// The lanes of each neighbouring pair exchanged: (re, im) bins become (im, re).
[[gnu::always_inline]] inline Vec4 swapPairs(Vec4 a) {
    return _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 3, 0, 1));
}

// Four interleaved (re, im) pairs from p, split into their re and their im parts.
[[gnu::always_inline]] inline void loadSplit(const float* p, Vec4& re, Vec4& im) {
    const __m128 lo = _mm_loadu_ps(p), hi = _mm_loadu_ps(p + 4);
    re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}

// Four (re, im) pairs to p from their re and their im parts, interleaved: loadSplit's inverse.
[[gnu::always_inline]] inline void storeJoined(float* p, Vec4 re, Vec4 im) {
    _mm_storeu_ps(p, _mm_unpacklo_ps(re.v, im.v));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re.v, im.v));
}

// The correctly rounded square root of each lane, as std::sqrt gives.
[[gnu::always_inline]] inline Vec4 squareRoot(Vec4 a) {
    return _mm_sqrt_ps(a.v);
}

// Comparisons give masks: all bits set in the lanes where they hold, none elsewhere.
[[gnu::always_inline]] inline Vec4 lessThan(Vec4 a, Vec4 b) {
    return _mm_cmplt_ps(a.v, b.v);
}
[[gnu::always_inline]] inline Vec4 greaterThan(Vec4 a, Vec4 b) {
    return _mm_cmpgt_ps(a.v, b.v);
}
[[gnu::always_inline]] inline Vec4 atLeast(Vec4 a, Vec4 b) {
    return _mm_cmpge_ps(a.v, b.v);
}
[[gnu::always_inline]] inline Vec4 equalTo(Vec4 a, Vec4 b) {
    return _mm_cmpeq_ps(a.v, b.v);
}
[[gnu::always_inline]] inline Vec4 operator&(Vec4 a, Vec4 b) {
    return _mm_and_ps(a.v, b.v);
}
// Mask of the lanes first + l (l = 0 .. 3) below count.
[[gnu::always_inline]] inline Vec4 lanesBelow(int first, int count) {
    const __m128i index = _mm_add_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(first));
    return _mm_castsi128_ps(_mm_cmplt_epi32(index, _mm_set1_epi32(count)));
}
// a in the lanes of mask, b in the others.
[[gnu::always_inline]] inline Vec4 select(Vec4 mask, Vec4 a, Vec4 b) {
    return _mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v));
}
// Bit l set where lane l of a mask is set.
[[gnu::always_inline]] inline int laneBits(Vec4 mask) {
    return _mm_movemask_ps(mask.v);
}
[[gnu::always_inline]] inline Vec4 minimum(Vec4 a, Vec4 b) {
    return _mm_min_ps(a.v, b.v);
}
// The smallest of the four lanes in every lane (for lanes that are not NaN).
[[gnu::always_inline]] inline Vec4 minimumAcross(Vec4 a) {
    const __m128 halves = _mm_min_ps(a.v, _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_min_ps(halves, _mm_shuffle_ps(halves, halves, _MM_SHUFFLE(2, 3, 0, 1)));
}

// Eight lanes as two SSE2 vectors: the baseline's form of a kernel written for eight lanes, each
// lane rounding as one of Vec8's does.
struct Vec4x2 {
    static constexpr int kWidth = 8;
    Vec4 lo, hi;
    Vec4x2() = default;
    Vec4x2(Vec4 l, Vec4 h) : lo(l), hi(h) {}
    explicit Vec4x2(float f) : lo(f), hi(f) {}
    [[gnu::always_inline]] static Vec4x2 load(const float* p) {
        return {Vec4::load(p), Vec4::load(p + 4)};
    }
    [[gnu::always_inline]] void store(float* p) const {
        lo.store(p);
        hi.store(p + 4);
    }
};
[[gnu::always_inline]] inline Vec4x2 operator+(Vec4x2 a, Vec4x2 b) {
    return {a.lo + b.lo, a.hi + b.hi};
}
[[gnu::always_inline]] inline Vec4x2 operator-(Vec4x2 a, Vec4x2 b) {
    return {a.lo - b.lo, a.hi - b.hi};
}
[[gnu::always_inline]] inline Vec4x2 operator*(Vec4x2 a, Vec4x2 b) {
    return {a.lo * b.lo, a.hi * b.hi};
}

#ifdef __AVX2__

struct Vec8 {
    static constexpr int kWidth = 8;
    __m256 v;
    Vec8() = default;
    Vec8(__m256 x) : v(x) {}
    explicit Vec8(float f) : v(_mm256_set1_ps(f)) {}
    [[gnu::always_inline]] static Vec8 load(const float* p) { return _mm256_loadu_ps(p); }
    [[gnu::always_inline]] void store(float* p) const { _mm256_storeu_ps(p, v); }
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

// Eight 32-bit patterns, for tests made on the bits of floats.
struct Bits8 {
    __m256i v;
    Bits8(__m256i x) : v(x) {}
    explicit Bits8(std::int32_t i) : v(_mm256_set1_epi32(i)) {}
    [[gnu::always_inline]] static Bits8 load(const float* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
};
[[gnu::always_inline]] inline Bits8 operator-(Bits8 a, Bits8 b) {
    return _mm256_sub_epi32(a.v, b.v);
}
[[gnu::always_inline]] inline Bits8 operator&(Bits8 a, Bits8 b) {
    return _mm256_and_si256(a.v, b.v);
}
[[gnu::always_inline]] inline Bits8 operator|(Bits8 a, Bits8 b) {
    return _mm256_or_si256(a.v, b.v);
}
// True when some lane's sign bit is set.
[[gnu::always_inline]] inline bool anyNegative(Bits8 a) {
    return _mm256_movemask_ps(_mm256_castsi256_ps(a.v)) != 0;
}

#endif // __AVX2__

} // namespace
} // namespace spectral
