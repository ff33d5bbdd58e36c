// kwzhost: runs a patch of the pack's modules over audio files, block by block.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "host/catalogue.h"
#include "host/catalogue_text.h"
#include "host/drawing/drawing.h"
#include "host/engine.h"
#include "host/interrupts.h"
#include "host/output_files.h"
#include "host/patch.h"
#include "host/patch_values.h"
#include "host/plugin_library.h"
#include "host/run_options.h"
#include "host/suggest.h"

namespace {

constexpr const char* kUsage = R"(kwzhost - command-line host for the KWZ spectral module pack

usage:
  kwzhost run PATCH.json [options]   run a patch and write its outputs
  kwzhost list                       list module identifiers and part kinds
  kwzhost describe KWZ_X             list a module's pins
  kwzhost COMMAND --help             help on one command
  kwzhost --version                  the version, and the plug-in and catalogue it loads
  kwzhost --help

)";

constexpr const char* kRunHelpHead = R"(usage: kwzhost run PATCH.json [options]

Runs a patch (a JSON file; see the README) block by block and writes its outputs and taps.

options:
)";

constexpr const char* kRunHelpTail = R"(
Values a pin cannot take (a choice outside its list, a number outside its range, curve text that
is no curve) stop the patch from loading. What still runs but looks wrong (an unwired input, an
unused channel, a silent output or one its integer file clips, frames of different sizes meeting,
an input file that holds fewer frames than it declares) is reported as a warning on stderr after
the run.

exit status: 0 success, 1 usage or patch error, 2 processing or file error (or a warning under
--strict). A signal that stops the run removes every unfinished file, and the status is 128 + its
number: 129 SIGHUP, 130 SIGINT, 131 SIGQUIT, 138 SIGUSR1, 140 SIGUSR2, 141 SIGPIPE (standard
output or a FIFO closed early), 142 SIGALRM, 143 SIGTERM, 152 SIGXCPU, 153 SIGXFSZ (the file size
limit). A signal ignored when kwzhost starts stays ignored.
)";

// Resolves /proc/self/exe, which names the running executable on Linux, to get its folder. Where
// that link cannot be read, the working directory stands in, so every default search below becomes
// relative to where kwzhost was started.
std::filesystem::path selfFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

// The first of the candidates that exists, else the first (for the error to name).
std::string firstThatExists(const std::vector<std::filesystem::path>& candidates) {
    for (const auto& c : candidates) {
        std::error_code ec;
        if (std::filesystem::exists(c, ec))
            return std::filesystem::weakly_canonical(c, ec).string();
    }
    // When no candidate exists, the first one comes back unresolved, so the load error names the
    // place looked at first.
    return candidates.front().string();
}

// What kwzhost loads: the plug-in and the pin catalogue. It looks beside itself first (the build
// tree keeps the plug-in there), then where an installation puts them (PREFIX/lib/kwzpack,
// PREFIX/share/kwzpack), so an installed kwzhost needs nothing of the source tree; the build
// tree's catalogue comes last.
struct Sources {
    // These default initializers run before the constructor body, so the search happens even when
    // the command line names both files. value_or then keeps the found path only where no option
    // was given.
    std::string plugin =
        firstThatExists({selfFolder() / KWZ_DEFAULT_PLUGIN,
                         selfFolder() / KWZ_INSTALLED_PLUGIN_DIR / KWZ_DEFAULT_PLUGIN});
    std::string catalogue =
        firstThatExists({selfFolder() / "catalogue", selfFolder() / KWZ_INSTALLED_CATALOGUE_DIR,
                         host::Catalogue::defaultFolder()});

    // Those the command line names instead.
    explicit Sources(const host::SourceOptions& given) {
        plugin = given.plugin.value_or(plugin);
        catalogue = given.catalogue.value_or(catalogue);
    }
};

// Holds the opened plug-in library and the loaded pin catalogue together, so a command gets both
// from one loadAll call.
struct Loaded {
    std::unique_ptr<host::PluginLibrary> library;
    host::Catalogue catalogue;
};

// The library is opened first, and a failure stops before the catalogue is read. Either failure
// becomes a ProcessingError carrying the loader's own message.
Loaded loadAll(const Sources& sources) {
    Loaded l;
    std::string error;
    l.library = host::PluginLibrary::open(sources.plugin, error);
    if (!l.library)
        throw host::ProcessingError(error);
    if (!l.catalogue.load(sources.catalogue, error))
        throw host::ProcessingError(error);
    return l;
}

// What the summary says of the latency: known or not, and whether the outputs drop it.
std::string latencyLine(const host::Engine& engine) {
    // For example, 512 known samples with 512 dropped reads "latency 512 samples (why); the
    // outputs drop the first 512 samples". With 512 known and 0 dropped, the line instead points
    // at --latency auto. A pre-roll adds a second line.
    const host::LatencyFinding& found = engine.latency();
    const std::int64_t dropped = engine.latencyCompensation();
    std::string line =
        found.samples ? "latency " + std::to_string(*found.samples) + " samples (" + found.why + ")"
                      : "latency not known (" + found.why + ")";
    if (dropped > 0)
        line += "; the outputs drop the first " + std::to_string(dropped) + " samples";
    else if (found.samples && *found.samples > 0)
        line += "; --latency auto lines the outputs up with the inputs";
    if (engine.preRoll() > 0)
        line += "\npre-roll " + std::to_string(engine.preRoll()) +
                " samples of silence before the inputs, dropped from the outputs";
    return line;
}

void printWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings)
        std::cerr << "kwzhost: warning: " << w << "\n";
}

// Under --strict: true after printing the warnings, when there are any.
bool failOnWarnings(const std::vector<std::string>& warnings) {
    if (warnings.empty())
        return false;
    printWarnings(warnings);
    std::cerr << "kwzhost: " << warnings.size()
              << " warning(s) under --strict: nothing was written\n";
    return true;
}

// Runs the built graph, drawing a progress bar on a terminal unless quiet.
void runWithProgress(host::Engine& engine, bool quiet) {
    // The bar is drawn only when stderr is a terminal, so redirected logs get no carriage-return
    // lines. A total of zero or less is skipped, which keeps the division below from dividing by
    // zero.
    const bool showProgress = !quiet && isatty(STDERR_FILENO);
    int lastPercent = -1;
    engine.run([&](std::int64_t done, std::int64_t total) {
        if (!showProgress || total <= 0)
            return;
        // Integer arithmetic: done 3 of total 8 gives 37%, and 37 * 40 / 100 gives 14 '#' of the
        // 40-wide bar. The callback redraws only when the percentage changes, and ends the line
        // once done reaches total.
        const int percent = static_cast<int>(done * 100 / total);
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        std::fprintf(stderr, "\r[%-40s] %3d%%",
                     std::string(static_cast<std::size_t>(percent * 40 / 100), '#').c_str(),
                     percent);
        if (done >= total)
            std::fputc('\n', stderr);
    });
}

// What the run did and every file it wrote.
void printSummary(const host::Engine& engine, const host::Patch& patch) {
    // Standard output carries the file written there, if any.
    std::ostream& summary = engine.writesStandardOutput() ? std::cerr : std::cout;
    // The channel clause appears only when the patch runs more than once, one run per channel.
    summary << "ran " << engine.length() << " samples at " << engine.sampleRate()
            << " Hz in blocks of " << engine.blockSize()
            << (engine.channelRuns() > 1
                    ? ", once for each of " + std::to_string(engine.channelRuns()) + " channels"
                    : "")
            << "\n";
    summary << latencyLine(engine) << "\n";
    // An output path of "-" means the output was written to standard output, which is why the
    // summary moved to stderr above.
    for (const auto& [name, path] : patch.outputs)
        summary << "wrote " << name << " -> " << (path == "-" ? "standard output" : path.string())
                << "\n";
    for (const std::string& note : engine.notes())
        summary << note << "\n";
    // Each tap is listed once per channel run. With several runs, channelRunFile gives each run
    // its own file name; with one run, the path stands as given.
    for (const auto& [pin, path] : patch.taps)
        for (std::size_t run = 0; run < engine.channelRuns(); ++run)
            summary << "tapped " << pin << " -> "
                    << (engine.channelRuns() > 1 ? host::channelRunFile(path, run) : path).string()
                    << "\n";
    // A view without times is drawn once to its file. A view with times gets one snapshot per
    // time, named by snapshotName, and no plain drawing.
    for (const host::ViewSpec& v : patch.views) {
        if (v.at.empty())
            summary << "drew " << v.module << " -> " << v.file.string() << "\n";
        for (std::int64_t t : v.at)
            summary << "drew " << v.module << " at " << t << " -> "
                    << host::snapshotName(v.file, t).string() << "\n";
    }
}

int runPatch(const std::vector<std::string>& args) {
    const host::RunOptions options = host::parseRunOptions(args);
    host::Patch patch = host::loadPatch(options.patchFile);
    host::applyRunOptions(patch, options);

    // Handlers go in before the plug-in is loaded and the graph built, so any unfinished file
    // created from here on is removed if a signal stops the run.
    host::removeUnfinishedFilesOnSignals();
    Loaded loaded = loadAll(Sources(options.sources));
    host::EngineSettings settings = options.settings;
    // streamOutputs and the Cairo canvas maker are forced here whatever the options say.
    settings.streamOutputs = true;
    settings.canvasMaker = host::drawing::makeCairoCanvas;
    host::Engine engine(*loaded.library, loaded.catalogue);
    engine.build(patch, settings);
    // A strict run stops before the work when the patch alone already gives warnings.
    if (options.strict && failOnWarnings(engine.warnings()))
        return 2;
    runWithProgress(engine, options.quiet);
    const std::vector<std::string> warnings = engine.warnings();
    if (options.strict && failOnWarnings(warnings))
        return 2;
    // Outputs are moved into place while the handlers are still installed. Only then are the
    // earlier signal actions restored, so a reader closing early during the summary kills no
    // finished work.
    engine.writeOutputs();
    host::stopRemovingOnSignals();
    if (!options.quiet)
        printSummary(engine, patch);
    // Warnings are printed even under --quiet, and they still leave the status at 0.
    printWarnings(warnings);
    return 0;
}

// The summary of a module: its own part's, else the other part's.
std::string summaryOf(const host::Catalogue& catalogue, const std::string& id, int kind) {
    // Any kind other than the audio part falls back to the audio part. An audio part falls back to
    // the GUI part. The first non-empty summary wins, and "" means neither part has one.
    const int other = kind == gmpi::audioPart ? gmpi::guiPart : gmpi::audioPart;
    for (int k : {kind, other})
        if (const host::ModuleDescription* d = catalogue.find(id, k); d && !d->summary.empty())
            return d->summary;
    return "";
}

int listModules(const Sources& sources, bool markdown) {
    // --markdown reads only the catalogue, so it works without a loadable plug-in.
    if (markdown) {
        // The reference is made from the catalogue alone, so that it needs no built plug-in.
        host::Catalogue catalogue;
        std::string error;
        if (!catalogue.load(sources.catalogue, error))
            throw host::ProcessingError(error);
        std::cout << host::modulesMarkdown(catalogue);
        return 0;
    }
    Loaded l = loadAll(sources);
    // The factory lists parts in the order the plug-in registered them; a sorted list reads the
    // same whatever that order is.
    std::vector<host::Registration> parts = l.library->registrations();
    // Sorting by the (id, kind) pair puts both parts of one module next to each other.
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
        return std::tie(a.id, a.kind) < std::tie(b.id, b.kind);
    });
    for (const host::Registration& r : parts) {
        const std::string summary = summaryOf(l.catalogue, r.id, r.kind);
        std::cout << r.id << "\t" << host::partKindName(r.kind)
                  << (summary.empty() ? "" : "\t" + summary) << "\n";
    }
    return 0;
}

// Both the audio and the GUI part are checked, and each one the plug-in has is listed. A part with
// no catalogue entry still shows: as "pins": null in JSON, or as "(no pin description)" in text.
int describe(const Sources& sources, const std::string& id, bool json) {
    Loaded l = loadAll(sources);
    bool any = false;
    nlohmann::json parts = nlohmann::json::array();
    for (int kind : {gmpi::audioPart, gmpi::guiPart}) {
        if (!l.library->hasPart(id, kind))
            continue;
        any = true;
        const host::ModuleDescription* d = l.catalogue.find(id, kind);
        if (json) {
            parts.push_back(d ? host::describeJson(*d)
                              : nlohmann::json{{"id", id},
                                               {"kind", host::partKindName(kind)},
                                               {"pins", nullptr}});
            continue;
        }
        std::cout << id << " (" << host::partKindName(kind) << " part)\n";
        if (d == nullptr) {
            std::cout << "  (no pin description)\n";
            continue;
        }
        if (!d->summary.empty())
            std::cout << "  " << d->summary << "\n";
        // A module with dynamicPins gets one frame input per count in the patch's "inputs", which
        // is why its pin list alone is incomplete.
        if (d->dynamicPins)
            std::cout << "  one frame input per patch \"inputs\" count, after the output\n";
        for (const host::PinDescription& p : d->pins) {
            std::cout << "  " << p.id << "\t" << (p.direction == 0 ? "in " : "out") << "\t"
                      << host::datatypeName(p.datatype) << "\t" << p.name
                      << (p.defaultValue.is_null() ? "" : "\tdefault " + p.defaultValue.dump())
                      << "\n";
            if (const std::string details = host::pinDetails(p); !details.empty())
                std::cout << "      " << details << "\n";
        }
    }
    // Neither part exists. The error suggests close identifiers from every registration, and main
    // turns it into status 1.
    if (!any) {
        std::vector<std::string> ids;
        for (const host::Registration& r : l.library->registrations())
            ids.push_back(r.id);
        throw host::PatchError("unknown module '" + id + "'" + host::didYouMean(id, ids) +
                               " (see 'kwzhost list')");
    }
    // JSON is printed once, after the loop, so an unknown module prints nothing to stdout.
    if (json)
        std::cout << parts.dump(2) << "\n";
    return 0;
}

std::string runHelp() {
    return kRunHelpHead + host::runOptionsHelp() + kRunHelpTail;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // A bare kwzhost prints the usage with the run help and exits 1. An explicit --help or -h
        // prints the same text and exits 0.
        if (args.empty() || args[0] == "--help" || args[0] == "-h") {
            std::cout << kUsage << runHelp();
            return args.empty() ? 1 : 0;
        }
        // The search starts after the command, so "kwzhost run p.json --help" prints help instead
        // of running the patch.
        const bool wantsHelp = std::find(args.begin() + 1, args.end(), "--help") != args.end() ||
                               std::find(args.begin() + 1, args.end(), "-h") != args.end();
        if (wantsHelp && args[0] == "run") {
            std::cout << runHelp();
            return 0;
        }
        // lookupHelp is asked for every command, but its text is used only when --help or -h was
        // also given.
        if (const std::optional<std::string> help = host::lookupHelp(args[0]); wantsHelp && help) {
            std::cout << *help;
            return 0;
        }
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (args[0] == "run")
            return runPatch(rest);
        if (args[0] == "--version" || args[0] == "list" || args[0] == "describe") {
            const host::LookupOptions options = host::parseLookupOptions(args[0], rest);
            const Sources sources(options.sources);
            if (args[0] == "describe") {
                // describe needs exactly one word. "describe A B" fails naming 'B', and a bare
                // describe says an identifier is needed.
                if (options.words.size() != 1)
                    throw host::PatchError(options.words.empty()
                                               ? "describe needs a module identifier"
                                               : "describe takes one module identifier, got '" +
                                                     options.words[1] + "' too");
                return describe(sources, options.words[0], options.json);
            }
            if (!options.words.empty())
                throw host::PatchError(args[0] + " takes no argument '" + options.words[0] + "'");
            if (args[0] == "list")
                return listModules(sources, options.markdown);
            // --version loads nothing. It prints the paths that would be loaded, whether or not
            // those files exist.
            std::cout << "kwzhost " << KWZ_VERSION << "\nplug-in: " << sources.plugin
                      << "\ncatalogue: " << sources.catalogue << "\n";
            return 0;
        }
        throw host::PatchError("unknown command '" + args[0] + "'" +
                               host::didYouMean(args[0], {"run", "list", "describe"}) +
                               " (see kwzhost --help)");
    } catch (const host::PatchError& e) {
        std::cerr << "kwzhost: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "kwzhost: " << e.what() << "\n";
        return 2;
    }
}
