// Reading `kwzhost run`'s options, one rule per option, and laying them over the patch.
#include "host/run_options.h"

#include <map>

#include "host/audio_files.h"
#include "host/errors.h"
#include "host/patch_values.h"
#include "host/run_limits.h"
#include "host/suggest.h"

namespace host {
namespace {

std::pair<std::string, std::string> splitAssignment(const std::string& arg,
                                                    const std::string& option) {
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size())
        throw PatchError(option + " takes NAME=VALUE, got '" + arg + "'");
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

long long parseWhole(const std::string& text, const std::string& option, long long lo,
                     long long hi) {
    std::size_t used = 0;
    long long v = 0;
    try {
        v = std::stoll(text, &used);
    } catch (...) {
        used = 0;
    }
    if (used != text.size() || text.empty() || v < lo || v > hi)
        throw PatchError(option + " takes a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", got '" + text + "'");
    return v;
}

TimeValue parseTime(const std::string& text, const std::string& option) {
    const std::optional<TimeValue> time = timeFromText(text);
    if (!time)
        throw PatchError(option + " takes samples (a whole number from 0 to " +
                         std::to_string(kMaxLength) + ") or seconds such as 2.5s, got '" + text +
                         "'");
    return *time;
}

// One option: its name, whether the next argument is its value, and what it sets (value is empty
// for an option without one).
struct OptionRule {
    const char* name;
    bool takesValue;
    void (*take)(RunOptions& options, const std::string& value);
};

// In the order the help lists them, which is also the order "did you mean" weighs them in.
constexpr OptionRule kRules[] = {
    {"--block-size", true,
     [](RunOptions& o, const std::string& v) {
         o.settings.blockSize = static_cast<int>(parseWhole(v, "--block-size", 1, kMaxBlockSize));
     }},
    {"--sample-rate", true,
     [](RunOptions& o, const std::string& v) {
         o.settings.sampleRate = static_cast<double>(parseWhole(v, "--sample-rate", 1, 1000000));
     }},
    {"--length", true,
     [](RunOptions& o, const std::string& v) { o.settings.length = parseTime(v, "--length"); }},
    {"--tail", true,
     [](RunOptions& o, const std::string& v) { o.settings.tail = parseTime(v, "--tail"); }},
    {"--latency", true,
     [](RunOptions& o, const std::string& v) {
         o.settings.latency = latencyFromJson(
             v == "auto" ? nlohmann::json("auto") : nlohmann::json::parse(v, nullptr, false));
         if (!o.settings.latency)
             throw PatchError("--latency takes auto or a whole number of samples from 0 to " +
                              std::to_string(kMaxLength) + ", got '" + v + "'");
     }},
    {"--pre-roll", true,
     [](RunOptions& o, const std::string& v) {
         if (v != "auto")
             o.settings.preRoll = parseWhole(v, "--pre-roll", 0, kMaxLength);
     }},
    {"--input", true,
     [](RunOptions& o, const std::string& v) {
         o.inputs.push_back(splitAssignment(v, "--input"));
     }},
    {"--per-channel", false,
     [](RunOptions& o, const std::string&) { o.settings.perChannel = true; }},
    {"--output", true,
     [](RunOptions& o, const std::string& v) {
         o.outputs.push_back(splitAssignment(v, "--output"));
     }},
    {"--bits", true,
     [](RunOptions& o, const std::string& v) {
         o.settings.samples = sampleFormatFromText(v);
         if (!o.settings.samples)
             throw PatchError("--bits takes 16, 24 or 32f, got '" + v + "'");
     }},
    {"--set", true,
     [](RunOptions& o, const std::string& v) { o.sets.push_back(splitAssignment(v, "--set")); }},
    {"--view", true,
     [](RunOptions& o, const std::string& v) { o.views.push_back(splitAssignment(v, "--view")); }},
    {"--tap", true,
     [](RunOptions& o, const std::string& v) { o.taps.push_back(splitAssignment(v, "--tap")); }},
    {"--plugin", true, [](RunOptions& o, const std::string& v) { o.plugin = v; }},
    {"--catalogue", true, [](RunOptions& o, const std::string& v) { o.catalogue = v; }},
    {"-q", false, [](RunOptions& o, const std::string&) { o.quiet = true; }},
    {"--strict", false, [](RunOptions& o, const std::string&) { o.strict = true; }},
};

const OptionRule* findRule(const std::string& name) {
    for (const OptionRule& rule : kRules)
        if (name == rule.name)
            return &rule;
    return nullptr;
}

// What an unknown option may have meant: every rule, and --help, which is answered before the
// options are read.
std::vector<std::string> optionNames() {
    std::vector<std::string> names;
    for (const OptionRule& rule : kRules)
        names.emplace_back(rule.name);
    names.emplace_back("--help");
    return names;
}

// The item named wanted, else a PatchError "missing 'wanted'" with the nearest name.
template <typename Items, typename NameOf>
auto& findNamed(Items& items, const std::string& wanted, NameOf nameOf,
                const std::string& missing) {
    std::vector<std::string> names;
    for (auto& item : items) {
        if (nameOf(item) == wanted)
            return item;
        names.push_back(nameOf(item));
    }
    throw PatchError(missing + " '" + wanted + "'" + didYouMean(wanted, names));
}

} // namespace

RunOptions parseRunOptions(const std::vector<std::string>& args) {
    RunOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (const OptionRule* rule = findRule(a)) {
            if (rule->takesValue && i + 1 >= args.size())
                throw PatchError(a + " needs a value");
            rule->take(options, rule->takesValue ? args[++i] : std::string());
        } else if (!a.empty() && a[0] == '-')
            throw PatchError("unknown option '" + a + "'" + didYouMean(a, optionNames()) +
                             " (see kwzhost run --help)");
        else if (options.patchFile.empty())
            options.patchFile = a;
        else
            throw PatchError("only one patch file, got '" + a + "' too");
    }
    if (options.patchFile.empty())
        throw PatchError("run needs a patch file (kwzhost run PATCH.json)");
    return options;
}

void applyRunOptions(Patch& patch, const RunOptions& options) {
    const std::string& patchFile = options.patchFile;
    for (const auto& [name, file] : options.inputs) {
        InputSpec& in = findNamed(
            patch.inputs, name, [](const InputSpec& i) { return i.name; },
            patchFile + ": --input: the patch has no input");
        in.file = file;
        in.signal = nullptr;
    }
    // The last of two files for one output would win unseen.
    std::map<std::string, std::string> outputFiles;
    for (const auto& [name, file] : options.outputs)
        if (const auto [given, fresh] = outputFiles.emplace(name, file); !fresh)
            throw PatchError("--output " + name + " is given more than once (" + name + "=" +
                             given->second + ", " + name + "=" + file +
                             "): give each output one file");
    for (const auto& [name, file] : options.outputs)
        findNamed(
            patch.outputs, name, [](const auto& o) { return o.first; },
            patchFile + ": --output: the patch has no output")
            .second = file;
    for (const auto& [target, text] : options.sets) {
        const auto dot = target.find('.');
        if (dot == std::string::npos)
            throw PatchError("--set takes MODULE.PIN=VALUE, got '" + target + "'");
        ModuleSpec& module = findNamed(
            patch.modules, target.substr(0, dot), [](const ModuleSpec& m) { return m.name; },
            patchFile + ": --set: the patch has no module");
        module.pins.emplace_back(target.substr(dot + 1), commandLineValue(text));
    }
    for (const auto& [module, file] : options.views)
        setViewFile(patch, module, file);
    for (const auto& [pin, file] : options.taps)
        setTapFile(patch, pin, file);
}

} // namespace host
