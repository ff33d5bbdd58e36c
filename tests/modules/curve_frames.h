// Frames built and read back as bins, for the tests of the curve-driven modules.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "host/part_fixture.h"
#include "spectral/frame.h"

namespace curve_test {

using spectral::ComplexBin;

inline int binsOf(int n) {
    return n / 2 + 1;
}

// A frame of bins floats with bin k = makeBin(k).
inline std::vector<float> frameOf(int bins, const std::function<ComplexBin(int)> &makeBin) {
    std::vector<float> floats(static_cast<std::size_t>(2 * bins));
    for (int k = 0; k < bins; ++k) {
        const ComplexBin b = makeBin(k);
        floats[static_cast<std::size_t>(2 * k)] = b.re;
        floats[static_cast<std::size_t>(2 * k + 1)] = b.im;
    }
    return floats;
}

inline std::vector<float> flatFrame(int bins, ComplexBin value) {
    return frameOf(bins, [value](int) { return value; });
}

inline std::vector<ComplexBin> binsSent(const host::SentValue &sent) {
    const std::vector<float> floats = sent.asFloats();
    std::vector<ComplexBin> bins(floats.size() / 2);
    for (std::size_t k = 0; k < bins.size(); ++k)
        bins[k] = {floats[2 * k], floats[2 * k + 1]};
    return bins;
}

// The bins of the only frame sent on pin so far (empty when there is not exactly one).
inline std::vector<ComplexBin> onlyFrame(const host::PartFixture &f, std::int32_t pin) {
    const auto sent = f.sentOn(pin);
    return sent.size() == 1 ? binsSent(sent[0]) : std::vector<ComplexBin>{};
}

} // namespace curve_test
