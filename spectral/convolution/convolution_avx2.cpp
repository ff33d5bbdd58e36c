// The partitioned convolver's inner loops over eight AVX2 lanes. Compiled for AVX2 without FMA;
// called only where the processor has AVX2.
#include "spectral/convolution/convolution_paths.h"

namespace spectral {

extern const ConvolutionPath kAvx2ConvolutionPath{"avx2", dotWith<Vec8>, multiplyAddWith<Vec8>};

} // namespace spectral
