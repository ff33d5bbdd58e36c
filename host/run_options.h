// The options of `kwzhost run`: read from its arguments into the engine's settings and the changes
// they make to the patch, then laid over the patch once it is loaded.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/engine_settings.h"
#include "host/patch.h"

namespace host {

// The plug-in and the pin catalogue a command loads, where the command line names them.
struct SourceOptions {
    std::optional<std::string> plugin;
    std::optional<std::string> catalogue;
};

struct RunOptions {
    std::string patchFile;
    EngineSettings settings; // what the options set of it; the rest as a default EngineSettings
    SourceOptions sources;
    bool quiet = false;
    bool strict = false;
    // NAME=VALUE (MODULE.PIN=VALUE for sets and taps) in the order given; a later one for the same
    // name stands, except for outputs, which take one file each.
    std::vector<std::pair<std::string, std::string>> inputs;
    std::vector<std::pair<std::string, std::string>> outputs;
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<std::pair<std::string, std::string>> views;
    std::vector<std::pair<std::string, std::string>> taps;
};

// The options of the commands that look modules up: list (--markdown), describe (--json) and
// --version, each with the plug-in and the catalogue, and the arguments that are no option.
struct LookupOptions {
    SourceOptions sources;
    bool markdown = false;
    bool json = false;
    std::vector<std::string> words;
};

// Reads the arguments after "run"; a later value of an option that takes one stands. Throws
// PatchError for an unknown option (naming the nearest one), an option without its value, a value
// an option does not take, no patch file or two.
RunOptions parseRunOptions(const std::vector<std::string>& args);

// Reads the arguments after command ("list", "describe" or "--version") by that command's rules;
// throws PatchError as parseRunOptions does.
LookupOptions parseLookupOptions(const std::string& command, const std::vector<std::string>& args);

// The options block of `kwzhost run --help`: a row per option, from the rules the options are
// read by, in their order.
std::string runOptionsHelp();

// The help of a command that looks modules up ("list", "describe" or "--version"): its usage,
// what it does and its options, a row each from the rules they are read by; empty for another
// command.
std::optional<std::string> lookupHelp(const std::string& command);

// The names of run's options, in the order of the help.
std::vector<std::string> runOptionNames();

// Lays the options over the loaded patch: inputs, outputs, pin values, views and taps. Throws
// PatchError for a name the patch does not have and for an output given two files.
void applyRunOptions(Patch& patch, const RunOptions& options);

} // namespace host
