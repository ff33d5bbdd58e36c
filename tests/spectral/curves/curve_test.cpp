// Curve text read, evaluated and swept into tables: the number reader against the C library's
// rounding, the parser against cases worked out by hand, the interpolations against the shapes
// they are built from, the sweeps against pointwise evaluation, and the table reader.
#include "spectral/curves/curve.h"
#include "spectral/curves/scales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_numbers.h"

namespace {

using namespace spectral;

// Every evaluation and sweep test loops over these three modes; any other code cast to
// CurveInterpolation is expected to evaluate to 0.
constexpr CurveInterpolation kModes[] = {CurveInterpolation::Linear,
                                         CurveInterpolation::BlendedLines,
                                         CurveInterpolation::BlendedParabolas};

// The text copied without a terminator, so the sanitizer build catches any read past its end.
struct UnterminatedText {
    // Copies the characters one by one into a vector with no terminating null, so the vector ends
    // exactly where the text does.
    explicit UnterminatedText(const std::wstring& s) : chars(s.begin(), s.end()) {}
    // The view covers exactly chars.size() characters and borrows the vector, so it is only valid
    // while this object lives.
    std::wstring_view view() const { return {chars.data(), chars.size()}; }
    std::vector<wchar_t> chars;
};

// The default ranges -5..5 equal the text's own axis, so accepted points come back with the
// numbers written in the text. The parser's count is also stored in curve.count, so a rejected
// text leaves the curve with count 0.
int parse(const std::wstring& text, CurvePoints& curve, float xLo = -5.0f, float xHi = 5.0f,
          float yLo = -5.0f, float yHi = 5.0f) {
    const UnterminatedText copy(text);
    // The copy outlives this call, so the view passed to the parser stays valid for the whole
    // parse.
    curve.count = parseCurvePoints(copy.view(), xLo, xHi, yLo, yHi, curve.points);
    return curve.count;
}

// Points past the list keep their default values; count tells the evaluator how many are real.
CurvePoints makeCurve(std::initializer_list<CurvePoint> points) {
    CurvePoints curve;
    std::copy(points.begin(), points.end(), curve.points.begin());
    curve.count = static_cast<std::int32_t>(points.size());
    return curve;
}

// Evaluation without a carried search: an oracle for the sweeps, which carry it.
float evaluateFresh(const CurvePoints& curve, CurveInterpolation mode, float v) {
    // A default sweep starts on segment 0, so every call searches from the first segment instead
    // of from where an earlier call left off.
    CurveSweep sweep;
    return evaluateCurve(curve, mode, v, sweep);
}

// n groups at evenly rising x from -5 to lastX, every y 1.
std::wstring evenGroups(int n, float lastX) {
    std::wstring text;
    for (int i = 0; i < n; ++i) {
        // With a step of 0.09, the 99th group (i = 98) sits at -5 + 8.82 = 3.82, so x rises
        // strictly for any n up to 101 and lastX above that.
        const float x = i + 1 == n ? lastX : -5.0f + 0.09f * static_cast<float>(i);
        // std::to_wstring prints six decimals, so -4.91 becomes "(-4.910000,1)".
        text += L"(" + std::to_wstring(x) + L",1)";
    }
    return text;
}

// Names each TEST_P row after its case.
struct CaseName {
    template <class Case> std::string operator()(const testing::TestParamInfo<Case>& row) const {
        // The names given in the case tables are unique and use only letters, as GoogleTest needs
        // for test names.
        return row.param.name;
    }
};

// --- Number reader ---------------------------------------------------------------------------

struct NumberCase {
    const char* name;
    std::wstring text;
    float expected;
};

// Without this, GoogleTest would dump the struct's bytes, wide string included, when a case fails.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.name;
}

class CurveNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(CurveNumber, ReadsTheLongestDecimalPrefix) {
    const UnterminatedText copy(GetParam().text);
    const float value = readCurveNumber(copy.view());
    // EXPECT_EQ treats -0 and 0 as equal, so the sign bit is compared separately to check
    // NegativeZero and NegativeUnderflow.
    EXPECT_EQ(value, GetParam().expected);
    EXPECT_EQ(std::signbit(value), std::signbit(GetParam().expected));
}

// "1e+" reads 1 because an exponent with no digits is dropped, and "0x10" reads 0 because reading
// stops at the x. Words such as nan and inf are not numbers and read 0. Results too large for a
// float give the largest finite float with its sign, results too small give a zero with its sign,
// and a space between the sign and the digits makes the text unreadable.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurveNumber,
    testing::Values(
        NumberCase{"Integer", L"7", 7.0f}, NumberCase{"Fraction", L"1.5)", 1.5f},
        NumberCase{"LeadingSpace", L" \t\n-2,", -2.0f}, NumberCase{"PlusSign", L"+3", 3.0f},
        NumberCase{"BarePoint", L".5", 0.5f}, NumberCase{"TrailingPoint", L"5.", 5.0f},
        NumberCase{"Exponent", L"2.5E-1", 0.25f}, NumberCase{"ExponentPlus", L"1e+1", 10.0f},
        NumberCase{"ExponentWithoutDigits", L"1e+", 1.0f}, NumberCase{"NegativeZero", L"-0", -0.0f},
        NumberCase{"CloseToFive", L"4.9999995", 4.9999995f},
        NumberCase{"ManyLeadingZeros", std::wstring(300, L'0') + L"1.25", 1.25f},
        NumberCase{"Empty", L"", 0.0f}, NumberCase{"Letters", L"abc", 0.0f},
        NumberCase{"SignOnly", L"-", 0.0f}, NumberCase{"PointOnly", L".", 0.0f},
        NumberCase{"SpaceAfterSign", L"- 5", 0.0f}, NumberCase{"NaN", L"nan", 0.0f},
        NumberCase{"NegativeNaN", L"-nan", 0.0f}, NumberCase{"Infinity", L"inf", 0.0f},
        NumberCase{"InfinityLong", L"-infinity", 0.0f}, NumberCase{"HexStopsAtX", L"0x10", 0.0f},
        NumberCase{"Overflow", L"1e999", kLargest},
        NumberCase{"NegativeOverflow", L"-3.5e38", -kLargest},
        NumberCase{"HugeExponent", L"1e99999999999999999999999", kLargest},
        NumberCase{"LongDigitRun", L"1" + std::wstring(10000, L'0'), kLargest},
        NumberCase{"Underflow", L"1e-999", 0.0f},
        NumberCase{"NegativeUnderflow", L"-1e-60", -0.0f}),
    CaseName());

TEST(CurveNumber, StopsAtTheEndOfTheView) {
    const std::wstring text = L"123";
    // The view ends after "12", so the third digit in the string is never looked at.
    EXPECT_EQ(readCurveNumber(std::wstring_view(text).substr(0, 2)), 12.0f);
    EXPECT_EQ(readCurveNumber(std::wstring_view(text).substr(0, 0)), 0.0f);
}

// Halfway cases decided only by a digit far beyond the kept ones; strtof is the oracle because
// glibc rounds decimal text correctly.
TEST(CurveNumber, RoundsLikeTheCLibraryBeyondTheKeptDigits) {
    // 1 + 2^-24 lies exactly halfway between 1 and the next float up, so ties-to-even gives 1. A
    // single 1 after 200 zeros moves it above halfway. The other texts probe long digit runs, the
    // largest float and the smallest subnormals.
    const std::string halfAboveOne = "1.000000059604644775390625"; // 1 + 2^-24, ties to 1
    const std::vector<std::string> texts = {
        halfAboveOne,
        halfAboveOne + std::string(200, '0') + "1",
        "0." + std::string(150, '3') + "e1",
        "5." + std::string(300, '0') + "1",
        "4." + std::string(300, '9'),
        "3.40282346e38",
        "1.4e-45",
        "7.1e-46",
    };
    for (const std::string& text : texts) {
        // Widens each narrow character on its own, which is enough for these ASCII texts.
        const std::wstring wide(text.begin(), text.end());
        const UnterminatedText copy(wide);
        EXPECT_EQ(readCurveNumber(copy.view()), std::strtof(text.c_str(), nullptr)) << text;
    }
}

// --- Parser -------------------------------------------------------------------------------------

struct AcceptedCase {
    const char* name;
    std::wstring text;
    // Coordinates as written in the text, since parse maps -5..5 onto -5..5.
    std::vector<CurvePoint> points; // on the identity ranges -5..5
};

void PrintTo(const AcceptedCase& c, std::ostream* os) {
    *os << c.name;
}

class CurveTextAccepted : public testing::TestWithParam<AcceptedCase> {};

TEST_P(CurveTextAccepted, GivesItsPoints) {
    const auto& expected = GetParam().points;
    CurvePoints curve;
    // ASSERT stops the case on a wrong count, so the loop never compares points the parser did not
    // claim.
    ASSERT_EQ(parse(GetParam().text, curve), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(curve.points[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(curve.points[i].y, expected[i].y) << i;
    }
}

// y values are clamped into the range, and an unreadable number reads as 0, so "(nan,2)" in the
// middle becomes x = 0 and is still accepted. In "(-5)(5,2)", x is -5 and y is read after the next
// ',', which belongs to the second group, so it is 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurveTextAccepted,
    testing::Values(
        AcceptedCase{"TwoPoints", L"(-5,0)(5,0)", {{-5, 0}, {5, 0}}},
        AcceptedCase{"YClamped", L"(-5,7)(5,-9)", {{-5, 5}, {5, -5}}},
        AcceptedCase{
            "SpacesBeforeAndBetweenGroups", L"  (-5,0) (0,1)\t(5,0)", {{-5, 0}, {0, 1}, {5, 0}}},
        AcceptedCase{"SpacesInsideGroups", L"( -5 , 1 )( 5, 2 )", {{-5, 1}, {5, 2}}},
        AcceptedCase{"TextBetweenGroupsSkipped", L"(-5,0)abc(5,0)", {{-5, 0}, {5, 0}}},
        AcceptedCase{"ExponentsAndSigns", L"(-5.0e0,+.5)(+5,-5e-1)", {{-5, 0.5f}, {5, -0.5f}}},
        AcceptedCase{"UnreadableYIsZero", L"(-5,nan)(5,inf)", {{-5, 0}, {5, 0}}},
        AcceptedCase{"UnreadableMiddleXIsZero", L"(-5,1)(nan,2)(5,3)", {{-5, 1}, {0, 2}, {5, 3}}},
        AcceptedCase{"OverflowingYClamped", L"(-5,1e99)(5,-1e99)", {{-5, 5}, {5, -5}}},
        AcceptedCase{
            "XCloseToFive", L"(-5,0)(4.9999995,1)(5,0)", {{-5, 0}, {4.9999995f, 1}, {5, 0}}},
        // Each group's x and y are read after the first '(' and ',' of the remaining text.
        AcceptedCase{"MissingCommaTakesTheNextGroupsY", L"(-5)(5,2)", {{-5, 2}, {5, 2}}},
        AcceptedCase{"TextAfterNumbersInAGroupIgnored", L"(-5abc,1xyz)(5,0)", {{-5, 1}, {5, 0}}}),
    CaseName());

struct RejectedCase {
    const char* name;
    std::wstring text;
};

void PrintTo(const RejectedCase& c, std::ostream* os) {
    *os << c.name;
}

class CurveTextRejected : public testing::TestWithParam<RejectedCase> {};

// Rejection shows only as a count of 0.
TEST_P(CurveTextRejected, GivesZero) {
    CurvePoints curve;
    EXPECT_EQ(parse(GetParam().text, curve), 0);
}

// The first x must be exactly -5, the last exactly 5, and x must rise strictly. Nothing may follow
// the last ')', not even whitespace or a NUL. An overflowing x reads as the largest float, which
// lies past 5. With 101 groups, the hundredth sits at 3.91, so the curve is cut off before it
// reaches 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurveTextRejected,
    testing::Values(
        RejectedCase{"Empty", L""}, RejectedCase{"OneGroup", L"(-5,0)"},
        RejectedCase{"OneGroupEndingAtFive", L"(5,0)"},
        RejectedCase{"FirstXNotMinusFive", L"(-4.9,0)(5,0)"},
        RejectedCase{"FirstXBelowMinusFive", L"(-5.1,0)(5,0)"},
        RejectedCase{"LastXNotFive", L"(-5,0)(4.9,0)"},
        RejectedCase{"XAboveFive", L"(-5,0)(5.1,0)"},
        RejectedCase{"EqualNeighbours", L"(-5,0)(0,0)(0,1)(5,0)"},
        RejectedCase{"RepeatedFirstX", L"(-5,0)(-5,1)(5,0)"},
        RejectedCase{"Falling", L"(-5,0)(1,0)(0,0)(5,0)"},
        RejectedCase{"GroupAfterFive", L"(-5,0)(5,0)(6,0)"},
        RejectedCase{"SpaceAfterLastGroup", L"(-5,0)(5,0) "},
        RejectedCase{"NewlineAfterLastGroup", L"(-5,0)(5,0)\n"},
        RejectedCase{"NulAfterLastGroup", std::wstring(L"(-5,0)(5,0)") + L'\0'},
        RejectedCase{"LetterAfterLastGroup", L"(-5,0)(5,0)x"},
        RejectedCase{"CloseAtStart", L")(-5,0)(5,0)"},
        RejectedCase{"MissingLastClose", L"(-5,0)(5,0"}, RejectedCase{"NoParentheses", L"-5,0,5,0"},
        RejectedCase{"NaNFirstX", L"(nan,0)(5,0)"}, RejectedCase{"InfinityLastX", L"(-5,0)(inf,0)"},
        RejectedCase{"HexX", L"(-5,0)(0x5,0)"}, RejectedCase{"OverflowingX", L"(-5,0)(1e99,0)"},
        RejectedCase{"HundredGroupsNotEndingAtFive", evenGroups(100, 4.5f)},
        RejectedCase{"HundredAndOneGroups", evenGroups(101, 5.0f)}),
    CaseName());

TEST(CurveText, ReadsAtMostAHundredGroups) {
    CurvePoints curve;
    // One hundred groups is the limit and is accepted when the last of them is at 5.
    EXPECT_EQ(parse(evenGroups(100, 5.0f), curve), 100);
    EXPECT_EQ(curve.points[99].x, 5.0f);
    // After the hundredth group the text is not read: neither the group nor the trailing space.
    EXPECT_EQ(parse(evenGroups(100, 5.0f) + L"(6,0) ", curve), 100);
    // 99 groups plus "(5,0" make 100 groups, and the missing ')' of the hundredth is not looked
    // for.
    EXPECT_EQ(parse(evenGroups(99, 4.95f) + L"(5,0", curve), 100);
}

// Both axes map linearly from -5..5. On 0..1, y = 0 becomes 0.5 and y = 1 becomes 0.6. On 0..2047,
// x = 0 becomes 1023.5. On -1..1, y = 1 becomes 0.2.
TEST(CurveText, MapsOntoTheCallersRanges) {
    CurvePoints curve;
    ASSERT_EQ(parse(L"(-5,0)(0,1)(5,0)", curve, 0.0f, 1.0f, 0.0f, 1.0f), 3);
    EXPECT_EQ(curve.points[0].x, 0.0f);
    EXPECT_EQ(curve.points[0].y, 0.5f);
    EXPECT_EQ(curve.points[1].x, 0.5f);
    EXPECT_FLOAT_EQ(curve.points[1].y, 0.6f);
    EXPECT_EQ(curve.points[2].x, 1.0f);
    EXPECT_EQ(curve.points[2].y, 0.5f);

    ASSERT_EQ(parse(L"(-5,-5)(0,1)(5,5)", curve, 0.0f, 2047.0f, -1.0f, 1.0f), 3);
    EXPECT_EQ(curve.points[0].x, 0.0f);
    EXPECT_EQ(curve.points[1].x, 1023.5f);
    EXPECT_EQ(curve.points[2].x, 2047.0f);
    EXPECT_EQ(curve.points[0].y, -1.0f);
    EXPECT_FLOAT_EQ(curve.points[1].y, 0.2f);
    EXPECT_EQ(curve.points[2].y, 1.0f);

    // A falling y range turns the curve upside down.
    ASSERT_EQ(parse(L"(-5,-5)(5,5)", curve, 0.0f, 1.0f, 1.0f, -1.0f), 2);
    EXPECT_EQ(curve.points[0].y, 1.0f);
    EXPECT_EQ(curve.points[1].y, -1.0f);
}

// Points are stored group by group as they are read. The first two are overwritten with y = 4, but
// the falling third group, (0,0), is not stored, so the third point keeps y = 3. The count of 0
// still marks the curve invalid.
TEST(CurveText, InvalidTextLeavesEarlierPointsInPlace) {
    CurvePoints curve;
    ASSERT_EQ(parse(L"(-5,1)(0,2)(5,3)", curve), 3);
    EXPECT_EQ(parse(L"(-5,4)(1,4)(0,0)", curve), 0);
    EXPECT_EQ(curve.points[0].y, 4.0f);
    EXPECT_EQ(curve.points[1].y, 4.0f);
    EXPECT_EQ(curve.points[2].y, 3.0f);
}

// --- Evaluation ---------------------------------------------------------------------------------

// Irregularly spaced points, so that no blend is symmetric by accident.
const CurvePoints kBumpy = makeCurve(
    {{0.0f, 0.2f}, {0.1f, 0.9f}, {0.35f, 0.1f}, {0.4f, 0.5f}, {0.8f, 1.0f}, {1.0f, 0.3f}});

// One sweep is carried across rising x, so this also checks that the carried search lands on each
// point's segment.
TEST(EvaluateCurve, EveryModeHitsEveryPoint) {
    for (CurveInterpolation mode : kModes) {
        CurveSweep sweep;
        for (int i = 0; i < kBumpy.count; ++i) {
            const CurvePoint p = kBumpy.points[static_cast<std::size_t>(i)];
            EXPECT_NEAR(evaluateCurve(kBumpy, mode, p.x, sweep), p.y, 1e-6f)
                << static_cast<int>(mode) << " point " << i;
        }
    }
}

// A fresh sweep just left of each inner point uses the segment that ends there, so its value must
// approach the point's y. The end points have no segment on both sides and are skipped.
TEST(EvaluateCurve, EveryModeIsContinuousAcrossPoints) {
    for (CurveInterpolation mode : kModes) {
        for (int i = 1; i + 1 < kBumpy.count; ++i) {
            const CurvePoint p = kBumpy.points[static_cast<std::size_t>(i)];
            EXPECT_NEAR(evaluateFresh(kBumpy, mode, p.x - 1e-4f), p.y, 1e-2f)
                << static_cast<int>(mode) << " point " << i;
        }
    }
}

// Two points have no neighbours, so each mode reduces to the chord and extends it past the ends. v
// = 0 gives -1 + 4 * (-0.25) / 0.5 = -3, and v = 1 gives 5.
TEST(EvaluateCurve, TwoPointsGiveTheLineInEveryMode) {
    const CurvePoints line = makeCurve({{0.25f, -1.0f}, {0.75f, 3.0f}});
    for (CurveInterpolation mode : kModes) {
        for (float v : {0.0f, 0.25f, 0.4f, 0.75f, 1.0f}) {
            const double expected = -1.0 + 4.0 * (static_cast<double>(v) - 0.25) / 0.5;
            EXPECT_NEAR(evaluateFresh(line, mode, v), expected, 1e-6) << v;
        }
    }
}

TEST(EvaluateCurve, LinearFollowsTheChords) {
    CurveSweep sweep;
    for (int k = 0; k <= 200; ++k) {
        const float v = static_cast<float>(k) / 200.0f;
        std::size_t i = 0;
        // Stops at count - 2, so v = 1.0 stays on the last segment instead of running past it.
        while (i + 2 < static_cast<std::size_t>(kBumpy.count) && v >= kBumpy.points[i + 1].x)
            ++i;
        const CurvePoint p0 = kBumpy.points[i];
        const CurvePoint p1 = kBumpy.points[i + 1];
        const auto x0 = static_cast<double>(p0.x), y0 = static_cast<double>(p0.y);
        const auto x1 = static_cast<double>(p1.x), y1 = static_cast<double>(p1.y);
        const double expected = y0 + (y1 - y0) * (static_cast<double>(v) - x0) / (x1 - x0);
        EXPECT_NEAR(evaluateCurve(kBumpy, CurveInterpolation::Linear, v, sweep), expected, 1e-6)
            << v;
    }
}

// Points on a straight line: every line and chord of the blend is that line.
// Points on a parabola: every parabola of the blend is that parabola.
TEST(EvaluateCurve, BlendsReproduceTheShapesTheyAreBuiltFrom) {
    // Computed in double so the reference carries no float rounding of its own.
    const auto line = [](float xf) {
        const auto x = static_cast<double>(xf);
        return 0.7 - 1.3 * x;
    };
    const auto bowl = [](float xf) {
        const auto x = static_cast<double>(xf);
        return 2.0 * x * x - 1.5 * x + 0.25;
    };
    CurvePoints onLine;
    CurvePoints onBowl;
    onLine.count = onBowl.count = kBumpy.count;
    // The points sit at kBumpy's uneven x positions; only y comes from the shape.
    for (std::size_t i = 0; i < static_cast<std::size_t>(kBumpy.count); ++i) {
        const float x = kBumpy.points[i].x;
        onLine.points[i] = {x, static_cast<float>(line(x))};
        onBowl.points[i] = {x, static_cast<float>(bowl(x))};
    }
    // Including positions beyond both ends, where the end segments extend.
    for (int k = -20; k <= 220; ++k) {
        const float v = static_cast<float>(k) / 200.0f;
        EXPECT_NEAR(evaluateFresh(onLine, CurveInterpolation::BlendedLines, v), line(v), 2e-6) << v;
        EXPECT_NEAR(evaluateFresh(onBowl, CurveInterpolation::BlendedParabolas, v), bowl(v), 2e-5)
            << v;
    }
}

// Worked by hand from the chord and the neighbour-slope lines through (0,0)(1,0)(2,1)(3,1).
TEST(EvaluateCurve, BlendedLinesWeighsChordAndNeighbourSlopes) {
    // T0 and T1 are lines through a segment's left and right points, each with the slope between
    // that point's two neighbours (0.5 at both inner points). At 1.25, t = 0.25, L = 0.25, T0 =
    // 0.125 and T1 = 0.625. The left blend t*L + (1-t)*T0 is 0.15625, the right blend (1-t)*L +
    // t*T1 is 0.34375, and 0.75 * 0.15625 + 0.25 * 0.34375 = 0.203125.
    const CurvePoints steps = makeCurve({{0, 0}, {1, 0}, {2, 1}, {3, 1}});
    struct Case {
        float v, expected;
    };
    // First segment: (1-t)L + t*T1; inner: the blend of blends; last: t*L + (1-t)*T0.
    for (const Case c : {Case{0.5f, -0.125f}, Case{1.25f, 0.203125f}, Case{2.5f, 1.125f}})
        EXPECT_FLOAT_EQ(evaluateFresh(steps, CurveInterpolation::BlendedLines, c.v), c.expected)
            << c.v;
}

TEST(EvaluateCurve, ModesOutsideTheThreeGiveZero) {
    // Each code, negative or far beyond the enum, must give 0 at every position.
    for (std::int32_t code : {3, 5, -1, 1000}) {
        CurveSweep sweep;
        for (float v : {0.0f, 0.1f, 0.5f, 1.0f})
            EXPECT_EQ(evaluateCurve(kBumpy, static_cast<CurveInterpolation>(code), v, sweep), 0.0f)
                << code;
    }
}

TEST(EvaluateCurve, CountAndSweepStateOutOfRangeStayInsideThePoints) {
    CurvePoints curve = kBumpy;
    curve.count = 0;
    // With fewer than two points there is no segment, and evaluation gives 0.
    EXPECT_EQ(evaluateFresh(curve, CurveInterpolation::Linear, 0.5f), 0.0f);
    curve.count = 1;
    EXPECT_EQ(evaluateFresh(curve, CurveInterpolation::Linear, 0.5f), 0.0f);

    CurvePoints full;
    // The test comment expects the count to be read as 100. Every y is 1, so evaluating at 500
    // must give 1 whichever segment is used.
    full.count = 1000; // read as 100
    for (std::size_t i = 0; i < full.points.size(); ++i)
        full.points[i] = {static_cast<float>(i), 1.0f};
    EXPECT_NEAR(evaluateFresh(full, CurveInterpolation::BlendedParabolas, 500.0f), 1.0f, 1e-4f);

    // -7 and 1000 are outside 0..count-2; 4 is the last valid segment of the six points. The sweep
    // must come back inside that range.
    for (std::int32_t segment : {-7, 4, 1000}) {
        CurveSweep sweep{segment};
        const float value = evaluateCurve(kBumpy, CurveInterpolation::BlendedLines, 0.9f, sweep);
        EXPECT_TRUE(std::isfinite(value));
        EXPECT_GE(sweep.segment, 0);
        EXPECT_LE(sweep.segment, kBumpy.count - 2);
    }
}

TEST(EvaluateCurve, NaNPositionGivesTheLeftPointOfTheSweepSegment) {
    for (CurveInterpolation mode : kModes) {
        CurveSweep sweep;
        EXPECT_EQ(evaluateCurve(kBumpy, mode, kNaN, sweep), kBumpy.points[0].y);
        // 0.37 lies between x = 0.35 and 0.4, the third segment, so the search moves the sweep to
        // segment 2.
        evaluateCurve(kBumpy, mode, 0.37f, sweep);
        ASSERT_EQ(sweep.segment, 2);
        // NaN does not move the sweep; the result is the y of the sweep segment's left point.
        EXPECT_EQ(evaluateCurve(kBumpy, mode, kNaN, sweep), kBumpy.points[2].y);
        EXPECT_EQ(sweep.segment, 2);
    }
}

TEST(EvaluateCurve, ExtremePositionsStayFinite) {
    for (CurveInterpolation mode : kModes)
        for (float v : {kInf, -kInf, kLargest, -kLargest, 1e20f}) {
            CurveSweep sweep;
            EXPECT_TRUE(std::isfinite(evaluateCurve(kBumpy, mode, v, sweep)))
                << static_cast<int>(mode) << " at " << v;
        }
}

// Every text the parser accepts must evaluate to finite values, also where two x values map onto
// one float (4.9999995 and 5 both land on 1 on the range 0..1) or the x range is empty.
TEST(EvaluateCurve, PointsMergedByTheMappingStayFinite) {
    struct Case {
        const wchar_t* text;
        float xLo, xHi;
    };
    // 4.9999995 and 5 both land on 1 on the range 0..1. In the last case the x range 0.5..0.5 puts
    // every point at the same x. Positions from -0.01 to 1.5 cover both ends and the region past
    // the top.
    for (const Case c : {Case{L"(-5,0)(4.9999995,1)(5,0)", 0.0f, 1.0f},
                         Case{L"(-5,0)(-4.9999995,1)(0,-1)(5,0)", 0.0f, 1.0f},
                         Case{L"(-5,0)(0,1)(0.0000005,-1)(4.9999995,1)(5,0)", 0.0f, 1.0f},
                         Case{L"(-5,0)(0,1)(5,-2)", 0.5f, 0.5f}}) {
        CurvePoints curve;
        ASSERT_GT(parse(c.text, curve, c.xLo, c.xHi, 0.0f, 1.0f), 0) << c.text;
        for (CurveInterpolation mode : kModes) {
            CurveSweep sweep;
            for (int k = -10; k <= 1500; ++k) {
                const float v = static_cast<float>(k) / 1000.0f;
                EXPECT_TRUE(std::isfinite(evaluateCurve(curve, mode, v, sweep)))
                    << c.text << " mode " << static_cast<int>(mode) << " at " << v;
            }
        }
    }
    CurvePoints merged;
    // On 0..1, the y values 0, 1 and -5 become 0.5, 0.6 and 0.
    ASSERT_EQ(parse(L"(-5,0)(4.9999995,1)(5,-5)", merged, 0.0f, 1.0f, 0.0f, 1.0f), 3);
    ASSERT_EQ(merged.points[1].x, merged.points[2].x); // the case the test is about
    for (CurveInterpolation mode : kModes) {
        // Past the merged points the curve takes the last point's value, like a step.
        EXPECT_EQ(evaluateFresh(merged, mode, 1.0f), 0.0f);
        EXPECT_EQ(evaluateFresh(merged, mode, 1.2f), 0.0f);
        // The segment before them is drawn as if the curve ended there.
        EXPECT_NEAR(evaluateFresh(merged, mode, 0.5f), 0.55f, 1e-6f) << static_cast<int>(mode);
    }
}

// --- Axis top and sweeps ------------------------------------------------------------------------

TEST(CurveAxisTop, IsTheTopFrequencysPositionOrOne) {
    // A top at Nyquist gives 1. 12000 of 48000 is half of Nyquist and gives 0.875. The test also
    // expects 0.5 Hz, non-positive or NaN tops, and bad rates to give 1.
    EXPECT_EQ(curveAxisTop(0.5f, 48000.0f), 1.0f);
    EXPECT_EQ(curveAxisTop(24000.0f, 48000.0f), 1.0f);
    EXPECT_EQ(curveAxisTop(12000.0f, 48000.0f), 0.875f);
    EXPECT_EQ(curveAxisTop(93.75f, 48000.0f), frequencyToPosition(2.0f * 93.75f / 48000.0f));
    for (float topHz : {kNaN, -kInf, 0.0f})
        EXPECT_EQ(curveAxisTop(topHz, 48000.0f), 1.0f) << topHz;
    for (float rateHz : {0.0f, -48000.0f, kNaN, kInf})
        EXPECT_EQ(curveAxisTop(1000.0f, rateHz), 1.0f) << rateHz;
    EXPECT_EQ(curveAxisTop(kInf, 48000.0f), 1.0f);
}

CurvePoints unitRangeCurve() {
    CurvePoints curve;
    // Maps both axes onto 0..1. The last point's y of 3 becomes 0.8. The text is valid, so the
    // parse result is not checked.
    parse(L"(-5,-5)(-3,4)(-1,-2)(0,5)(3,1)(5,3)", curve, 0.0f, 1.0f, 0.0f, 1.0f);
    return curve;
}

TEST(CurveSweeps, FrequencySweepMatchesPointwiseEvaluation) {
    const CurvePoints curve = unitRangeCurve();
    std::vector<float> table(1025);
    for (CurveInterpolation mode : kModes) {
        // A top of 1 makes entry k read the curve at frequencyToPosition(k / 1024). The comparison
        // is exact, so the sweep must compute each position the same way.
        fillFrequencySweep(curve, mode, curveAxisTop(0.0f, 48000.0f), FrequencyAxis::Logarithmic,
                           table);
        const float m = 1024.0f;
        for (std::size_t k = 0; k < table.size(); ++k)
            EXPECT_EQ(table[k],
                      evaluateFresh(curve, mode, frequencyToPosition(static_cast<float>(k) / m)))
                << k;
        EXPECT_NEAR(table.back(), curve.points[5].y, 1e-6f);

        fillFrequencySweep(curve, mode, 1.0f, FrequencyAxis::Linear, table);
        for (std::size_t k = 0; k < table.size(); ++k)
            EXPECT_EQ(table[k], evaluateFresh(curve, mode, static_cast<float>(k) / m)) << k;
    }
}

// With a top of 0.875, positions are divided by it. Entries whose scaled position passes 1 repeat
// the last entry inside, and that entry is close to the last point's y.
TEST(CurveSweeps, FrequencySweepRepeatsTheLastValueAboveTheTop) {
    const CurvePoints curve = unitRangeCurve();
    std::vector<float> table(513);
    const float top = curveAxisTop(12000.0f, 48000.0f);
    for (FrequencyAxis axis : {FrequencyAxis::Logarithmic, FrequencyAxis::Linear}) {
        fillFrequencySweep(curve, CurveInterpolation::BlendedParabolas, top, axis, table);
        std::size_t lastInside = 0;
        for (std::size_t k = 0; k < table.size(); ++k) {
            const float fraction = static_cast<float>(k) / 512.0f;
            const float position =
                axis == FrequencyAxis::Logarithmic ? frequencyToPosition(fraction) : fraction;
            if (position / top <= 1.0f)
                lastInside = k;
            else
                EXPECT_EQ(table[k], table[lastInside]) << k;
        }
        EXPECT_LT(lastInside, table.size() - 1);
        EXPECT_NEAR(table[lastInside], curve.points[5].y, 0.05f);
    }
}

// With count 0, none of the three sweeps may write any entry.
TEST(CurveSweeps, SweepsOfAnInvalidCurveLeaveTheTable) {
    CurvePoints invalid = unitRangeCurve();
    invalid.count = 0;
    std::vector<float> table(64, -7.0f);
    fillFrequencySweep(invalid, CurveInterpolation::Linear, 1.0f, FrequencyAxis::Logarithmic,
                       table);
    fillLinearSweep(invalid, CurveInterpolation::Linear, table);
    fillSegmentSweep(invalid, CurveInterpolation::Linear, table);
    for (float value : table)
        EXPECT_EQ(value, -7.0f);
}

// A one-entry table is read at position 0, the first point. Empty spans must be accepted without
// writing.
TEST(CurveSweeps, TinyTablesAndOddTopsAreSafe) {
    const CurvePoints curve = unitRangeCurve();
    std::vector<float> one(1, -7.0f);
    fillFrequencySweep(curve, CurveInterpolation::Linear, 1.0f, FrequencyAxis::Logarithmic, one);
    EXPECT_EQ(one[0], curve.points[0].y);
    one[0] = -7.0f;
    fillLinearSweep(curve, CurveInterpolation::Linear, one);
    EXPECT_EQ(one[0], curve.points[0].y);
    fillLinearSweep(curve, CurveInterpolation::Linear, std::span<float>());
    fillFrequencySweep(curve, CurveInterpolation::Linear, 1.0f, FrequencyAxis::Linear,
                       std::span<float>());

    std::vector<float> table(33);
    std::vector<float> reference(33);
    fillFrequencySweep(curve, CurveInterpolation::Linear, 1.0f, FrequencyAxis::Logarithmic,
                       reference);
    // Zero, negative, NaN and infinite tops must fill the table exactly as a top of 1 does.
    for (float top : {0.0f, -1.0f, kNaN, kInf}) {
        fillFrequencySweep(curve, CurveInterpolation::Linear, top, FrequencyAxis::Logarithmic,
                           table);
        EXPECT_EQ(table, reference) << top;
    }
}

// Entry j is read at j / (size - 1), so 300 entries cover 0..1 including both ends.
TEST(CurveSweeps, LinearSweepMatchesPointwiseEvaluation) {
    const CurvePoints curve = unitRangeCurve();
    std::vector<float> table(300);
    for (CurveInterpolation mode : kModes) {
        fillLinearSweep(curve, mode, table);
        for (std::size_t j = 0; j < table.size(); ++j)
            EXPECT_EQ(table[j], evaluateFresh(curve, mode, static_cast<float>(j) / 299.0f)) << j;
    }
}

TEST(CurveSweeps, SegmentSweepFillsEveryIndexFromItsSegment) {
    CurvePoints curve;
    // On 0..2047 the points sit at x 0, 1023.5 and 2047.
    ASSERT_EQ(parse(L"(-5,0)(0,1)(5,-2)", curve, 0.0f, 2047.0f, 0.0f, 1.0f), 3);
    std::vector<float> table(2048, kNaN);
    for (CurveInterpolation mode : kModes) {
        fillSegmentSweep(curve, mode, table);
        for (std::size_t k = 0; k < 1023; ++k)
            EXPECT_EQ(table[k], evaluateFresh(curve, mode, static_cast<float>(k))) << k;
        // The second segment starts at 1023.5: its positions overwrite entry 1023 and sit half
        // an index above every later entry, up to 2047.5 on the last segment.
        for (std::size_t k = 1023; k < table.size(); ++k)
            EXPECT_EQ(table[k], evaluateFresh(curve, mode, static_cast<float>(k) + 0.5f)) << k;
    }
}

TEST(CurveSweeps, SegmentSweepKeepsUnreachedEntriesAndIgnoresOutsidePositions) {
    CurvePoints curve;
    // The two points land at x = 10 and 20, so only entries 10..20 lie on the curve, with values
    // (k - 10) / 10.
    ASSERT_EQ(parse(L"(-5,-5)(5,5)", curve, 10.0f, 20.0f, 0.0f, 1.0f), 2);
    std::vector<float> table(32, -7.0f);
    fillSegmentSweep(curve, CurveInterpolation::Linear, table);
    for (std::size_t k = 0; k < table.size(); ++k) {
        if (k < 10 || k > 20)
            EXPECT_EQ(table[k], -7.0f) << k;
        else
            EXPECT_FLOAT_EQ(table[k], (static_cast<float>(k) - 10.0f) / 10.0f) << k;
    }

    // Far outside the table in both directions: only the entries inside are written, and the
    // sweep does not walk through the positions before 0 or after the end.
    for (const float span : {3000.0f, 1e30f, 1e38f}) {
        // Indices 0..15 lie inside -span..span, so all 16 entries, which start as NaN, must be
        // written and finite.
        ASSERT_EQ(parse(L"(-5,0)(0,1)(5,0)", curve, -span, span, 0.0f, 1.0f), 3);
        std::vector<float> small(16, kNaN);
        fillSegmentSweep(curve, CurveInterpolation::BlendedLines, small);
        for (float value : small)
            EXPECT_TRUE(std::isfinite(value)) << span;
    }
}

// --- Table reader --------------------------------------------------------------------------------

TEST(ReadTableAt, InterpolatesInsideAndHoldsTheEndsOutside) {
    // u is scaled by size - 1 = 4. So u = 0.125 falls at 0.5 and gives 15 between 10 and 20, and u
    // = 0.875 falls at 3.5 and gives 120.
    const std::vector<float> table{10.0f, 20.0f, 40.0f, 80.0f, 160.0f};
    struct Case {
        float u;
        float expected;
    };
    for (const Case c :
         {Case{-3.0f, 10.0f}, Case{0.0f, 10.0f}, Case{0.125f, 15.0f}, Case{0.5f, 40.0f},
          Case{0.875f, 120.0f}, Case{1.0f, 160.0f}, Case{1.5f, 160.0f}, Case{kInf, 160.0f},
          Case{-kInf, 10.0f}, Case{kNaN, 10.0f}})
        EXPECT_EQ(spectral::readTableAt(table, c.u), c.expected) << c.u;
    // An empty table gives 0 for any u.
    EXPECT_EQ(spectral::readTableAt({}, 0.5f), 0.0f);
}

} // namespace
