// Linear frequency shifts of a frame: by whole bins, or exactly through the frame's analytic signal
// modulated by a complex sinusoid.
#pragma once

#include <span>

#include "spectral/arithmetic/frame.h"

namespace spectral {

// output[i] = complexProduct(input[i - shiftBins], rotation) where that source bin exists, else
// 0; then the imaginary parts of output's DC and Nyquist are set to 0. output needs input.size()
// bins and must not overlap input (only those bins are written); a shorter output is left
// untouched. A shift of input.size() bins or more either way gives all zeros.
void shiftWholeBins(std::span<const ComplexBin> input, std::span<ComplexBin> output, int shiftBins,
                    ComplexBin rotation) noexcept;

// Shifts every frequency of input (bins of length N = 2 * (bins - 1)) up by shiftBins, a real
// number of bins, into work, N complex points: the frame times rotation becomes an analytic signal
// (bins past Nyquist 0), its N complex samples are multiplied by a running rotation of shiftBins /
// N cycles per sample, and the forward transform gives the shifted frame in work[0 .. bins - 1]
// with its DC and Nyquist imaginary parts set to 0. Products and transforms saturate (finite bins
// give finite bins) and are the plain ones for bins below 2^100. What moves past Nyquist or below
// DC is lost; a shift beyond N/2 wraps round the circle. Needs a valid FFT length N, a finite shift
// and work of at least N points; otherwise work is left untouched and false returned.
bool shiftExactly(std::span<const ComplexBin> input, std::span<ComplexBin> work, float shiftBins,
                  ComplexBin rotation) noexcept;

} // namespace spectral
