// Radix-2 in-place FFTs over the shared twiddle and bit-reversal tables, with SSE2 butterflies
// where available; the vector paths round every value exactly as the scalar ones do.
#include "spectral/fft.h"

#include <cstdint>
#include <utility>

#include "spectral/spectral_tables.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace spectral {
namespace {

// Twiddle index k in quarterTwiddles stands for the angle 2 pi k / kCircleSize.
constexpr auto kCircle = static_cast<unsigned>(kCircleSize);

template <class V> struct Cx {
    V re;
    V im;
};

const ComplexBin* quarterTable() noexcept {
    return spectralTables().quarterTwiddles.data();
}

// Exchanges every element with its log2(n)-bit reversed partner. The partners of 2j and 2j + 1
// are r = bitReversal[j * 16384 / n] and r + n/2. Only j < n/4 is visited: with i = 2j + 1 the
// partner n/2 + r always lies above, and i = 2j and n/2 + 2j + 1 need an exchange exactly when
// r > 2j, so one test (whose outcome no predictor can learn) serves three pairs.
template <class T> void bitReversePermute(T* x, unsigned n) noexcept {
    const std::uint32_t* reversal = spectralTables().bitReversal.data();
    const unsigned stride = kCircle / n;
    const unsigned half = n / 2;
    for (unsigned j = 0; j < n / 4; ++j) {
        const unsigned i = 2 * j;
        const unsigned r = reversal[j * stride];
        std::swap(x[i + 1], x[half + r]);
        if (r > i) {
            std::swap(x[i], x[r]);
            std::swap(x[half + i + 1], x[half + r + 1]);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Real transform. The forward transform works on the window w = buffer + 1. A run of L window
// elements holds the transform C of a sub-sequence as [C0, 2 C1 (re, im), ..., C(L/2)], times 1/n.
// Merging runs A and B of b elements into one of 2b puts A(m) at 2m - 1, 2m and B(m) at
// b + 2m - 1, b + 2m; C(m) lands where A(m) was and C(b - m) where B(b/2 - m) was, so m and its
// partner b/2 - m are done together. W^m = exp(-2 pi i m / 2b) = (c, -s) with (c, s) the table
// entry m * 8192 / b, and W^(b/2 - m) = (s, -c): a stage reads only the first eighth of the circle.
// At m = b/4 the entry is (0.70710677, 0.70710677) and the pair collapses onto one butterfly done
// twice with identical results.
// The inverse mirrors each merge with sums and differences but no halving, so every stage doubles
// the values; the last stage halves both inputs, which brings the 2^(log2 n - 1) growth and the
// doubled DC and Nyquist back to the samples.

// C(m) = A + W B and C(b - m) = conj(A - W B) for W = (c, -s).
template <class V> inline void mergeButterfly(Cx<V> a, Cx<V> b, V c, V s, Cx<V>& low, Cx<V>& high) {
    const V tr = c * b.re + s * b.im;
    const V ti = c * b.im - s * b.re;
    low = {a.re + tr, a.im + ti};
    high = {a.re - tr, -(a.im - ti)};
}

// From X = C(m) and Y = C(b - m): 2 A(m) = X + conj Y and 2 B(m) = conj(W) (X - conj Y).
template <class V> inline void splitButterfly(Cx<V> x, Cx<V> y, V c, V s, Cx<V>& a, Cx<V>& b) {
    a = {x.re + y.re, x.im - y.im};
    const V dr = x.re - y.re;
    const V di = x.im + y.im;
    b = {c * dr - s * di, c * di + s * dr};
}

template <class V, class At> inline Cx<V> loadBin(At at, unsigned i) {
    return {at(i), at(i + 1)};
}

template <class V, class At> inline void storeBin(At at, unsigned i, Cx<V> v) {
    at(i) = v.re;
    at(i + 1) = v.im;
}

// The four real values of a merge: C0 = A0 + B0, C(b) = A0 - B0 and C(b/2) = (2 A(b/2), -2 B(b/2)).
template <class V, class At> inline void mergeRunEnds(At at, unsigned b) {
    const V a0 = at(0), ah = at(b - 1), b0 = at(b), bh = at(2 * b - 1);
    at(0) = a0 + b0;
    at(2 * b - 1) = a0 - b0;
    at(b - 1) = ah * 2.0f;
    at(b) = -(bh * 2.0f);
}

template <class V, class At> inline void splitRunEnds(At at, unsigned b) {
    const V c0 = at(0), hr = at(b - 1), hi = at(b), cb = at(2 * b - 1);
    at(0) = c0 + cb;
    at(b) = c0 - cb;
    at(b - 1) = hr * 2.0f;
    at(2 * b - 1) = -(hi * 2.0f);
}

template <class V, class At> inline void mergeRunPair(At at, unsigned b, unsigned m, V c, V s) {
    const unsigned p = b / 2 - m;
    Cx<V> cm, cbm, cp, cbp;
    mergeButterfly(loadBin<V>(at, 2 * m - 1), loadBin<V>(at, b + 2 * m - 1), c, s, cm, cbm);
    mergeButterfly(loadBin<V>(at, 2 * p - 1), loadBin<V>(at, b + 2 * p - 1), s, c, cp, cbp);
    storeBin(at, 2 * m - 1, cm);
    storeBin(at, b + 2 * p - 1, cbm);
    storeBin(at, 2 * p - 1, cp);
    storeBin(at, b + 2 * m - 1, cbp);
}

template <class V, class At> inline void splitRunPair(At at, unsigned b, unsigned m, V c, V s) {
    const unsigned p = b / 2 - m;
    Cx<V> am, bm, ap, bp;
    splitButterfly(loadBin<V>(at, 2 * m - 1), loadBin<V>(at, b + 2 * p - 1), c, s, am, bm);
    splitButterfly(loadBin<V>(at, 2 * p - 1), loadBin<V>(at, b + 2 * m - 1), s, c, ap, bp);
    storeBin(at, 2 * m - 1, am);
    storeBin(at, b + 2 * m - 1, bm);
    storeBin(at, 2 * p - 1, ap);
    storeBin(at, b + 2 * p - 1, bp);
}

// One whole run of 2b window elements, any b >= 2.
template <class V, class At> inline void mergeRun(At at, unsigned b, const ComplexBin* twiddles) {
    mergeRunEnds<V>(at, b);
    for (unsigned m = 1; m <= b / 4; ++m) {
        const ComplexBin w = twiddles[m * (kCircle / 2 / b)];
        mergeRunPair<V>(at, b, m, V(w.re), V(w.im));
    }
}

template <class V, class At> inline void splitRun(At at, unsigned b, const ComplexBin* twiddles) {
    splitRunEnds<V>(at, b);
    for (unsigned m = 1; m <= b / 4; ++m) {
        const ComplexBin w = twiddles[m * (kCircle / 2 / b)];
        splitRunPair<V>(at, b, m, V(w.re), V(w.im));
    }
}

// Reordered samples u, v to ((u + v) s, (u - v) s): the first stage.
template <class V> inline void sumDifference(V& u, V& v, float scale) {
    const V sum = (u + v) * scale;
    const V difference = (u - v) * scale;
    u = sum;
    v = difference;
}

// The first log2 E forward stages (lengths 2 to E) on E reordered samples.
template <class V, unsigned E>
inline void forwardBlock(V (&x)[E], float scale, const ComplexBin* twiddles) {
    for (unsigned k = 0; k < E; k += 2)
        sumDifference(x[k], x[k + 1], scale);
    for (unsigned b = 2; b < E; b *= 2)
        for (unsigned run = 0; run < E; run += 2 * b)
            mergeRun<V>([&x, run](unsigned i) -> V& { return x[run + i]; }, b, twiddles);
}

// The last log2 E inverse stages on E window elements; the last one halves both values.
template <class V, unsigned E> inline void inverseBlock(V (&x)[E], const ComplexBin* twiddles) {
    for (unsigned b = E / 2; b >= 2; b /= 2)
        for (unsigned run = 0; run < E; run += 2 * b)
            splitRun<V>([&x, run](unsigned i) -> V& { return x[run + i]; }, b, twiddles);
    for (unsigned k = 0; k < E; k += 2) {
        const V p = x[k] * 0.5f;
        const V q = x[k + 1] * 0.5f;
        x[k] = p + q;
        x[k + 1] = p - q;
    }
}

// The plain form: every stage run by run. Serves small n and builds without SSE2.
void realForwardScalar(float* buffer, unsigned n) noexcept {
    const ComplexBin* twiddles = quarterTable();
    bitReversePermute(buffer, n);
    const float scale = 1.0f / static_cast<float>(n);
    // From the top, since each pair's results land one element higher.
    for (unsigned i = n; i >= 2; i -= 2) {
        float u = buffer[i - 2];
        float v = buffer[i - 1];
        sumDifference(u, v, scale);
        buffer[i - 1] = u;
        buffer[i] = v;
    }
    float* w = buffer + 1;
    for (unsigned b = 2; b < n; b *= 2)
        for (unsigned run = 0; run < n; run += 2 * b)
            mergeRun<float>([p = w + run](unsigned i) -> float& { return p[i]; }, b, twiddles);
}

void realInverseScalar(float* buffer, unsigned n) noexcept {
    const ComplexBin* twiddles = quarterTable();
    float* w = buffer + 1;
    for (unsigned b = n / 2; b >= 2; b /= 2)
        for (unsigned run = 0; run < n; run += 2 * b)
            splitRun<float>([p = w + run](unsigned i) -> float& { return p[i]; }, b, twiddles);
    // Upwards, since each pair's results land one element lower.
    for (unsigned i = 0; i < n; i += 2) {
        const float p = w[i] * 0.5f;
        const float q = w[i + 1] * 0.5f;
        buffer[i] = p + q;
        buffer[i + 1] = p - q;
    }
    bitReversePermute(buffer, n);
}

#ifdef __SSE2__

// Four lanes that behave like a float in the shared butterfly templates.
struct Vec4 {
    __m128 v;
    Vec4() = default;
    Vec4(__m128 x) : v(x) {}
    Vec4(float f) : v(_mm_set1_ps(f)) {}
};
inline Vec4 operator+(Vec4 a, Vec4 b) {
    return _mm_add_ps(a.v, b.v);
}
inline Vec4 operator-(Vec4 a, Vec4 b) {
    return _mm_sub_ps(a.v, b.v);
}
inline Vec4 operator*(Vec4 a, Vec4 b) {
    return _mm_mul_ps(a.v, b.v);
}
inline Vec4 operator-(Vec4 a) {
    return _mm_xor_ps(a.v, _mm_set1_ps(-0.0f));
}

inline void transpose4(__m128& a, __m128& b, __m128& c, __m128& d) {
    const __m128 t0 = _mm_unpacklo_ps(a, b);
    const __m128 t1 = _mm_unpacklo_ps(c, d);
    const __m128 t2 = _mm_unpackhi_ps(a, b);
    const __m128 t3 = _mm_unpackhi_ps(c, d);
    a = _mm_movelh_ps(t0, t1);
    b = _mm_movehl_ps(t1, t0);
    c = _mm_movelh_ps(t2, t3);
    d = _mm_movehl_ps(t3, t2);
}

// Four consecutive groups of E floats at src, transposed so that x[e] holds element e of each.
template <unsigned E> inline void loadGroups(const float* src, Vec4 (&x)[E]) {
    for (unsigned g = 0; g < E; g += 4) {
        __m128 r0 = _mm_loadu_ps(src + g), r1 = _mm_loadu_ps(src + E + g);
        __m128 r2 = _mm_loadu_ps(src + 2 * E + g), r3 = _mm_loadu_ps(src + 3 * E + g);
        transpose4(r0, r1, r2, r3);
        x[g] = r0;
        x[g + 1] = r1;
        x[g + 2] = r2;
        x[g + 3] = r3;
    }
}

template <unsigned E> inline void storeGroups(float* dst, const Vec4 (&x)[E]) {
    for (unsigned g = 0; g < E; g += 4) {
        __m128 r0 = x[g].v, r1 = x[g + 1].v, r2 = x[g + 2].v, r3 = x[g + 3].v;
        transpose4(r0, r1, r2, r3);
        _mm_storeu_ps(dst + g, r0);
        _mm_storeu_ps(dst + E + g, r1);
        _mm_storeu_ps(dst + 2 * E + g, r2);
        _mm_storeu_ps(dst + 3 * E + g, r3);
    }
}

// The reordering for n >= 64, sixteen floats at a time. With x viewed as [4][n/16][4], element
// (h, q, l) belongs at (rev2 l, rev q, rev2 h), so each 4 x 4 tile q is transposed with its rows
// and columns in 2-bit reversed order and exchanged with tile rev q (the table holds the
// reversal of 2j at j * 16384 / n, and that of 4q is 4 rev q).
void bitReversePermuteVector(float* x, unsigned n) noexcept {
    const std::uint32_t* reversal = spectralTables().bitReversal.data();
    const unsigned stride = kCircle / n;
    const unsigned quarter = n / 4;
    for (unsigned q = 0; q < n / 16; ++q) {
        const unsigned r = reversal[2 * q * stride] >> 2;
        if (r < q)
            continue;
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
}

// Four interleaved bins from p, lane j = bin j.
inline Cx<Vec4> loadBins(const float* p) {
    const __m128 lo = _mm_loadu_ps(p), hi = _mm_loadu_ps(p + 4);
    return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)),
            _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}

// Four interleaved bins from p, lane j = bin 3 - j.
inline Cx<Vec4> loadBinsReversed(const float* p) {
    const __m128 lo = _mm_loadu_ps(p), hi = _mm_loadu_ps(p + 4);
    return {_mm_shuffle_ps(hi, lo, _MM_SHUFFLE(0, 2, 0, 2)),
            _mm_shuffle_ps(hi, lo, _MM_SHUFFLE(1, 3, 1, 3))};
}

inline void storeBins(float* p, Cx<Vec4> v) {
    _mm_storeu_ps(p, _mm_unpacklo_ps(v.re.v, v.im.v));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(v.re.v, v.im.v));
}

inline void storeBinsReversed(float* p, Cx<Vec4> v) {
    const __m128 lo = _mm_unpacklo_ps(v.re.v, v.im.v), hi = _mm_unpackhi_ps(v.re.v, v.im.v);
    _mm_storeu_ps(p, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2)));
    _mm_storeu_ps(p + 4, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(1, 0, 3, 2)));
}

// Table entries for m, m + 1, m + 2, m + 3 of a stage with half length b.
inline Cx<Vec4> gatherTwiddles(const ComplexBin* twiddles, unsigned b, unsigned m) {
    const ComplexBin* t = twiddles + m * (kCircle / 2 / b);
    const unsigned st = kCircle / 2 / b;
    return {_mm_setr_ps(t[0].re, t[st].re, t[2 * st].re, t[3 * st].re),
            _mm_setr_ps(t[0].im, t[st].im, t[2 * st].im, t[3 * st].im)};
}

// Pairs m..m+3 with partners b/2 - m .. b/2 - m - 3 of one run, lanes in step.
inline void mergeChunk(float* w, unsigned b, unsigned m, Cx<Vec4> t) {
    const unsigned p = b / 2 - m;
    Cx<Vec4> cm, cbm, cp, cbp;
    mergeButterfly(loadBins(w + 2 * m - 1), loadBins(w + b + 2 * m - 1), t.re, t.im, cm, cbm);
    mergeButterfly(loadBinsReversed(w + 2 * p - 7), loadBinsReversed(w + b + 2 * p - 7), t.im, t.re,
                   cp, cbp);
    storeBins(w + 2 * m - 1, cm);
    storeBinsReversed(w + b + 2 * p - 7, cbm);
    storeBinsReversed(w + 2 * p - 7, cp);
    storeBins(w + b + 2 * m - 1, cbp);
}

inline void splitChunk(float* w, unsigned b, unsigned m, Cx<Vec4> t) {
    const unsigned p = b / 2 - m;
    Cx<Vec4> am, bm, ap, bp;
    splitButterfly(loadBins(w + 2 * m - 1), loadBinsReversed(w + b + 2 * p - 7), t.re, t.im, am,
                   bm);
    splitButterfly(loadBinsReversed(w + 2 * p - 7), loadBins(w + b + 2 * m - 1), t.im, t.re, ap,
                   bp);
    storeBins(w + 2 * m - 1, am);
    storeBins(w + b + 2 * m - 1, bm);
    storeBinsReversed(w + 2 * p - 7, ap);
    storeBinsReversed(w + b + 2 * p - 7, bp);
}

// Twiddle vectors are gathered once per block of chunks and kept on the stack, then every run
// is finished for that block before the next: runs are visited in memory order, so a transform
// larger than the first-level cache streams through it once per stage.
constexpr unsigned kChunksPerBlock = 16;

// One pass over runs of `span` window elements, chunks m = 1, 5, .. < b/4: `gather(m)` gives a
// chunk's twiddles, `ends(run)` does a run's real values and `chunk(run, m, twiddles)` the rest.
template <class Twiddles, class Gather, class Ends, class Chunk>
inline void chunkedPass(float* w, unsigned n, unsigned b, unsigned span, Gather gather, Ends ends,
                        Chunk chunk) {
    const unsigned chunks = b / 16;
    Twiddles twiddles[kChunksPerBlock];
    for (unsigned first = 0; first < chunks; first += kChunksPerBlock) {
        const unsigned count = chunks - first < kChunksPerBlock ? chunks - first : kChunksPerBlock;
        for (unsigned i = 0; i < count; ++i)
            twiddles[i] = gather(1 + 4 * (first + i));
        for (unsigned run = 0; run < n; run += span) {
            float* r = w + run;
            if (first == 0)
                ends(r);
            for (unsigned i = 0; i < count; ++i)
                chunk(r, 1 + 4 * (first + i), twiddles[i]);
        }
    }
}

// Stages with b >= 16: m = 1..b/4 in chunks of four, the four real values of each run one by one.
template <bool Forward> void realStageVector(float* w, unsigned n, unsigned b) noexcept {
    const ComplexBin* table = quarterTable();
    chunkedPass<Cx<Vec4>>(
        w, n, b, 2 * b, [table, b](unsigned m) { return gatherTwiddles(table, b, m); },
        [b](float* r) {
            const auto at = [r](unsigned i) -> float& { return r[i]; };
            if constexpr (Forward)
                mergeRunEnds<float>(at, b);
            else
                splitRunEnds<float>(at, b);
        },
        [b](float* r, unsigned m, const Cx<Vec4>& t) {
            if constexpr (Forward)
                mergeChunk(r, b, m, t);
            else
                splitChunk(r, b, m, t);
        });
}

// Two neighbouring stages, b and 2b, in one pass over memory. Chunk m of stage b in both halves
// of a run of 4b yields exactly the bins that stage 2b pairs m and b/2 - m consume, so the
// eight bin vectors stay in registers between the stages; every butterfly keeps its operands.
struct StagePairTwiddles {
    Cx<Vec4> low;      // stage b, m .. m + 3
    Cx<Vec4> highUp;   // stage 2b, m .. m + 3
    Cx<Vec4> highDown; // stage 2b, b/2 - m down to b/2 - m - 3
};

inline StagePairTwiddles gatherStagePairTwiddles(const ComplexBin* table, unsigned b, unsigned m) {
    const unsigned st = kCircle / 4 / b;
    const unsigned top = b / 2 - m;
    return {gatherTwiddles(table, b, m),
            gatherTwiddles(table, 2 * b, m),
            {_mm_setr_ps(table[top * st].re, table[(top - 1) * st].re, table[(top - 2) * st].re,
                         table[(top - 3) * st].re),
             _mm_setr_ps(table[top * st].im, table[(top - 1) * st].im, table[(top - 2) * st].im,
                         table[(top - 3) * st].im)}};
}

// Bin k of a run sits at 2k - 1; lanes ascending from k, or descending from k.
inline Cx<Vec4> loadUp(const float* w, unsigned k) {
    return loadBins(w + 2 * k - 1);
}
inline Cx<Vec4> loadDown(const float* w, unsigned k) {
    return loadBinsReversed(w + 2 * k - 7);
}
inline void storeUp(float* w, unsigned k, Cx<Vec4> v) {
    storeBins(w + 2 * k - 1, v);
}
inline void storeDown(float* w, unsigned k, Cx<Vec4> v) {
    storeBinsReversed(w + 2 * k - 7, v);
}

template <bool Up> inline void storeLanes(float* w, unsigned k, Cx<Vec4> v) {
    if constexpr (Up)
        storeUp(w, k, v);
    else
        storeDown(w, k, v);
}

// Bins k and j, their lanes running in opposite directions (those of k ascending if Up).
template <bool Up>
inline void storeOpposite(float* w, unsigned k, Cx<Vec4> atK, unsigned j, Cx<Vec4> atJ) {
    storeLanes<Up>(w, k, atK);
    storeLanes<!Up>(w, j, atJ);
}

// Bin k of both halves of a run of 2b, lanes in the same direction.
template <bool Up>
inline void storeHalves(float* w, unsigned b, unsigned k, Cx<Vec4> a, Cx<Vec4> c) {
    storeLanes<Up>(w, k, a);
    storeLanes<Up>(w + b, k, c);
}

inline void mergeChunkPair(float* w, unsigned b, unsigned m, const StagePairTwiddles& t) {
    const unsigned p = b / 2 - m;
    float* v = w + 2 * b;
    // Stage b in each half: C(m), C(b - m), C(p), C(b - p), lanes in step with m.
    Cx<Vec4> m1, bm1, p1, bp1, m2, bm2, p2, bp2;
    mergeButterfly(loadUp(w, m), loadUp(w + b, m), t.low.re, t.low.im, m1, bm1);
    mergeButterfly(loadDown(w, p), loadDown(w + b, p), t.low.im, t.low.re, p1, bp1);
    mergeButterfly(loadUp(v, m), loadUp(v + b, m), t.low.re, t.low.im, m2, bm2);
    mergeButterfly(loadDown(v, p), loadDown(v + b, p), t.low.im, t.low.re, p2, bp2);
    // Stage 2b, pair m with partner b - m, then pair p with partner b - p = b/2 + m.
    Cx<Vec4> x, y;
    mergeButterfly(m1, m2, t.highUp.re, t.highUp.im, x, y);
    storeOpposite<true>(w, m, x, 2 * b - m, y);
    mergeButterfly(bm1, bm2, t.highUp.im, t.highUp.re, x, y);
    storeOpposite<false>(w, b - m, x, b + m, y);
    mergeButterfly(p1, p2, t.highDown.re, t.highDown.im, x, y);
    storeOpposite<false>(w, p, x, 2 * b - p, y);
    mergeButterfly(bp1, bp2, t.highDown.im, t.highDown.re, x, y);
    storeOpposite<true>(w, b - p, x, b + p, y);
}

inline void splitChunkPair(float* w, unsigned b, unsigned m, const StagePairTwiddles& t) {
    const unsigned p = b / 2 - m;
    float* v = w + 2 * b;
    // Stage 2b: the halves' bins m, b - m, p, b - p, lanes in step with m.
    Cx<Vec4> m1, m2, bm1, bm2, p1, p2, bp1, bp2;
    splitButterfly(loadUp(w, m), loadDown(w, 2 * b - m), t.highUp.re, t.highUp.im, m1, m2);
    splitButterfly(loadDown(w, b - m), loadUp(w, b + m), t.highUp.im, t.highUp.re, bm1, bm2);
    splitButterfly(loadDown(w, p), loadUp(w, 2 * b - p), t.highDown.re, t.highDown.im, p1, p2);
    splitButterfly(loadUp(w, b - p), loadDown(w, b + p), t.highDown.im, t.highDown.re, bp1, bp2);
    // Stage b in each half.
    Cx<Vec4> x, y;
    splitButterfly(m1, bm1, t.low.re, t.low.im, x, y);
    storeHalves<true>(w, b, m, x, y);
    splitButterfly(p1, bp1, t.low.im, t.low.re, x, y);
    storeHalves<false>(w, b, p, x, y);
    splitButterfly(m2, bm2, t.low.re, t.low.im, x, y);
    storeHalves<true>(v, b, m, x, y);
    splitButterfly(p2, bp2, t.low.im, t.low.re, x, y);
    storeHalves<false>(v, b, p, x, y);
}

// The real values of both stages of a run of 4b, and the pair b/2 of stage 2b, which pairs
// with itself and is fed by those values.
template <bool Forward> inline void stagePairEnds(float* r, unsigned b, const ComplexBin* table) {
    const auto at = [r](unsigned i) -> float& { return r[i]; };
    const auto second = [r, b](unsigned i) -> float& { return r[2 * b + i]; };
    const ComplexBin h = table[kCircle / 8];
    if constexpr (Forward) {
        mergeRunEnds<float>(at, b);
        mergeRunEnds<float>(second, b);
        mergeRunEnds<float>(at, 2 * b);
        mergeRunPair<float>(at, 2 * b, b / 2, h.re, h.im);
    } else {
        splitRunEnds<float>(at, 2 * b);
        splitRunPair<float>(at, 2 * b, b / 2, h.re, h.im);
        splitRunEnds<float>(at, b);
        splitRunEnds<float>(second, b);
    }
}

// Stages b and 2b (b >= 16) over every run of 4b.
template <bool Forward> void realStagePairVector(float* w, unsigned n, unsigned b) noexcept {
    const ComplexBin* table = quarterTable();
    chunkedPass<StagePairTwiddles>(
        w, n, b, 4 * b, [table, b](unsigned m) { return gatherStagePairTwiddles(table, b, m); },
        [table, b](float* r) { stagePairEnds<Forward>(r, b, table); },
        [b](float* r, unsigned m, const StagePairTwiddles& t) {
            if constexpr (Forward)
                mergeChunkPair(r, b, m, t);
            else
                splitChunkPair(r, b, m, t);
        });
}

// Blocks of E four at a time across lanes, then the remaining stages two per pass where they pair
// up. E = 64 takes two more stages out of the shuffling passes wherever n allows it.
template <unsigned E> void realForwardVector(float* buffer, unsigned n) noexcept {
    const ComplexBin* twiddles = quarterTable();
    bitReversePermuteVector(buffer, n);
    const float scale = 1.0f / static_cast<float>(n);
    // From the top, since each block's results land one element higher.
    for (unsigned base = n; base >= 4 * E; base -= 4 * E) {
        Vec4 x[E];
        loadGroups(buffer + base - 4 * E, x);
        forwardBlock(x, scale, twiddles);
        storeGroups(buffer + base - 4 * E + 1, x);
    }
    float* w = buffer + 1;
    unsigned b = E;
    for (; 2 * b < n; b *= 4)
        realStagePairVector<true>(w, n, b);
    if (b < n)
        realStageVector<true>(w, n, b);
}

template <unsigned E> void realInverseVector(float* buffer, unsigned n) noexcept {
    const ComplexBin* twiddles = quarterTable();
    float* w = buffer + 1;
    // An odd number of stages above the blocks leaves the first one on its own.
    unsigned stages = 0;
    for (unsigned b = E; b < n; b *= 2)
        ++stages;
    unsigned b = n / 2;
    if (stages % 2 != 0) {
        realStageVector<false>(w, n, b);
        b /= 2;
    }
    for (; b >= 2 * E; b /= 4)
        realStagePairVector<false>(w, n, b / 2);
    // Upwards, since each block's results land one element lower.
    for (unsigned base = 0; base < n; base += 4 * E) {
        Vec4 x[E];
        loadGroups(buffer + base + 1, x);
        inverseBlock(x, twiddles);
        storeGroups(buffer + base, x);
    }
    bitReversePermuteVector(buffer, n);
}

// n >= 64; blocks of 64 need four of them across the lanes.
void realForwardVector(float* buffer, unsigned n) noexcept {
    if (n >= 256)
        realForwardVector<64>(buffer, n);
    else
        realForwardVector<16>(buffer, n);
}

void realInverseVector(float* buffer, unsigned n) noexcept {
    if (n >= 256)
        realInverseVector<64>(buffer, n);
    else
        realInverseVector<16>(buffer, n);
}

constexpr unsigned kVectorMinLength = 64;

#endif // __SSE2__

// ---------------------------------------------------------------------------------------------
// Complex transforms. Stage twiddle for m in a run of 2b: exp(+2 pi i m / 2b) = table entry
// m * 8192 / b for m < b/2 and that entry times i, (-s, c), for m >= b/2.

inline Cx<float> stageTwiddle(const ComplexBin* twiddles, unsigned b, unsigned m) {
    const unsigned stride = kCircle / 2 / b;
    if (m < b / 2) {
        const ComplexBin w = twiddles[m * stride];
        return {w.re, w.im};
    }
    const ComplexBin w = twiddles[(m - b / 2) * stride];
    return {-w.im, w.re};
}

// Decimation-in-time butterfly with W = (c, s): a + W b and a - W b.
inline void ditButterfly(ComplexBin& a, ComplexBin& b, Cx<float> w) {
    const float tr = w.re * b.re - w.im * b.im;
    const float ti = w.re * b.im + w.im * b.re;
    const ComplexBin x = a;
    a = {x.re + tr, x.im + ti};
    b = {x.re - tr, x.im - ti};
}

// Decimation-in-frequency butterfly with conj(W): a + b and (a - b) conj(W).
inline void difButterfly(ComplexBin& a, ComplexBin& b, Cx<float> w) {
    const float dr = a.re - b.re;
    const float di = a.im - b.im;
    a = {a.re + b.re, a.im + b.im};
    b = {w.re * dr + w.im * di, w.re * di - w.im * dr};
}

// Reordered x0..x3: the first stage scaled by 1/n, then the stage of half length 2 (W = 1, i).
inline void complexInverseBlock4(ComplexBin* x, float scale) {
    for (unsigned k = 0; k < 4; k += 2) {
        sumDifference(x[k].re, x[k + 1].re, scale);
        sumDifference(x[k].im, x[k + 1].im, scale);
    }
    const ComplexBin p0 = x[0], p1 = x[1], p2 = x[2], p3 = x[3];
    x[0] = {p0.re + p2.re, p0.im + p2.im};
    x[2] = {p0.re - p2.re, p0.im - p2.im};
    x[1] = {p1.re - p3.im, p1.im + p3.re};
    x[3] = {p1.re + p3.im, p1.im - p3.re};
}

// The stage of half length 2 (conj W = 1, -i), then the last stage, unscaled.
inline void complexForwardBlock4(ComplexBin* x) {
    const ComplexBin x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
    const ComplexBin s0 = {x0.re + x2.re, x0.im + x2.im}, s1 = {x1.re + x3.re, x1.im + x3.im};
    const ComplexBin d0 = {x0.re - x2.re, x0.im - x2.im};
    const ComplexBin d1 = {x1.im - x3.im, -(x1.re - x3.re)};
    x[0] = {s0.re + s1.re, s0.im + s1.im};
    x[1] = {s0.re - s1.re, s0.im - s1.im};
    x[2] = {d0.re + d1.re, d0.im + d1.im};
    x[3] = {d0.re - d1.re, d0.im - d1.im};
}

// The plain stages, compiled in every build: the only ones without SSE2, a reference with it.
void complexStagesInverseScalar(ComplexBin* x, unsigned n) noexcept {
    const ComplexBin* table = quarterTable();
    for (unsigned b = 4; b < n; b *= 2)
        for (unsigned m = 0; m < b; ++m) {
            const Cx<float> w = stageTwiddle(table, b, m);
            for (unsigned run = 0; run < n; run += 2 * b)
                ditButterfly(x[run + m], x[run + b + m], w);
        }
}

void complexStagesForwardScalar(ComplexBin* x, unsigned n) noexcept {
    const ComplexBin* table = quarterTable();
    for (unsigned b = n / 2; b >= 4; b /= 2)
        for (unsigned m = 0; m < b; ++m) {
            const Cx<float> w = stageTwiddle(table, b, m);
            for (unsigned run = 0; run < n; run += 2 * b)
                difButterfly(x[run + m], x[run + b + m], w);
        }
}

#ifdef __SSE2__

inline __m128 swapReIm(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
}

// Lanes for bins m, m + 1: [wr, wr, wr', wr'] and [-wi, wi, -wi', wi'], so that
// W b = b * first + swap(b) * second, each lane one product pair as in the scalar form.
inline void pairTwiddles(const ComplexBin* table, unsigned b, unsigned m, bool conjugate,
                         __m128& cc, __m128& ss) {
    const Cx<float> w0 = stageTwiddle(table, b, m), w1 = stageTwiddle(table, b, m + 1);
    cc = _mm_setr_ps(w0.re, w0.re, w1.re, w1.re);
    ss = conjugate ? _mm_setr_ps(w0.im, -w0.im, w1.im, -w1.im)
                   : _mm_setr_ps(-w0.im, w0.im, -w1.im, w1.im);
}

struct PairTwiddles {
    __m128 cc;
    __m128 ss;
};

// One stage over all runs, twiddles for a block of bin pairs gathered once (see kChunksPerBlock).
template <bool Inverse> void complexStageVector(ComplexBin* x, unsigned n, unsigned b) noexcept {
    const ComplexBin* table = quarterTable();
    constexpr unsigned kPairsPerBlock = 32;
    auto* f = reinterpret_cast<float*>(x);
    PairTwiddles twiddles[kPairsPerBlock];
    for (unsigned first = 0; first < b; first += 2 * kPairsPerBlock) {
        const unsigned count = (b - first) / 2 < kPairsPerBlock ? (b - first) / 2 : kPairsPerBlock;
        for (unsigned i = 0; i < count; ++i)
            pairTwiddles(table, b, first + 2 * i, !Inverse, twiddles[i].cc, twiddles[i].ss);
        for (unsigned run = 0; run < n; run += 2 * b) {
            float* pa = f + 2 * (run + first);
            for (unsigned i = 0; i < count; ++i, pa += 4) {
                float* pb = pa + 2 * b;
                const __m128 a = _mm_loadu_ps(pa), bv = _mm_loadu_ps(pb);
                const __m128 cc = twiddles[i].cc, ss = twiddles[i].ss;
                if constexpr (Inverse) {
                    const __m128 t = _mm_add_ps(_mm_mul_ps(bv, cc), _mm_mul_ps(swapReIm(bv), ss));
                    _mm_storeu_ps(pa, _mm_add_ps(a, t));
                    _mm_storeu_ps(pb, _mm_sub_ps(a, t));
                } else {
                    const __m128 d = _mm_sub_ps(a, bv);
                    _mm_storeu_ps(pa, _mm_add_ps(a, bv));
                    _mm_storeu_ps(pb, _mm_add_ps(_mm_mul_ps(d, cc), _mm_mul_ps(swapReIm(d), ss)));
                }
            }
        }
    }
}

void complexStagesInverse(ComplexBin* x, unsigned n) noexcept {
    for (unsigned b = 4; b < n; b *= 2)
        complexStageVector<true>(x, n, b);
}

void complexStagesForward(ComplexBin* x, unsigned n) noexcept {
    for (unsigned b = n / 2; b >= 4; b /= 2)
        complexStageVector<false>(x, n, b);
}

#else

void complexStagesInverse(ComplexBin* x, unsigned n) noexcept {
    complexStagesInverseScalar(x, n);
}

void complexStagesForward(ComplexBin* x, unsigned n) noexcept {
    complexStagesForwardScalar(x, n);
}

#endif // __SSE2__

} // namespace

void realFftForward(float* buffer, unsigned n) noexcept {
    if (!isFftLength(n))
        return;
#ifdef __SSE2__
    if (n >= kVectorMinLength)
        realForwardVector(buffer, n);
    else
        realForwardScalar(buffer, n);
#else
    realForwardScalar(buffer, n);
#endif
    buffer[0] = buffer[1];
    buffer[1] = 0.0f;
    buffer[n + 1] = 0.0f;
}

void realFftInverse(float* buffer, unsigned n) noexcept {
    if (!isFftLength(n))
        return;
    // DC and Nyquist to the scale of the inner bins; their imaginary parts are never read.
    buffer[1] = buffer[0] * 2.0f;
    buffer[n] = buffer[n] * 2.0f;
#ifdef __SSE2__
    if (n >= kVectorMinLength)
        realInverseVector(buffer, n);
    else
        realInverseScalar(buffer, n);
#else
    realInverseScalar(buffer, n);
#endif
}

namespace {

template <void (*Stages)(ComplexBin*, unsigned) noexcept>
void complexInverse(ComplexBin* buffer, unsigned n) noexcept {
    if (!isFftLength(n))
        return;
    bitReversePermute(buffer, n);
    const float scale = 1.0f / static_cast<float>(n);
    for (unsigned k = 0; k < n; k += 4)
        complexInverseBlock4(buffer + k, scale);
    Stages(buffer, n);
}

template <void (*Stages)(ComplexBin*, unsigned) noexcept>
void complexForward(ComplexBin* buffer, unsigned n) noexcept {
    if (!isFftLength(n))
        return;
    Stages(buffer, n);
    for (unsigned k = 0; k < n; k += 4)
        complexForwardBlock4(buffer + k);
    bitReversePermute(buffer, n);
}

} // namespace

void complexFftInverse(ComplexBin* buffer, unsigned n) noexcept {
    complexInverse<complexStagesInverse>(buffer, n);
}

void complexFftForward(ComplexBin* buffer, unsigned n) noexcept {
    complexForward<complexStagesForward>(buffer, n);
}

void complexFftInverseScalar(ComplexBin* buffer, unsigned n) noexcept {
    complexInverse<complexStagesInverseScalar>(buffer, n);
}

void complexFftForwardScalar(ComplexBin* buffer, unsigned n) noexcept {
    complexForward<complexStagesForwardScalar>(buffer, n);
}

} // namespace spectral
