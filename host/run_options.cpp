// Reading `kwzhost run`'s options, one rule per option, and laying them over the patch.
#include "host/run_options.h"

#include <algorithm>
#include <functional>
#include <map>
#include <span>

#include "host/audio_files.h"
#include "host/errors.h"
#include "host/patch_values.h"
#include "host/run_limits.h"
#include "host/suggest.h"

namespace host {
namespace {

// Splits at the first '=', so "--set mod.pin=a=b" gives the name "mod.pin" and the value "a=b"; a
// missing '=', an empty name ("=x") or an empty value ("x=") is refused.
std::pair<std::string, std::string> splitAssignment(const std::string& arg,
                                                    const std::string& option) {
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size())
        throw PatchError(option + " takes NAME=VALUE, got '" + arg + "'");
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

// Accepts text only when std::stoll reads all of it and the number lies in [lo, hi]: "64" for
// --block-size gives 64, while "64k" stops after two characters and is refused.
long long parseWhole(const std::string& text, const std::string& option, long long lo,
                     long long hi) {
    std::size_t used = 0;
    long long v = 0;
    try {
        v = std::stoll(text, &used);
    } catch (...) {
        // std::stoll throws both for text that is no number and for numbers past long long;
        // zeroing used sends either case to the error below.
        used = 0;
    }
    // For empty text used stays 0 and equals its size, so the empty test is what refuses it.
    if (used != text.size() || text.empty() || v < lo || v > hi)
        throw PatchError(option + " takes a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", got '" + text + "'");
    return v;
}

// Turns an empty answer from timeFromText into a PatchError that names the option and the two
// forms it takes.
TimeValue parseTime(const std::string& text, const std::string& option) {
    const std::optional<TimeValue> time = timeFromText(text);
    if (!time)
        throw PatchError(option + " takes samples (a whole number from 0 to " +
                         std::to_string(kMaxLength) + ") or seconds such as 2.5s, got '" + text +
                         "'");
    return *time;
}

// One option: its name, how help shows it with its value, whether the next argument is its value,
// what it sets (value is empty for an option without one), and its help, one line to a row.
template <typename Options> struct OptionRule {
    const char* name;
    const char* shown;
    bool takesValue;
    // A captureless lambda converts to this plain function pointer, which is what lets the rule
    // tables below be constexpr; value is the empty string when takesValue is false.
    void (*take)(Options& options, const std::string& value);
    const char* help;
};

using RunRule = OptionRule<RunOptions>;
using LookupRule = OptionRule<LookupOptions>;

// The plug-in and the catalogue, taken alike by every command.
template <typename Options> void takePlugin(Options& o, const std::string& v) {
    // Any options type with a sources member can use it; each table that lists it gets its own
    // instantiation.
    o.sources.plugin = v;
}
template <typename Options> void takeCatalogue(Options& o, const std::string& v) {
    o.sources.catalogue = v;
}
// The '\n' in a help text starts a new row; optionsHelp indents each following row to the text
// column.
constexpr const char* kPluginHelp = "the plug-in library (default: beside kwzhost, else\n"
                                    "PREFIX/lib/kwzpack/kwzpack.so of an installation)";
constexpr const char* kCatalogueHelp = "the pin catalogue (default: beside kwzhost, else\n"
                                       "PREFIX/share/kwzpack/catalogue of an installation)";

// In the order the help lists them, which is also the order "did you mean" weighs them in.
constexpr RunRule kRunRules[] = {
    {"--block-size", "--block-size N", true,
     [](RunOptions& o, const std::string& v) {
         // parseWhole already holds the value within 1 to kMaxBlockSize, so it fits the int it is
         // cast to.
         o.settings.blockSize = static_cast<int>(parseWhole(v, "--block-size", 1, kMaxBlockSize));
     },
     "samples per block (default: the patch's, else 64)"},
    {"--sample-rate", "--sample-rate R", true,
     [](RunOptions& o, const std::string& v) {
         // Only whole numbers are accepted, though the setting is kept as a double.
         o.settings.sampleRate =
             static_cast<double>(parseWhole(v, "--sample-rate", 1, kMaxSampleRate));
     },
     "sample rate in Hz (default: the patch's, else the first input file's, else\n48000)"},
    {"--length", "--length SAMPLES|Ts", true,
     [](RunOptions& o, const std::string& v) { o.settings.length = parseTime(v, "--length"); },
     "samples (or seconds: 2.5s, 250ms) to run (default: every input whole\n"
     "and the patch's tail after it; a patch's length cuts built-in signals\n"
     "only). A length that drops input samples gives a warning"},
    {"--tail", "--tail SAMPLES|Ts", true,
     [](RunOptions& o, const std::string& v) { o.settings.tail = parseTime(v, "--tail"); },
     "samples (or seconds) to run after the inputs, in place of the patch's\n"
     "\"tail\" (default: the patch's, else 0); --length overrides it"},
    {"--latency", "--latency N|auto", true,
     [](RunOptions& o, const std::string& v) {
         // "auto" is wrapped as a JSON string; other text is parsed with exceptions off, so text
         // that is not JSON yields a discarded value rather than a JSON exception, and whatever
         // latencyFromJson leaves empty becomes the PatchError below.
         o.settings.latency = latencyFromJson(
             v == "auto" ? nlohmann::json("auto") : nlohmann::json::parse(v, nullptr, false));
         if (!o.settings.latency)
             throw PatchError("--latency takes auto or a whole number of samples from 0 to " +
                              std::to_string(kMaxLength) + ", got '" + v + "'");
     },
     "drop the first N samples of every output and run N samples longer, so\n"
     "the outputs line up with the inputs; auto: the latency the host finds\n"
     "(analysis to resynthesis: the frame length). Default: the patch's"},
    {"--pre-roll", "--pre-roll N|auto", true,
     [](RunOptions& o, const std::string& v) {
         // auto is the default again, whatever an earlier --pre-roll gave.
         o.settings.preRoll =
             v == "auto" ? std::nullopt
                         : std::optional<std::int64_t>(parseWhole(v, "--pre-roll", 0, kMaxLength));
     },
     "run N samples of silence before the inputs and drop them from every\n"
     "output, so that the analysis frames hold the first samples whole and\n"
     "outputs start at full level; auto (the default): N minus one hop of the\n"
     "largest analysis frame, at least the 256 samples the zero-latency\n"
     "spectral filter is silent for before its first design; 0: none"},
    {"--input", "--input NAME=FILE", true,
     [](RunOptions& o, const std::string& v) { o.inputs.push_back(splitAssignment(v, "--input")); },
     "use FILE for the patch input NAME"},
    {"--per-channel", "--per-channel", false,
     [](RunOptions& o, const std::string&) { o.settings.perChannel = true; },
     "run the patch's graph once per channel of its multi-channel inputs\n"
     "(mono inputs feed every run) and write outputs with as many channels"},
    {"--output", "--output NAME=FILE", true,
     [](RunOptions& o, const std::string& v) {
         // Names are only collected here; applyRunOptions refuses one output given two files.
         o.outputs.push_back(splitAssignment(v, "--output"));
     },
     "write the patch output NAME to FILE: .wav, .flac, .aif or .aiff, or - for\n"
     "standard output as WAV (the summary then goes to stderr). A file is\n"
     "replaced whole (a link's target, the link kept); a device or a FIFO is\n"
     "written into once the run is complete. WAV past 4 GiB is written as\n"
     "RF64; AIFF cannot hold that much and is refused before the run"},
    {"--bits", "--bits 16|24|32f", true,
     [](RunOptions& o, const std::string& v) {
         // An empty result from sampleFormatFromText means the text is none of the listed formats.
         o.settings.samples = sampleFormatFromText(v);
         if (!o.settings.samples)
             throw PatchError("--bits takes 16, 24 or 32f, got '" + v + "'");
     },
     "sample format of the output files (default: 32-bit float; FLAC 24)"},
    {"--set", "--set MODULE.PIN=VALUE", true,
     [](RunOptions& o, const std::string& v) { o.sets.push_back(splitAssignment(v, "--set")); },
     "set a pin at the start (VALUE as JSON, else as text; the files of\n"
     "{\"file\": F} and {\"wav\": F} are taken from the working folder)"},
    {"--view", "--view MODULE=FILE", true,
     [](RunOptions& o, const std::string& v) { o.views.push_back(splitAssignment(v, "--view")); },
     "render MODULE's drawn view to the PNG file FILE"},
    {"--tap", "--tap MODULE.PIN=FILE", true,
     [](RunOptions& o, const std::string& v) { o.taps.push_back(splitAssignment(v, "--tap")); },
     "write every value the pin sends to FILE, one JSON line each"},
    {"--plugin", "--plugin PATH", true, takePlugin<RunOptions>, kPluginHelp},
    {"--catalogue", "--catalogue DIR", true, takeCatalogue<RunOptions>, kCatalogueHelp},
    {"-q", "-q", false, [](RunOptions& o, const std::string&) { o.quiet = true; },
     "no progress or summary (warnings still show)"},
    {"--strict", "--strict", false, [](RunOptions& o, const std::string&) { o.strict = true; },
     "treat warnings as errors: exit 2 and write nothing"},
};

// Each lookup command has its own table, and each repeats the plug-in and catalogue rows, so they
// appear in every command's help and are accepted by every command.
constexpr LookupRule kListRules[] = {
    {"--markdown", "--markdown", false,
     [](LookupOptions& o, const std::string&) { o.markdown = true; },
     "write the module reference (docs/modules.md) from the catalogue\n"
     "instead of the list"},
    {"--plugin", "--plugin PATH", true, takePlugin<LookupOptions>, kPluginHelp},
    {"--catalogue", "--catalogue DIR", true, takeCatalogue<LookupOptions>, kCatalogueHelp},
};
constexpr LookupRule kDescribeRules[] = {
    {"--json", "--json", false, [](LookupOptions& o, const std::string&) { o.json = true; },
     "write the same as a JSON list of parts"},
    {"--plugin", "--plugin PATH", true, takePlugin<LookupOptions>, kPluginHelp},
    {"--catalogue", "--catalogue DIR", true, takeCatalogue<LookupOptions>, kCatalogueHelp},
};
constexpr LookupRule kVersionRules[] = {
    {"--plugin", "--plugin PATH", true, takePlugin<LookupOptions>, kPluginHelp},
    {"--catalogue", "--catalogue DIR", true, takeCatalogue<LookupOptions>, kCatalogueHelp},
};

// A command that looks modules up: its name, the words it takes before its options, what it
// does and the rules it reads its options by.
struct LookupCommand {
    const char* name;
    const char* words; // "" or " KWZ_X"
    const char* about;
    // Points at one of the tables above, which have static storage, so the span stays valid for
    // the whole program.
    std::span<const LookupRule> rules;
};

// "--version" is matched like a command name, so it gets help and option rules of its own.
const LookupCommand kLookupCommands[] = {
    {"list", "",
     "Lists every module identifier the plug-in registers, with its part kinds and a one-line\n"
     "summary.\n",
     kListRules},
    {"describe", " KWZ_X",
     "Lists the pins of a module's processing and editor parts: id, direction, datatype, the name\n"
     "a patch uses and the value at creation; under each pin what it means, its unit, its range\n"
     "and its labelled choices, where the catalogue knows them.\n",
     kDescribeRules},
    {"--version", "",
     "Names the version, and the plug-in and the pin catalogue that the other commands load.\n",
     kVersionRules},
};

// The command named, or null.
const LookupCommand* findLookupCommand(const std::string& command) {
    // An exact, case-sensitive comparison with each of the three names in turn.
    for (const LookupCommand& c : kLookupCommands)
        if (command == c.name)
            return &c;
    return nullptr;
}

// The options block of a command's help: a row per rule, in their order, as "  --name VALUE"
// padded to a column, continuation lines under the text.
template <typename Options> std::string optionsHelp(std::span<const OptionRule<Options>> rules) {
    // The column where help text starts; the rows are all short enough to reach it, so the help
    // lines up.
    constexpr std::size_t kTextColumn = 26;
    std::string help;
    for (const OptionRule<Options>& rule : rules) {
        std::string row = "  " + std::string(rule.shown);
        // Pads a row out to the column, or adds two spaces when it already reaches past it: "
        // --block-size N" (16 characters) becomes 26, and a 30-character row would become 32.
        row.resize(std::max(kTextColumn, row.size() + 2), ' ');
        const std::string text = rule.help;
        std::size_t start = 0;
        for (;;) {
            // On the last line find gives npos, and substr(start, npos - start) takes the rest of
            // the text; --tail's two-line help thus gives two rows, the second starting with 26
            // spaces.
            const std::size_t end = text.find('\n', start);
            help += row + text.substr(start, end - start) + "\n";
            if (end == std::string::npos)
                break;
            start = end + 1;
            // Continuation rows carry no option name, only the indent.
            row.assign(kTextColumn, ' ');
        }
    }
    return help;
}

// Reads args by the rules, handing every argument that is no option to word; throws PatchError
// for an unknown option (naming the nearest one, or --help, which is answered before the options
// are read) and for an option without its value.
template <typename Options>
void parseOptions(const std::vector<std::string>& args, std::span<const OptionRule<Options>> rules,
                  const std::string& command, Options& options,
                  const std::function<void(const std::string&)>& word) {
    // Names are matched whole, so "--length=5" matches no rule and falls to the unknown-option
    // branch.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto rule =
            std::find_if(rules.begin(), rules.end(), [&](const auto& r) { return a == r.name; });
        if (rule != rules.end()) {
            // An option that takes a value must not be the last argument; the next argument is
            // taken as its value even when it starts with '-'.
            if (rule->takesValue && i + 1 >= args.size())
                throw PatchError(a + " needs a value");
            // The pre-increment consumes the value so it is not read again as an option or a word;
            // options without a value receive the empty string.
            rule->take(options, rule->takesValue ? args[++i] : std::string());
        } else if (!a.empty() && a[0] == '-') {
            std::vector<std::string> names;
            for (const auto& r : rules)
                names.emplace_back(r.name);
            // --help is not in any table but is listed among the candidates so that didYouMean can
            // offer it.
            names.emplace_back("--help");
            throw PatchError("unknown option '" + a + "'" + didYouMean(a, names) +
                             " (see kwzhost " + command + " --help)");
        } else {
            word(a);
        }
    }
}

// The item named wanted, else a PatchError "missing 'wanted'" with the nearest name.
template <typename Items, typename NameOf>
auto& findNamed(Items& items, const std::string& wanted, NameOf nameOf,
                const std::string& missing) {
    // Returns a reference to the first item with the wanted name, so callers change the patch in
    // place; the names gathered are only used when nothing matches, by which point every item's
    // name has been gathered.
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
    // Every word is taken as the patch file, and a second one is an error.
    parseOptions<RunOptions>(args, kRunRules, "run", options, [&](const std::string& word) {
        if (!options.patchFile.empty())
            throw PatchError("only one patch file, got '" + word + "' too");
        options.patchFile = word;
    });
    // Reached with no error only when args held no words, including when args is empty.
    if (options.patchFile.empty())
        throw PatchError("run needs a patch file (kwzhost run PATCH.json)");
    return options;
}

// For a command without rules the span is empty, so any option is unknown and --help is the only
// name suggested; words are gathered in order and not checked here.
LookupOptions parseLookupOptions(const std::string& command, const std::vector<std::string>& args) {
    LookupOptions options;
    // A command main does not hand here reads no option.
    const LookupCommand* found = findLookupCommand(command);
    parseOptions<LookupOptions>(
        args, found != nullptr ? found->rules : std::span<const LookupRule>(), command, options,
        [&](const std::string& word) { options.words.push_back(word); });
    return options;
}

std::string runOptionsHelp() {
    // The span is built from the constexpr table, in table order.
    return optionsHelp<RunOptions>(kRunRules);
}

std::optional<std::string> lookupHelp(const std::string& command) {
    const LookupCommand* found = findLookupCommand(command);
    if (found == nullptr)
        return std::nullopt;
    // For describe this yields "usage: kwzhost describe KWZ_X [--json] [--plugin PATH]
    // [--catalogue DIR]".
    std::string usage = "usage: kwzhost " + command + found->words;
    for (const LookupRule& rule : found->rules)
        usage += " [" + std::string(rule.shown) + "]";
    // Usage, a blank line, the about text, which ends in its own newline, a blank line, then the
    // options block.
    return usage + "\n\n" + found->about + "\noptions:\n" + optionsHelp(found->rules);
}
// Names in table order, starting with "--block-size".
std::vector<std::string> runOptionNames() {
    std::vector<std::string> names;
    for (const RunRule& rule : kRunRules)
        names.emplace_back(rule.name);
    return names;
}

void applyRunOptions(Patch& patch, const RunOptions& options) {
    const std::string& patchFile = options.patchFile;
    // Inputs are applied in the order given, so a later --input for the same name overwrites the
    // earlier file.
    for (const auto& [name, file] : options.inputs) {
        InputSpec& in = findNamed(
            patch.inputs, name, [](const InputSpec& i) { return i.name; },
            patchFile + ": --input: the patch has no input");
        in.file = file;
        // Clears any built-in signal the patch gave the input, so the file is what feeds it.
        in.signal = nullptr;
    }
    // The last of two files for one output would win unseen.
    std::map<std::string, std::string> outputFiles;
    // This loop finishes before any output is looked up, so "--output out=a.wav --output
    // out=b.wav" is refused, naming both files, even when the patch has no output "out".
    for (const auto& [name, file] : options.outputs)
        if (const auto [given, fresh] = outputFiles.emplace(name, file); !fresh)
            throw PatchError("--output " + name + " is given more than once (" + name + "=" +
                             given->second + ", " + name + "=" + file +
                             "): give each output one file");
    // The patch's outputs are name-to-file pairs, and the matched pair's file is replaced.
    for (const auto& [name, file] : options.outputs)
        findNamed(
            patch.outputs, name, [](const auto& o) { return o.first; },
            patchFile + ": --output: the patch has no output")
            .second = file;
    for (const auto& [target, text] : options.sets) {
        // Splits at the first dot: "eq.band.gain" names the module "eq" and the pin "band.gain".
        const auto dot = target.find('.');
        if (dot == std::string::npos)
            throw PatchError("--set takes MODULE.PIN=VALUE, got '" + target + "'");
        ModuleSpec& module = findNamed(
            patch.modules, target.substr(0, dot), [](const ModuleSpec& m) { return m.name; },
            patchFile + ": --set: the patch has no module");
        // Appended after the patch's own entries; startPinValue keeps the last entry that matches,
        // so a value from the command line wins over the patch's.
        module.pins.emplace_back(target.substr(dot + 1), commandLineValue(text));
    }
    for (const auto& [module, file] : options.views)
        setViewFile(patch, module, file);
    for (const auto& [pin, file] : options.taps)
        setTapFile(patch, pin, file);
}

} // namespace host
