// The catalogue as people read it: describe's lines, describe --json, and the module reference
// docs/modules.md. Each shows what the catalogue holds for a module; the summary, meanings, units,
// ranges and choices are optional, and a module without them still shows its pins.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "host/catalogue.h"

namespace host {

// What a part of kind (gmpi::audioPart or gmpi::guiPart) is called: "processing" or "editor".
const char* partKindName(std::int32_t kind);

// The pin's details after its first line: meaning, unit, range and choices, each where known.
std::string pinDetails(const PinDescription& pin);

// One module part as JSON: id, kind, summary and every pin with all the catalogue says of it.
nlohmann::json describeJson(const ModuleDescription& module);

// The module reference in Markdown, every module in identifier order.
std::string modulesMarkdown(const Catalogue& catalogue);

} // namespace host
