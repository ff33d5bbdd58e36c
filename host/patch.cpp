// Reading patch files.
#include "host/patch.h"

#include <algorithm>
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
const std::vector<std::string> kEventKeys{"at", "pin", "value"};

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
    if (!e.is_object() || !e.contains("at") || !e["at"].is_number_integer() ||
        e["at"].get<std::int64_t>() < 0 || !e.contains("pin") || !e["pin"].is_string() ||
        !e.contains("value"))
        fail(file, "each event needs \"at\" (a sample, 0 or more), \"pin\" and \"value\"");
    requireKnownKeys(e, kEventKeys, file, "event at " + e["at"].dump() + ": ");
    return {e["at"].get<std::int64_t>(), e["pin"].get<std::string>(), nlohmann::json(e["value"])};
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
        if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
            value.get<std::int64_t>() > kMaxLength)
            fail(file, "length must be a whole number of samples from 0 to " +
                           std::to_string(kMaxLength));
        patch.length = value.get<std::int64_t>();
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
