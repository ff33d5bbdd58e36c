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

std::string number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

std::string rangeText(const PinDescription& pin) {
    return pin.range ? number(pin.range->first) + " to " + number(pin.range->second) : "";
}

const char* directionName(std::int32_t direction) {
    return direction == gmpi::pinIn ? "in" : "out";
}

// Text that sits in one cell of a Markdown table.
std::string cell(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out;
}

} // namespace

const char* partKindName(std::int32_t kind) {
    return kind == gmpi::audioPart ? "processing" : "editor";
}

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
        nlohmann::json pin = {{"id", p.id},
                              {"direction", directionName(p.direction)},
                              {"datatype", datatypeName(p.datatype)},
                              {"name", p.name}};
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
            for (const auto& [code, label] : p.choices)
                choices.push_back({{"value", code}, {"label", label}});
            pin["choices"] = choices;
        }
        pins.push_back(pin);
    }
    nlohmann::json out = {{"id", module.id}, {"kind", partKindName(module.kind)}};
    if (!module.summary.empty())
        out["summary"] = module.summary;
    if (module.dynamicPins)
        out["dynamicPins"] = true;
    out["pins"] = pins;
    return out;
}

std::string modulesMarkdown(const Catalogue& catalogue) {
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
           "that has both parts.\n";
    for (const ModuleDescription* m : modules) {
        out << "\n## " << m->id << " (" << partKindName(m->kind) << " part)\n\n";
        if (!m->summary.empty())
            out << m->summary << "\n\n";
        if (m->dynamicPins)
            out << "One frame input per patch \"inputs\" count, after the output.\n\n";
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
