// kwzhost: runs a patch of the pack's modules over audio files, block by block.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

#include "host/catalogue.h"
#include "host/drawing/drawing.h"
#include "host/engine.h"
#include "host/output_files.h"
#include "host/patch.h"
#include "host/plugin_library.h"

namespace {

constexpr const char* kUsage = R"(kwzhost - command-line host for the KWZ spectral module pack

usage:
  kwzhost run PATCH.json [options]   run a patch and write its outputs
  kwzhost list                       list module identifiers and part kinds
  kwzhost describe KWZ_X             list a module's pins
  kwzhost --help | --version

run options:
  --block-size N          samples per block (default: the patch's, else 64)
  --sample-rate R         sample rate in Hz (default: the patch's, else the first input file's, else 48000)
  --length SAMPLES        samples to run (default: the patch's, else the longest input)
  --input NAME=FILE       use FILE for the patch input NAME
  --output NAME=FILE      write the patch output NAME to FILE
  --set MODULE.PIN=VALUE  set a pin at the start (VALUE as JSON, else as text)
  --view MODULE=FILE      render MODULE's drawn view to the PNG file FILE
  --plugin PATH           the plug-in library (default: next to kwzhost)
  -q                      no progress or summary

exit status: 0 success, 1 usage or patch error, 2 processing or file error
)";

std::filesystem::path selfFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

std::string defaultPluginPath() {
    return (selfFolder() / KWZ_DEFAULT_PLUGIN).string();
}

std::string catalogueFolder() {
    const auto beside = selfFolder() / "catalogue";
    if (std::filesystem::is_directory(beside))
        return beside.string();
    return host::Catalogue::defaultFolder();
}

struct Loaded {
    std::unique_ptr<host::PluginLibrary> library;
    host::Catalogue catalogue;
};

Loaded loadAll(const std::string& pluginPath) {
    Loaded l;
    std::string error;
    l.library = host::PluginLibrary::open(pluginPath, error);
    if (!l.library)
        throw host::ProcessingError(error);
    if (!l.catalogue.load(catalogueFolder(), error))
        throw host::ProcessingError(error);
    return l;
}

std::pair<std::string, std::string> splitAssignment(const std::string& arg,
                                                    const std::string& option) {
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size())
        throw host::PatchError(option + " takes NAME=VALUE, got '" + arg + "'");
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
        throw host::PatchError(option + " takes a whole number from " + std::to_string(lo) +
                               " to " + std::to_string(hi) + ", got '" + text + "'");
    return v;
}

int runPatch(const std::vector<std::string>& args) {
    if (args.empty())
        throw host::PatchError("run needs a patch file (kwzhost run PATCH.json)");
    host::EngineSettings settings;
    std::string pluginPath = defaultPluginPath();
    bool quiet = false;
    std::vector<std::pair<std::string, std::string>> inputOverrides, outputOverrides, sets, views;
    std::string patchFile;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw host::PatchError(a + " needs a value");
            return args[++i];
        };
        if (a == "--block-size")
            settings.blockSize = static_cast<int>(parseWhole(value(), a, 1, 65536));
        else if (a == "--sample-rate")
            settings.sampleRate = static_cast<double>(parseWhole(value(), a, 1, 1000000));
        else if (a == "--length")
            settings.length = parseWhole(value(), a, 0, host::kMaxLength);
        else if (a == "--input")
            inputOverrides.push_back(splitAssignment(value(), a));
        else if (a == "--output")
            outputOverrides.push_back(splitAssignment(value(), a));
        else if (a == "--set")
            sets.push_back(splitAssignment(value(), a));
        else if (a == "--view")
            views.push_back(splitAssignment(value(), a));
        else if (a == "--plugin")
            pluginPath = value();
        else if (a == "-q")
            quiet = true;
        else if (!a.empty() && a[0] == '-')
            throw host::PatchError("unknown option '" + a + "' (see kwzhost --help)");
        else if (patchFile.empty())
            patchFile = a;
        else
            throw host::PatchError("only one patch file, got '" + a + "' too");
    }
    if (patchFile.empty())
        throw host::PatchError("run needs a patch file (kwzhost run PATCH.json)");

    host::Patch patch = host::loadPatch(patchFile);
    // Named references, not structured bindings: clang before 16 lets no lambda capture a binding.
    for (const auto& assignment : inputOverrides) {
        const std::string& name = assignment.first;
        const std::string& file = assignment.second;
        auto it = std::find_if(patch.inputs.begin(), patch.inputs.end(),
                               [&](const auto& in) { return in.name == name; });
        if (it == patch.inputs.end())
            throw host::PatchError(patchFile + ": --input: the patch has no input '" + name + "'");
        it->file = file;
        it->signal = nullptr;
    }
    for (const auto& assignment : outputOverrides) {
        const std::string& name = assignment.first;
        const std::string& file = assignment.second;
        auto it = std::find_if(patch.outputs.begin(), patch.outputs.end(),
                               [&](const auto& o) { return o.first == name; });
        if (it == patch.outputs.end())
            throw host::PatchError(patchFile + ": --output: the patch has no output '" + name +
                                   "'");
        it->second = file;
    }
    for (const auto& [target, text] : sets) {
        const auto dot = target.find('.');
        if (dot == std::string::npos)
            throw host::PatchError("--set takes MODULE.PIN=VALUE, got '" + target + "'");
        const std::string module = target.substr(0, dot);
        auto it = std::find_if(patch.modules.begin(), patch.modules.end(),
                               [&](const auto& m) { return m.name == module; });
        if (it == patch.modules.end())
            throw host::PatchError(patchFile + ": --set: the patch has no module '" + module + "'");
        nlohmann::json v = nlohmann::json::parse(text, nullptr, false);
        if (v.is_discarded())
            v = text;
        it->pins.emplace_back(target.substr(dot + 1), v);
    }

    for (const auto& [module, file] : views)
        host::setViewFile(patch, module, file);

    Loaded loaded = loadAll(pluginPath);
    settings.canvasMaker = host::drawing::makeCairoCanvas;
    host::Engine engine(*loaded.library, loaded.catalogue);
    engine.build(patch, settings);
    const bool showProgress = !quiet && isatty(STDERR_FILENO);
    int lastPercent = -1;
    engine.run([&](std::int64_t done, std::int64_t total) {
        if (!showProgress || total <= 0)
            return;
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
    engine.writeOutputs();
    if (!quiet) {
        std::cout << "ran " << engine.length() << " samples at " << engine.sampleRate()
                  << " Hz in blocks of " << engine.blockSize() << "\n";
        for (const auto& [name, path] : patch.outputs)
            std::cout << "wrote " << name << " -> " << path.string() << "\n";
        for (const auto& [pin, path] : patch.taps)
            std::cout << "tapped " << pin << " -> " << path.string() << "\n";
        for (const host::ViewSpec& v : patch.views) {
            if (v.at.empty())
                std::cout << "drew " << v.module << " -> " << v.file.string() << "\n";
            for (std::int64_t t : v.at)
                std::cout << "drew " << v.module << " at " << t << " -> "
                          << host::snapshotName(v.file, t).string() << "\n";
        }
    }
    return 0;
}

int listModules(const std::string& pluginPath) {
    Loaded l = loadAll(pluginPath);
    // The factory lists parts in the order the plug-in registered them; a sorted list reads the
    // same whatever that order is.
    std::vector<host::Registration> parts = l.library->registrations();
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
        return std::tie(a.id, a.kind) < std::tie(b.id, b.kind);
    });
    for (const host::Registration& r : parts)
        std::cout << r.id << "\t" << (r.kind == 0 ? "processing" : "editor") << "\n";
    return 0;
}

int describe(const std::string& pluginPath, const std::string& id) {
    Loaded l = loadAll(pluginPath);
    bool any = false;
    for (int kind : {0, 2}) {
        if (!l.library->hasPart(id, kind))
            continue;
        any = true;
        std::cout << id << " (" << (kind == 0 ? "processing" : "editor") << " part)\n";
        const host::ModuleDescription* d = l.catalogue.find(id, kind);
        if (d == nullptr) {
            std::cout << "  (no pin description)\n";
            continue;
        }
        if (d->dynamicPins)
            std::cout << "  one frame input per patch \"inputs\" count, after the output\n";
        for (const host::PinDescription& p : d->pins)
            std::cout << "  " << p.id << "\t" << (p.direction == 0 ? "in " : "out") << "\t"
                      << host::datatypeName(p.datatype) << "\t" << p.name
                      << (p.defaultValue.is_null() ? "" : "\tdefault " + p.defaultValue.dump())
                      << "\n";
    }
    if (!any)
        throw host::PatchError("unknown module '" + id + "' (see 'kwzhost list')");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty() || args[0] == "--help" || args[0] == "-h") {
            std::cout << kUsage;
            return args.empty() ? 1 : 0;
        }
        if (args[0] == "--version") {
            std::cout << "kwzhost " << KWZ_VERSION << "\n";
            return 0;
        }
        std::string pluginPath = defaultPluginPath();
        for (std::size_t i = 1; i + 1 < args.size(); ++i)
            if (args[i] == "--plugin")
                pluginPath = args[i + 1];
        if (args[0] == "run")
            return runPatch({args.begin() + 1, args.end()});
        if (args[0] == "list")
            return listModules(pluginPath);
        if (args[0] == "describe") {
            if (args.size() < 2)
                throw host::PatchError("describe needs a module identifier");
            return describe(pluginPath, args[1]);
        }
        throw host::PatchError("unknown command '" + args[0] + "' (see kwzhost --help)");
    } catch (const host::PatchError& e) {
        std::cerr << "kwzhost: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "kwzhost: " << e.what() << "\n";
        return 2;
    }
}
