// The real transforms' butterflies and passes, written once over a lane type of fft_lanes.h: the
// baseline unit compiles them for plain floats and four SSE2 lanes (SseLanes), the AVX2 unit for
// eight lanes (Avx2Lanes).
//
// Everything here has internal linkage. Each unit keeps its own copy, compiled for its own
// instruction set, so the linker can never hand the baseline path a function built for AVX2.
#pragma once

#include <cstdint>

#include "spectral/arithmetic/frame.h"
#include "spectral/transforms/fft_lanes.h"
#include "spectral/transforms/fft_paths.h"
#include "spectral/transforms/spectral_tables.h"

namespace spectral {
namespace {

// ---------------------------------------------------------------------------------------------
// Real transform. The forward transform works on the window w = buffer + 1. A run of L window
// elements holds the transform C of a sub-sequence as [C0, 2 C1 (re, im), ..., C(L/2)], times 1/n.
// Merging runs A and B of b elements into one of 2b puts A(m) at 2m - 1, 2m and B(m) at
// b + 2m - 1, b + 2m; C(m) lands where A(m) was and C(b - m) where B(b/2 - m) was, so m and its
// partner b/2 - m are done together. W^m = exp(-2 pi i m / 2b) = (c, -s) with (c, s) the table
// entry m * 8192 / b, and W^(b/2 - m) = (s, -c): a stage reads only the first eighth of the circle.
// At m = b/4 the entry is (0.70710677, 0.70710677) and the pair collapses onto one butterfly.
// The inverse mirrors each merge with sums and differences but no halving, so every stage doubles
// the values; the last stage halves both inputs, which brings the 2^(log2 n - 1) growth and the
// doubled DC and Nyquist back to the samples.

// C(m) = A + W B and C(b - m) = conj(A - W B) for W = (c, -s).
template <class V>
[[gnu::always_inline]] inline void mergeButterfly(Cx<V> a, Cx<V> b, V c, V s, Cx<V>& low,
                                                  Cx<V>& high) {
    const V tr = c * b.re + s * b.im;
    const V ti = c * b.im - s * b.re;
    low = {a.re + tr, a.im + ti};
    high = {a.re - tr, -(a.im - ti)};
}

// From X = C(m) and Y = C(b - m): 2 A(m) = X + conj Y and 2 B(m) = conj(W) (X - conj Y).
template <class V>
[[gnu::always_inline]] inline void splitButterfly(Cx<V> x, Cx<V> y, V c, V s, Cx<V>& a, Cx<V>& b) {
    a = {x.re + y.re, x.im - y.im};
    const V dr = x.re - y.re;
    const V di = x.im + y.im;
    b = {c * dr - s * di, c * di + s * dr};
}

template <class V, class At> [[gnu::always_inline]] inline Cx<V> loadBin(At at, unsigned i) {
    return {at(i), at(i + 1)};
}

template <class V, class At>
[[gnu::always_inline]] inline void storeBin(At at, unsigned i, Cx<V> v) {
    at(i) = v.re;
    at(i + 1) = v.im;
}

// The four real values of a merge: C0 = A0 + B0, C(b) = A0 - B0 and C(b/2) = (2 A(b/2), -2 B(b/2)).
template <class V, class At> [[gnu::always_inline]] inline void mergeRunEnds(At at, unsigned b) {
    const V a0 = at(0), ah = at(b - 1), b0 = at(b), bh = at(2 * b - 1);
    at(0) = a0 + b0;
    at(2 * b - 1) = a0 - b0;
    at(b - 1) = ah * V(2.0f);
    at(b) = -(bh * V(2.0f));
}

template <class V, class At> [[gnu::always_inline]] inline void splitRunEnds(At at, unsigned b) {
    const V c0 = at(0), hr = at(b - 1), hi = at(b), cb = at(2 * b - 1);
    at(0) = c0 + cb;
    at(b) = c0 - cb;
    at(b - 1) = hr * V(2.0f);
    at(2 * b - 1) = -(hi * V(2.0f));
}

template <class V, class At>
[[gnu::always_inline]] inline void mergeRunPair(At at, unsigned b, unsigned m, V c, V s) {
    const unsigned p = b / 2 - m;
    Cx<V> cm, cbm, cp, cbp;
    mergeButterfly(loadBin<V>(at, 2 * m - 1), loadBin<V>(at, b + 2 * m - 1), c, s, cm, cbm);
    mergeButterfly(loadBin<V>(at, 2 * p - 1), loadBin<V>(at, b + 2 * p - 1), s, c, cp, cbp);
    storeBin(at, 2 * m - 1, cm);
    storeBin(at, b + 2 * p - 1, cbm);
    storeBin(at, 2 * p - 1, cp);
    storeBin(at, b + 2 * m - 1, cbp);
}

template <class V, class At>
[[gnu::always_inline]] inline void splitRunPair(At at, unsigned b, unsigned m, V c, V s) {
    const unsigned p = b / 2 - m;
    Cx<V> am, bm, ap, bp;
    splitButterfly(loadBin<V>(at, 2 * m - 1), loadBin<V>(at, b + 2 * p - 1), c, s, am, bm);
    splitButterfly(loadBin<V>(at, 2 * p - 1), loadBin<V>(at, b + 2 * m - 1), s, c, ap, bp);
    storeBin(at, 2 * m - 1, am);
    storeBin(at, b + 2 * m - 1, bm);
    storeBin(at, 2 * p - 1, ap);
    storeBin(at, b + 2 * p - 1, bp);
}

// The pair m = b/4 is its own partner, and both of its butterflies give the same values.
template <class V, class At>
[[gnu::always_inline]] inline void mergeRunMiddle(At at, unsigned b, V c, V s) {
    const unsigned m = b / 4;
    Cx<V> low, high;
    mergeButterfly(loadBin<V>(at, 2 * m - 1), loadBin<V>(at, b + 2 * m - 1), c, s, low, high);
    storeBin(at, 2 * m - 1, low);
    storeBin(at, b + 2 * m - 1, high);
}

template <class V, class At>
[[gnu::always_inline]] inline void splitRunMiddle(At at, unsigned b, V c, V s) {
    const unsigned m = b / 4;
    Cx<V> a, bb;
    splitButterfly(loadBin<V>(at, 2 * m - 1), loadBin<V>(at, b + 2 * m - 1), c, s, a, bb);
    storeBin(at, 2 * m - 1, a);
    storeBin(at, b + 2 * m - 1, bb);
}

// Entry m of the stage that merges runs of half length b.
inline const float* stageRe(const StageTwiddles& t, unsigned b) {
    return t.re + b / 2;
}
inline const float* stageIm(const StageTwiddles& t, unsigned b) {
    return t.im + b / 2;
}

// One whole run of 2b window elements, any b >= 2.
template <class V, class At> inline void mergeRun(At at, unsigned b, const StageTwiddles& t) {
    mergeRunEnds<V>(at, b);
    for (unsigned m = 1; m < b / 4; ++m)
        mergeRunPair<V>(at, b, m, V(stageRe(t, b)[m]), V(stageIm(t, b)[m]));
    if (b >= 4)
        mergeRunMiddle<V>(at, b, V(stageRe(t, b)[b / 4]), V(stageIm(t, b)[b / 4]));
}

template <class V, class At> inline void splitRun(At at, unsigned b, const StageTwiddles& t) {
    splitRunEnds<V>(at, b);
    for (unsigned m = 1; m < b / 4; ++m)
        splitRunPair<V>(at, b, m, V(stageRe(t, b)[m]), V(stageIm(t, b)[m]));
    if (b >= 4)
        splitRunMiddle<V>(at, b, V(stageRe(t, b)[b / 4]), V(stageIm(t, b)[b / 4]));
}

// Reordered samples u, v to ((u + v) s, (u - v) s): the first stage.
template <class V> [[gnu::always_inline]] inline void sumDifference(V& u, V& v, V scale) {
    const V sum = (u + v) * scale;
    const V difference = (u - v) * scale;
    u = sum;
    v = difference;
}

// Exchanges every element with its log2(n)-bit reversed partner. The partners of 2j and 2j + 1
// are r = bitReversal[j * 16384 / n] and r + n/2. Only j < n/4 is visited: with i = 2j + 1 the
// partner n/2 + r always lies above, and i = 2j and n/2 + 2j + 1 need an exchange exactly when
// r > 2j, so one test (whose outcome no predictor can learn) serves three pairs.
template <class T> void bitReversePermute(T* x, unsigned n) noexcept {
    const std::uint32_t* reversal = spectralTables().bitReversal.data();
    const unsigned stride = 16384 / n;
    const unsigned half = n / 2;
    for (unsigned j = 0; j < n / 4; ++j) {
        const unsigned i = 2 * j;
        const unsigned r = reversal[j * stride];
        const T a = x[i + 1];
        x[i + 1] = x[half + r];
        x[half + r] = a;
        if (r > i) {
            const T b = x[i];
            x[i] = x[r];
            x[r] = b;
            const T c = x[half + i + 1];
            x[half + i + 1] = x[half + r + 1];
            x[half + r + 1] = c;
        }
    }
}

// The steps around every real transform's stages.
inline void finishRealForward(float* buffer, unsigned n) noexcept {
    buffer[0] = buffer[1];
    buffer[1] = 0.0f;
    buffer[n + 1] = 0.0f;
}

// DC and Nyquist to the scale of the inner bins; their imaginary parts are never read.
inline void prepareRealInverse(float* buffer, unsigned n) noexcept {
    buffer[1] = buffer[0] * 2.0f;
    buffer[n] = buffer[n] * 2.0f;
}

// ---------------------------------------------------------------------------------------------
// The first stages in registers. A block of E elements (E a power of two) holds E / 2 runs of 2
// after the reordering; the stages up to runs of E then never leave the block. Unrolled at compile
// time and taken depth first (both halves of a run before their merge), so that few values are
// live at once and every index is a constant.

template <unsigned Run, unsigned B, unsigned M, class V, unsigned E>
[[gnu::always_inline]] inline void mergeBlockPairs(V (&x)[E], const StageTwiddles& t) {
    const auto at = [&x](unsigned i) -> V& { return x[Run + i]; };
    if constexpr (M < B / 4) {
        mergeRunPair<V>(at, B, M, V(stageRe(t, B)[M]), V(stageIm(t, B)[M]));
        mergeBlockPairs<Run, B, M + 1>(x, t);
    } else if constexpr (M == B / 4) {
        mergeRunMiddle<V>(at, B, V(stageRe(t, B)[M]), V(stageIm(t, B)[M]));
    }
}

template <unsigned Run, unsigned B, unsigned M, class V, unsigned E>
[[gnu::always_inline]] inline void splitBlockPairs(V (&x)[E], const StageTwiddles& t) {
    const auto at = [&x](unsigned i) -> V& { return x[Run + i]; };
    if constexpr (M < B / 4) {
        splitRunPair<V>(at, B, M, V(stageRe(t, B)[M]), V(stageIm(t, B)[M]));
        splitBlockPairs<Run, B, M + 1>(x, t);
    } else if constexpr (M == B / 4) {
        splitRunMiddle<V>(at, B, V(stageRe(t, B)[M]), V(stageIm(t, B)[M]));
    }
}

template <unsigned Start, unsigned Half, class V, unsigned E>
[[gnu::always_inline]] inline void mergeBlockRun(V (&x)[E], const StageTwiddles& t) {
    mergeRunEnds<V>([&x](unsigned i) -> V& { return x[Start + i]; }, Half);
    mergeBlockPairs<Start, Half, 1>(x, t);
}

template <unsigned Start, unsigned Half, class V, unsigned E>
[[gnu::always_inline]] inline void splitBlockRun(V (&x)[E], const StageTwiddles& t) {
    splitRunEnds<V>([&x](unsigned i) -> V& { return x[Start + i]; }, Half);
    splitBlockPairs<Start, Half, 1>(x, t);
}

// Every stage up to runs of Length on x[Start .. Start + Length), the first stage included.
template <unsigned Start, unsigned Length, class V, unsigned E>
[[gnu::always_inline]] inline void forwardBlockRuns(V (&x)[E], V scale, const StageTwiddles& t) {
    if constexpr (Length == 2) {
        sumDifference(x[Start], x[Start + 1], scale);
    } else {
        forwardBlockRuns<Start, Length / 2>(x, scale, t);
        forwardBlockRuns<Start + Length / 2, Length / 2>(x, scale, t);
        mergeBlockRun<Start, Length / 2>(x, t);
    }
}

// The inverse: runs of Length split down to pairs, whose last stage halves both values.
template <unsigned Start, unsigned Length, class V, unsigned E>
[[gnu::always_inline]] inline void inverseBlockRuns(V (&x)[E], const StageTwiddles& t) {
    if constexpr (Length == 2) {
        const V p = x[Start] * V(0.5f);
        const V q = x[Start + 1] * V(0.5f);
        x[Start] = p + q;
        x[Start + 1] = p - q;
    } else {
        splitBlockRun<Start, Length / 2>(x, t);
        inverseBlockRuns<Start, Length / 2>(x, t);
        inverseBlockRuns<Start + Length / 2, Length / 2>(x, t);
    }
}

// The forward block read from memory one tile of the lane type (L::kTile elements of each of its
// groups) at a time, just before the depth-first order first needs it.
template <class L, unsigned Start, unsigned Length, class V, unsigned E>
[[gnu::always_inline]] inline void forwardBlockFrom(const float* src, V (&x)[E], V scale,
                                                    const StageTwiddles& t) {
    if constexpr (Length == L::kTile) {
        L::loadTile(src, Start, x);
        forwardBlockRuns<Start, Length>(x, scale, t);
    } else {
        forwardBlockFrom<L, Start, Length / 2>(src, x, scale, t);
        forwardBlockFrom<L, Start + Length / 2, Length / 2>(src, x, scale, t);
        mergeBlockRun<Start, Length / 2>(x, t);
    }
}

// The inverse block written to memory one tile at a time, as soon as the tile is final.
template <class L, unsigned Start, unsigned Length, class V, unsigned E>
[[gnu::always_inline]] inline void inverseBlockTo(float* dst, V (&x)[E], const StageTwiddles& t) {
    if constexpr (Length == L::kTile) {
        inverseBlockRuns<Start, Length>(x, t);
        L::storeTile(dst, Start, x);
    } else {
        splitBlockRun<Start, Length / 2>(x, t);
        inverseBlockTo<L, Start, Length / 2>(dst, x, t);
        inverseBlockTo<L, Start + Length / 2, Length / 2>(dst, x, t);
    }
}

// ---------------------------------------------------------------------------------------------
// The stages above the blocks, lanes across neighbouring bins. A lane type L supplies its vector
// V with kWidth lanes and these operations, p pointing at the re part of the lowest bin touched:
//   load(p), loadReversed(p): p[0 .. kWidth - 1], ascending or descending across the lanes;
//   loadUp(p), storeUp(p, v): kWidth bins from p, lane j = bin j;
//   loadDown(p), storeDown(p, v): kWidth bins from p, lane j = bin kWidth - 1 - j;
//   loadTile<E>(src, e, x), storeTile<E>(dst, e, x): elements e .. e + kTile - 1 of kWidth
//   consecutive groups of E floats, x[e] holding element e of each group.
// Bin k of a run sits at 2k - 1, so in a run of 2b the chunk of pairs m .. m + kWidth - 1 reads
// its bins upwards from up = 2m - 1 and its partners b/2 - m downwards from down = b - 2m -
// 2 kWidth + 1; the two halves of the run lie b floats apart.

template <class L>
[[gnu::always_inline]] inline auto twiddlesUp(const StageTwiddles& t, unsigned b, unsigned m) {
    return Cx<typename L::V>{L::load(stageRe(t, b) + m), L::load(stageIm(t, b) + m)};
}

// Stage b descending from m.
template <class L>
[[gnu::always_inline]] inline auto twiddlesDown(const StageTwiddles& t, unsigned b, unsigned m) {
    constexpr unsigned kBelow = L::kWidth - 1;
    return Cx<typename L::V>{L::loadReversed(stageRe(t, b) + m - kBelow),
                             L::loadReversed(stageIm(t, b) + m - kBelow)};
}

template <class L, class V>
[[gnu::always_inline]] inline void mergeChunk(float* up, float* down, unsigned b, Cx<V> t) {
    Cx<V> cm, cbm, cp, cbp;
    mergeButterfly(L::loadUp(up), L::loadUp(up + b), t.re, t.im, cm, cbm);
    mergeButterfly(L::loadDown(down), L::loadDown(down + b), t.im, t.re, cp, cbp);
    L::storeUp(up, cm);
    L::storeDown(down + b, cbm);
    L::storeDown(down, cp);
    L::storeUp(up + b, cbp);
}

template <class L, class V>
[[gnu::always_inline]] inline void splitChunk(float* up, float* down, unsigned b, Cx<V> t) {
    Cx<V> am, bm, ap, bp;
    splitButterfly(L::loadUp(up), L::loadDown(down + b), t.re, t.im, am, bm);
    splitButterfly(L::loadDown(down), L::loadUp(up + b), t.im, t.re, ap, bp);
    L::storeUp(up, am);
    L::storeUp(up + b, bm);
    L::storeDown(down, ap);
    L::storeDown(down + b, bp);
}

// One stage b >= 4 kWidth over every run: chunks m = 1, 1 + kWidth, .. up to b/4 (the last lane
// of the last chunk is the pair b/4, done twice with identical results).
template <bool Forward, class L>
void realStageVector(float* w, unsigned n, unsigned b, const StageTwiddles& t) noexcept {
    constexpr unsigned kStep = 2 * L::kWidth;
    for (unsigned run = 0; run < n; run += 2 * b) {
        float* r = w + run;
        const auto at = [r](unsigned i) -> float& { return r[i]; };
        if constexpr (Forward)
            mergeRunEnds<float>(at, b);
        else
            splitRunEnds<float>(at, b);
        float* up = r + 1;
        float* down = r + b - kStep - 1;
        for (unsigned m = 1; m <= b / 4; m += L::kWidth, up += kStep, down -= kStep) {
            const auto tw = twiddlesUp<L>(t, b, m);
            if constexpr (Forward)
                mergeChunk<L>(up, down, b, tw);
            else
                splitChunk<L>(up, down, b, tw);
        }
    }
}

// Two neighbouring stages, b and 2b, in one pass over memory. Chunk m of stage b in both halves
// of a run of 4b yields exactly the bins that stage 2b pairs m and b/2 - m consume, so the
// eight bin vectors stay in registers between the stages; every butterfly keeps its operands.
// In the run of 4b, the bins m, b - p, b + m and 2b - p lie upwards from up, up + b, up + 2b and
// up + 3b, and p, b - m, b + p and 2b - m downwards from down, down + b, down + 2b, down + 3b.
template <class V> struct StagePairTwiddles {
    Cx<V> low;      // stage b, m upwards
    Cx<V> highUp;   // stage 2b, m upwards
    Cx<V> highDown; // stage 2b, b/2 - m downwards
};

template <class L, class V>
[[gnu::always_inline]] inline void mergeChunkPair(float* up, float* down, unsigned b,
                                                  const StagePairTwiddles<V>& t) {
    // Stage b in each half: C(m), C(b - m), C(p), C(b - p), lanes in step with m.
    Cx<V> m1, bm1, p1, bp1, m2, bm2, p2, bp2;
    mergeButterfly(L::loadUp(up), L::loadUp(up + b), t.low.re, t.low.im, m1, bm1);
    mergeButterfly(L::loadDown(down), L::loadDown(down + b), t.low.im, t.low.re, p1, bp1);
    mergeButterfly(L::loadUp(up + 2 * b), L::loadUp(up + 3 * b), t.low.re, t.low.im, m2, bm2);
    mergeButterfly(L::loadDown(down + 2 * b), L::loadDown(down + 3 * b), t.low.im, t.low.re, p2,
                   bp2);
    // Stage 2b, pair m with partner b - m, then pair p with partner b - p = b/2 + m.
    Cx<V> x, y;
    mergeButterfly(m1, m2, t.highUp.re, t.highUp.im, x, y);
    L::storeUp(up, x);
    L::storeDown(down + 3 * b, y);
    mergeButterfly(bm1, bm2, t.highUp.im, t.highUp.re, x, y);
    L::storeDown(down + b, x);
    L::storeUp(up + 2 * b, y);
    mergeButterfly(p1, p2, t.highDown.re, t.highDown.im, x, y);
    L::storeDown(down, x);
    L::storeUp(up + 3 * b, y);
    mergeButterfly(bp1, bp2, t.highDown.im, t.highDown.re, x, y);
    L::storeUp(up + b, x);
    L::storeDown(down + 2 * b, y);
}

template <class L, class V>
[[gnu::always_inline]] inline void splitChunkPair(float* up, float* down, unsigned b,
                                                  const StagePairTwiddles<V>& t) {
    // Stage 2b: the halves' bins m, b - m, p, b - p, lanes in step with m.
    Cx<V> m1, m2, bm1, bm2, p1, p2, bp1, bp2;
    splitButterfly(L::loadUp(up), L::loadDown(down + 3 * b), t.highUp.re, t.highUp.im, m1, m2);
    splitButterfly(L::loadDown(down + b), L::loadUp(up + 2 * b), t.highUp.im, t.highUp.re, bm1,
                   bm2);
    splitButterfly(L::loadDown(down), L::loadUp(up + 3 * b), t.highDown.re, t.highDown.im, p1, p2);
    splitButterfly(L::loadUp(up + b), L::loadDown(down + 2 * b), t.highDown.im, t.highDown.re, bp1,
                   bp2);
    // Stage b in each half.
    Cx<V> x, y;
    splitButterfly(m1, bm1, t.low.re, t.low.im, x, y);
    L::storeUp(up, x);
    L::storeUp(up + b, y);
    splitButterfly(p1, bp1, t.low.im, t.low.re, x, y);
    L::storeDown(down, x);
    L::storeDown(down + b, y);
    splitButterfly(m2, bm2, t.low.re, t.low.im, x, y);
    L::storeUp(up + 2 * b, x);
    L::storeUp(up + 3 * b, y);
    splitButterfly(p2, bp2, t.low.im, t.low.re, x, y);
    L::storeDown(down + 2 * b, x);
    L::storeDown(down + 3 * b, y);
}

// The real values of both stages of a run of 4b, and the pair b/2 of stage 2b, which pairs
// with itself and is fed by those values.
template <bool Forward>
[[gnu::always_inline]] inline void stagePairEnds(float* r, unsigned b, const StageTwiddles& t) {
    const auto at = [r](unsigned i) -> float& { return r[i]; };
    const auto second = [r, b](unsigned i) -> float& { return r[2 * b + i]; };
    const float c = stageRe(t, 2 * b)[b / 2], s = stageIm(t, 2 * b)[b / 2];
    if constexpr (Forward) {
        mergeRunEnds<float>(at, b);
        mergeRunEnds<float>(second, b);
        mergeRunEnds<float>(at, 2 * b);
        mergeRunMiddle<float>(at, 2 * b, c, s);
    } else {
        splitRunEnds<float>(at, 2 * b);
        splitRunMiddle<float>(at, 2 * b, c, s);
        splitRunEnds<float>(at, b);
        splitRunEnds<float>(second, b);
    }
}

// Stages b and 2b (b >= 4 kWidth) over every run of 4b.
template <bool Forward, class L>
void realStagePairVector(float* w, unsigned n, unsigned b, const StageTwiddles& t) noexcept {
    using V = typename L::V;
    constexpr unsigned kStep = 2 * L::kWidth;
    for (unsigned run = 0; run < n; run += 4 * b) {
        float* r = w + run;
        stagePairEnds<Forward>(r, b, t);
        float* up = r + 1;
        float* down = r + b - kStep - 1;
        for (unsigned m = 1; m <= b / 4; m += L::kWidth, up += kStep, down -= kStep) {
            const StagePairTwiddles<V> tw{twiddlesUp<L>(t, b, m), twiddlesUp<L>(t, 2 * b, m),
                                          twiddlesDown<L>(t, 2 * b, b / 2 - m)};
            if constexpr (Forward)
                mergeChunkPair<L>(up, down, b, tw);
            else
                splitChunkPair<L>(up, down, b, tw);
        }
    }
}

// The reordering for n >= 64, tile by tile; a tile is exchanged once, from the lower index.
inline void bitReversePermuteVector(float* x, unsigned n) noexcept {
    const std::uint32_t* reversal = spectralTables().bitReversal.data();
    const unsigned stride = 16384 / n;
    for (unsigned q = 0; q < n / 16; ++q) {
        const unsigned r = reversal[2 * q * stride] >> 2;
        if (r >= q)
            SseLanes::exchangeTiles(x, n / 4, q, r);
    }
}

// kWidth consecutive groups of E floats into x or back from it, a tile of the lane type at a time.
template <class L, class V, unsigned E>
[[gnu::always_inline]] inline void loadGroups(const float* src, V (&x)[E]) {
    for (unsigned e = 0; e < E; e += L::kTile)
        L::loadTile(src, e, x);
}

template <class L, class V, unsigned E>
[[gnu::always_inline]] inline void storeGroups(float* dst, const V (&x)[E]) {
    for (unsigned e = 0; e < E; e += L::kTile)
        L::storeTile(dst, e, x);
}

// ---------------------------------------------------------------------------------------------
// The whole real transforms over lane type L with blocks of E elements (n >= kWidth E, E >= 4
// kWidth so that the passes above the blocks fill whole chunks).

template <class L, unsigned E> void realForwardLanes(float* buffer, unsigned n) noexcept {
    using V = typename L::V;
    constexpr unsigned kSpan = L::kWidth * E;
    const StageTwiddles& t = stageTwiddles();
    bitReversePermuteVector(buffer, n);
    const V scale(1.0f / static_cast<float>(n));
    // From the top, since each block's results land one element higher.
    for (unsigned base = n; base >= kSpan; base -= kSpan) {
        V x[E];
        forwardBlockFrom<L, 0, E>(buffer + base - kSpan, x, scale, t);
        storeGroups<L>(buffer + base - kSpan + 1, x);
    }
    float* w = buffer + 1;
    unsigned b = E;
    for (; 2 * b < n; b *= 4)
        realStagePairVector<true, L>(w, n, b, t);
    if (b < n)
        realStageVector<true, L>(w, n, b, t);
}

template <class L, unsigned E> void realInverseLanes(float* buffer, unsigned n) noexcept {
    using V = typename L::V;
    constexpr unsigned kSpan = L::kWidth * E;
    const StageTwiddles& t = stageTwiddles();
    float* w = buffer + 1;
    // An odd number of stages above the blocks leaves the first one on its own.
    unsigned stages = 0;
    for (unsigned b = E; b < n; b *= 2)
        ++stages;
    unsigned b = n / 2;
    if (stages % 2 != 0) {
        realStageVector<false, L>(w, n, b, t);
        b /= 2;
    }
    for (; b >= 2 * E; b /= 4)
        realStagePairVector<false, L>(w, n, b / 2, t);
    // Upwards, since each block's results land one element lower.
    for (unsigned base = 0; base < n; base += kSpan) {
        V x[E];
        loadGroups<L>(buffer + base + 1, x);
        inverseBlockTo<L, 0, E>(buffer + base, x, t);
    }
    bitReversePermuteVector(buffer, n);
}

} // namespace
} // namespace spectral
