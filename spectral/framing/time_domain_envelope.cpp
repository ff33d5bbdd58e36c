// Shaping a frame in time.
#include "spectral/framing/time_domain_envelope.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "spectral/arithmetic/float_range.h"
#include "spectral/transforms/fft.h"
#include "spectral/transforms/saturating_fft.h"

namespace spectral {

void applyTimeEnvelope(std::span<float> buffer, unsigned n, std::span<const float> envelope,
                       float gain, bool symmetric) noexcept {
    const std::size_t length = n;
    if (!isFftLength(n) || buffer.size() < length + 2 ||
        envelope.size() < (symmetric ? length / 2 : length))
        return;
    // Weights and products are held to the float range: an infinite weight would make a silent
    // sample NaN, and an infinite sample would make the forward transform's sums NaN.
    realFftInverseSaturating(buffer.data(), n);
    if (symmetric) {
        for (std::size_t k = 0; k < length / 2; ++k) {
            const float weight = saturatingProduct(envelope[k], gain);
            buffer[k] = saturatingProduct(buffer[k], weight);
            buffer[length - 1 - k] = saturatingProduct(buffer[length - 1 - k], weight);
        }
    } else {
        for (std::size_t j = 0; j < length; ++j)
            buffer[j] = saturatingProduct(saturatingProduct(envelope[j], gain), buffer[j]);
    }
    realFftForwardSaturating(buffer.data(), n);
}

} // namespace spectral
