// Zero-latency convolution of a stream with a long response: the first partition of taps applied
// directly as a dot product over the input history, the rest in uniform partitions of the same
// length applied once per block by real transforms of twice that length, through a
// frequency-domain delay line joined by overlap-add.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "spectral/arithmetic/float_range.h"
#include "spectral/convolution/convolution_kernels.h"
#include "spectral/transforms/fft.h"
#include "spectral/transforms/saturating_fft.h"

namespace spectral {

// Response taps of at most PartitionTaps * MaxPartitions; blocks of PartitionTaps input samples.
// Every buffer is a fixed member: an object of the largest size is several megabytes, so it lives
// inside a heap-allocated owner, never on the stack.
template <int PartitionTaps, int MaxPartitions> class PartitionedConvolver {
    static_assert(PartitionTaps >= 32 && PartitionTaps % 32 == 0 && 2 * PartitionTaps <= 16384);
    static_assert(MaxPartitions >= 2);

public:
    static constexpr int kPartitionTaps = PartitionTaps;
    static constexpr std::int64_t kMaxTaps = std::int64_t{PartitionTaps} * MaxPartitions;

    // Takes the first kMaxTaps taps of response (non-finite taps count as 0). At a block boundary
    // (atBlockBoundary) the head changes at once, while the samples of the block just completed
    // keep meeting the head taps they arrived under; that block then meets the new partitions, and
    // what earlier blocks left in the delay line keeps the previous response. Elsewhere call
    // reset() afterwards. Costs one transform of twice the partition per partition.
    void setResponse(std::span<const float> response) noexcept {
        previousHeadReversed = headReversed;
        const auto count = static_cast<std::int64_t>(
            std::min<std::size_t>(response.size(), static_cast<std::size_t>(kMaxTaps)));
        partitions = static_cast<int>((count + PartitionTaps - 1) / PartitionTaps);
        const auto tapAt = [&](std::int64_t k) {
            const float h = k < count ? response[static_cast<std::size_t>(k)] : 0.0f;
            return std::isfinite(h) ? h : 0.0f;
        };
        for (int k = 0; k < PartitionTaps; ++k)
            headReversed[static_cast<std::size_t>(PartitionTaps - 1 - k)] = tapAt(k);
        largestPartitionPart = 0;
        for (int p = 1; p < partitions; ++p) {
            // Taps times PartitionTaps, DC and Nyquist doubled: the plain DFT of the partition
            // zero-padded to the transform, so that the inverse of (forward of a block) times it
            // is the plain linear convolution of block and partition.
            const std::int64_t first = std::int64_t{p} * PartitionTaps;
            for (int k = 0; k < PartitionTaps; ++k)
                transform[static_cast<std::size_t>(k)] =
                    saturatingProduct(static_cast<float>(PartitionTaps), tapAt(first + k));
            std::fill(transform.begin() + PartitionTaps, transform.end(), 0.0f);
            realFftForwardSaturating(transform.data(), kTransformLength);
            transform[0] = saturatingProduct(transform[0], 2.0f);
            transform[kTransformLength] = saturatingProduct(transform[kTransformLength], 2.0f);
            largestPartitionPart = std::max(largestPartitionPart, largestMagnitudeBits(transform));
            splitInto(partitionSpectra[static_cast<std::size_t>(p - 1)]);
        }
        if (blockFill == PartitionTaps) {
            runBlockStage();
            blockFill = 0;
        }
        // Set after the block stage, which ends the handoff of the block before.
        handoff = true;
    }

    // Forgets every input taken: the output goes on as if the input had been silent until now.
    void reset() noexcept {
        for (int s = 0; s < liveSlots; ++s)
            ring[static_cast<std::size_t>((ringIndex + s) % kRingSlots)] = SplitSpectrum{};
        history.fill(0.0f);
        blockOutput.fill(0.0f);
        nextBlockOutput.fill(0.0f);
        ringIndex = 0;
        liveSlots = 0;
        heldBlocks = 0;
        blockFill = 0;
        handoff = false;
    }

    // One input sample in, its output sample out: y[n] = sum of h[k] x[n - k] over the response,
    // the current sample's own contribution included. Once per PartitionTaps samples the call
    // also runs the block stage (two transforms and one multiply-add per partition). Finite
    // inputs and taps give finite outputs: sums and transforms that would leave the float range
    // are held to it, and are the plain ones wherever nothing comes near it.
    float process(float x) noexcept {
        if (blockFill == PartitionTaps) {
            runBlockStage();
            blockFill = 0;
        }
        const int j = blockFill;
        history[static_cast<std::size_t>(PartitionTaps + j)] = x;
        const float y = saturatingSum(headOutput(j), blockOutput[static_cast<std::size_t>(j)]);
        ++blockFill;
        return y;
    }

    // True when the next sample begins a block: a new response applies exactly from there.
    bool atBlockBoundary() const noexcept { return blockFill == 0 || blockFill == PartitionTaps; }
    // True when a block of input is complete and its block stage is still to run.
    bool blockComplete() const noexcept { return blockFill == PartitionTaps; }

    // Partitions of the current response, the direct head included; 0 before any response.
    int partitionCount() const noexcept { return partitions; }

private:
    static constexpr unsigned kTransformLength = 2 * PartitionTaps;
    // Bins 0..PartitionTaps, padded to whole vectors of eight with zeros that stay zero.
    static constexpr std::size_t kLaneBins = (PartitionTaps + 1 + 7) / 8 * 8;
    // The ring keeps its full length whatever the response, so a response of another length
    // never reorders the contributions still pending in it.
    static constexpr int kRingSlots = MaxPartitions - 1;

    struct SplitSpectrum {
        std::array<float, kLaneBins> re{};
        std::array<float, kLaneBins> im{};
    };

    void splitInto(SplitSpectrum& spectrum) noexcept {
        for (std::size_t k = 0; k <= PartitionTaps; ++k) {
            spectrum.re[k] = transform[2 * k];
            spectrum.im[k] = transform[2 * k + 1];
        }
    }

    // The direct head over the last PartitionTaps inputs, held oldest first in history[j + 1..].
    // In the first block after a new response the inputs of the block before still meet the head
    // taps they arrived under.
    float headOutput(int j) noexcept {
        const float* window = history.data() + j + 1;
        if (!handoff)
            return heldDotProduct(headReversed.data(), window, PartitionTaps);
        const auto older = static_cast<std::size_t>(PartitionTaps - 1 - j);
        return saturatingSum(heldDotProduct(previousHeadReversed.data(), window, older),
                             heldDotProduct(headReversed.data() + older, window + older,
                                            static_cast<std::size_t>(j + 1)));
    }

    // dotProduct, or where its float sums leave the float range, the sum in double held to it.
    static float heldDotProduct(const float* a, const float* b, std::size_t count) noexcept {
        const float plain = dotProduct(a, b, count);
        if (std::isfinite(plain)) [[likely]]
            return plain;
        double sum = 0.0;
        for (std::size_t i = 0; i < count; ++i)
            sum += static_cast<double>(a[i]) * static_cast<double>(b[i]);
        return holdToFloatRange(sum);
    }

    // True when this block's products with every partition, summed into a slot with those of
    // every other block, might leave the float range: each part of a product is below twice the
    // largest parts' product, and a slot sums at most MaxPartitions of them.
    bool productsMayOverflow() const noexcept {
        const auto largestInput = static_cast<double>(
            std::bit_cast<float>(std::min(largestMagnitudeBits(transform), 0x7F7FFFFFu)));
        const auto largestPartition =
            static_cast<double>(std::bit_cast<float>(std::min(largestPartitionPart, 0x7F7FFFFFu)));
        return 2.0 * largestInput * largestPartition * MaxPartitions >= 0x1p126;
    }

    // multiplyAddSplit in double, every sum held to the float range.
    static void multiplyAddHeld(const SplitSpectrum& x, const SplitSpectrum& h,
                                SplitSpectrum& acc) noexcept {
        for (std::size_t k = 0; k < kLaneBins; ++k) {
            const auto xr = static_cast<double>(x.re[k]), xi = static_cast<double>(x.im[k]);
            const auto hr = static_cast<double>(h.re[k]), hi = static_cast<double>(h.im[k]);
            acc.re[k] = holdToFloatRange(static_cast<double>(acc.re[k]) + (xr * hr - xi * hi));
            acc.im[k] = holdToFloatRange(static_cast<double>(acc.im[k]) + (xr * hi + xi * hr));
        }
    }

    // The block just completed meets every partition, each product accumulating in the slot of
    // the output block it starts in; then the slot of the coming block goes back to time.
    void runBlockStage() noexcept {
        if (partitions > 1) {
            std::copy_n(history.begin() + PartitionTaps, PartitionTaps, transform.begin());
            std::fill(transform.begin() + PartitionTaps, transform.end(), 0.0f);
            realFftForwardSaturating(transform.data(), kTransformLength);
            splitInto(inputSpectrum);
            // Once a block's products may overflow, the slots may hold values near the float
            // range until every slot it reached has gone out: until then every block's products
            // are summed in double and held.
            if (productsMayOverflow())
                heldBlocks = kRingSlots;
            for (int p = 1; p < partitions; ++p) {
                const SplitSpectrum& h = partitionSpectra[static_cast<std::size_t>(p - 1)];
                SplitSpectrum& slot =
                    ring[static_cast<std::size_t>((ringIndex + p - 1) % kRingSlots)];
                if (heldBlocks > 0) [[unlikely]]
                    multiplyAddHeld(inputSpectrum, h, slot);
                else
                    multiplyAddSplit(inputSpectrum.re.data(), inputSpectrum.im.data(), h.re.data(),
                                     h.im.data(), slot.re.data(), slot.im.data(), kLaneBins);
            }
            liveSlots = std::max(liveSlots, partitions - 1);
        }
        if (liveSlots > 0) {
            SplitSpectrum& slot = ring[static_cast<std::size_t>(ringIndex)];
            for (std::size_t k = 0; k <= PartitionTaps; ++k) {
                transform[2 * k] = slot.re[k];
                transform[2 * k + 1] = slot.im[k];
            }
            realFftInverseSaturating(transform.data(), kTransformLength);
            for (std::size_t i = 0; i < PartitionTaps; ++i) {
                blockOutput[i] = saturatingSum(nextBlockOutput[i], transform[i]);
                nextBlockOutput[i] = transform[PartitionTaps + i];
            }
            slot = SplitSpectrum{};
            --liveSlots;
            ringIndex = (ringIndex + 1) % kRingSlots;
        } else {
            blockOutput = nextBlockOutput;
            nextBlockOutput.fill(0.0f);
        }
        std::copy_n(history.begin() + PartitionTaps, PartitionTaps, history.begin());
        handoff = false;
        if (heldBlocks > 0)
            --heldBlocks;
    }

    std::array<float, PartitionTaps> headReversed{};
    std::array<float, PartitionTaps> previousHeadReversed{};
    // The previous block's inputs, then the current block's.
    std::array<float, 2 * PartitionTaps> history{};
    // Partition p (1..MaxPartitions - 1) at p - 1.
    std::array<SplitSpectrum, MaxPartitions - 1> partitionSpectra{};
    std::array<SplitSpectrum, kRingSlots> ring{};
    SplitSpectrum inputSpectrum{};
    std::array<float, kTransformLength + 2> transform{};
    // Partition output of the current block, and what the last slot left for the next one.
    std::array<float, PartitionTaps> blockOutput{};
    std::array<float, PartitionTaps> nextBlockOutput{};
    int partitions = 0;
    int ringIndex = 0;
    // Slots from ringIndex on that may hold pending contributions.
    int liveSlots = 0;
    // The largest part of the partition spectra, as its bit pattern.
    std::uint32_t largestPartitionPart = 0;
    // Blocks to go whose products are summed in double and held.
    int heldBlocks = 0;
    int blockFill = 0;
    bool handoff = false;
};

} // namespace spectral
