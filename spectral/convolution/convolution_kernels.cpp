// The partitioned convolver's inner loops: the baseline path and the choice of path at load.
#include "spectral/convolution/convolution_kernels.h"

#include "spectral/convolution/convolution_paths.h"

namespace spectral {

extern const ConvolutionPath kBaselineConvolutionPath{"baseline", dotWith<Vec4x2>,
                                                      multiplyAddWith<Vec4x2>};

namespace {

// constinit builds the table at compile time, so it already holds both paths, baseline first,
// before any initializer runs, including the one below that reads it.
constinit PathChoice<ConvolutionPath> gConvolutionPaths{kBaselineConvolutionPath,
                                                        kAvx2ConvolutionPath};
// This flag exists only so that chooseAtLoad runs while the library's statics are initialised;
// nothing reads its value.
[[maybe_unused]] const bool gConvolutionPathChosen = gConvolutionPaths.chooseAtLoad();

} // namespace

const PathChoice<ConvolutionPath>& convolutionPaths() noexcept {
    return gConvolutionPaths;
}

float dotProduct(const float* a, const float* b, std::size_t count) noexcept {
    // Each call goes through the function pointers of the path chosen at load.
    return gConvolutionPaths.chosen().dot(a, b, count);
}

void multiplyAddSplit(const float* xRe, const float* xIm, const float* hRe, const float* hIm,
                      float* accRe, float* accIm, std::size_t count) noexcept {
    gConvolutionPaths.chosen().multiplyAdd(xRe, xIm, hRe, hIm, accRe, accIm, count);
}

} // namespace spectral
