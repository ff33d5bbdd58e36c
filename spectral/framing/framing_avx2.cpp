// The framing's window loops eight samples at a time. Compiled for AVX2 without FMA, which would
// fuse the product into the sum; called only where the processor has AVX2.
#include "spectral/framing/framing_paths.h"

namespace spectral {

extern const FramingPath kAvx2FramingPath{"avx2", applyWindowWith<Vec8>, addWindowedWith<Vec8>};

} // namespace spectral
