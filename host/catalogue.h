// The host's catalogue of every module part's pins: ids, directions, datatypes, the names the
// host shows and the values at creation. Kept outside the plug-in under host/catalogue/, which
// mirrors modules/: the parts of modules/frames/routing.cpp are described in
// host/catalogue/frames/routing.json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace host {

struct PinDescription {
    std::int32_t id = 0;
    std::int32_t direction = 0; // gmpi::PinDirection
    std::int32_t datatype = 0;  // gmpi::PinDatatype
    std::string name;
    // What the pin does and the unit of its values, for people; empty where the catalogue is
    // silent.
    std::string meaning;
    std::string unit;
    // The value at creation; null where the pin has none (an empty blob, an audio input the module
    // gives no value of its own). On an audio input 0 is silence.
    nlohmann::json defaultValue;
    // The values a user may give the pin, where the catalogue states them: a closed range for
    // numbers (audio constants included) and the labelled codes of a choice.
    std::optional<std::pair<double, double>> range;
    std::vector<std::pair<std::int32_t, std::string>> choices; // in rising code order
};

struct ModuleDescription {
    std::string id;
    std::int32_t kind = 0;
    std::string summary; // one line on what the module does; empty where the catalogue is silent
    std::vector<PinDescription> pins;
    // Pins made from the host's listing when the part is set up (frame summing).
    bool dynamicPins = false;

    const PinDescription* findPin(const std::string& nameOrId) const;
    const PinDescription* findPinById(std::int32_t pinId) const;
};

// The names of dynamic pins (dynamicPins), beyond those the catalogue lists: pin 2 is "frameIn2".
std::string dynamicPinName(std::int32_t pinId);
// The pin a dynamic pin's name gives: "frameIn" and a pin number (isPinNumber); else none.
std::optional<std::int32_t> dynamicPinId(const std::string& name);

class Catalogue {
public:
    // Reads every *.json file of the folder and its subfolders; false with a message naming the
    // file and entry.
    bool load(const std::string& folder, std::string& error);
    const ModuleDescription* find(const std::string& id, std::int32_t kind) const;
    const std::vector<ModuleDescription>& modules() const { return modules_; }

    static std::string defaultFolder();

private:
    std::vector<ModuleDescription> modules_;
};

// A pin number as written in a patch: 1 to 8 ASCII digits.
bool isPinNumber(const std::string& text);

std::optional<std::int32_t> datatypeFromName(const std::string& name);
std::string datatypeName(std::int32_t datatype);

} // namespace host
