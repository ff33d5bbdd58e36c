// The transforms' AVX2 path: the shared kernels over eight lanes. Like every *_avx2.cpp unit it
// is compiled for AVX2 but not FMA, whose fused products would round differently from the other
// paths, and the library calls into it only after finding AVX2 on the processor.
#include "spectral/transforms/fft_kernels.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#include "spectral/arithmetic/vector_lanes.h"

namespace spectral {
namespace {

// Blocks of 64 need eight of them across the lanes; shorter transforms gain nothing from eight.
void realForwardAvx2(float* buffer, unsigned n) noexcept {
    if (n >= 512)
        realForwardLanes<Avx2Lanes, 64>(buffer, n);
    else if (n == 256)
        realForwardLanes<Avx2Lanes, 32>(buffer, n);
    else
        return kBaselineFftPath.realForward(buffer, n);
    finishRealForward(buffer, n);
}

// Below 512 the baseline's blocks of 64 serve: the buffer's last element, which the inverse leaves
// holding a value of its stages, then matches the baseline's.
void realInverseAvx2(float* buffer, unsigned n) noexcept {
    if (n < 512)
        return kBaselineFftPath.realInverse(buffer, n);
    prepareRealInverse(buffer, n);
    realInverseLanes<Avx2Lanes, 64>(buffer, n);
}

// The complex transforms are written for four lanes alone (their stages in fft.cpp pair two bins
// per vector, over no lane type) and serve only the frequency shifter, so this path runs the
// baseline's code: the same instructions, hence the same bits, until a kernel over lanes exists.
void complexInverseAvx2(ComplexBin* buffer, unsigned n) noexcept {
    kBaselineFftPath.complexInverse(buffer, n);
}

void complexForwardAvx2(ComplexBin* buffer, unsigned n) noexcept {
    kBaselineFftPath.complexForward(buffer, n);
}

// The baseline's test, limit - 1 - |v|'s pattern turning negative where |v| reaches the limit,
// over 32 values at a time in four independent accumulators, so that a whole frame is read at the
// pace of the loads rather than of one chain of ors.
bool allMagnitudesBelowAvx2(const float* values, std::size_t count, std::uint32_t limit) noexcept {
    const auto top = static_cast<std::int32_t>(limit - 1);
    const Bits8 topLanes(top), magnitudeBits(0x7FFFFFFF);
    const auto reachedIn = [&](const float* p) {
        return topLanes - (Bits8::load(p) & magnitudeBits);
    };
    Bits8 a(0), b = a, c = a, d = a;
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        a = a | reachedIn(values + i);
        b = b | reachedIn(values + i + 8);
        c = c | reachedIn(values + i + 16);
        d = d | reachedIn(values + i + 24);
    }
    for (; i + 8 <= count; i += 8)
        a = a | reachedIn(values + i);
    std::int32_t reached = anyNegative((a | b) | (c | d)) ? -1 : 0;
    for (; i < count; ++i)
        reached |= top - (std::bit_cast<std::int32_t>(values[i]) & 0x7FFFFFFF);
    return reached >= 0;
}

} // namespace

extern const FftPath kAvx2FftPath{"avx2",
                                  realForwardAvx2,
                                  realInverseAvx2,
                                  complexInverseAvx2,
                                  complexForwardAvx2,
                                  allMagnitudesBelowAvx2};

} // namespace spectral
