// Breakpoint curves written by the user as text: the parser, the interpolating evaluator and the
// sweeps that turn a curve into a table of values.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace spectral {

inline constexpr int kMaxCurvePoints = 100;

struct CurvePoint {
    float x = 0.0f;
    float y = 0.0f;
};

// A parsed curve: points in rising x, already mapped onto the owner's ranges. count is 2 to 100,
// or 0 after an invalid text (the points are then stale and must not be used).
struct CurvePoints {
    std::array<CurvePoint, kMaxCurvePoints> points{{{0.0f, 0.0f}, {1.0f, 0.0f}}};
    std::int32_t count = 2;
};

// Stored as the raw value of an enum pin, so any integer may arrive here.
enum class CurveInterpolation : std::int32_t {
    Linear = 0,
    BlendedLines = 1,
    BlendedParabolas = 2,
    PointsOnly = 3, // drawn by its one user at the points only; evaluateCurve gives 0 for it
};

// Where the segment search stands within one sweep; start every sweep from a fresh value.
struct CurveSweep {
    std::int32_t segment = 0;
};

// Reads a decimal number the way the curve text spells it: leading ASCII white space, an optional
// sign, digits with an optional point, an optional exponent (e or E, optional sign, digits), as
// the longest such prefix of text, rounded to the nearest float. Never reads past text. No such
// prefix (also "nan", "inf", hex) gives 0; magnitudes beyond the float range give +-FLT_MAX or 0.
float readCurveNumber(std::wstring_view text) noexcept;

// Parses curve text "(x,y)(x,y)..." (2 to 100 groups, first x exactly -5, each x above the one
// before, last x exactly 5, nothing after the last ')', y clamped to -5..5) into points, mapping
// -5..5 linearly onto xLo..xHi and yLo..yHi. Returns the count, or 0 for an invalid text, in which
// case points written before the failure stay. Ranges must be finite with a finite hi - lo.
int parseCurvePoints(std::wstring_view text, float xLo, float xHi, float yLo, float yHi,
                     std::span<CurvePoint, kMaxCurvePoints> points) noexcept;

// Value of curve at position v (on the mapped x scale) in mode, searching forward from
// sweep.segment and leaving the segment found there; positions must not decrease within a sweep.
// Outside the points the end segments extend. Always finite: a count below 2 or a mode outside
// 0..2 gives 0; where the formula has no finite value (a NaN v, two points on one x, overflow) the
// result is the segment's y1 when v >= x1, else its y0, so a NaN v gives the current segment's y0.
float evaluateCurve(const CurvePoints& curve, CurveInterpolation mode, float v,
                    CurveSweep& sweep) noexcept;

// Frequency position of a curve's top frequency topHz at sampleRateHz: frequencyToPosition(2F/fs)
// for F >= 1 Hz, else 1. A result that is not a positive finite number (fs <= 0, NaN, infinite
// F) also gives 1, so dividing by it is always safe.
float curveAxisTop(float topHz, float sampleRateHz) noexcept;

enum class FrequencyAxis { Logarithmic, Linear };

// Frequency sweep over table.size() = M + 1 entries (entry 0 at 0 Hz, entry M at Nyquist): entry k
// is the curve at v = frequencyToPosition(k/M) / axisTop, or (k/M) / axisTop on the linear axis;
// an entry with v above 1 repeats the previous entry. Raw curve values: apply clamping or scaling
// afterwards. Leaves table untouched when curve.count < 2; axisTop not positive finite counts as 1.
void fillFrequencySweep(const CurvePoints& curve, CurveInterpolation mode, float axisTop,
                        FrequencyAxis axis, std::span<float> table) noexcept;

// Linear sweep over table.size() = M + 1 entries: entry j is the curve at v = j/M (a one-entry
// table takes v = 0). Leaves table untouched when curve.count < 2.
void fillLinearSweep(const CurvePoints& curve, CurveInterpolation mode,
                     std::span<float> table) noexcept;

// Segment sweep for curves whose x is a table index: for each segment, o = x0, x0 + 1, ... while
// o < x1 (o < x1 + 1 on the last), entry trunc(o) = the curve at o; later segments overwrite.
// Entries not reached keep their values; positions outside 0..table.size() - 1 write nothing and
// are skipped without stepping through them. Leaves table untouched when curve.count < 2.
void fillSegmentSweep(const CurvePoints& curve, CurveInterpolation mode,
                      std::span<float> table) noexcept;

// Reads a table of M + 1 entries at fraction u of its length: entry 0 for u <= 0 (and NaN), entry
// M for u > 1, else (1 - f) * entry j + f * entry j + 1 with q = M * u, j = trunc(q), f = q - j
// (the second term only while j + 1 <= M). An empty table gives 0.
float readTableAt(std::span<const float> table, float u) noexcept;

} // namespace spectral
