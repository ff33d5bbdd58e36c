// Reading patch files.
#include "host/patch.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>

#include "host/json_errors.h"
#include "host/suggest.h"

namespace host {

namespace {

using Json = nlohmann::ordered_json;

// Every key a patch object may hold.
const std::vector<std::string> kPatchKeys{
    "description", "comment", "sampleRate", "blockSize", "length", "latency", "perChannel",
    "inputs",      "outputs", "modules",    "wires",     "events", "taps",
};
const std::vector<std::string> kModuleKeys{"type", "pins", "inputs"};
const std::vector<std::string> kEventKeys{"at", "pin", "value", "ramp"};

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
    throw PatchError(file.string() + ": " + what);
}

std::filesystem::path resolve(const std::filesystem::path& folder, const std::string& path) {
    const std::filesystem::path p(path);
    return p.is_absolute() ? p : folder / p;
}

// Refuses keys of an object outside known, suggesting the nearest.
void requireKnownKeys(const Json& object, const std::vector<std::string>& known,
                      const std::filesystem::path& file, const std::string& what) {
    for (const auto& [key, value] : object.items())
        if (std::find(known.begin(), known.end(), key) == known.end())
            fail(file, what + "unknown key '" + key + "'" + didYouMean(key, known));
}

ModuleSpec parseModule(const std::string& name, const Json& declared,
                       const std::filesystem::path& file) {
    if (!declared.is_object() || !declared.contains("type") || !declared["type"].is_string())
        fail(file, "module '" + name + "' needs a \"type\" such as \"KWZ_Amp\"");
    if (name.find('.') != std::string::npos)
        fail(file, "module name '" + name + "' must not contain '.'");
    requireKnownKeys(declared, kModuleKeys, file, "module '" + name + "': ");
    ModuleSpec m{name, declared["type"].get<std::string>(), {}, 0};
    if (declared.contains("pins")) {
        if (!declared["pins"].is_object())
            fail(file, "module '" + name + "': \"pins\" must be an object");
        for (const auto& [pin, v] : declared["pins"].items())
            m.pins.emplace_back(pin, nlohmann::json(v));
    }
    if (declared.contains("inputs")) {
        if (!declared["inputs"].is_number_integer() || declared["inputs"].get<std::int64_t>() < 0 ||
            declared["inputs"].get<std::int64_t>() > 256)
            fail(file, "module '" + name + "': \"inputs\" must be a count from 0 to 256");
        m.inputs = declared["inputs"].get<int>();
    }
    return m;
}

EventSpec parseEvent(const Json& e, const std::filesystem::path& file) {
    const std::optional<TimeValue> at =
        e.is_object() && e.contains("at") ? timeFromJson(nlohmann::json(e["at"])) : std::nullopt;
    if (!at || !e.contains("pin") || !e["pin"].is_string() || !e.contains("value"))
        fail(file, "each event needs \"at\" (a sample from 0, or seconds such as \"2.5s\"), "
                   "\"pin\" and \"value\"");
    requireKnownKeys(e, kEventKeys, file, "event at " + at->text() + ": ");
    EventSpec event{*at, e["pin"].get<std::string>(), nlohmann::json(e["value"]), std::nullopt};
    if (e.contains("ramp")) {
        event.ramp = timeFromJson(nlohmann::json(e["ramp"]));
        if (!event.ramp)
            fail(file, "event at " + at->text() +
                           ": \"ramp\" must be samples from 0 or seconds such as \"0.5s\"");
    }
    return event;
}

void parseKey(Patch& patch, const std::string& key, const Json& value,
              const std::filesystem::path& file) {
    if (key == "sampleRate") {
        if (!value.is_number() || !(value.get<double>() >= 1.0) || value.get<double>() > 1e6)
            fail(file, "sampleRate must be a number from 1 to 1000000");
        patch.sampleRate = value.get<double>();
    } else if (key == "blockSize") {
        if (!value.is_number_integer() || value.get<std::int64_t>() < 1 ||
            value.get<std::int64_t>() > 65536)
            fail(file, "blockSize must be a whole number from 1 to 65536");
        patch.blockSize = value.get<int>();
    } else if (key == "length") {
        patch.length = timeFromJson(nlohmann::json(value));
        if (!patch.length)
            fail(file, "length must be a whole number of samples from 0 to " +
                           std::to_string(kMaxLength) + ", or seconds such as \"2.5s\"");
    } else if (key == "latency") {
        patch.latency = latencyFromJson(nlohmann::json(value));
        if (!patch.latency)
            fail(file, "latency must be \"auto\" or a whole number of samples from 0 to " +
                           std::to_string(kMaxLength));
    } else if (key == "perChannel") {
        if (!value.is_boolean())
            fail(file, "perChannel must be true or false");
        patch.perChannel = value.get<bool>();
    } else if (key == "inputs") {
        for (const auto& [name, declared] : value.items()) {
            InputSpec input{name, {}, {}};
            if (declared.is_string())
                input.file = resolve(patch.folder, declared.get<std::string>());
            else if (declared.is_object() && declared.contains("signal"))
                input.signal = nlohmann::json(declared);
            else
                fail(file,
                     "input '" + name + "' must be a file path or a {\"signal\": ...} object");
            patch.inputs.push_back(std::move(input));
        }
    } else if (key == "outputs") {
        for (const auto& [name, path] : value.items()) {
            if (!path.is_string())
                fail(file, "output '" + name + "' must be a file path");
            // "-" is standard output, not a file in the patch's folder.
            const std::string text = path.get<std::string>();
            patch.outputs.emplace_back(name, text == "-" ? std::filesystem::path("-")
                                                         : resolve(patch.folder, text));
        }
    } else if (key == "modules") {
        for (const auto& [name, declared] : value.items())
            patch.modules.push_back(parseModule(name, declared, file));
    } else if (key == "wires") {
        for (const auto& w : value) {
            if (!w.is_array() || w.size() != 2 || !w[0].is_string() || !w[1].is_string())
                fail(file, "each wire must be [\"from\", \"to\"]");
            patch.wires.emplace_back(w[0].get<std::string>(), w[1].get<std::string>());
        }
    } else if (key == "events") {
        for (const auto& e : value)
            patch.events.push_back(parseEvent(e, file));
    } else if (key == "taps") {
        for (const auto& [pin, path] : value.items()) {
            if (!path.is_string())
                fail(file, "tap '" + pin + "' must be a file path");
            patch.taps.emplace_back(pin, resolve(patch.folder, path.get<std::string>()));
        }
    } else if (key != "comment" && key != "description") {
        fail(file, "unknown key '" + key + "'" + didYouMean(key, kPatchKeys));
    }
}

Patch parseOrdered(const Json& doc, const std::filesystem::path& file) {
    Patch patch;
    patch.file = file;
    patch.folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    if (!doc.is_object())
        fail(file, "the patch must be a JSON object");
    try {
        for (const auto& [key, value] : doc.items())
            parseKey(patch, key, value, file);
    } catch (const nlohmann::json::exception& e) {
        fail(file, e.what());
    }
    return patch;
}

} // namespace

std::optional<std::int64_t> TimeValue::samplesAt(double sampleRate) const {
    const double samples = seconds ? amount * sampleRate : amount;
    // Tested before the conversion, so that no NaN or huge value is converted.
    if (!(samples >= 0.0 && samples <= static_cast<double>(kMaxLength)))
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(samples));
}

std::string TimeValue::text() const {
    if (!seconds)
        return std::to_string(static_cast<std::int64_t>(amount));
    std::ostringstream out;
    out << amount << "s";
    return out.str();
}

std::optional<TimeValue> timeFromJson(const nlohmann::json& value) {
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
        value.get<std::int64_t>() <= kMaxLength)
        return TimeValue(value.get<std::int64_t>());
    if (value.is_string())
        return timeFromText(value.get<std::string>());
    return std::nullopt;
}

std::optional<TimeValue> timeFromText(const std::string& text) {
    // Seconds need their unit; a bare number is samples and must be whole.
    const bool ms = text.size() > 2 && text.ends_with("ms");
    const bool s = !ms && text.size() > 1 && text.back() == 's';
    const std::string number = text.substr(0, text.size() - (ms ? 2 : s ? 1 : 0));
    std::size_t used = 0;
    double amount = 0;
    try {
        amount = std::stod(number, &used);
    } catch (...) {
        return std::nullopt;
    }
    if (used != number.size() || number.empty() || !(amount >= 0.0) || !std::isfinite(amount) ||
        !std::isdigit(static_cast<unsigned char>(number.back())))
        return std::nullopt;
    if (!ms && !s)
        return std::trunc(amount) == amount && amount <= static_cast<double>(kMaxLength)
                   ? std::optional<TimeValue>(TimeValue(static_cast<std::int64_t>(amount)))
                   : std::nullopt;
    return TimeValue(ms ? amount / 1000.0 : amount, true);
}

std::optional<LatencyRequest> latencyFromJson(const nlohmann::json& value) {
    if (value == "auto")
        return LatencyRequest{true, 0};
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
        value.get<std::int64_t>() <= kMaxLength)
        return LatencyRequest{false, value.get<std::int64_t>()};
    return std::nullopt;
}

Patch loadPatch(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in)
        throw PatchError(file.string() + ": cannot open the patch file");
    std::stringstream text;
    text << in.rdbuf();
    Json doc;
    try {
        doc = Json::parse(text.str());
    } catch (const nlohmann::json::parse_error& e) {
        throw PatchError(file.string() + ":" + describeJsonError(text.str(), e));
    }
    return parseOrdered(doc, file);
}

Patch parsePatch(const nlohmann::json& doc, const std::filesystem::path& file) {
    return parseOrdered(Json(doc), file);
}

} // namespace host
