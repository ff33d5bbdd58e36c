// The spectrum shift's blocks over eight AVX2 lanes (one vector holds a block's re parts, one its
// im parts) and its interpolators eight at a time. Compiled for AVX2 without FMA; called only where
// the processor has AVX2.
#include "spectral/peaks/shift_kernel.h"

namespace spectral {

extern const ShiftPath kAvx2ShiftPath{"avx2", addShiftBlocksWith<ShiftLanesAvx2>,
                                      makeShiftTapsWith<ShiftLanesAvx2>};

} // namespace spectral
