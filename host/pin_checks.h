// Checks of patch values against what the catalogue says a pin accepts: the codes of a choice,
// the range of a number and the curve text of the curve-driven modules. A module takes any value
// without complaint and quietly does something else with one it cannot use, so the host refuses
// such values while loading the patch.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/catalogue.h"

namespace host {

// Why the value does not suit the pin, naming the values that do; empty when it suits it or when
// the catalogue says nothing that could judge it.
std::optional<std::string> valueProblem(const PinDescription& pin, const nlohmann::json& value);

// The text pins that the curve-driven modules parse as curve text.
bool isCurveTextPin(const PinDescription& pin);

// Why the curve-driven modules would refuse the text as a curve; empty for a usable curve.
std::optional<std::string> curveTextProblem(std::string_view text);

// The choices as "0 = 256, 1 = 512, ...".
std::string choiceList(const PinDescription& pin);

} // namespace host
