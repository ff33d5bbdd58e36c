// Patch values judged by the catalogue's ranges and choices and by the curve text parser.
#include "host/pin_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "sdk/gmpi/abi.h"
#include "spectral/curves/curve.h"

namespace host {
namespace {

// The text pins that take curve text, by the names the catalogue gives them.
constexpr std::array<std::string_view, 4> kCurveTextPinNames{"curveText", "magnitudeText",
                                                             "phaseText", "peakText"};

// Appended to every curve complaint so that the message also shows the accepted form.
constexpr const char* kCurveTextForm =
    "a curve is 2 to 100 (x,y) points with x rising from exactly -5 to exactly 5, "
    "such as (-5,0)(0,1)(5,0)";

std::string number(double v) {
    char text[32];
    // %.9g gives enough significant digits to tell floats apart and drops trailing zeros, so 0.5
    // prints as 0.5.
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

} // namespace

// Choices appear in the pin's own order, joined by ", " with no separator before the first.
std::string choiceList(const PinDescription& pin) {
    std::string list;
    for (const auto& [code, label] : pin.choices)
        list += (list.empty() ? "" : ", ") + std::to_string(code) + " = " + label;
    return list;
}

bool isCurveTextPin(const PinDescription& pin) {
    // All three must hold: a text datatype, an input pin and one of the four names; an output pin
    // with such a name is not checked as a curve.
    return pin.datatype == gmpi::typeText && pin.direction == gmpi::pinIn &&
           std::find(kCurveTextPinNames.begin(), kCurveTextPinNames.end(), pin.name) !=
               kCurveTextPinNames.end();
}

std::optional<std::string> valueProblem(const PinDescription& pin, const nlohmann::json& value) {
    // Values of the wrong kind are for the conversion to pin bytes to refuse.
    const bool numeric = value.is_number() || value.is_boolean();
    // Booleans count as 1 and 0 so that choices and ranges judge them like numbers; other kinds
    // get 0 but are never tested, since numeric is false.
    const double v = value.is_boolean()  ? (value.get<bool>() ? 1.0 : 0.0)
                     : value.is_number() ? value.get<double>()
                                         : 0.0;
    // Only whole numbers are matched against the choices; a fraction such as 1.5 goes on to the
    // range check alone.
    if (!pin.choices.empty() && numeric && std::trunc(v) == v) {
        const bool listed = std::any_of(pin.choices.begin(), pin.choices.end(),
                                        [v](const auto& c) { return c.first == v; });
        if (!listed)
            return value.dump() + " is not one of its choices: " + choiceList(pin);
    }
    // Written with ! so that a value comparing false against both bounds is also reported as
    // outside.
    if (pin.range && numeric && !(v >= pin.range->first && v <= pin.range->second))
        return value.dump() + " is outside its range " + number(pin.range->first) + " to " +
               number(pin.range->second);
    // Strings on other pins, and non-strings on curve pins, are not looked at here.
    if (isCurveTextPin(pin) && value.is_string())
        if (auto why = curveTextProblem(value.get<std::string>()))
            return std::string("\"")
                       .append(value.get<std::string>())
                       .append("\" is not a curve: ") +
                   *why;
    return std::nullopt;
}

std::optional<std::string> curveTextProblem(std::string_view text) {
    // The parser gives only a verdict; the points it wrote before failing say where it stopped.
    const std::wstring wide(text.begin(), text.end());
    constexpr float kUnwritten = std::numeric_limits<float>::quiet_NaN();
    std::array<spectral::CurvePoint, spectral::kMaxCurvePoints> points;
    // NaN marks slots never written, so the first NaN x counts the points accepted before the
    // parser stopped.
    points.fill({kUnwritten, kUnwritten});
    // Any nonzero result counts as a usable curve and ends the check; x and y are both bounded to
    // -5..5.
    if (spectral::parseCurvePoints(wide, -5.0f, 5.0f, -5.0f, 5.0f, points) != 0)
        return std::nullopt;
    const auto accepted = static_cast<std::size_t>(
        std::find_if(points.begin(), points.end(), [](const auto& p) { return std::isnan(p.x); }) -
        points.begin());
    // The count of ')' shows whether the parser stopped before the text ran out: "(-5,0)(0,1)"
    // accepts 2 of 2 and must end at x = 5, while "(-5,0)(1,1)(0,2)(5,0)" accepts 2 of 4, so point
    // 3 must lie right of point 2 at x = 1.
    const auto closings = static_cast<std::size_t>(std::count(text.begin(), text.end(), ')'));
    std::string why;
    if (text.empty())
        why = "the text is empty";
    else if (accepted == 0)
        why = "it must begin with a point at x = -5, written (-5,y)";
    else if (accepted == points.size())
        why = "it has more than 100 points or its hundredth is not at x = 5";
    else if (points[accepted - 1].x == 5.0f)
        why = "nothing may follow the point at x = 5";
    else if (accepted >= closings)
        why = "it must end with a point at x = 5 (its last is at x = " +
              number(static_cast<double>(points[accepted - 1].x)) + ")";
    else
        why = "point " + std::to_string(accepted + 1) + " must lie right of point " +
              std::to_string(accepted) +
              " (at x = " + number(static_cast<double>(points[accepted - 1].x)) +
              ") and at most at x = 5";
    return why + "; " + kCurveTextForm;
}

} // namespace host
