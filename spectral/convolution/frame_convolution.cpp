// Frame convolution inside one frame and over a stretch rebuilt from the stream's last frames.
#include "spectral/convolution/frame_convolution.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "spectral/arithmetic/bin_arithmetic.h"
#include "spectral/arithmetic/circle.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/portable_math.h"
#include "spectral/framing/spectral_windows.h"
#include "spectral/transforms/fft.h"
#include "spectral/transforms/saturating_fft.h"

namespace spectral {

namespace {

// A peak must stand out of its neighbours by this much power: below it, rounding noise in an
// empty stretch would make peaks of its own.
constexpr float kMinPeakProminence = 2.5e-9f;

// The response's gain at bin j of the 2N grid: its own bin j/2, or between two bins their mean.
ComplexBin gainAtDoubledBin(std::span<const ComplexBin> response, std::size_t j) {
    if (j % 2 == 0)
        return response[j / 2];
    const ComplexBin a = response[(j - 1) / 2];
    const ComplexBin b = response[(j + 1) / 2];
    const ComplexBin mean = scaled(a + b, 0.5f);
    // The sum of two gains near the float range leaves it; their halves' sum cannot.
    if (std::isfinite(mean.re) && std::isfinite(mean.im)) [[likely]]
        return mean;
    return scaled(a, 0.5f) + scaled(b, 0.5f);
}

// Gains over the 2N grid (stretch.size() bins): each peak's region, from the valley before it to
// the valley after it, takes the response's gain at the peak; bins before the first valley 0.
void fillRegionGains(std::span<const ComplexBin> stretch, std::span<const ComplexBin> response,
                     std::span<ComplexBin> gains) {
    const std::size_t last = stretch.size() - 1;
    const auto power = [&stretch, last](std::size_t j, std::ptrdiff_t offset) {
        const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(j) + offset;
        if (i < 0 || i > static_cast<std::ptrdiff_t>(last))
            return 0.0f;
        return squaredMagnitude(stretch[static_cast<std::size_t>(i)]);
    };
    ComplexBin value{};
    std::size_t fill = 0;
    std::size_t valley = 0;
    float lowest = std::numeric_limits<float>::infinity();
    for (std::size_t j = 0; j <= last; ++j) {
        const float p = power(j, 0);
        const float left = power(j, -1);
        const float right = power(j, 1);
        if (p > left && p >= right && 2.0f * p - left - right >= kMinPeakProminence) {
            std::fill(gains.begin() + static_cast<std::ptrdiff_t>(fill),
                      gains.begin() + static_cast<std::ptrdiff_t>(std::max(fill, valley)), value);
            fill = std::max(fill, valley);
            value = gainAtDoubledBin(response, j);
            lowest = std::numeric_limits<float>::infinity();
        } else if (p < lowest) {
            lowest = p;
            valley = j;
        }
    }
    std::fill(gains.begin() + static_cast<std::ptrdiff_t>(fill),
              gains.begin() + static_cast<std::ptrdiff_t>(last + 1), value);
}

} // namespace

void taperResponse(std::span<ComplexBin> response, std::span<ComplexBin> tapered) noexcept {
    const std::size_t bins = response.size();
    if (tapered.size() < bins)
        return;
    if (bins < 2) {
        std::copy(response.begin(), response.end(), tapered.begin());
        return;
    }
    const float dc = response.front().re;
    const float nyquist = response.back().re;
    response.front().re = 0.5f * dc;
    response.back().re = 0.5f * nyquist;
    applyCos8Spectral(response, tapered);
    response.front().re = dc;
    response.back().re = nyquist;
    tapered.front().re = saturatingProduct(tapered.front().re, 2.0f);
    tapered[bins - 1].re = saturatingProduct(tapered[bins - 1].re, 2.0f);
}

void convolveWindowed(std::span<ComplexBin> frame, std::span<ComplexBin> response,
                      std::span<ComplexBin> scratch) noexcept {
    const std::size_t bins = frame.size();
    if (bins < 3 || response.size() != bins || scratch.size() < bins)
        return;
    removeHannSpectral(frame, 0.0f);
    taperResponse(response, scratch);
    for (std::size_t k = 0; k < bins; ++k)
        frame[k] = complexProduct(frame[k], scratch[k]);
    applyHannSpectral(frame);
}

void SegmentConvolver::setOverlap(int overlap) noexcept {
    if (overlap == overlap_)
        return;
    overlap_ = overlap;
    for (auto& slot : ring_)
        slot.fill(0.0f);
}

void SegmentConvolver::rebuildStretch(std::span<const ComplexBin> frame, std::size_t n) noexcept {
    float* w = workFloats();
    std::memcpy(w + n, frame.data(), frame.size_bytes());
    realFftInverseSaturating(w + n, static_cast<unsigned>(n));
    // The frame K back starts N samples before the current one: its signal fills the first half,
    // read before the current frame's signal replaces a slot (the same one when K is 0).
    std::array<float, kMaxSegmentFrameLength>& back = slotBack(overlap_);
    std::array<float, kMaxSegmentFrameLength>& current = ring_[ringIndex_];
    for (std::size_t i = 0; i < n; ++i) {
        w[i] = back[i];
        current[i] = w[n + i];
    }
    // The frame K/2 back starts N/2 before the current one and fills the windows' dip between.
    const std::array<float, kMaxSegmentFrameLength>& middle = slotBack(overlap_ / 2);
    for (std::size_t i = 0; i < n; ++i)
        w[n / 2 + i] = saturatingSum(w[n / 2 + i], middle[i]);
}

bool SegmentConvolver::convolveSegment(std::span<ComplexBin> frame,
                                       std::span<ComplexBin> response) noexcept {
    const std::size_t bins = frame.size();
    if (!serves(bins) || response.size() != bins)
        return false;
    const std::size_t n = 2 * (bins - 1);
    rebuildStretch(frame, n);
    realFftForwardSaturating(workFloats(), static_cast<unsigned>(2 * n));

    // The response on the 2N grid: its time signal twice over (every other bin, at twice the
    // scale so that the gains stay the same), then faded to 0 at t = N.
    const std::span<ComplexBin> spread = std::span(spread_).first(n + 1);
    for (std::size_t i = 0; i < bins; ++i) {
        spread[2 * i] = {saturatingProduct(response[i].re, 2.0f),
                         saturatingProduct(response[i].im, 2.0f)};
        if (2 * i + 1 <= n)
            spread[2 * i + 1] = {};
    }
    const std::span<ComplexBin> tapered = std::span(tapered_).first(n + 1);
    taperResponse(spread, tapered);

    for (std::size_t j = 0; j <= n; ++j)
        work_[j] = complexProduct(work_[j], tapered[j]);
    realFftInverseSaturating(workFloats(), static_cast<unsigned>(2 * n));

    // The centre N samples, from N/2 on: their transform lands on bins N/4 on of the work array.
    realFftForwardSaturating(workFloats() + n / 2, static_cast<unsigned>(n));
    const std::span<ComplexBin> centre = std::span(work_).subspan(n / 4, bins);
    applyHannSpectral(centre);
    std::copy(centre.begin(), centre.end(), frame.begin());
    advance();
    return true;
}

void SegmentConvolver::fillSegmentWindow(std::size_t n) noexcept {
    // The stretch carries a rising half Hann over its first N/2 samples and a falling one over its
    // last; dividing them out and applying a Hann window of 2N leaves the signal under that window.
    const auto nf = static_cast<float>(n);
    segmentWindow_[0] = 1.0f;
    for (std::size_t d = 1; d < 2 * n; ++d) {
        const auto df = static_cast<float>(d);
        float shape = 1.0f;
        if (d < n / 2)
            shape = 0.5f * (1.0f - floatCos(2.0f * kPi * df / nf));
        else if (d > 3 * n / 2)
            shape = 0.5f * (1.0f - floatCos(2.0f * kPi * static_cast<float>(2 * n - d) / nf));
        segmentWindow_[d] = (0.5f * (1.0f - floatCos(kPi * df / nf))) / shape;
    }
    segmentWindowLength_ = n;
}

bool SegmentConvolver::convolvePeakRegions(std::span<ComplexBin> frame,
                                           std::span<const ComplexBin> response) noexcept {
    const std::size_t bins = frame.size();
    if (!serves(bins) || response.size() != bins)
        return false;
    const std::size_t n = 2 * (bins - 1);
    if (segmentWindowLength_ != n)
        fillSegmentWindow(n);
    rebuildStretch(frame, n);
    float* w = workFloats();
    for (std::size_t i = 0; i < 2 * n; ++i)
        w[i] = saturatingProduct(w[i], segmentWindow_[i]);
    realFftForwardSaturating(w, static_cast<unsigned>(2 * n));

    const std::span<ComplexBin> gains = std::span(spread_).first(n + 1);
    fillRegionGains(std::span(work_).first(n + 1), response, gains);
    // Each bin of the frame is bin 2k of the 2N grid; its gain is smoothed over the two odd
    // neighbours, mirrored at DC and Nyquist.
    for (std::size_t k = 0; k < bins; ++k) {
        const ComplexBin left = k == 0 ? gains[1] : gains[2 * k - 1];
        const ComplexBin right = 2 * k + 1 <= n ? gains[2 * k + 1] : gains[n - 1];
        const ComplexBin g =
            scaled(left, 0.25f) + scaled(gains[2 * k], 0.5f) + scaled(right, 0.25f);
        frame[k] = complexProduct(frame[k], g);
    }
    advance();
    return true;
}

} // namespace spectral
