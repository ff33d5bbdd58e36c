// The fixed-capacity frame buffer every module keeps its frames in: room for the largest frame,
// handed out as spans of the frame it currently holds.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "spectral/arithmetic/frame.h"

namespace kit {

using spectral::ComplexBin;

// Holds up to kMaxBins bins; the same memory is the n + 2 floats of a real transform (re and im
// interleaved, DC first), so a frame can be transformed in place. Setting the bin count keeps the
// values already held, which lets running sums and delay slots live in the buffer.
class FrameBuffer {
public:
    static constexpr std::size_t kCapacityBins = spectral::kMaxBins;
    static_assert(2 * kCapacityBins == spectral::kMaxTransformFloats);

    std::size_t binCount() const noexcept { return binCount_; }

    // Bin counts above the capacity are held to it.
    void setBinCount(std::size_t count) noexcept { binCount_ = std::min(count, kCapacityBins); }

    std::span<ComplexBin> bins() noexcept { return {bins_.data(), binCount_}; }
    std::span<const ComplexBin> bins() const noexcept { return {bins_.data(), binCount_}; }

    // The current bins as 2 * binCount() floats: n + 2 for a frame of transform length n.
    std::span<float> floats() noexcept { return {firstFloat(), 2 * binCount_}; }
    std::span<const float> floats() const noexcept { return {firstFloat(), 2 * binCount_}; }

    // Every bin of the capacity, whatever the current count.
    std::span<ComplexBin, kCapacityBins> capacity() noexcept { return bins_; }

private:
    // A bin is two floats with nothing between them (frame.h checks its size), so the array is
    // one run of floats.
    float* firstFloat() noexcept { return &bins_[0].re; }
    const float* firstFloat() const noexcept { return &bins_[0].re; }

    // On a cache line's start, so that the transforms' vector loads never straddle two lines.
    alignas(64) std::array<ComplexBin, kCapacityBins> bins_{};
    std::size_t binCount_ = 0;
};

} // namespace kit
