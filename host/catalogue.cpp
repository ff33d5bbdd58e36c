// Loading the pin catalogue from its JSON files.
#include "host/catalogue.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "sdk/gmpi/abi.h"

namespace host {

namespace {

// One table serves both directions, so a datatype left out here reads as no datatype and prints as
// "unknown".
const std::pair<const char*, std::int32_t> kDatatypeNames[] = {
    {"enum", gmpi::typeEnum}, {"text", gmpi::typeText},   {"midi", gmpi::typeMidi},
    {"bool", gmpi::typeBool}, {"audio", gmpi::typeAudio}, {"float", gmpi::typeFloat},
    {"int", gmpi::typeInt},   {"blob", gmpi::typeBlob},
};

constexpr std::string_view kDynamicPinPrefix = "frameIn";

// An optional text field of an entry; a value that is no text is a fault of the catalogue.
std::string optionalText(const nlohmann::json& entry, const char* key) {
    // A missing field and an empty one come back the same, as the empty string.
    if (!entry.contains(key))
        return {};
    if (!entry.at(key).is_string())
        throw std::runtime_error(std::string("\"") + key + "\" must be text");
    return entry.at(key).get<std::string>();
}

// A pin's "range": [lo, hi] and "choices": {"code": "label", ...}, both optional.
void readValueLimits(const nlohmann::json& p, PinDescription& pin) {
    const std::string where = "pin " + std::to_string(pin.id) + " (" + pin.name + "): ";
    if (p.contains("range")) {
        const auto& r = p.at("range");
        // [3, 1] is refused while [2, 2] is taken, a range of one value.
        if (!r.is_array() || r.size() != 2 || !r[0].is_number() || !r[1].is_number() ||
            !(r[0].get<double>() <= r[1].get<double>()))
            throw std::runtime_error(where + "\"range\" must be [lo, hi] with lo <= hi");
        pin.range = std::pair{r[0].get<double>(), r[1].get<double>()};
    }
    if (p.contains("choices")) {
        const auto& c = p.at("choices");
        if (!c.is_object() || c.empty())
            throw std::runtime_error(where + "\"choices\" must be an object of code: label");
        // Object keys are text, so each code passes isPinNumber before stoi; the sort then orders
        // choices by number, so {"10": "b", "2": "a"} gives (2, a) before (10, b).
        for (const auto& [code, label] : c.items()) {
            if (!isPinNumber(code) || !label.is_string())
                throw std::runtime_error(where + "choice '" + code +
                                         "' must be a code with a text label");
            pin.choices.emplace_back(std::stoi(code), label.get<std::string>());
        }
        std::sort(pin.choices.begin(), pin.choices.end());
    }
}

} // namespace

// Only digits, no sign or spaces, and at most 8 of them, so the stoi calls that follow never
// overflow: 99999999 fits in 32 bits.
bool isPinNumber(const std::string& text) {
    return !text.empty() && text.size() <= 8 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int32_t> datatypeFromName(const std::string& name) {
    for (const auto& [n, v] : kDatatypeNames)
        if (name == n)
            return v;
    return std::nullopt;
}

std::string datatypeName(std::int32_t datatype) {
    for (const auto& [n, v] : kDatatypeNames)
        if (datatype == v)
            return n;
    return "unknown";
}

// Names are tried before numbers, so a pin named "3" is found ahead of the pin whose id is 3.
const PinDescription* ModuleDescription::findPin(const std::string& nameOrId) const {
    for (const PinDescription& p : pins)
        if (p.name == nameOrId)
            return &p;
    return isPinNumber(nameOrId) ? findPinById(std::stoi(nameOrId)) : nullptr;
}

const PinDescription* ModuleDescription::findPinById(std::int32_t pinId) const {
    for (const PinDescription& p : pins)
        if (p.id == pinId)
            return &p;
    return nullptr;
}

std::string dynamicPinName(std::int32_t pinId) {
    return std::string(kDynamicPinPrefix) + std::to_string(pinId);
}

// rfind at position 0 tests that the name starts with the prefix: "frameIn12" gives 12, while
// "frameIn" alone or "frameIn-1" gives nothing.
std::optional<std::int32_t> dynamicPinId(const std::string& name) {
    if (name.rfind(kDynamicPinPrefix, 0) != 0 ||
        !isPinNumber(name.substr(kDynamicPinPrefix.size())))
        return std::nullopt;
    return std::stoi(name.substr(kDynamicPinPrefix.size()));
}

std::string Catalogue::defaultFolder() {
    return KWZ_CATALOGUE_DIR;
}

// Files are collected from the whole tree and sorted by path, so modules load in one order
// whatever the order the folder lists them in; the first file that fails stops the load, leaving
// the modules of earlier files in modules_.
bool Catalogue::load(const std::string& folder, std::string& error) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code form does not throw; a failure ends the loop and is reported just after it.
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            files.push_back(entry.path());
    if (ec) {
        error = "cannot read the pin catalogue folder '" + folder + "': " + ec.message();
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::ifstream in(file);
        nlohmann::json doc;
        // A file that is not JSON, or an entry missing "id", "pins" or a pin's required fields,
        // throws here and is reported below with the file's path.
        try {
            in >> doc;
            for (const auto& entry : doc) {
                ModuleDescription m;
                m.id = entry.at("id").get<std::string>();
                // An entry without "kind" is an audio part; duplicates are judged by id and kind
                // together, so one id may be described once for each kind.
                m.kind = entry.value("kind", std::int32_t{gmpi::audioPart});
                m.dynamicPins = entry.value("dynamicPins", false);
                m.summary = optionalText(entry, "summary");
                for (const auto& p : entry.at("pins")) {
                    PinDescription pin;
                    pin.id = p.at("id").get<std::int32_t>();
                    const std::string dir = p.at("dir").get<std::string>();
                    if (dir != "in" && dir != "out")
                        throw std::runtime_error("pin " + std::to_string(pin.id) +
                                                 ": direction must be \"in\" or \"out\"");
                    pin.direction = dir == "in" ? gmpi::pinIn : gmpi::pinOut;
                    const auto type = datatypeFromName(p.at("type").get<std::string>());
                    if (!type)
                        throw std::runtime_error("pin " + std::to_string(pin.id) +
                                                 ": unknown datatype");
                    pin.datatype = *type;
                    pin.name = p.at("name").get<std::string>();
                    pin.meaning = optionalText(p, "meaning");
                    pin.unit = optionalText(p, "unit");
                    // The default is kept as the raw JSON value, of whatever type the file gives.
                    if (p.contains("default"))
                        pin.defaultValue = p.at("default");
                    readValueLimits(p, pin);
                    m.pins.push_back(std::move(pin));
                }
                if (find(m.id, m.kind) != nullptr)
                    throw std::runtime_error(m.id + " is described twice");
                modules_.push_back(std::move(m));
            }
        } catch (const std::exception& e) {
            error = "pin catalogue '" + file.string() + "': " + e.what();
            return false;
        }
    }
    // A catalogue of no pins would make every pin a patch names a missing one.
    if (modules_.empty()) {
        error = "the pin catalogue folder '" + folder +
                "' holds no module descriptions (.json files): give the catalogue of the "
                "installation with --catalogue (kwzhost --version names the one it looks for)";
        return false;
    }
    return true;
}

// A linear search returning the first match; load refuses duplicates, so there is at most one.
const ModuleDescription* Catalogue::find(const std::string& id, std::int32_t kind) const {
    for (const ModuleDescription& m : modules_)
        if (m.id == id && m.kind == kind)
            return &m;
    return nullptr;
}

} // namespace host
