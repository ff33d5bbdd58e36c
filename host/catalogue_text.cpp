// The catalogue as text, JSON and Markdown.
#include "host/catalogue_text.h"

#include <algorithm>
#include <sstream>
#include <tuple>
#include <vector>

#include "host/pin_checks.h"
#include "sdk/gmpi/abi.h"

namespace host {

namespace {

// Formats with the stream's defaults, six significant digits and no trailing zeros, so 10.0 is
// written "10", 0.5 is "0.5" and 1234567 is "1.23457e+06".
std::string number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// Empty when the catalogue gives no range, so the range column stays blank; a range of 0 and 10
// gives "0 to 10".
std::string rangeText(const PinDescription& pin) {
    return pin.range ? number(pin.range->first) + " to " + number(pin.range->second) : "";
}

// Any direction other than gmpi::pinIn is shown as "out".
const char* directionName(std::int32_t direction) {
    return direction == gmpi::pinIn ? "in" : "out";
}

// Text that sits in one cell of a Markdown table.
std::string cell(const std::string& text) {
    // Each '|' becomes "\|" so the text stays in its own column; every other character passes
    // through unchanged.
    std::string out;
    for (char c : text)
        out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out;
}

} // namespace

// Any kind other than gmpi::audioPart is named "editor".
const char* partKindName(std::int32_t kind) {
    return kind == gmpi::audioPart ? "processing" : "editor";
}

// Collects only the details the catalogue gives and joins them with "; ". A pin with meaning
// "gain" and range 0 to 10 gives "gain; range 0 to 10", and a pin with none gives an empty string.
std::string pinDetails(const PinDescription& pin) {
    std::vector<std::string> parts;
    if (!pin.meaning.empty())
        parts.push_back(pin.meaning);
    if (!pin.unit.empty())
        parts.push_back("unit: " + pin.unit);
    if (pin.range)
        parts.push_back("range " + rangeText(pin));
    if (!pin.choices.empty())
        parts.push_back("choices " + choiceList(pin));
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : "; ") + p;
    return out;
}

nlohmann::json describeJson(const ModuleDescription& module) {
    nlohmann::json pins = nlohmann::json::array();
    for (const PinDescription& p : module.pins) {
        // These four keys are always written; each optional key below is added only when set, so a
        // missing key means the catalogue says nothing of it.
        nlohmann::json pin = {{"id", p.id},
                              {"direction", directionName(p.direction)},
                              {"datatype", datatypeName(p.datatype)},
                              {"name", p.name}};
        // A null default means the pin has none, so the key is left out rather than written as
        // null.
        if (!p.defaultValue.is_null())
            pin["default"] = p.defaultValue;
        if (!p.meaning.empty())
            pin["meaning"] = p.meaning;
        if (!p.unit.empty())
            pin["unit"] = p.unit;
        if (p.range)
            pin["range"] = {p.range->first, p.range->second};
        if (!p.choices.empty()) {
            nlohmann::json choices = nlohmann::json::array();
            // Each choice becomes an object holding its code and label, in the stored order.
            for (const auto& [code, label] : p.choices)
                choices.push_back({{"value", code}, {"label", label}});
            pin["choices"] = choices;
        }
        pins.push_back(pin);
    }
    nlohmann::json out = {{"id", module.id}, {"kind", partKindName(module.kind)}};
    if (!module.summary.empty())
        out["summary"] = module.summary;
    // Written only when true, so a module with fixed pins carries no such key.
    if (module.dynamicPins)
        out["dynamicPins"] = true;
    out["pins"] = pins;
    return out;
}

std::string modulesMarkdown(const Catalogue& catalogue) {
    // Sorts pointers rather than copies, ordering by id and then by kind, so both parts of one
    // module sit together in a fixed order.
    std::vector<const ModuleDescription*> modules;
    for (const ModuleDescription& m : catalogue.modules())
        modules.push_back(&m);
    std::sort(modules.begin(), modules.end(), [](const auto* a, const auto* b) {
        return std::tie(a->id, a->kind) < std::tie(b->id, b->kind);
    });
    std::ostringstream out;
    out << "# Modules\n\n"
        << "Generated from the pin catalogue (`host/catalogue/`) by `kwzhost list --markdown`; a "
           "test keeps it current.\n"
        << "Pin names are those a patch uses; editor pins are written `MODULE.gui.PIN` in a patch "
           "that has both parts.\n"
        << "\n## Scales and laws\n\n"
        << "- Level position: the pack's scale of levels, 1 + dB/70 from -60 dB (amplitude 0.001) "
           "up: 1 at 0 dB (amplitude 1), 6/7 at -10 dB, 1/7 at -60 dB, and above 1 for levels "
           "above 0 dB. Below -60 dB it falls in a straight line to 0 at silence (142.857 times "
           "the amplitude). Levels in volts are 10 times the amplitude.\n"
        << "- Wet level law (`KWZ_NMZLConvolver`'s `wetLevel` w, 0 to 10): the output is scaled "
           "by (e^(3(w/10 - 1)) - e^-3) / (1 - e^-3): 0 at 0, about -15 dB at 5, -2.8 dB at 9, "
           "1 (0 dB) at 10; values outside 0 to 10 act as the nearer end.\n"
        << "- Pitch inputs in octaves: an audio value v stands for 10 v volts, one volt an octave, "
           "so 1.0 is ten octaves, 0.1 an octave and 1/120 (0.0083333) a semitone; a fifth up is "
           "7/120 (0.0583333).\n";
    for (const ModuleDescription* m : modules) {
        out << "\n## " << m->id << " (" << partKindName(m->kind) << " part)\n\n";
        if (!m->summary.empty())
            out << m->summary << "\n\n";
        if (m->dynamicPins)
            out << "One frame input per patch \"inputs\" count, after the output.\n\n";
        // Every module gets the same nine-column table, and a field the catalogue leaves empty
        // becomes an empty cell, so the columns stay aligned.
        out << "| id | pin | dir | type | default | meaning | unit | range | choices |\n"
            << "|---|---|---|---|---|---|---|---|---|\n";
        for (const PinDescription& p : m->pins)
            out << "| " << p.id << " | `" << p.name << "` | " << directionName(p.direction) << " | "
                << datatypeName(p.datatype) << " | "
                << (p.defaultValue.is_null() ? "" : cell(p.defaultValue.dump())) << " | "
                << cell(p.meaning) << " | " << cell(p.unit) << " | " << rangeText(p) << " | "
                << cell(choiceList(p)) << " |\n";
    }
    return out.str();
}

} // namespace host
