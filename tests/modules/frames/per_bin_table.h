// Table rows for one-input per-bin modules: parameter values, then bins in and the exact bins
// expected out at chosen indexes (the Nyquist bin is index kBins - 1).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/frames.h"
#include "support/paths.h"

namespace per_bin {

using test_frames::PrintTo; // table rows print as their names

using test_frames::ComplexBin;
using test_frames::kBins;

struct ParamValue {
    const char* pin;
    float value;
};

struct BinCase {
    int index;
    ComplexBin in;
    ComplexBin expected;
};

struct PerBinRow {
    std::string name;
    const char* id; // a module with pins frameIn and frameOut
    std::vector<ParamValue> params;
    std::vector<BinCase> bins;
    float tolerance = 0.0f; // 0: bit for bit
};

// Runs the row's frame through its module with its parameters set in an earlier group, and
// checks every listed bin.
inline void checkPerBinRow(const PerBinRow& row) {
    host::PartFixture f(kPluginPath, row.id);
    for (const ParamValue& p : row.params)
        f.setFloat(p.pin, p.value, 0);
    std::vector<float> frame = test_frames::patternFrame({});
    for (const BinCase& b : row.bins) {
        frame[static_cast<std::size_t>(2 * b.index)] = b.in.re;
        frame[static_cast<std::size_t>(2 * b.index + 1)] = b.in.im;
    }
    f.setFloats("frameIn", frame, 1);
    f.runBlock(8);
    const auto sent = f.sentOn("frameOut");
    ASSERT_EQ(sent.size(), 1u);
    const auto bins = test_frames::binsOf(sent[0]);
    ASSERT_EQ(bins.size(), static_cast<std::size_t>(kBins));
    for (const BinCase& b : row.bins) {
        SCOPED_TRACE("bin " + std::to_string(b.index));
        const ComplexBin got = bins[static_cast<std::size_t>(b.index)];
        if (row.tolerance == 0.0f) {
            EXPECT_TRUE(test_frames::sameBits(got, b.expected))
                << "got (" << got.re << ", " << got.im << "), expected (" << b.expected.re << ", "
                << b.expected.im << ")";
        } else {
            EXPECT_NEAR(got.re, b.expected.re, row.tolerance);
            EXPECT_NEAR(got.im, b.expected.im, row.tolerance);
        }
    }
}

inline constexpr int kNyquist = kBins - 1;

} // namespace per_bin
