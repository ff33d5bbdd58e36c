// Reading patch files.
#include "host/patch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "host/json_errors.h"
#include "host/named_files.h"
#include "host/suggest.h"

namespace host {

namespace {

using Json = nlohmann::ordered_json;

const std::vector<std::string> kModuleKeys{"type", "pins", "inputs"};
const std::vector<std::string> kEventKeys{"at", "pin", "value", "ramp"};

// Every parse error goes through here, so its message starts with the patch file's path, as in
// "p.json: blockSize must be ...". It throws PatchError and never returns.
[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
    throw PatchError(file.string() + ": " + what);
}

// A relative path is taken against the patch's folder, not the working directory: with folder
// "/a", "b/x.wav" gives "/a/b/x.wav". An absolute path is kept as it is.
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

// Only JSON integers of 0 or more count, so 2.0 written as a float and text such as "2s" are
// refused. View and pointer times are therefore always plain samples. There is no upper bound
// here; parsePointer adds its own.
bool isSampleTime(const nlohmann::json& v) {
    return v.is_number_integer() && v.get<std::int64_t>() >= 0;
}

// A view is given either as a bare path string or as an object with "file". The defaults are 400
// by 300 pixels and no snapshot times.
ViewSpec parseView(const std::filesystem::path& file, const std::string& module,
                   const nlohmann::json& declared) {
    const std::string item = "view of '" + module + "'";
    ViewSpec view{module, {}, 400, 300, {}};
    // An object without "file" is taken as the path itself. It then fails the string test below,
    // so "file" is required in object form.
    const nlohmann::json& path =
        declared.is_object() && declared.contains("file") ? declared["file"] : declared;
    if (!path.is_string() || path.get<std::string>().empty())
        fail(file, item + " must be a PNG file path or an object with \"file\"");
    view.file = resolve(folderOf(file), path.get<std::string>());
    if (!declared.is_object())
        return view;
    // "file" was already read above; the last branch lets it pass without reading it again.
    for (const auto& [key, value] : declared.items()) {
        if (key == "width" || key == "height") {
            // The range is checked on the 64-bit value before get<int>, so the narrowing below
            // cannot overflow.
            if (!value.is_number_integer() || value.get<std::int64_t>() < 1 ||
                value.get<std::int64_t>() > kMaxViewSide)
                fail(file, item + ": \"" + key + "\" must be a whole number of pixels from 1 to " +
                               std::to_string(kMaxViewSide));
            (key == "width" ? view.width : view.height) = value.get<int>();
        } else if (key == "at") {
            // An empty list is refused rather than taken to mean no snapshots.
            if (!value.is_array() || value.empty())
                fail(file, item + ": \"at\" must be a list of sample times");
            for (const auto& t : value) {
                if (!isSampleTime(t))
                    fail(file, item + ": each \"at\" time must be a sample, 0 or more");
                view.at.push_back(t.get<std::int64_t>());
            }
            // The times are sorted and duplicates removed, so [30, 10, 30] becomes [10, 30].
            // Snapshots then come in time order, one per distinct time.
            std::sort(view.at.begin(), view.at.end());
            view.at.erase(std::unique(view.at.begin(), view.at.end()), view.at.end());
        } else if (key != "file") {
            fail(file, item + ": unknown key '" + key + "'");
        }
    }
    return view;
}

PointerSpec parsePointer(const std::filesystem::path& file, const nlohmann::json& e) {
    // Bounded as a pin event's time is, so that the pre-roll added to it cannot overflow.
    const std::string shape =
        "each pointer event needs \"at\" (a sample from 0 to " + std::to_string(kMaxLength) +
        "), \"module\", \"kind\" (\"down\", \"move\" or \"up\"), \"x\" and \"y\", and may have "
        "integer \"flags\"";
    // Every field is checked in one test, so any missing or mistyped field gives the same message,
    // which lists the whole shape.
    if (!e.is_object() || !e.contains("at") || !isSampleTime(e["at"]) ||
        e["at"].get<std::int64_t>() > kMaxLength || !e.contains("module") ||
        !e["module"].is_string() || !e.contains("kind") || !e["kind"].is_string() ||
        !e.contains("x") || !e["x"].is_number() || !e.contains("y") || !e["y"].is_number() ||
        (e.contains("flags") && !e["flags"].is_number_integer()))
        fail(file, shape);
    // Unknown keys are checked after the shape, so an event that is both malformed and has an
    // extra key reports its shape first.
    for (const auto& [key, value] : e.items())
        if (key != "at" && key != "module" && key != "kind" && key != "x" && key != "y" &&
            key != "flags")
            fail(file, shape + "; unknown key '" + key + "'");
    PointerSpec p;
    p.at = e["at"].get<std::int64_t>();
    p.module = e["module"].get<std::string>();
    const std::string kind = e["kind"].get<std::string>();
    // A "kind" string outside the three gives the shape message again.
    if (kind == "down")
        p.kind = PointerKind::down;
    else if (kind == "move")
        p.kind = PointerKind::move;
    else if (kind == "up")
        p.kind = PointerKind::up;
    else
        fail(file, shape);
    const double x = e["x"].get<double>();
    const double y = e["y"].get<double>();
    // The test is written negated so that a NaN, which fails every comparison, is refused along
    // with values beyond 1000000. This keeps the float casts below finite.
    if (!(std::fabs(x) <= 1e6) || !(std::fabs(y) <= 1e6))
        fail(file, "pointer x and y must lie within 1000000 pixels of the view");
    p.x = static_cast<float>(x);
    p.y = static_cast<float>(y);
    if (e.contains("flags")) {
        const std::int64_t flags = e["flags"].get<std::int64_t>();
        // The range is checked on the 64-bit value, so 4294967296 is refused rather than wrapped
        // by the cast.
        if (flags < std::numeric_limits<std::int32_t>::min() ||
            flags > std::numeric_limits<std::int32_t>::max())
            fail(file, "pointer flags must fit 32 bits");
        p.flags = static_cast<std::int32_t>(flags);
    }
    return p;
}

ModuleSpec parseModule(const std::string& name, const Json& declared,
                       const std::filesystem::path& file) {
    if (!declared.is_object() || !declared.contains("type") || !declared["type"].is_string())
        fail(file, "module '" + name + "' needs a \"type\" such as \"KWZ_Amp\"");
    // The type check comes first, so a module lacking a type and having a dotted name reports the
    // missing type.
    if (name.find('.') != std::string::npos)
        fail(file, "module name '" + name + "' must not contain '.'");
    requireKnownKeys(declared, kModuleKeys, file, "module '" + name + "': ");
    // "inputs" defaults to 0 when absent. Pins keep the patch's order because Json is
    // ordered_json.
    ModuleSpec m{name, declared["type"].get<std::string>(), {}, 0};
    if (declared.contains("pins")) {
        if (!declared["pins"].is_object())
            fail(file, "module '" + name + "': \"pins\" must be an object");
        // Pin values are kept as any JSON value, unchecked here, each converted to plain
        // nlohmann::json.
        for (const auto& [pin, v] : declared["pins"].items())
            m.pins.emplace_back(pin, nlohmann::json(v));
    }
    if (declared.contains("inputs")) {
        // The range 0 to 256 is checked on the 64-bit value before get<int>.
        if (!declared["inputs"].is_number_integer() || declared["inputs"].get<std::int64_t>() < 0 ||
            declared["inputs"].get<std::int64_t>() > 256)
            fail(file, "module '" + name + "': \"inputs\" must be a count from 0 to 256");
        m.inputs = declared["inputs"].get<int>();
    }
    return m;
}

EventSpec parseEvent(const Json& e, const std::filesystem::path& file) {
    // "at" may be samples or seconds text. A missing or bad "at" gives the whole-shape message,
    // because there is no valid time yet to name the event by.
    const std::optional<TimeValue> at =
        e.is_object() && e.contains("at") ? timeFromJson(nlohmann::json(e["at"])) : std::nullopt;
    if (!at || !e.contains("pin") || !e["pin"].is_string() || !e.contains("value"))
        fail(file, "each event needs \"at\" (a sample from 0, or seconds such as \"2.5s\"), "
                   "\"pin\" and \"value\"");
    // Once "at" is valid, later messages name the event by its time, as in "event at 2.5s: unknown
    // key ...".
    requireKnownKeys(e, kEventKeys, file, "event at " + at->text() + ": ");
    // The ramp starts empty, and only a present, valid "ramp" sets it.
    EventSpec event{*at, e["pin"].get<std::string>(), nlohmann::json(e["value"]), std::nullopt};
    if (e.contains("ramp")) {
        event.ramp = timeFromJson(nlohmann::json(e["ramp"]));
        if (!event.ramp)
            fail(file, "event at " + at->text() +
                           ": \"ramp\" must be samples from 0 or seconds such as \"0.5s\"");
    }
    return event;
}

// The time a key of the patch gives, in samples or seconds; throws PatchError naming the file.
TimeValue timeOfKey(const Json& value, const std::filesystem::path& file, const std::string& key) {
    // The value is converted from ordered_json to plain json because timeFromJson takes
    // nlohmann::json.
    const std::optional<TimeValue> time = timeFromJson(nlohmann::json(value));
    if (!time)
        fail(file, key + " must be a whole number of samples from 0 to " +
                       std::to_string(kMaxLength) + ", or seconds such as \"2.5s\"");
    return *time;
}

// Reads one key of a patch into the patch; throws PatchError naming the file.
using KeyReader = void (*)(Patch& patch, const Json& value, const std::filesystem::path& file);

// Every key a patch object may hold, with what it sets, in the order the README lists them.
struct KeyRule {
    // The patch key exactly as written; matching in parseKey is case-sensitive.
    const char* key;
    // A plain function pointer; the captureless lambdas in the table convert to it.
    KeyReader read;
};

// parseKey scans this table from the top, so a key listed twice would only ever reach its first
// rule. The same keys make up the suggestions for a misspelt key.
const KeyRule kKeyRules[] = {
    {"description", [](Patch&, const Json&, const std::filesystem::path&) {}},
    {"comment", [](Patch&, const Json&, const std::filesystem::path&) {}},
    {"sampleRate",
     [](Patch& patch, const Json& value, const std::filesystem::path& file) {
         // The negated >= test refuses NaN as well as values below 1. Integers and fractions are
         // both accepted.
         if (!value.is_number() || !(value.get<double>() >= 1.0) ||
             value.get<double>() > kMaxSampleRate)
             fail(file, "sampleRate must be a number from 1 to " + std::to_string(kMaxSampleRate));
         patch.sampleRate = value.get<double>();
     }},
    {"blockSize",
     [](Patch& patch, const Json& value, const std::filesystem::path& file) {
         // Unlike sampleRate, blockSize must be an integer. Its range is checked before narrowing
         // to int.
         if (!value.is_number_integer() || value.get<std::int64_t>() < 1 ||
             value.get<std::int64_t>() > kMaxBlockSize)
             fail(file,
                  "blockSize must be a whole number from 1 to " + std::to_string(kMaxBlockSize));
         patch.blockSize = value.get<int>();
     }},
    {"length",
     [](Patch& patch, const Json& value, const std::filesystem::path& file) {
         // Seconds stay as written until samplesAt is given a rate, so "length" may come before
         // "sampleRate" in the file.
         patch.length = timeOfKey(value, file, "length");
     }},
    {"tail",
     [](Patch& patch, const Json& value, const std::filesystem::path& file) {
         patch.tail = timeOfKey(value, file, "tail");
     }},
    {"latency",
     [](Patch& patch, const Json& value, const std::filesystem::path& file) {
         // An empty result means the value was neither "auto" nor a whole number in range.
         patch.latency = latencyFromJson(nlohmann::json(value));
         if (!patch.latency)
             fail(file, "latency must be \"auto\" or a whole number of samples from 0 to " +
                            std::to_string(kMaxLength));
     }},
    {"perChannel",
     [](Patch& patch, const Json& value, const std::filesystem::path& file) {
         if (!value.is_boolean())
             fail(file, "perChannel must be true or false");
         patch.perChannel = value.get<bool>();
     }},
    {"inputs",
     [](Patch& patch, const Json& value, const std::filesystem::path& file) {
         // Each input is either a file path, resolved against the patch folder, or an object
         // holding "signal", which is stored whole, other keys included.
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
     }},
    {"outputs",
     [](Patch& patch, const Json& value, const std::filesystem::path& file) {
         for (const auto& [name, path] : value.items()) {
             if (!path.is_string())
                 fail(file, "output '" + name + "' must be a file path");
             // "-" is standard output, not a file in the patch's folder.
             const std::string text = path.get<std::string>();
             // "-" is kept untouched, while any other text is resolved. An absolute name such as
             // "/dev/stdout" comes through unchanged.
             patch.outputs.emplace_back(name, text == "-" ? std::filesystem::path("-")
                                                          : resolve(patch.folder, text));
         }
     }},
    {"modules",
     [](Patch& patch, const Json& value, const std::filesystem::path& file) {
         // Modules are appended in the patch's order.
         for (const auto& [name, declared] : value.items())
             patch.modules.push_back(parseModule(name, declared, file));
     }},
    {"wires",
     [](Patch& patch, const Json& value, const std::filesystem::path& file) {
         // Each wire is a pair of strings taken as written; whether those names exist is not
         // checked here.
         for (const auto& w : value) {
             if (!w.is_array() || w.size() != 2 || !w[0].is_string() || !w[1].is_string())
                 fail(file, "each wire must be [\"from\", \"to\"]");
             patch.wires.emplace_back(w[0].get<std::string>(), w[1].get<std::string>());
         }
     }},
    {"events",
     [](Patch& patch, const Json& value, const std::filesystem::path& file) {
         // Events are kept in the patch's order, not sorted by time.
         for (const auto& e : value)
             patch.events.push_back(parseEvent(e, file));
     }},
    {"taps",
     [](Patch& patch, const Json& value, const std::filesystem::path& file) {
         for (const auto& [pin, path] : value.items()) {
             if (!path.is_string())
                 fail(file, "tap '" + pin + "' must be a file path");
             // Tap paths are resolved against the patch folder. Unlike outputs, "-" gets no
             // special case here.
             patch.taps.emplace_back(pin, resolve(patch.folder, path.get<std::string>()));
         }
     }},
    {"views",
     [](Patch& patch, const Json& value, const std::filesystem::path& file) {
         if (!value.is_object())
             fail(file, "\"views\" must map module names to PNG files");
         // Keys are module names, and each value goes through parseView in order.
         for (const auto& [module, declared] : value.items())
             patch.views.push_back(parseView(file, module, nlohmann::json(declared)));
     }},
    {"pointer",
     [](Patch& patch, const Json& value, const std::filesystem::path& file) {
         if (!value.is_array())
             fail(file, "\"pointer\" must be a list of pointer events");
         for (const auto& e : value)
             patch.pointer.push_back(parsePointer(file, nlohmann::json(e)));
     }},
};

// The key is matched against kKeyRules, and the first match reads the value. The list of known
// keys for the suggestion is built only when nothing matches.
void parseKey(Patch& patch, const std::string& key, const Json& value,
              const std::filesystem::path& file) {
    for (const KeyRule& rule : kKeyRules)
        if (key == rule.key) {
            rule.read(patch, value, file);
            return;
        }
    std::vector<std::string> known;
    for (const KeyRule& rule : kKeyRules)
        known.emplace_back(rule.key);
    fail(file, "unknown key '" + key + "'" + didYouMean(key, known));
}

// Keys are read in the order the document holds them, and each reader sees only what earlier keys
// set.
Patch parseOrdered(const Json& doc, const std::filesystem::path& file) {
    Patch patch;
    patch.file = file;
    // The folder is set before any key is read, because the inputs, outputs and taps readers
    // resolve paths against it.
    patch.folder = folderOf(file);
    if (!doc.is_object())
        fail(file, "the patch must be a JSON object");
    // A nlohmann exception from a get or an element access during parsing becomes a PatchError
    // naming the file.
    try {
        for (const auto& [key, value] : doc.items())
            parseKey(patch, key, value, file);
    } catch (const nlohmann::json::exception& e) {
        fail(file, e.what());
    }
    return patch;
}

} // namespace

// Seconds are scaled by the rate and rounded to the nearest sample: 2.5 s at 48000 Hz gives
// 120000, and 0.00001 s gives 0.48, which rounds to 0.
std::optional<std::int64_t> TimeValue::samplesAt(double sampleRate) const {
    const double samples = seconds ? amount * sampleRate : amount;
    // Tested before the conversion, so that no NaN or huge value is converted.
    if (!(samples >= 0.0 && samples <= static_cast<double>(kMaxLength)))
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(samples));
}

// Samples print as whole numbers. Seconds print in the stream's default format with "s" added, so
// "250ms", stored as 0.25 seconds, prints as "0.25s".
std::string TimeValue::text() const {
    if (!seconds)
        return std::to_string(static_cast<std::int64_t>(amount));
    std::ostringstream out;
    out << amount << "s";
    return out.str();
}

// Integers are samples from 0 to kMaxLength, and strings go through timeFromText. A JSON float
// such as 2.5 is refused, so seconds always need a unit string.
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
    // The unit is stripped: "2.5s" gives "2.5", "250ms" gives "250", and "48" stays "48".
    const std::string number = text.substr(0, text.size() - (ms ? 2 : s ? 1 : 0));
    std::size_t used = 0;
    double amount = 0;
    try {
        // stod throws when no number is found or it is out of range; either way the result is
        // empty.
        amount = std::stod(number, &used);
    } catch (...) {
        return std::nullopt;
    }
    // The whole text must be used and must end in a digit, which turns away "2.", "5x" and
    // trailing signs. Negative and non-finite amounts are refused as well.
    if (used != number.size() || number.empty() || !(amount >= 0.0) || !std::isfinite(amount) ||
        !std::isdigit(static_cast<unsigned char>(number.back())))
        return std::nullopt;
    // A bare number must be whole and at most kMaxLength: "48000" is samples, but "2.5" is
    // refused. Seconds have no upper bound here; samplesAt checks the count once a rate is known.
    if (!ms && !s)
        return std::trunc(amount) == amount && amount <= static_cast<double>(kMaxLength)
                   ? std::optional<TimeValue>(TimeValue(static_cast<std::int64_t>(amount)))
                   : std::nullopt;
    // Milliseconds are divided by 1000, so "250ms" is stored as 0.25 seconds.
    return TimeValue(ms ? amount / 1000.0 : amount, true);
}

std::optional<LatencyRequest> latencyFromJson(const nlohmann::json& value) {
    // Only the exact string "auto" asks for automatic latency; it carries 0 samples.
    if (value == "auto")
        return LatencyRequest{true, 0};
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
        value.get<std::int64_t>() <= kMaxLength)
        return LatencyRequest{false, value.get<std::int64_t>()};
    return std::nullopt;
}

// This replaces the file of the first view for the module, keeping its size and times. Without a
// match, it adds a view with the 400 by 300 defaults and no times.
void setViewFile(Patch& patch, const std::string& module, const std::filesystem::path& file) {
    for (ViewSpec& v : patch.views)
        if (v.module == module) {
            v.file = file;
            return;
        }
    patch.views.push_back({module, file, 400, 300, {}});
}

// This replaces the file of the first tap on the pin, or adds one. The path is stored as given,
// without resolving against the patch folder.
void setTapFile(Patch& patch, const std::string& pin, const std::filesystem::path& file) {
    for (auto& [tapped, path] : patch.taps)
        if (tapped == pin) {
            path = file;
            return;
        }
    patch.taps.emplace_back(pin, file);
}

Patch loadPatch(const std::filesystem::path& file) {
    // A folder opens as a stream on some systems and reads as nothing: name it for what it is.
    std::error_code ec;
    // Passing ec keeps a failed status check from throwing; the open below reports that case
    // instead.
    if (std::filesystem::is_directory(file, ec))
        throw PatchError(file.string() + ": is a folder, not a patch file (give the patch's .json "
                                         "file)");
    // errno is cleared so that a stale value is not reported. If the stream fails without setting
    // it, the message for EIO is given.
    errno = 0;
    std::ifstream in(file);
    if (!in)
        throw PatchError(file.string() + ": cannot open the patch file: " +
                         std::strerror(errno != 0 ? errno : EIO));
    std::stringstream text;
    // The whole file is read into memory before parsing.
    text << in.rdbuf();
    Json doc;
    try {
        doc = parseJsonText(text.str());
    } catch (const PatchError& e) {
        // The JSON error's message is put after the path and a colon.
        throw PatchError(file.string() + ":" + e.what());
    }
    return parseOrdered(doc, file);
}

Patch parsePatch(const nlohmann::json& doc, const std::filesystem::path& file) {
    // A plain nlohmann::json object keeps its keys sorted. Keys are therefore read in sorted order
    // here, not in the order they were written.
    return parseOrdered(Json(doc), file);
}

} // namespace host
