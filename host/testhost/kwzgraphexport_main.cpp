// kwzgraphexport: builds a patch's graph with the host core, as kwzhost would run it, and writes
// it as a graph script for kwztesthost, with every input's samples in it.
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "host/catalogue.h"
#include "host/drawing/drawing.h"
#include "host/graph.h"
#include "host/graph_builder.h"
#include "host/graph_script.h"
#include "host/patch.h"
#include "host/plugin_library.h"

namespace {

constexpr const char* kUsage = R"(kwzgraphexport - a patch's built graph as a graph script

usage:
  kwzgraphexport PATCH.json SCRIPT [--plugin PATH]

The graph is built as 'kwzhost run PATCH.json' builds it, against the plug-in (by default the one
built beside this program). Drawn views are written with their sizes, not their files: the test
host places them but paints none.
exit status: 0 success, 1 usage or patch error, 2 processing or file error
)";

// Returns 0 on success. Failures to open the plug-in or catalogue, or to write the script, are
// thrown as ProcessingError. main turns any std::exception other than PatchError into status 2.
int exportGraph(const std::string& patchFile, const std::string& scriptFile,
                const std::string& pluginPath) {
    const host::Patch patch = host::loadPatch(patchFile);
    std::string error;
    const auto library = host::PluginLibrary::open(pluginPath, error);
    if (!library)
        throw host::ProcessingError(error);
    host::Catalogue catalogue;
    if (!catalogue.load(host::Catalogue::defaultFolder(), error))
        throw host::ProcessingError(error);
    // The library and catalogue are locals declared before the graph, so they outlive it for the
    // whole export.
    host::Graph graph(*library, &catalogue);
    // Views are listed with their sizes; the test host places them so but paints none.
    host::EngineSettings settings;
    settings.canvasMaker = host::drawing::makeCairoCanvas;
    host::buildGraph(graph, patch, settings, false);
    // Opened in binary mode so the script's bytes are written unchanged.
    std::ofstream out(scriptFile, std::ios::binary);
    if (!out)
        throw host::ProcessingError(scriptFile + ": cannot write");
    host::writeGraphScript(graph, out);
    // Closing before the check makes a failure while flushing the last buffered bytes show as a
    // writing failure rather than pass unseen.
    out.close();
    if (!out)
        throw host::ProcessingError(scriptFile + ": writing failed");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The arguments without the program's own name.
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2)
            return exportGraph(args[0], args[1], KWZ_DEFAULT_PLUGIN_PATH);
        // --plugin is accepted only as the third argument, with its path as the fourth.
        if (args.size() == 4 && args[2] == "--plugin")
            return exportGraph(args[0], args[1], args[3]);
        std::cerr << kUsage;
        return 1;
    } catch (const host::PatchError& e) {
        std::cerr << "kwzgraphexport: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "kwzgraphexport: " << e.what() << "\n";
        return 2;
    }
}
