// Breakpoint curves: reading the user's curve text, evaluating it between its points and sweeping
// it into the tables the curve-driven modules work from.
#include "spectral/curves/curve.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>

#include "spectral/arithmetic/float_range.h"
#include "spectral/curves/scales.h"

namespace spectral {

namespace {

bool isSpace(wchar_t c) noexcept {
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}
bool isDigit(wchar_t c) noexcept {
    return c >= L'0' && c <= L'9';
}

// The significant digits of a decimal number and its power of ten: value = digits * 10^exponent.
// Digits past kKeptDigits only leave a sticky mark; 120 digits is more than any float rounding
// boundary needs, so appending one non-zero digit for the mark still rounds correctly.
class DecimalDigits {
public:
    void addIntegerDigit(wchar_t c) noexcept {
        if (count_ == 0 && c == L'0')
            return;
        if (count_ < kKeptDigits)
            digits_[static_cast<std::size_t>(count_++)] = static_cast<char>(c);
        else
            dropDigit(c, 1);
    }

    void addFractionDigit(wchar_t c) noexcept {
        if (count_ == 0 && c == L'0') {
            --exponent_;
            return;
        }
        if (count_ < kKeptDigits) {
            digits_[static_cast<std::size_t>(count_++)] = static_cast<char>(c);
            --exponent_;
        } else {
            dropDigit(c, 0);
        }
    }

    void addExponent(std::int64_t e) noexcept { exponent_ += e; }

    float toFloat(bool negative) noexcept {
        float magnitude = 0.0f;
        if (count_ > 0) {
            if (sticky_) {
                digits_[static_cast<std::size_t>(count_++)] = '1';
                --exponent_;
            }
            magnitude = convert();
        }
        return negative ? -magnitude : magnitude;
    }

private:
    static constexpr int kKeptDigits = 120;

    void dropDigit(wchar_t c, std::int64_t exponentStep) noexcept {
        exponent_ += exponentStep;
        sticky_ = sticky_ || c != L'0';
    }

    float convert() const noexcept {
        // Decimal exponent of the leading digit: above 38 is past FLT_MAX, below -46 rounds to 0.
        const std::int64_t leading = exponent_ + count_ - 1;
        if (leading > 38)
            return kLargestFloat;
        if (leading < -46)
            return 0.0f;
        std::array<char, kKeptDigits + 32> text{};
        const auto digitCount = static_cast<std::size_t>(count_);
        std::copy_n(digits_.begin(), digitCount, text.begin());
        text[digitCount] = 'e';
        const auto written =
            std::to_chars(text.data() + digitCount + 1, text.data() + text.size(), exponent_);
        float value = 0.0f;
        const auto read = std::from_chars(text.data(), written.ptr, value);
        if (read.ec != std::errc{})
            return leading > 0 ? kLargestFloat : 0.0f;
        return value;
    }

    std::array<char, kKeptDigits + 1> digits_{};
    int count_ = 0;
    bool sticky_ = false;
    std::int64_t exponent_ = 0;
};

// Exponent digits beyond this only push the value further past the float range.
constexpr std::int64_t kExponentCap = 1'000'000'000;

struct SegmentPoints {
    float xa, ya, x0, y0, x1, y1, xb, yb;
};

float blendedLines(const SegmentPoints& s, float v, float t, bool hasLeft, bool hasRight) {
    const float chord = s.y0 + (s.y1 - s.y0) * (v - s.x0) / (s.x1 - s.x0);
    const float tangent0 = hasLeft ? s.y0 + (s.y1 - s.ya) * (v - s.x0) / (s.x1 - s.xa) : 0.0f;
    const float tangent1 = hasRight ? s.y1 + (s.yb - s.y0) * (v - s.x1) / (s.xb - s.x0) : 0.0f;
    if (!hasLeft)
        return (1.0f - t) * chord + t * tangent1;
    if (!hasRight)
        return t * chord + (1.0f - t) * tangent0;
    const float blend0 = t * chord + (1.0f - t) * tangent0;
    const float blend1 = (1.0f - t) * chord + t * tangent1;
    return (1.0f - t) * blend0 + t * blend1;
}

// Parabola through (xp, yp), (xq, yq), (xr, yr) at v, in Lagrange form. Each basis weight is
// formed as one quotient so that at a node it is exactly 1 and the node's y comes back exactly.
float parabola(float xp, float yp, float xq, float yq, float xr, float yr, float v) {
    const float wp = ((v - xq) * (v - xr)) / ((xp - xq) * (xp - xr));
    const float wq = ((v - xp) * (v - xr)) / ((xq - xp) * (xq - xr));
    const float wr = ((v - xp) * (v - xq)) / ((xr - xp) * (xr - xq));
    return yp * wp + yq * wq + yr * wr;
}

float blendedParabolas(const SegmentPoints& s, float v, float t, bool hasLeft, bool hasRight) {
    const float left = hasLeft ? parabola(s.xa, s.ya, s.x0, s.y0, s.x1, s.y1, v) : 0.0f;
    const float right = hasRight ? parabola(s.x0, s.y0, s.x1, s.y1, s.xb, s.yb, v) : 0.0f;
    if (!hasLeft)
        return right;
    if (!hasRight)
        return left;
    return (1.0f - t) * left + t * right;
}

// Position k/M of entry k of an (M + 1)-entry table; a one-entry table sits at 0.
float sweepFraction(std::size_t k, std::size_t m) noexcept {
    return m == 0 ? 0.0f : static_cast<float>(k) / static_cast<float>(m);
}

} // namespace

float readCurveNumber(std::wstring_view text) noexcept {
    const std::size_t n = text.size();
    std::size_t p = 0;
    while (p < n && isSpace(text[p]))
        ++p;
    bool negative = false;
    if (p < n && (text[p] == L'+' || text[p] == L'-')) {
        negative = text[p] == L'-';
        ++p;
    }
    DecimalDigits number;
    bool anyDigit = false;
    for (; p < n && isDigit(text[p]); ++p) {
        number.addIntegerDigit(text[p]);
        anyDigit = true;
    }
    if (p < n && text[p] == L'.') {
        for (++p; p < n && isDigit(text[p]); ++p) {
            number.addFractionDigit(text[p]);
            anyDigit = true;
        }
    }
    if (!anyDigit)
        return 0.0f;
    if (p < n && (text[p] == L'e' || text[p] == L'E')) {
        std::size_t q = p + 1;
        bool exponentNegative = false;
        if (q < n && (text[q] == L'+' || text[q] == L'-')) {
            exponentNegative = text[q] == L'-';
            ++q;
        }
        std::int64_t exponent = 0;
        for (; q < n && isDigit(text[q]); ++q)
            exponent = std::min(exponent * 10 + (text[q] - L'0'), kExponentCap);
        number.addExponent(exponentNegative ? -exponent : exponent);
    }
    return number.toFloat(negative);
}

int parseCurvePoints(std::wstring_view text, float xLo, float xHi, float yLo, float yHi,
                     std::span<CurvePoint, kMaxCurvePoints> points) noexcept {
    if (text.empty())
        return 0;
    const float xScale = (xHi - xLo) * 0.1f;
    const float yScale = (yHi - yLo) * 0.1f;
    float previousX = -6.0f;
    std::wstring_view rest = text;
    constexpr auto npos = std::wstring_view::npos;
    // Every group either consumes text up to its ')' or fails, and the hundredth group ends the
    // parse, so the loop runs at most kMaxCurvePoints times.
    for (int i = 0; i < kMaxCurvePoints; ++i) {
        const std::size_t open = rest.find(L'(');
        const std::size_t comma = rest.find(L',');
        const std::size_t close = rest.find(L')');
        if (close == 0)
            return 0;
        const float x = readCurveNumber(open == npos ? rest : rest.substr(open + 1));
        const float y = readCurveNumber(comma == npos ? rest : rest.substr(comma + 1));
        if (i == 0 && x != -5.0f)
            return 0;
        if (x < -5.0f || x > 5.0f || !(x > previousX))
            return 0;
        const float clampedY = std::clamp(y, -5.0f, 5.0f);
        points[static_cast<std::size_t>(i)] = {xLo + xScale * (x + 5.0f),
                                               yLo + yScale * (clampedY + 5.0f)};
        const int count = i + 1;
        // Without a ')' nothing is consumed: the same group is read again and fails as not rising.
        if (close != npos)
            rest.remove_prefix(close + 1);
        if (rest.empty())
            return count >= 2 && x == 5.0f ? count : 0;
        if (count == kMaxCurvePoints)
            return x == 5.0f ? count : 0;
        previousX = x;
    }
    return 0;
}

float evaluateCurve(const CurvePoints& curve, CurveInterpolation mode, float v,
                    CurveSweep& sweep) noexcept {
    const int count = std::min(curve.count, kMaxCurvePoints);
    if (count < 2)
        return 0.0f;
    if (mode != CurveInterpolation::Linear && mode != CurveInterpolation::BlendedLines &&
        mode != CurveInterpolation::BlendedParabolas)
        return 0.0f;

    const auto at = [&curve](int index) { return curve.points[static_cast<std::size_t>(index)]; };
    const int lastSegment = count - 2;
    int i = std::clamp(sweep.segment, 0, lastSegment);
    while (i < lastSegment && v >= at(i + 1).x)
        ++i;
    sweep.segment = i;

    const CurvePoint p0 = at(i);
    const CurvePoint p1 = at(i + 1);
    const float step = v >= p1.x ? p1.y : p0.y;
    // Two points on one x (rounding can merge close x values in the mapping) make a step.
    if (p1.x == p0.x)
        return step;
    // A neighbour on the same x as the segment's end would zero a denominator; the curve is then
    // treated as ending there, as at its first and last points.
    const bool hasLeft = i > 0 && at(i - 1).x != p0.x;
    const bool hasRight = i + 2 < count && at(i + 2).x != p1.x;
    const CurvePoint pa = hasLeft ? at(i - 1) : p0;
    const CurvePoint pb = hasRight ? at(i + 2) : p1;
    const SegmentPoints s{pa.x, pa.y, p0.x, p0.y, p1.x, p1.y, pb.x, pb.y};

    const float t = (v - p0.x) / (p1.x - p0.x);
    float value = (1.0f - t) * p0.y + t * p1.y;
    if (hasLeft || hasRight) {
        if (mode == CurveInterpolation::BlendedLines)
            value = blendedLines(s, v, t, hasLeft, hasRight);
        else if (mode == CurveInterpolation::BlendedParabolas)
            value = blendedParabolas(s, v, t, hasLeft, hasRight);
    }
    return std::isfinite(value) ? value : step;
}

float curveAxisTop(float topHz, float sampleRateHz) noexcept {
    if (!(topHz >= 1.0f))
        return 1.0f;
    const float top = frequencyToPosition(2.0f * topHz / sampleRateHz);
    return top > 0.0f && std::isfinite(top) ? top : 1.0f;
}

void fillFrequencySweep(const CurvePoints& curve, CurveInterpolation mode, float axisTop,
                        FrequencyAxis axis, std::span<float> table) noexcept {
    if (curve.count < 2 || table.empty())
        return;
    if (!(axisTop > 0.0f) || !std::isfinite(axisTop))
        axisTop = 1.0f;
    const std::size_t m = table.size() - 1;
    CurveSweep sweep;
    for (std::size_t k = 0; k <= m; ++k) {
        const float fraction = sweepFraction(k, m);
        const float position =
            axis == FrequencyAxis::Logarithmic ? frequencyToPosition(fraction) : fraction;
        const float v = position / axisTop;
        table[k] = v > 1.0f && k > 0 ? table[k - 1] : evaluateCurve(curve, mode, v, sweep);
    }
}

void fillLinearSweep(const CurvePoints& curve, CurveInterpolation mode,
                     std::span<float> table) noexcept {
    if (curve.count < 2 || table.empty())
        return;
    const std::size_t m = table.size() - 1;
    CurveSweep sweep;
    for (std::size_t j = 0; j <= m; ++j)
        table[j] = evaluateCurve(curve, mode, sweepFraction(j, m), sweep);
}

void fillSegmentSweep(const CurvePoints& curve, CurveInterpolation mode,
                      std::span<float> table) noexcept {
    const int count = std::min(curve.count, kMaxCurvePoints);
    if (count < 2)
        return;
    const float entries = static_cast<float>(table.size());
    CurveSweep sweep;
    for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(count); ++i) {
        const bool last = i + 2 == static_cast<std::size_t>(count);
        const float end = last ? curve.points[i + 1].x + 1.0f : curve.points[i + 1].x;
        float o = curve.points[i].x;
        // Positions whose entry would lie below 0 are jumped over rather than walked through.
        if (o <= -1.0f)
            o += std::floor(-o);
        while (o < end && o < entries) {
            const auto index = static_cast<std::size_t>(static_cast<std::int64_t>(o));
            if (index < table.size())
                table[index] = evaluateCurve(curve, mode, o, sweep);
            const float next = o + 1.0f;
            if (!(next > o))
                break;
            o = next;
        }
    }
}

float readTableAt(std::span<const float> table, float u) noexcept {
    if (table.empty())
        return 0.0f;
    const std::size_t last = table.size() - 1;
    if (!(u > 0.0f))
        return table[0];
    if (u > 1.0f)
        return table[last];
    const float q = static_cast<float>(last) * u;
    const auto j = static_cast<std::size_t>(q);
    const float f = q - static_cast<float>(j);
    float value = (1.0f - f) * table[j];
    if (j + 1 <= last)
        value += f * table[j + 1];
    return value;
}

} // namespace spectral
