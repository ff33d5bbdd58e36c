// Filtering Hann-windowed analysis frames by an impulse response given as a frame of per-bin
// gains: inside the single frame, or over a 2N-sample stretch rebuilt from the stream's last
// frames.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "spectral/arithmetic/frame.h"

namespace spectral {

// A response frame is a frame of per-bin gains: all bins (1, 0) pass the signal unchanged. Read as
// a frame, its DC and Nyquist carry half the inner bins' scale, so they are halved before a window
// is applied to its time signal and doubled after (the impulse response of an impulse recorded
// with the frame scaling therefore needs a gain of N/2).
//
// Every function here keeps finite frames and responses finite: products, sums and transforms
// that would leave the float range are held to +-FLT_MAX, and are the plain ones otherwise.

// Writes into tapered the response's time signal times cos^8(pi t / N): 1 at t = 0, 0 at t = N/2,
// so the response's causal half and its negative times fade out before they could wrap round a
// frame. response is unchanged on return; tapered needs response.size() bins and must not overlap
// it. Responses of fewer than 2 bins are copied unchanged.
void taperResponse(std::span<ComplexBin> response, std::span<ComplexBin> tapered) noexcept;

// In place on a Hann-windowed frame: removes the window (taking the sample at t = 0 as 0),
// multiplies every bin by the tapered response (scratch receives it, response.size() bins) and
// windows the result again. frame and response have the same size, at least 3 bins; otherwise
// nothing changes.
void convolveWindowed(std::span<ComplexBin> frame, std::span<ComplexBin> response,
                      std::span<ComplexBin> scratch) noexcept;

// The longest frame the stretch methods serve: they transform 2N points, and the transforms end at
// 16384.
inline constexpr int kMaxSegmentFrameLength = kMaxFrameLength / 2;

// Filters a stream of Hann-windowed frames (N from 4 to 8192) overlapping K-fold through a 2N-
// sample stretch of signal rebuilt from the current frame, the frame K back and the frame K/2 back
// (an 8-frame ring of time signals): rising half Hann over [0, N/2), the signal over [N/2, 3N/2),
// falling half Hann over [3N/2, 2N). With K = 0 (no usable overlap) both look-backs read the
// current slot. Each call stores the frame's signal in the ring and moves on by one slot.
class SegmentConvolver {
public:
    static constexpr bool serves(std::size_t bins) noexcept {
        return bins >= 3 && 2 * (bins - 1) <= kMaxSegmentFrameLength &&
               isPowerOfTwo(static_cast<std::int64_t>(bins - 1));
    }

    // K: 2, 4, 8 or 0. A change clears the ring, so a new stream never mixes with the old one.
    void setOverlap(int overlap) noexcept;

    // The frame of the centre N samples of the stretch convolved with the tapered response (the
    // response repeated over 2N samples, times cos^8(pi t / 2N)), Hann-windowed again, written
    // over frame. With all-one gains it is the frame K/2 frames back. response is used as scratch.
    // Returns false, changing nothing, when serves() fails or the sizes differ.
    bool convolveSegment(std::span<ComplexBin> frame, std::span<ComplexBin> response) noexcept;

    // Scales frame in place, each peak's region of the stretch's 2N-point spectrum (under a 2N
    // Hann window) by the response's gain at the peak; a frame without peaks becomes zeros.
    // Returns false, changing nothing, when serves() fails or the sizes differ.
    bool convolvePeakRegions(std::span<ComplexBin> frame,
                             std::span<const ComplexBin> response) noexcept;

private:
    static constexpr std::size_t kSlots = 8;
    static constexpr std::size_t kStretchBins = kMaxSegmentFrameLength + 1;

    // Rebuilds the stretch of 2N samples in work_ from frame and the ring, and stores the frame's
    // signal in the current slot.
    void rebuildStretch(std::span<const ComplexBin> frame, std::size_t n) noexcept;
    void fillSegmentWindow(std::size_t n) noexcept;
    void advance() noexcept { ringIndex_ = (ringIndex_ + 1) % kSlots; }
    float* workFloats() noexcept { return &work_[0].re; }
    std::array<float, kMaxSegmentFrameLength>& slotBack(int framesBack) noexcept {
        return ring_[(ringIndex_ + kSlots - static_cast<std::size_t>(framesBack)) % kSlots];
    }

    std::array<std::array<float, kMaxSegmentFrameLength>, kSlots> ring_{};
    std::size_t ringIndex_ = 0;
    int overlap_ = 0;
    // The stretch, then its N + 1 bins: 2N + 2 floats.
    std::array<ComplexBin, kStretchBins> work_{};
    std::array<ComplexBin, kStretchBins> spread_{};
    std::array<ComplexBin, kStretchBins> tapered_{};
    std::array<float, 2 * kMaxSegmentFrameLength> segmentWindow_{};
    std::size_t segmentWindowLength_ = 0;
};

} // namespace spectral
