// What the processor offers beyond the baseline instruction set, found once at load.
#pragma once

namespace spectral {

// True when the processor and the operating system run AVX2 code. The answer is fixed the first
// time it is asked, which the library's load-time choices of code path make.
bool processorHasAvx2() noexcept;

} // namespace spectral
