// The homomorphic design: log magnitudes, real cepstrum, folding into a causal cepstrum whose
// transform carries the minimum phase, and phasors from the circle table.
#include "spectral/curves/minimum_phase.h"

#include "spectral/arithmetic/circle.h"
#include "spectral/arithmetic/fast_math.h"
#include "spectral/framing/spectral_windows.h"
#include "spectral/peaks/phasor.h"
#include "spectral/transforms/fft.h"

namespace spectral {

namespace {

// Transform length served by a gain table and a buffer, or 0.
unsigned designLength(std::span<const float> magnitudes, std::span<const float> buffer) {
    if (magnitudes.size() < 3)
        return 0;
    const auto n = static_cast<unsigned>(2 * (magnitudes.size() - 1));
    return isFftLength(n) && buffer.size() >= n + 2 ? n : 0;
}

// Weights the cepstrum in place: 1 below n/4, falling linearly to 0 at n/2 and on to -1 at 3n/4,
// -1 above. Odd about n/2 (apart from t = 0), so with an even cepstrum the forward transform's
// imaginary parts are the Hilbert transform of the log magnitudes: the minimum phase, here in
// cycles. The taper is a lifter that keeps the fold away from the aliased middle of the cepstrum.
void foldCepstrum(std::span<float> cepstrum, unsigned n) {
    const unsigned quarter = n / 4;
    for (unsigned t = 0; t < quarter; ++t)
        cepstrum[t] *= kInvTwoPi;
    float w = kInvTwoPi;
    const float step = 0.63661975f / static_cast<float>(n); // 4 / (2 pi n)
    for (unsigned t = quarter; t < 3 * quarter; ++t) {
        cepstrum[t] *= w;
        w -= step;
    }
    for (unsigned t = 3 * quarter; t < n; ++t)
        cepstrum[t] *= -kInvTwoPi;
}

} // namespace

void minimumPhaseSpectrum(std::span<const float> magnitudes, float logOffset,
                          std::span<float> spectrum) noexcept {
    const unsigned n = designLength(magnitudes, spectrum);
    if (n == 0)
        return;
    const unsigned half = n / 2;
    for (unsigned k = 0; k <= half; ++k) {
        spectrum[2 * k] = fastLn(magnitudes[k] + logOffset);
        spectrum[2 * k + 1] = 0.0f;
    }
    // The inverse takes DC and Nyquist at half the inner bins' scale: halved, they make the true
    // real cepstrum (times n / 2). Left whole, the fold would give every bin a phase error of
    // about ln|H(0)| / (pi k) rad and no gain other than 1 at DC or Nyquist would be minimum phase.
    spectrum[0] *= 0.5f;
    spectrum[n] *= 0.5f;
    realFftInverse(spectrum.data(), n);
    foldCepstrum(spectrum, n);
    realFftForward(spectrum.data(), n);
    for (unsigned k = 0; k <= half; ++k) {
        const ComplexBin p = phasorFromCycles(wrapCycles(spectrum[2 * k + 1]));
        spectrum[2 * k] = magnitudes[k] * p.re;
        spectrum[2 * k + 1] = magnitudes[k] * p.im;
    }
    spectrum[1] = 0.0f;
    spectrum[n + 1] = 0.0f;
}

void minimumPhaseResponse(std::span<const float> magnitudes, float logOffset,
                          std::span<float> response) noexcept {
    const unsigned n = designLength(magnitudes, response);
    if (n == 0)
        return;
    minimumPhaseSpectrum(magnitudes, logOffset, response);
    // Plain DFT bins to the frame's scale (DC and Nyquist at half the inner bins' scale), and the
    // frame's 2/n back out of the inverse.
    response[0] *= 0.5f;
    response[n] *= 0.5f;
    realFftInverse(response.data(), n);
    const float scale = 2.0f / static_cast<float>(n);
    for (unsigned t = 0; t < n; ++t)
        response[t] *= scale;
}

void smoothBinGains(std::span<ComplexBin> gains) noexcept {
    if (gains.size() < 2)
        return;
    // Gains weigh DC and Nyquist like any bin, while a frame holds them at half scale.
    for (ComplexBin& g : gains)
        g.im = 0.0f;
    gains.front().re *= 0.5f;
    gains.back().re *= 0.5f;
    applyRaisedCosineSpectral(gains);
    gains.front().re *= 2.0f;
    gains.back().re *= 2.0f;
}

} // namespace spectral
