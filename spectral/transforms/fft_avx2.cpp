// The transforms' AVX2 path: the shared kernels over eight lanes. Like every *_avx2.cpp unit it
// is compiled for AVX2 but not FMA, whose fused products would round differently from the other
// paths, and the library calls into it only after finding AVX2 on the processor.
#include "spectral/transforms/fft_kernels.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace spectral {
namespace {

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
    template <unsigned E>
    [[gnu::always_inline]] static void loadGroups(const float* src, V (&x)[E]) {
        for (unsigned e = 0; e < E; e += kTile)
            loadTile(src, e, x);
    }
    template <unsigned E>
    [[gnu::always_inline]] static void storeGroups(float* dst, const V (&x)[E]) {
        for (unsigned e = 0; e < E; e += kTile)
            storeTile(dst, e, x);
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

// Blocks of 64 need eight of them across the lanes; shorter transforms gain nothing from eight.
void realForwardAvx2(float* buffer, unsigned n) noexcept {
    if (n >= 512)
        realForwardLanes<Avx2Lanes, 64>(buffer, n);
    else if (n == 256)
        realForwardLanes<Avx2Lanes, 32>(buffer, n);
    else
        return kBaselineFftPath.realForward(buffer, n);
    finishRealForward(buffer, n);
}

// Below 512 the baseline's blocks of 64 serve: the buffer's last element, which the inverse leaves
// holding a value of its stages, then matches the baseline's.
void realInverseAvx2(float* buffer, unsigned n) noexcept {
    if (n < 512)
        return kBaselineFftPath.realInverse(buffer, n);
    prepareRealInverse(buffer, n);
    realInverseLanes<Avx2Lanes, 64>(buffer, n);
}

void complexInverseAvx2(ComplexBin* buffer, unsigned n) noexcept {
    kBaselineFftPath.complexInverse(buffer, n);
}

void complexForwardAvx2(ComplexBin* buffer, unsigned n) noexcept {
    kBaselineFftPath.complexForward(buffer, n);
}

// The baseline's test, limit - 1 - |v|'s pattern turning negative where |v| reaches the limit,
// over 32 values at a time in four independent accumulators, so that a whole frame is read at the
// pace of the loads rather than of one chain of ors.
bool allMagnitudesBelowAvx2(const float* values, std::size_t count, std::uint32_t limit) noexcept {
    const auto top = static_cast<std::int32_t>(limit - 1);
    const Bits8 topLanes(top), magnitudeBits(0x7FFFFFFF);
    const auto reachedIn = [&](const float* p) {
        return topLanes - (Bits8::load(p) & magnitudeBits);
    };
    Bits8 a(0), b = a, c = a, d = a;
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        a = a | reachedIn(values + i);
        b = b | reachedIn(values + i + 8);
        c = c | reachedIn(values + i + 16);
        d = d | reachedIn(values + i + 24);
    }
    for (; i + 8 <= count; i += 8)
        a = a | reachedIn(values + i);
    std::int32_t reached = anyNegative((a | b) | (c | d)) ? -1 : 0;
    for (; i < count; ++i)
        reached |= top - (std::bit_cast<std::int32_t>(values[i]) & 0x7FFFFFFF);
    return reached >= 0;
}

} // namespace

extern const FftPath kAvx2FftPath{"avx2",
                                  realForwardAvx2,
                                  realInverseAvx2,
                                  complexInverseAvx2,
                                  complexForwardAvx2,
                                  allMagnitudesBelowAvx2};

} // namespace spectral
