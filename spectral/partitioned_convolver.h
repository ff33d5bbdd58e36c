// Zero-latency convolution of a stream with a long response: the first partition of taps applied
// directly as a dot product over the input history, the rest in uniform partitions of the same
// length applied once per block by real transforms of twice that length, through a
// frequency-domain delay line joined by overlap-add.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "spectral/convolution_kernels.h"
#include "spectral/fft.h"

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

    // Takes the first kMaxTaps taps of response (non-finite taps count as 0) for every input
    // sample from the next block on; the samples already taken keep ringing out with the response
    // they arrived under, so the output never jumps to a state no input produced. Exact at a block
    // boundary (atBlockBoundary); elsewhere call reset() afterwards. Costs one transform of twice
    // the partition per partition.
    void setResponse(std::span<const float> response) noexcept {
        if (blockFill == PartitionTaps) {
            runBlockStage();
            blockFill = 0;
        }
        previousHeadReversed = headReversed;
        handoff = true;
        const auto count = static_cast<std::int64_t>(
            std::min<std::size_t>(response.size(), static_cast<std::size_t>(kMaxTaps)));
        partitions = static_cast<int>((count + PartitionTaps - 1) / PartitionTaps);
        const auto tapAt = [&](std::int64_t k) {
            const float h = k < count ? response[static_cast<std::size_t>(k)] : 0.0f;
            return std::isfinite(h) ? h : 0.0f;
        };
        for (int k = 0; k < PartitionTaps; ++k)
            headReversed[static_cast<std::size_t>(PartitionTaps - 1 - k)] = tapAt(k);
        for (int p = 1; p < partitions; ++p) {
            // Taps times PartitionTaps, DC and Nyquist doubled: the plain DFT of the partition
            // zero-padded to the transform, so that the inverse of (forward of a block) times it
            // is the plain linear convolution of block and partition.
            const std::int64_t first = std::int64_t{p} * PartitionTaps;
            for (int k = 0; k < PartitionTaps; ++k)
                transform[static_cast<std::size_t>(k)] =
                    static_cast<float>(PartitionTaps) * tapAt(first + k);
            std::fill(transform.begin() + PartitionTaps, transform.end(), 0.0f);
            realFftForward(transform.data(), kTransformLength);
            transform[0] *= 2.0f;
            transform[kTransformLength] *= 2.0f;
            splitInto(partitionSpectra[static_cast<std::size_t>(p - 1)]);
        }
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
        blockFill = 0;
        handoff = false;
    }

    // One input sample in, its output sample out: y[n] = sum of h[k] x[n - k] over the response,
    // the current sample's own contribution included. Once per PartitionTaps samples the call
    // also runs the block stage (two transforms and one multiply-add per partition).
    float process(float x) noexcept {
        if (blockFill == PartitionTaps) {
            runBlockStage();
            blockFill = 0;
        }
        const int j = blockFill;
        history[static_cast<std::size_t>(PartitionTaps + j)] = x;
        const float y = headOutput(j) + blockOutput[static_cast<std::size_t>(j)];
        ++blockFill;
        return y;
    }

    // True when the next sample begins a block: a new response applies exactly from there.
    bool atBlockBoundary() const noexcept { return blockFill == 0 || blockFill == PartitionTaps; }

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
    // In the first block after a new response the inputs of the block before still meet the
    // taps they arrived under.
    float headOutput(int j) noexcept {
        const float* window = history.data() + j + 1;
        if (!handoff)
            return dotProduct(headReversed.data(), window, PartitionTaps);
        const auto older = static_cast<std::size_t>(PartitionTaps - 1 - j);
        return dotProduct(previousHeadReversed.data(), window, older) +
               dotProduct(headReversed.data() + older, window + older,
                          static_cast<std::size_t>(j + 1));
    }

    // The block just completed meets every partition, each product accumulating in the slot of
    // the output block it starts in; then the slot of the coming block goes back to time.
    void runBlockStage() noexcept {
        if (partitions > 1) {
            std::copy_n(history.begin() + PartitionTaps, PartitionTaps, transform.begin());
            std::fill(transform.begin() + PartitionTaps, transform.end(), 0.0f);
            realFftForward(transform.data(), kTransformLength);
            splitInto(inputSpectrum);
            for (int p = 1; p < partitions; ++p) {
                const SplitSpectrum& h = partitionSpectra[static_cast<std::size_t>(p - 1)];
                SplitSpectrum& slot =
                    ring[static_cast<std::size_t>((ringIndex + p - 1) % kRingSlots)];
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
            realFftInverse(transform.data(), kTransformLength);
            for (std::size_t i = 0; i < PartitionTaps; ++i) {
                blockOutput[i] = nextBlockOutput[i] + transform[i];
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
    int blockFill = 0;
    bool handoff = false;
};

} // namespace spectral
