// Curve text as a user types it: parsed onto ranges, evaluated in every mode at ordinary and
// hostile positions, swept into tables and read back. The first byte picks the ranges and the
// mode; every further byte is one character of the text.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "spectral/curves/curve.h"
#include "support/test_numbers.h"

namespace {

using namespace spectral;

struct Ranges {
    float xLo, xHi, yLo, yHi;
};

// What the curve-driven modules map curves onto, reversed and extreme ranges among them.
constexpr Ranges kRanges[] = {
    {-5.0f, 5.0f, -5.0f, 5.0f}, {0.0f, 1.0f, 0.0f, 1.0f},          {0.0f, 1.0f, -60.0f, 0.0f},
    {0.0f, 32.0f, -1.0f, 1.0f}, {1.0f, 0.0f, 5.0f, -5.0f},         {-1e30f, 1e30f, -1e30f, 1e30f},
    {0.0f, 0.0f, 0.0f, 0.0f},   {1e-30f, 2e-30f, -1e-38f, 1e-38f},
};

constexpr float kPositions[] = {kNaN,    -kInf, -kLargest, -1e10f, -5.0f,    -1.0f,
                                -1e-40f, -0.0f, 0.0f,      1e-40f, 0.25f,    0.5f,
                                1.0f,    5.0f,  31.5f,     1e10f,  kLargest, kInf};

void require(bool holds) {
    if (!holds)
        std::abort();
}

void requireFinite(float v) {
    require(std::isfinite(v));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const Ranges& r = kRanges[data[0] % std::size(kRanges)];
    // Modes beyond the named ones are pin values too.
    const auto mode = static_cast<CurveInterpolation>(static_cast<std::int32_t>(data[0] >> 4) - 4);
    const std::wstring text(data + 1, data + size);

    requireFinite(readCurveNumber(text));

    CurvePoints curve;
    curve.count = parseCurvePoints(text, r.xLo, r.xHi, r.yLo, r.yHi, curve.points);
    require(curve.count == 0 || (curve.count >= 2 && curve.count <= kMaxCurvePoints));
    if (curve.count == 0)
        return 0;
    for (std::int32_t i = 1; i < curve.count && r.xLo <= r.xHi; ++i)
        require(curve.points[static_cast<std::size_t>(i)].x >=
                curve.points[static_cast<std::size_t>(i - 1)].x);

    for (const CurveInterpolation m : {CurveInterpolation::Linear, CurveInterpolation::BlendedLines,
                                       CurveInterpolation::BlendedParabolas, mode}) {
        for (float v : kPositions) {
            CurveSweep fresh;
            requireFinite(evaluateCurve(curve, m, v, fresh));
        }
        CurveSweep sweep;
        for (float v : kPositions)
            if (!std::isnan(v))
                requireFinite(evaluateCurve(curve, m, v, sweep));

        std::array<float, 33> table{};
        fillLinearSweep(curve, m, table);
        fillFrequencySweep(curve, m, curveAxisTop(20000.0f, 48000.0f), FrequencyAxis::Logarithmic,
                           table);
        fillFrequencySweep(curve, m, 0.5f, FrequencyAxis::Linear, table);
        fillSegmentSweep(curve, m, table);
        for (float v : table)
            requireFinite(v);
        for (float u : kPositions)
            requireFinite(readTableAt(table, u));
    }
    return 0;
}
