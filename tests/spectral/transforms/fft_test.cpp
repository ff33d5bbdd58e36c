// Checks the four FFTs on every path the processor runs against a double-precision DFT, against
// the plain stage-by-stage form of the same algorithm (bit for bit), by round trips, and for the
// memory they may touch.
#include "spectral/arithmetic/float_range.h"
#include "spectral/transforms/fft.h"
#include "spectral/transforms/fft_paths.h"
#include "spectral/transforms/spectral_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/test_numbers.h"

namespace {

using spectral::ComplexBin;
using Dcx = std::complex<double>;

// Gathers every available FFT path with each power-of-two length from 4 to 16384 into
// value-parameterised cases, then runs each path through a double-precision DFT, the Literal
// reference, round trips and guard-band checks. The real transforms work in place on n + 2 floats,
// with bin k's real and imaginary parts at 2k and 2k + 1 for k = 0..n/2, while the complex pair
// works on n bins. All inputs come from seeded noise, so every run sees the same values. Accuracy
// checks share one measure, relative RMS error against fftTolerance; bitwise checks compare
// against Literal, with +0 and -0 treated as equal.
constexpr auto kEpsilon = static_cast<double>(std::numeric_limits<float>::epsilon());
// Lies far outside the [-1, 1] range of noise(), so a guard slot still holding it after the
// transforms was not written.
constexpr float kSentinel = -12345.678f;

// Every path with every length.
struct FftCase {
    // Points at an entry of fftPaths(); cases do not own their path.
    const spectral::FftPath* path;
    unsigned n;
};

// gtest prints parameters through this in failure messages, so a failing case shows its path name
// and length.
void PrintTo(const FftCase& c, std::ostream* os) {
    *os << c.path->name << " n " << c.n;
}

std::vector<FftCase> allCases() {
    std::vector<FftCase> cases;
    // Thirteen lengths per path (4, 8, ..., 16384), the full range isFftLength accepts.
    for (const spectral::FftPath* path : spectral::fftPaths().available())
        for (unsigned n = 4; n <= 16384; n *= 2)
            cases.push_back({path, n});
    return cases;
}

double log2Length(unsigned n) {
    // Exact for the powers of two used here: bit_width(1024) is 11, giving 10.
    return static_cast<double>(std::bit_width(n) - 1);
}

std::vector<float> noise(std::size_t count, unsigned seed) {
    // Each seed fixes its sequence, and tests seed with multiples of n so every length gets
    // different data.
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (float& x : v)
        x = dist(engine);
    return v;
}

// sum over t of x[t] exp(sign 2 pi i k t / n), k = 0..n-1, in double precision.
std::vector<Dcx> naiveDft(const std::vector<Dcx>& x, int sign) {
    const std::size_t n = x.size();
    std::vector<Dcx> roots(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double a = kTwoPi * static_cast<double>(j) / static_cast<double>(n);
        // One root per residue, so the k * t loop below only indexes the table.
        roots[j] = {std::cos(a), sign * std::sin(a)};
    }
    std::vector<Dcx> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        Dcx sum = 0.0;
        for (std::size_t t = 0; t < n; ++t)
            sum += x[t] * roots[(k * t) & (n - 1)];
        out[k] = sum;
    }
    return out;
}

// RMS of (got - want) over RMS of want, the error measure of every tolerance below.
double relativeRmsError(const std::vector<double>& got, const std::vector<double>& want) {
    double err = 0.0, ref = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        err += (got[i] - want[i]) * (got[i] - want[i]);
        ref += want[i] * want[i];
    }
    // Relative to want's energy, so the measure does not depend on the signal's scale.
    return std::sqrt(err / ref);
}

// Rounding of a radix-2 FFT grows with the number of stages: each of the log2 n stages adds an
// error of about one rounding (epsilon) relative to the values it handles, and these add up
// roughly in quadrature, so the RMS error is ~ eps sqrt(log2 n) for random data. Twiddles are
// themselves rounded to float. 2 eps log2 n leaves room for that linear worst-case growth while
// still catching any wrong twiddle, sign or index (those give errors of order 1).
double fftTolerance(unsigned n) {
    return kEpsilon * log2Length(n);
}

std::vector<double> asDoubles(const float* p, std::size_t count) {
    return std::vector<double>(p, p + count);
}

// ---------------------------------------------------------------------------------------------
// The plain form of the real pair: literal reordering with in-place exchanges and one-element
// shift, each stage computed run by run into a scratch array with every twiddle written out.
// The fast transforms must round exactly like this.

struct Literal {
    const spectral::SpectralTables& tables = spectral::spectralTables();

    // W^m = exp(-2 pi i m / 2b) for 0 < m < b/2: table entries for m < b/4, the constant at
    // b/4, -i conj(W^(b/2 - m)) above.
    std::pair<float, float> w(unsigned b, unsigned m) const {
        if (4 * m < b) {
            // Entry j holds exp(i pi j / 8192), so index m * 8192 / b is the angle pi m / b; the
            // conjugate gives the forward sign. For b = 8, m = 1 this reads entry 1024 and returns
            // exp(-i pi / 8).
            const ComplexBin e = tables.quarterTwiddles[m * 8192 / b];
            return {e.re, -e.im};
        }
        if (4 * m == b)
            return {0.70710677f, -0.70710677f};
        // For b = 8, m = 3 this takes w(8, 1) = (cos pi/8, -sin pi/8) and returns (sin pi/8, -cos
        // pi/8), which is exp(-3 pi i / 8).
        const auto [r, i] = w(b, b / 2 - m); // -i conj(r, i) = (-i, -r)
        return {-i, -r};
    }

    void realForward(float* buf, unsigned n) const {
        const float s = 1.0f / static_cast<float>(n);
        // Samples the shared reversal table so it reverses indices of length n / 2.
        const unsigned stride = 16384 / n;
        // Runs downwards, with an explicit break at 0 because an unsigned i can never fail i >= 0.
        for (unsigned i = n - 2;; i -= 2) {
            const unsigned r = tables.bitReversal[(i / 2) * stride];
            // An even index i pairs with r and an odd one with r + n / 2; swapping only when the
            // partner is lower exchanges each pair once.
            if (r < i)
                std::swap(buf[i], buf[r]);
            if (r + n / 2 < i + 1)
                std::swap(buf[i + 1], buf[r + n / 2]);
            const float u = buf[i], v = buf[i + 1];
            // Results land one slot higher; since the loop runs downwards, slots i + 1 and i + 2
            // have already been read. The first pair, i = n - 2, writes into the spare slot
            // buf[n].
            buf[i + 1] = (u + v) * s;
            buf[i + 2] = (u - v) * s;
            if (i == 0)
                break;
        }
        float* win = buf + 1;
        std::vector<float> c(n);
        // In the window, a run of length 2b holds the spectrum of 2b samples: DC at 0, bin m's
        // real and imaginary parts at 2m - 1 and 2m, and bin b at 2b - 1. Each stage merges two
        // neighbouring length-b spectra a and bb into one.
        for (unsigned b = 2; b < n; b *= 2) {
            for (unsigned run = 0; run < n; run += 2 * b) {
                const float* a = win + run;
                const float* bb = win + run + b;
                c[0] = a[0] + bb[0];
                c[2 * b - 1] = a[0] - bb[0];
                c[b - 1] = 2.0f * a[b - 1];
                c[b] = -(2.0f * bb[b - 1]);
                for (unsigned m = 1; m < b / 2; ++m) {
                    const auto [wr, wi] = w(b, m);
                    const float br = bb[2 * m - 1], bi = bb[2 * m];
                    const float tr = wr * br - wi * bi, ti = wr * bi + wi * br;
                    const float ar = a[2 * m - 1], ai = a[2 * m];
                    c[2 * m - 1] = ar + tr;
                    c[2 * m] = ai + ti;
                    c[2 * (b - m) - 1] = ar - tr;
                    c[2 * (b - m)] = -(ai - ti);
                }
                // The scratch array is needed because outputs such as c[2(b - m)] land on slots
                // that later m still read.
                std::copy(c.begin(), c.begin() + 2 * b, win + run);
            }
        }
        // DC moves from the window's first slot to buf[0], and both imaginary slots of DC and
        // Nyquist are zeroed; Nyquist's real part ends at buf[n].
        buf[0] = buf[1];
        buf[1] = 0.0f;
        buf[n + 1] = 0.0f;
    }

    void realInverse(float* buf, unsigned n) const {
        // Rebuilds the window from the stored layout. DC and Nyquist are doubled against the
        // forward's 1/n scale there, versus 2/n elsewhere. buf[1] is overwritten before any read
        // and buf[n + 1] is never read, which is why the inverse ignores both imaginary parts.
        buf[1] = 2.0f * buf[0];
        buf[n] = 2.0f * buf[n];
        float* win = buf + 1;
        std::vector<float> o(n);
        // Undoes realForward's merges from the largest run down; each pair's difference is rotated
        // by conj(W^m), hence the -wi terms.
        for (unsigned b = n / 2; b >= 2; b /= 2) {
            for (unsigned run = 0; run < n; run += 2 * b) {
                const float* c = win + run;
                o[0] = c[0] + c[2 * b - 1];
                o[b] = c[0] - c[2 * b - 1];
                o[b - 1] = 2.0f * c[b - 1];
                o[2 * b - 1] = -(2.0f * c[b]);
                for (unsigned m = 1; m < b / 2; ++m) {
                    const auto [wr, wi] = w(b, m);
                    const float xr = c[2 * m - 1], xi = c[2 * m];
                    const float yr = c[2 * (b - m) - 1], yi = c[2 * (b - m)];
                    const float dr = xr - yr, di = xi + yi;
                    o[2 * m - 1] = xr + yr;
                    o[2 * m] = xi - yi;
                    o[b + 2 * m - 1] = wr * dr - (-wi) * di;
                    o[b + 2 * m] = wr * di + (-wi) * dr;
                }
                std::copy(o.begin(), o.begin() + 2 * b, win + run);
            }
        }
        const unsigned stride = 16384 / n;
        for (unsigned j = 0; j < n / 2; ++j) {
            // Reads window slots 2j and 2j + 1, which are buf[2j + 1] and buf[2j + 2]. Running
            // upwards, the writes to buf[2j] and buf[2j + 1] touch only slots already read.
            const float p = win[2 * j] * 0.5f, q = win[2 * j + 1] * 0.5f;
            buf[2 * j] = p + q;
            buf[2 * j + 1] = p - q;
            const unsigned r = tables.bitReversal[j * stride];
            // A lower partner is already final, so swapping here completes the reversal as the
            // samples are produced.
            if (r < 2 * j)
                std::swap(buf[2 * j], buf[r]);
            if (r + n / 2 < 2 * j + 1)
                std::swap(buf[2 * j + 1], buf[r + n / 2]);
        }
    }

    void reorder(ComplexBin* x, unsigned n) const {
        for (unsigned i = 0; i < n; ++i) {
            // The n-point bit reversal: the table gives the reversal of an even index, and an odd
            // index maps to the same value plus n / 2.
            const unsigned r = i % 2 == 0 ? tables.bitReversal[(i / 2) * (16384 / n)]
                                          : tables.bitReversal[(i / 2) * (16384 / n)] + n / 2;
            if (r < i)
                std::swap(x[i], x[r]);
        }
    }

    // exp(+2 pi i m / 2b): the table entry, times i in the second quarter of the run.
    std::pair<float, float> cw(unsigned b, unsigned m) const {
        if (m < b / 2) {
            const ComplexBin e = tables.quarterTwiddles[m * 8192 / b];
            return {e.re, e.im};
        }
        // In the second half of the run the angle passes a quarter turn, so the table entry for m
        // - b/2 is multiplied by i: (re, im) becomes (-im, re).
        const ComplexBin e = tables.quarterTwiddles[(m - b / 2) * 8192 / b];
        return {-e.im, e.re};
    }

    void complexInverse(ComplexBin* x, unsigned n) const {
        // Decimation in time: inputs are reordered first, and stages grow from runs of 2 up to n.
        reorder(x, n);
        const float s = 1.0f / static_cast<float>(n);
        // The first stage of twiddle 1 carries the inverse's 1/n scale, so no stage after it
        // rescales.
        for (unsigned i = 0; i < n; i += 2) {
            const ComplexBin u = x[i], v = x[i + 1];
            x[i] = {(u.re + v.re) * s, (u.im + v.im) * s};
            x[i + 1] = {(u.re - v.re) * s, (u.im - v.im) * s};
        }
        for (unsigned b = 2; b < n; b *= 2)
            for (unsigned run = 0; run < n; run += 2 * b)
                for (unsigned m = 0; m < b; ++m) {
                    const auto [wr, wi] = cw(b, m);
                    ComplexBin& a = x[run + m];
                    ComplexBin& bb = x[run + b + m];
                    const float tr = wr * bb.re - wi * bb.im, ti = wr * bb.im + wi * bb.re;
                    bb = {a.re - tr, a.im - ti};
                    a = {a.re + tr, a.im + ti};
                }
    }

    void complexForward(ComplexBin* x, unsigned n) const {
        // Decimation in frequency mirrors complexInverse: stages shrink from n down, with
        // conjugate twiddles applied to the difference. The output is unscaled and reordered only
        // at the end.
        for (unsigned b = n / 2; b >= 2; b /= 2)
            for (unsigned run = 0; run < n; run += 2 * b)
                for (unsigned m = 0; m < b; ++m) {
                    const auto [wr, wi] = cw(b, m);
                    ComplexBin& a = x[run + m];
                    ComplexBin& bb = x[run + b + m];
                    const float dr = a.re - bb.re, di = a.im - bb.im;
                    a = {a.re + bb.re, a.im + bb.im};
                    bb = {wr * dr - (-wi) * di, wr * di + (-wi) * dr};
                }
        for (unsigned i = 0; i < n; i += 2) {
            const ComplexBin u = x[i], v = x[i + 1];
            x[i] = {u.re + v.re, u.im + v.im};
            x[i + 1] = {u.re - v.re, u.im - v.im};
        }
        reorder(x, n);
    }
};

// Equal as numbers (+0 and -0 alike); the fast paths may skip a multiplication by 1 or 0.
void expectSameValues(const float* got, const float* want, std::size_t count) {
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (!(got[i] == want[i]) && mismatches++ < 5)
            ADD_FAILURE() << "element " << i << ": " << got[i] << " vs " << want[i];
    EXPECT_EQ(mismatches, 0u);
}

std::vector<ComplexBin> complexNoise(unsigned n, unsigned seed) {
    const std::vector<float> v = noise(2 * n, seed);
    std::vector<ComplexBin> x(n);
    for (unsigned i = 0; i < n; ++i)
        x[i] = {v[2 * i], v[2 * i + 1]};
    return x;
}

const float* floats(const std::vector<ComplexBin>& x) {
    // Reads the bins as interleaved floats, real then imaginary, which is why callers compare 2 *
    // n values.
    return &x[0].re;
}

// The complex pair inverse, forward on noise of the two seeds against the plain form.
void expectComplexPairLikePlain(unsigned n, unsigned inverseSeed, unsigned forwardSeed,
                                void (*inverse)(ComplexBin*, unsigned) noexcept,
                                void (*forward)(ComplexBin*, unsigned) noexcept) {
    const Literal literal;
    // plain starts as a copy of got, so both forms transform identical input.
    std::vector<ComplexBin> got = complexNoise(n, inverseSeed), plain = got;
    inverse(got.data(), n);
    literal.complexInverse(plain.data(), n);
    expectSameValues(floats(got), floats(plain), 2 * n);

    got = complexNoise(n, forwardSeed);
    plain = got;
    forward(got.data(), n);
    literal.complexForward(plain.data(), n);
    expectSameValues(floats(got), floats(plain), 2 * n);
}

// ---------------------------------------------------------------------------------------------

class FftLength : public testing::TestWithParam<FftCase> {
protected:
    // Read from the case once per test, so each TEST_P below sees its own path and length.
    const unsigned n = GetParam().n;
    const spectral::FftPath& path = *GetParam().path;
};

// Test names take the form <path>_n<length>.
INSTANTIATE_TEST_SUITE_P(AllPathsAndLengths, FftLength, testing::ValuesIn(allCases()),
                         [](const auto& row) {
                             // Built by append: GCC 12 at -O3 flags operator+ here with a false
                             // -Wrestrict.
                             std::string name = row.param.path->name;
                             name += "_n";
                             name += std::to_string(row.param.n);
                             return name;
                         });

TEST_P(FftLength, RealForwardMatchesTheDftWithItsBinScaling) {
    // The two trailing floats get noise too, so the zero checks below show realForward writes
    // them.
    std::vector<float> buffer = noise(n + 2, n);
    const std::vector<Dcx> x(buffer.begin(), buffer.begin() + n);
    const std::vector<Dcx> spectrum = naiveDft(x, -1);
    std::vector<double> want(n + 2);
    for (unsigned k = 0; k <= n / 2; ++k) {
        // DC and Nyquist get 1/n, the other bins 2/n, so a cosine of amplitude A and phase phi
        // reads back as A cos phi and A sin phi.
        const double scale = (k == 0 || k == n / 2) ? 1.0 / n : 2.0 / n;
        want[2 * k] = spectrum[k].real() * scale;
        want[2 * k + 1] = (k == 0 || k == n / 2) ? 0.0 : spectrum[k].imag() * scale;
    }
    path.realForward(buffer.data(), n);
    EXPECT_LT(relativeRmsError(asDoubles(buffer.data(), n + 2), want), fftTolerance(n));
    // Exact zeros, not merely near: realForward stores them outright.
    EXPECT_EQ(buffer[1], 0.0f);
    EXPECT_EQ(buffer[n + 1], 0.0f);
}

TEST_P(FftLength, ComplexPairMatchesTheDftInBothDirections) {
    for (const bool inverse : {true, false}) {
        std::vector<ComplexBin> buffer = complexNoise(n, n + 1);
        std::vector<Dcx> x(n);
        for (unsigned i = 0; i < n; ++i)
            x[i] = {static_cast<double>(buffer[i].re), static_cast<double>(buffer[i].im)};
        const std::vector<Dcx> spectrum = naiveDft(x, inverse ? +1 : -1);
        std::vector<double> want(2 * n);
        // Only the inverse scales by 1/n, matching the s factor in Literal::complexInverse.
        const double scale = inverse ? 1.0 / n : 1.0;
        for (unsigned k = 0; k < n; ++k) {
            want[2 * k] = spectrum[k].real() * scale;
            want[2 * k + 1] = spectrum[k].imag() * scale;
        }
        if (inverse)
            path.complexInverse(buffer.data(), n);
        else
            path.complexForward(buffer.data(), n);
        EXPECT_LT(relativeRmsError(asDoubles(floats(buffer), 2 * n), want), fftTolerance(n))
            << (inverse ? "inverse" : "forward");
    }
}

TEST_P(FftLength, RoundTripsReturnTheInput) {
    const std::vector<float> input = noise(n + 2, 7 * n);
    std::vector<float> buffer = input;
    path.realForward(buffer.data(), n);
    path.realInverse(buffer.data(), n);
    // Only the first n floats are samples after realInverse; the two extra slots are compared
    // nowhere.
    EXPECT_LT(relativeRmsError(asDoubles(buffer.data(), n), asDoubles(input.data(), n)),
              fftTolerance(n));

    const std::vector<ComplexBin> cinput = complexNoise(n, 3 * n);
    std::vector<ComplexBin> cbuffer = cinput;
    path.complexInverse(cbuffer.data(), n);
    path.complexForward(cbuffer.data(), n);
    EXPECT_LT(relativeRmsError(asDoubles(floats(cbuffer), 2 * n), asDoubles(floats(cinput), 2 * n)),
              fftTolerance(n));
}

TEST_P(FftLength, RoundsExactlyLikeThePlainStageByStageForm) {
    const Literal literal;
    std::vector<float> fast = noise(n + 2, 11 * n), plain = fast;
    path.realForward(fast.data(), n);
    literal.realForward(plain.data(), n);
    expectSameValues(fast.data(), plain.data(), n + 2);

    fast = noise(n + 2, 13 * n);
    plain = fast;
    path.realInverse(fast.data(), n);
    literal.realInverse(plain.data(), n);
    // realInverse leaves a stage value in buf[n] and leaves buf[n + 1] untouched, so only the n
    // samples are compared.
    expectSameValues(fast.data(), plain.data(), n);

    expectComplexPairLikePlain(n, 17 * n, 19 * n, path.complexInverse, path.complexForward);
}

TEST_P(FftLength, InverseIgnoresTheImaginaryPartsOfDcAndNyquist) {
    std::vector<float> clean = noise(n + 2, 23 * n);
    clean[1] = 0.0f;
    clean[n + 1] = 0.0f;
    std::vector<float> dirty = clean;
    // Values the transform must ignore; any read of them would change the output.
    dirty[1] = 3.5f;
    dirty[n + 1] = -7.25f;
    path.realInverse(clean.data(), n);
    path.realInverse(dirty.data(), n);
    expectSameValues(dirty.data(), clean.data(), n);
    // Proves the Nyquist imaginary slot is not written either.
    EXPECT_EQ(dirty[n + 1], -7.25f);
}

TEST_P(FftLength, TouchesNothingOutsideTheBuffer) {
    constexpr std::size_t kGuard = 16;
    // Guards of 16 floats on each side catch any off-by-one or vector over-read or over-write at
    // the buffer's ends.
    std::vector<float> real(kGuard + n + 2 + kGuard, kSentinel);
    const std::vector<float> data = noise(n + 2, 29 * n);
    std::copy(data.begin(), data.end(), real.begin() + kGuard);
    path.realForward(real.data() + kGuard, n);
    path.realInverse(real.data() + kGuard, n);

    // Sentinel values double as input: only the guards are checked afterwards, not the transformed
    // values.
    std::vector<ComplexBin> cx(kGuard + n + kGuard, ComplexBin{kSentinel, kSentinel});
    path.complexInverse(cx.data() + kGuard, n);
    path.complexForward(cx.data() + kGuard, n);

    for (std::size_t i = 0; i < kGuard; ++i) {
        EXPECT_EQ(real[i], kSentinel);
        EXPECT_EQ(real[kGuard + n + 2 + i], kSentinel);
        EXPECT_EQ(cx[i].re, kSentinel);
        EXPECT_EQ(cx[kGuard + n + i].im, kSentinel);
    }
}

// ---------------------------------------------------------------------------------------------

struct CosineCase {
    unsigned n;
    unsigned bin;
    float amplitude;
    float phase;
};

TEST(RealFftForward, StoresACosineOnItsBinAsAmplitudeAndPhase) {
    // Covers the smallest length, bin 1, bin 511 just below Nyquist for n = 1024, the largest
    // length, and a zero phase.
    const CosineCase cases[] = {{256, 3, 1.0f, 0.25f},      {4, 1, 0.5f, -1.0f},
                                {1024, 1, 2.0f, 3.0f},      {1024, 511, 0.75f, 1.5f},
                                {16384, 1000, 1.0f, -2.5f}, {8, 2, 1.0f, 0.0f}};
    for (const CosineCase& c : cases) {
        std::vector<float> buffer(c.n + 2);
        for (unsigned t = 0; t < c.n; ++t) {
            const double a = kTwoPi * c.bin * t / c.n + static_cast<double>(c.phase);
            buffer[t] = static_cast<float>(static_cast<double>(c.amplitude) * std::cos(a));
        }
        spectral::realFftForward(buffer.data(), c.n);
        // Errors relative to the amplitude, the signal's scale here (RMS A / sqrt 2).
        const double tol = static_cast<double>(c.amplitude) * fftTolerance(c.n) * 4.0;
        for (unsigned k = 0; k <= c.n / 2; ++k) {
            const float re = k == c.bin ? c.amplitude * std::cos(c.phase) : 0.0f;
            const float im = k == c.bin ? c.amplitude * std::sin(c.phase) : 0.0f;
            EXPECT_NEAR(buffer[2 * k], re, tol) << "n " << c.n << " bin " << k;
            EXPECT_NEAR(buffer[2 * k + 1], im, tol) << "n " << c.n << " bin " << k;
        }
    }
}

TEST(RealFftForward, PutsAConstantOnDcAndAnAlternationOnNyquist) {
    for (const unsigned n : {4u, 256u, 16384u}) {
        for (const bool alternate : {false, true}) {
            std::vector<float> buffer(n + 2);
            for (unsigned t = 0; t < n; ++t)
                buffer[t] = (alternate && t % 2 == 1) ? -0.5f : 0.5f;
            spectral::realFftForward(buffer.data(), n);
            const unsigned bin = alternate ? n / 2 : 0;
            for (unsigned k = 0; k <= n / 2; ++k) {
                // Sums of equal powers of two: every addition is exact, so the result is too.
                EXPECT_EQ(buffer[2 * k], k == bin ? 0.5f : 0.0f) << n << " " << k;
                EXPECT_EQ(buffer[2 * k + 1], 0.0f) << n << " " << k;
            }
        }
    }
}

TEST(FftLengths, ThoseOutsideFourTo16384OrNotPowersOfTwoLeaveTheBufferUntouched) {
    const unsigned invalid[] = {0u,     1u,     2u,     3u,       5u,         6u,
                                12u,    100u,   255u,   1000u,    16383u,     16385u,
                                24576u, 32768u, 65536u, 1u << 31, 0xFFFFFFFFu};
    // Sized for the largest valid length in both layouts: 2 * 16384 + 2 floats cover the real
    // buffer and the 16384-bin complex one.
    const std::vector<float> original = noise(2 * 16384 + 2, 5);
    for (const unsigned n : invalid) {
        std::vector<float> buffer = original;
        spectral::realFftForward(buffer.data(), n);
        spectral::realFftInverse(buffer.data(), n);
        // The same floats are viewed as interleaved bins; since every length is rejected, no call
        // may write to them.
        spectral::complexFftInverse(reinterpret_cast<ComplexBin*>(buffer.data()), n);
        spectral::complexFftForward(reinterpret_cast<ComplexBin*>(buffer.data()), n);
        // Among the lengths, 32768, 65536 and 1u << 31 are powers of two above the range, and 0
        // passes the usual n & (n - 1) power-of-two test, so each needs its own rejection.
        EXPECT_TRUE(buffer == original) << n;
        EXPECT_FALSE(spectral::isFftLength(n)) << n;
    }
}

TEST(FftTables, TheEighthCircleEntryIsTheConstantTheMergesUse) {
    const ComplexBin e = spectral::spectralTables().quarterTwiddles[2048];
    EXPECT_EQ(e.re, 0.70710677f);
    EXPECT_EQ(e.im, 0.70710677f);
}

// Every path's range test against the plain one, with one outstanding value at every position of
// spans long enough to pass through each path's wide loops and their tails.
TEST(FftPaths, EveryPathsRangeTestAgreesWithThePlainOne) {
    const float outstanding[] = {0x1p100f, -0x1p100f, std::nextafter(0x1p100f, 0.0f), kInf, -kInf,
                                 kNaN,     -kLargest};
    // Limits are given as float bit patterns: the power of two at 100 and infinity.
    const std::uint32_t limits[] = {std::bit_cast<std::uint32_t>(0x1p100f),
                                    std::bit_cast<std::uint32_t>(kInf)};
    for (const spectral::FftPath* path : spectral::fftPaths().available())
        for (const std::uint32_t limit : limits)
            for (std::size_t count = 0; count <= 75; ++count) {
                std::vector<float> values = noise(count, static_cast<unsigned>(count));
                // Noise in [-1, 1] lies below both limits, so a false here means the path fails on
                // plain input; ASSERT stops that path's checks.
                ASSERT_TRUE(path->allMagnitudesBelow(values.data(), count, limit)) << path->name;
                for (std::size_t at = 0; at < count; ++at)
                    for (const float value : outstanding) {
                        // Each value is placed alone at every position, so loop bodies and tail
                        // handling each meet it.
                        std::vector<float> withOne = values;
                        withOne[at] = value;
                        EXPECT_EQ(path->allMagnitudesBelow(withOne.data(), count, limit),
                                  spectral::allMagnitudesBelow(withOne, limit))
                            << path->name << ": " << value << " at " << at << " of " << count;
                    }
            }
}

} // namespace
