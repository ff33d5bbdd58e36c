// The lane types of the transforms' kernels (fft_kernels.h): how each instruction set loads,
// stores and reorders the bins of a run, the only code of the transforms that names vector
// instructions. The baseline units see SseLanes; Avx2Lanes exists only where the unit is compiled
// for AVX2, which the *_avx2.cpp units alone are. Internal linkage, as in vector_lanes.h.
#pragma once

#include "spectral/arithmetic/vector_lanes.h"

namespace spectral {
namespace {

// A complex value as lanes: re and im parts in vectors of their own.
template <class V> struct Cx {
    V re;
    V im;
};

// Four SSE2 lanes.
struct SseLanes {
    using V = Vec4;
    static constexpr unsigned kWidth = 4;

    [[gnu::always_inline]] static V load(const float* p) { return _mm_loadu_ps(p); }
    [[gnu::always_inline]] static V loadReversed(const float* p) {
        const __m128 x = _mm_loadu_ps(p);
        return _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 1, 2, 3));
    }
    // Four interleaved bins from p, lane j = bin j, or lane j = bin 3 - j.
    [[gnu::always_inline]] static Cx<V> loadUp(const float* p) {
        Cx<V> v;
        loadSplit(p, v.re, v.im);
        return v;
    }
    [[gnu::always_inline]] static Cx<V> loadDown(const float* p) {
        const __m128 lo = _mm_loadu_ps(p), hi = _mm_loadu_ps(p + 4);
        return {_mm_shuffle_ps(hi, lo, _MM_SHUFFLE(0, 2, 0, 2)),
                _mm_shuffle_ps(hi, lo, _MM_SHUFFLE(1, 3, 1, 3))};
    }
    [[gnu::always_inline]] static void storeUp(float* p, Cx<V> v) { storeJoined(p, v.re, v.im); }
    [[gnu::always_inline]] static void storeDown(float* p, Cx<V> v) {
        const __m128 lo = _mm_unpacklo_ps(v.re.v, v.im.v), hi = _mm_unpackhi_ps(v.re.v, v.im.v);
        _mm_storeu_ps(p, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2)));
        _mm_storeu_ps(p + 4, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(1, 0, 3, 2)));
    }

    // Elements e .. e + 3 of four groups of E floats from src, or back to them.
    static constexpr unsigned kTile = 4;
    template <unsigned E>
    [[gnu::always_inline]] static void loadTile(const float* src, unsigned e, V (&x)[E]) {
        const float* s = src + e;
        __m128 r0 = _mm_loadu_ps(s), r1 = _mm_loadu_ps(s + E);
        __m128 r2 = _mm_loadu_ps(s + 2 * E), r3 = _mm_loadu_ps(s + 3 * E);
        transpose4(r0, r1, r2, r3);
        x[e] = r0;
        x[e + 1] = r1;
        x[e + 2] = r2;
        x[e + 3] = r3;
    }
    template <unsigned E>
    [[gnu::always_inline]] static void storeTile(float* dst, unsigned e, const V (&x)[E]) {
        float* d = dst + e;
        __m128 r0 = x[e].v, r1 = x[e + 1].v, r2 = x[e + 2].v, r3 = x[e + 3].v;
        transpose4(r0, r1, r2, r3);
        _mm_storeu_ps(d, r0);
        _mm_storeu_ps(d + E, r1);
        _mm_storeu_ps(d + 2 * E, r2);
        _mm_storeu_ps(d + 3 * E, r3);
    }

    // The reordering for n >= 64, sixteen floats at a time. With x viewed as [4][n/16][4],
    // element (h, q, l) belongs at (rev2 l, rev q, rev2 h), so each 4 x 4 tile q is transposed
    // with its rows and columns in 2-bit reversed order and exchanged with tile rev q (the table
    // holds the reversal of 2j at j * 16384 / n, and that of 4q is 4 rev q).
    [[gnu::always_inline]] static void exchangeTiles(float* x, unsigned quarter, unsigned q,
                                                     unsigned r) {
        float* a = x + 4 * q;
        float* b = x + 4 * r;
        __m128 a0 = _mm_loadu_ps(a), a1 = _mm_loadu_ps(a + 2 * quarter);
        __m128 a2 = _mm_loadu_ps(a + quarter), a3 = _mm_loadu_ps(a + 3 * quarter);
        __m128 b0 = _mm_loadu_ps(b), b1 = _mm_loadu_ps(b + 2 * quarter);
        __m128 b2 = _mm_loadu_ps(b + quarter), b3 = _mm_loadu_ps(b + 3 * quarter);
        transpose4(a0, a1, a2, a3);
        transpose4(b0, b1, b2, b3);
        _mm_storeu_ps(b, a0);
        _mm_storeu_ps(b + quarter, a2);
        _mm_storeu_ps(b + 2 * quarter, a1);
        _mm_storeu_ps(b + 3 * quarter, a3);
        _mm_storeu_ps(a, b0);
        _mm_storeu_ps(a + quarter, b2);
        _mm_storeu_ps(a + 2 * quarter, b1);
        _mm_storeu_ps(a + 3 * quarter, b3);
    }

private:
    [[gnu::always_inline]] static void transpose4(__m128& a, __m128& b, __m128& c, __m128& d) {
        _MM_TRANSPOSE4_PS(a, b, c, d);
    }
};

#ifdef __AVX2__

// Bins are gathered in the lane order [0, 1, 4, 5, 2, 3, 6, 7]: the order in which a shuffle within
// halves leaves eight interleaved bins loaded as two vectors, so that loads and ascending stores
// need no lane crossing. Twiddles are brought into the same order; bins gathered downwards take
// the mirrored order [7, 6, 3, 2, 5, 4, 1, 0], so that each lane still meets its partner.
struct Avx2Lanes {
    using V = Vec8;
    static constexpr unsigned kWidth = 8;

    [[gnu::always_inline]] static V load(const float* p) {
        const __m256d x = _mm256_castps_pd(_mm256_loadu_ps(p));
        return _mm256_castpd_ps(_mm256_permute4x64_pd(x, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    [[gnu::always_inline]] static V loadReversed(const float* p) {
        return _mm256_permutevar8x32_ps(_mm256_loadu_ps(p),
                                        _mm256_setr_epi32(7, 6, 3, 2, 5, 4, 1, 0));
    }
    [[gnu::always_inline]] static Cx<V> loadUp(const float* p) {
        const __m256 lo = _mm256_loadu_ps(p), hi = _mm256_loadu_ps(p + 8);
        return {_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)),
                _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
    }
    // The same shuffle of the two vectors with halves exchanged gives [7, 6, 3, 2, 5, 4, 1, 0].
    [[gnu::always_inline]] static Cx<V> loadDown(const float* p) {
        const __m256 lo = loadHalves(p + 4, p), hi = loadHalves(p + 12, p + 8);
        return {_mm256_shuffle_ps(hi, lo, _MM_SHUFFLE(0, 2, 0, 2)),
                _mm256_shuffle_ps(hi, lo, _MM_SHUFFLE(1, 3, 1, 3))};
    }
    [[gnu::always_inline]] static void storeUp(float* p, Cx<V> v) {
        _mm256_storeu_ps(p, _mm256_unpacklo_ps(v.re.v, v.im.v));
        _mm256_storeu_ps(p + 8, _mm256_unpackhi_ps(v.re.v, v.im.v));
    }
    // Interleaved, the lanes hold the bins [3, 2 | 1, 0] and [7, 6 | 5, 4]: one reversal of
    // the four bins each.
    [[gnu::always_inline]] static void storeDown(float* p, Cx<V> v) {
        const __m256d lo = _mm256_castps_pd(_mm256_unpackhi_ps(v.re.v, v.im.v));
        const __m256d hi = _mm256_castps_pd(_mm256_unpacklo_ps(v.re.v, v.im.v));
        _mm256_storeu_ps(p, _mm256_castpd_ps(_mm256_permute4x64_pd(lo, _MM_SHUFFLE(0, 1, 2, 3))));
        _mm256_storeu_ps(p + 8,
                         _mm256_castpd_ps(_mm256_permute4x64_pd(hi, _MM_SHUFFLE(0, 1, 2, 3))));
    }

    // Elements e .. e + 7 of eight groups of E floats from src, or back to them. Groups g and
    // g + 4 share a vector of halves, so two 4 x 4 transposes turn eight groups.
    static constexpr unsigned kTile = 8;
    template <unsigned E>
    [[gnu::always_inline]] static void loadTile(const float* src, unsigned e, V (&x)[E]) {
        const float* s = src + e;
        __m256 a0 = loadHalves(s, s + 4 * E), a1 = loadHalves(s + E, s + 5 * E);
        __m256 a2 = loadHalves(s + 2 * E, s + 6 * E), a3 = loadHalves(s + 3 * E, s + 7 * E);
        __m256 b0 = loadHalves(s + 4, s + 4 * E + 4), b1 = loadHalves(s + E + 4, s + 5 * E + 4);
        __m256 b2 = loadHalves(s + 2 * E + 4, s + 6 * E + 4);
        __m256 b3 = loadHalves(s + 3 * E + 4, s + 7 * E + 4);
        transpose4x2(a0, a1, a2, a3);
        transpose4x2(b0, b1, b2, b3);
        x[e] = a0;
        x[e + 1] = a1;
        x[e + 2] = a2;
        x[e + 3] = a3;
        x[e + 4] = b0;
        x[e + 5] = b1;
        x[e + 6] = b2;
        x[e + 7] = b3;
    }
    template <unsigned E>
    [[gnu::always_inline]] static void storeTile(float* dst, unsigned e, const V (&x)[E]) {
        float* d = dst + e;
        __m256 a0 = x[e].v, a1 = x[e + 1].v, a2 = x[e + 2].v, a3 = x[e + 3].v;
        __m256 b0 = x[e + 4].v, b1 = x[e + 5].v, b2 = x[e + 6].v, b3 = x[e + 7].v;
        transpose4x2(a0, a1, a2, a3);
        transpose4x2(b0, b1, b2, b3);
        storeHalves(d, d + 4 * E, a0);
        storeHalves(d + E, d + 5 * E, a1);
        storeHalves(d + 2 * E, d + 6 * E, a2);
        storeHalves(d + 3 * E, d + 7 * E, a3);
        storeHalves(d + 4, d + 4 * E + 4, b0);
        storeHalves(d + E + 4, d + 5 * E + 4, b1);
        storeHalves(d + 2 * E + 4, d + 6 * E + 4, b2);
        storeHalves(d + 3 * E + 4, d + 7 * E + 4, b3);
    }

private:
    // Four floats at low in the lower half, four at high in the upper half.
    [[gnu::always_inline]] static __m256 loadHalves(const float* low, const float* high) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high),
                                    1);
    }

    [[gnu::always_inline]] static void storeHalves(float* low, float* high, __m256 v) {
        _mm_storeu_ps(low, _mm256_castps256_ps128(v));
        _mm_storeu_ps(high, _mm256_extractf128_ps(v, 1));
    }

    // The SSE2 transpose in both halves at once.
    [[gnu::always_inline]] static void transpose4x2(__m256& a, __m256& b, __m256& c, __m256& d) {
        const __m256 t0 = _mm256_unpacklo_ps(a, b);
        const __m256 t1 = _mm256_unpacklo_ps(c, d);
        const __m256 t2 = _mm256_unpackhi_ps(a, b);
        const __m256 t3 = _mm256_unpackhi_ps(c, d);
        a = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
        b = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
        c = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
        d = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
    }
};

#endif // __AVX2__

} // namespace
} // namespace spectral
