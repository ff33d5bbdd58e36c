// Double-precision references for the spectral tests: frames of time signals and time signals of
// frames by the naive DFT, under the frame scaling (inner bins 2X/N, DC and Nyquist X/N).
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <random>
#include <span>
#include <vector>

#include "spectral/arithmetic/frame.h"
#include "support/test_numbers.h"

namespace oracle {

using Signal = std::vector<double>;
using Spectrum = std::vector<std::complex<double>>;
using Frame = std::vector<spectral::ComplexBin>;

// (cos, sin)(2 pi m / n), m = 0..n-1, so the transforms below only index a table.
inline Spectrum circle(std::size_t n) {
    Spectrum c(n);
    for (std::size_t m = 0; m < n; ++m)
        c[m] = std::polar(1.0, kTwoPi * static_cast<double>(m) / static_cast<double>(n));
    return c;
}

// The frame of x: n / 2 + 1 bins, X[k] = sum x[t] e^(-2 pi i k t / n), scaled 2 / n (1 / n at the
// ends).
inline Spectrum frameOf(const Signal& x) {
    const std::size_t n = x.size();
    const Spectrum c = circle(n);
    Spectrum f(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> acc = 0.0;
        std::size_t m = 0;
        for (std::size_t t = 0; t < n; ++t) {
            acc += x[t] * std::conj(c[m]);
            m += k;
            if (m >= n)
                m -= n;
        }
        const double scale =
            (k == 0 || k == n / 2) ? 1.0 / static_cast<double>(n) : 2.0 / static_cast<double>(n);
        f[k] = acc * scale;
    }
    return f;
}

// The time signal of n samples whose frame is f (the imaginary parts of DC and Nyquist ignored).
inline Signal signalOf(const Spectrum& f) {
    const std::size_t half = f.size() - 1;
    const std::size_t n = 2 * half;
    const Spectrum c = circle(n);
    Signal x(n);
    for (std::size_t t = 0; t < n; ++t) {
        double acc = f[0].real() + ((t % 2 == 0) ? 1.0 : -1.0) * f[half].real();
        std::size_t m = t;
        for (std::size_t k = 1; k < half; ++k) {
            acc += (f[k] * c[m]).real();
            m += t;
            if (m >= n)
                m -= n;
        }
        x[t] = acc;
    }
    return x;
}

// A bin widened to double precision.
inline std::complex<double> toComplex(spectral::ComplexBin b) {
    return {static_cast<double>(b.re), static_cast<double>(b.im)};
}

inline Spectrum toSpectrum(std::span<const spectral::ComplexBin> frame) {
    Spectrum s(frame.size());
    std::transform(frame.begin(), frame.end(), s.begin(), toComplex);
    return s;
}

inline Frame toFrame(const Spectrum& s) {
    Frame f(s.size());
    std::transform(s.begin(), s.end(), f.begin(), [](std::complex<double> b) {
        return spectral::ComplexBin{static_cast<float>(b.real()), static_cast<float>(b.imag())};
    });
    return f;
}

// n samples uniform in [-1, 1).
inline Signal randomSignal(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Signal x(n);
    for (double& v : x)
        v = u(rng);
    return x;
}

// The periodic Hann window of length n at sample t: 0 at t = 0, 1 at t = n/2.
inline double hannAt(double t, double n) {
    return 0.5 * (1.0 - std::cos(kTwoPi * t / n));
}

// A frame of bins uniform in [-1, 1), DC and Nyquist real.
inline Frame randomFrame(std::size_t bins, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Frame f(bins);
    for (auto& b : f)
        b = {u(rng), u(rng)};
    f.front().im = 0.0f;
    f.back().im = 0.0f;
    return f;
}

// The frame of n samples of the cosine a cos(2 pi position t / n + phi), taken with the periodic
// Hann window (hann) or none.
inline Spectrum cosineFrame(std::size_t n, double position, double a, double phi, bool hann) {
    Signal x(n);
    const auto nd = static_cast<double>(n);
    for (std::size_t t = 0; t < n; ++t) {
        const auto td = static_cast<double>(t);
        const double w = hann ? 0.5 * (1.0 - std::cos(kTwoPi * td / nd)) : 1.0;
        x[t] = w * a * std::cos(kTwoPi * position * td / nd + phi);
    }
    return frameOf(x);
}

// The bin at o = d + frac bins below a sinusoid of complex amplitude p (d an integer), with the
// periodic Hann window (hann) or none: p e^(i pi o) sin(pi o) / (pi o), divided by 1 - o^2 for
// Hann. sin(pi o) and 1 - o^2 are formed from d and frac apart, so tiny fracs keep their precision.
inline std::complex<double> kernelBin(std::complex<double> p, double d, double frac, bool hann) {
    const double o = d + frac;
    if (o == 0.0)
        return p;
    if (hann && std::fabs(o) == 1.0)
        return -0.5 * p;
    const double sign = std::fmod(std::fabs(d), 2.0) == 0.0 ? 1.0 : -1.0;
    double kernel = sign * std::sin(kPi * frac) / (kPi * o);
    if (hann)
        kernel /= (1.0 - d - frac) * (1.0 + d + frac);
    return p * std::polar(kernel, kPi * frac + kPi * d);
}

inline double maxError(std::span<const spectral::ComplexBin> got, const Spectrum& want) {
    double e = 0.0;
    for (std::size_t k = 0; k < want.size(); ++k)
        e = std::max(e, std::abs(std::complex<double>(static_cast<double>(got[k].re),
                                                      static_cast<double>(got[k].im)) -
                                 want[k]));
    return e;
}

// Adds v at target j of a real signal's spectrum: past DC or Nyquist it lands conjugated on the
// mirrored bin; beyond one mirror it is dropped.
inline void placeFolded(Spectrum& out, std::ptrdiff_t j, std::complex<double> v) {
    const auto b = static_cast<std::ptrdiff_t>(out.size());
    if (j >= 0 && j < b)
        out[static_cast<std::size_t>(j)] += v;
    else if (j < 0 && j >= -(b - 1))
        out[static_cast<std::size_t>(-j)] += std::conj(v);
    else if (j >= b && j <= 2 * b - 2)
        out[static_cast<std::size_t>(2 * b - 2 - j)] += std::conj(v);
}

} // namespace oracle
