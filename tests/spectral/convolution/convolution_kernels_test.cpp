// The convolver's inner loops against the same sums and products formed in double precision.
#include "spectral/convolution/convolution_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "support/test_signals.h"

namespace {

using test_signals::noise;

// Every count through the three stages of the sum: whole 32s, whole 8s and single products.
TEST(ConvolutionKernels, DotProductEqualsTheSumOfProducts) {
    const std::vector<float> a = noise(300, 18);
    const std::vector<float> b = noise(300, 19);
    for (std::size_t count = 0; count <= 300; ++count) {
        double want = 0.0, bound = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            want += static_cast<double>(a[i]) * static_cast<double>(b[i]);
            bound += std::fabs(static_cast<double>(a[i]) * static_cast<double>(b[i]));
        }
        // A float sum of count products: at most about count * 6e-8 of the bound.
        ASSERT_NEAR(spectral::dotProduct(a.data(), b.data(), count), want, 1e-6 * bound + 1e-30)
            << count;
    }
}

TEST(ConvolutionKernels, MultiplyAddAccumulatesComplexProducts) {
    const std::vector<float> v = noise(6 * 16, 20);
    std::vector<float> accRe(v.begin() + 64, v.begin() + 80);
    std::vector<float> accIm(v.begin() + 80, v.begin() + 96);
    const std::vector<float> re0 = accRe, im0 = accIm;
    spectral::multiplyAddSplit(v.data(), v.data() + 16, v.data() + 32, v.data() + 48, accRe.data(),
                               accIm.data(), 16);
    for (std::size_t i = 0; i < 16; ++i) {
        const std::complex<double> x(v[i], v[16 + i]), h(v[32 + i], v[48 + i]);
        const std::complex<double> want = std::complex<double>(re0[i], im0[i]) + x * h;
        EXPECT_NEAR(accRe[i], want.real(), 1e-6) << i;
        EXPECT_NEAR(accIm[i], want.imag(), 1e-6) << i;
    }
}

} // namespace
