// The inner loops of the partitioned convolver, vectorised eight floats wide. The widest vectors
// the processor offers are chosen at load; every path sums in the same order, so results are
// bit-identical on every machine.
#pragma once

#include <cstddef>

namespace spectral {

// Sum of a[i] * b[i] for i < count: 32 interleaved partial sums (lane i mod 32) over the leading
// multiple of 32 and the first eight of them over further whole eights, combined in a fixed tree,
// then the last count mod 8 products added in order.
float dotProduct(const float* a, const float* b, std::size_t count) noexcept;

// acc += x * h over count complex bins held split (real parts and imaginary parts in separate
// arrays): accRe += xRe hRe - xIm hIm, accIm += xRe hIm + xIm hRe. count is a multiple of 8.
void multiplyAddSplit(const float* xRe, const float* xIm, const float* hRe, const float* hIm,
                      float* accRe, float* accIm, std::size_t count) noexcept;

} // namespace spectral
