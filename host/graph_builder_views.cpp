// Claiming and opening a patch's taps, and claiming and placing its drawn views.
#include "host/graph_builder_steps.h"

#include <set>
#include <string>
#include <vector>

#include "host/output_files.h"

namespace host::graph_building {
namespace {

// The size offered to drawn views; each is placed at (0, 0).
constexpr float kViewWidth = 400.0f;
// Declared views are not offered this size; they are sized by their patch width and height.
constexpr float kViewHeight = 300.0f;

} // namespace

ComPtr<gmpi_gui_api::IMpGraphics2> viewOf(const BuildState& b, const std::string& module,
                                          const std::string& context) {
    // The module is looked up in the current channel run's map only.
    const auto found = b.byName().find(module);
    if (found == b.byName().end())
        throw b.error(context, "no module named '" + module + "'");
    const Node& n = *b.graph.nodes[found->second];
    // An empty pointer means the module has no editor or its editor does not draw.
    auto view = n.editor.query<gmpi_gui_api::IMpGraphics2>(gmpi_gui_api::kIidGraphics2);
    if (!view)
        throw b.error(context, "module '" + module + "' (" + n.type + ") has no drawn view");
    return view;
}

void claimTaps(BuildState& b) {
    for (const auto& [pinText, path] : b.patch.taps) {
        const PinRef ref = resolvePin(b, pinText, "tap '" + pinText + "'");
        // A tapped processing part counts as feeding, as a part with a wire to another part or an
        // output does.
        if (ref.side == Side::processing)
            b.facts.feeding.insert(ref.node);
        const std::string what =
            b.where + ": tap '" + pinText + "'" + endAlsoByName(b, ref, pinText);
        // A pin has one tap, which writes one file.
        if (const auto [earlier, added] = b.tappedPins.emplace(ref, pinText); !added)
            throw PatchError(what + ": the pin is tapped already, as '" + earlier->second + "'");
        // With several channel runs, each run's tap gets its own file, named for the run index, so
        // the runs' claims do not collide.
        const std::filesystem::path file =
            b.graph.channelRuns > 1 ? channelRunFile(path, b.run) : path;
        claimFile(b.graph, file, FileDestination::Kind::tap, what);
        b.claimedTaps.push_back({ref, file, what});
    }
}

// Tap files are opened only after claimTaps has claimed all of them, using the datatype of each
// tapped pin.
void openTaps(BuildState& b) {
    for (const BuildState::ClaimedTap& tap : b.claimedTaps)
        b.graph.taps[tap.ref] = openTap(b.graph, tap.file, pinInfo(b, tap.ref).datatype, tap.what);
}

void claimViews(BuildState& b) {
    for (const ViewSpec& declared : b.patch.views) {
        const std::string what = b.where + ": view of '" + declared.module + "'";
        // A view with snapshot times claims one file per time, named by snapshotName, and not its
        // plain file.
        if (declared.at.empty())
            claimFile(b.graph, declared.file, FileDestination::Kind::image, what);
        for (std::int64_t t : declared.at)
            claimFile(b.graph, snapshotName(declared.file, t), FileDestination::Kind::image, what);
    }
}

void placeViews(BuildState& b, const EngineSettings& settings) {
    // The engine writes no image files itself: a snapshot is written as the host core writes
    // every image.
    b.graph.writeSnapshot = [](Graph& g, const Graph::View& v, std::int64_t t) {
        // Snapshot times are stored with the pre-roll added. Subtracting it again gives the file
        // name claimViews claimed: with a pre-roll of 256, a snapshot stored at 1256 is written to
        // the file for 1000.
        writeImage(*v.canvas, snapshotName(v.file, t - g.preRoll), g);
    };
    std::set<std::size_t> rendered;
    for (const ViewSpec& declared : b.patch.views) {
        const std::string context = "view of '" + declared.module + "'";
        auto view = viewOf(b, declared.module, context);
        std::vector<std::int64_t> snapshots;
        for (std::int64_t t : declared.at) {
            // The limit is the run length less the pre-roll, so this needs compensateLatency to
            // have run already.
            if (t >= b.graph.length - b.graph.preRoll)
                throw b.error(context, "snapshot time " + std::to_string(t) +
                                           " is not below the length " +
                                           std::to_string(b.graph.length - b.graph.preRoll));
            snapshots.push_back(t + b.graph.preRoll);
        }
        // A missing canvas maker is reported only after the snapshot times have passed their
        // check.
        if (!settings.canvasMaker)
            throw ProcessingError(b.where + ": " + context + ": this host renders no views");
        const std::size_t node = b.byName().at(declared.module);
        Graph::View placed{node, view, declared.file, snapshots,
                           settings.canvasMaker(declared.width, declared.height)};
        // The view draws with the factory of the canvas that renders it.
        b.graph.nodes[node]->editorHost.setDrawFactory(placed.canvas->factory());
        b.graph.place(node, *view.get(), static_cast<float>(declared.width),
                      static_cast<float>(declared.height));
        b.graph.views.push_back(std::move(placed));
        // A node recorded here is not placed a second time by the loop below.
        rendered.insert(node);
    }
    // Every other editor with a drawn view is placed once, at the size it accepts.
    for (std::size_t i = 0; i < b.graph.nodes.size(); ++i) {
        const auto& node = b.graph.nodes[i];
        if (!node->editor || rendered.count(i) != 0)
            continue;
        if (auto view =
                node->editor.query<gmpi_gui_api::IMpGraphics2>(gmpi_gui_api::kIidGraphics2)) {
            gmpi_gui_api::Size size{kViewWidth, kViewHeight};
            // The view may answer with a size of its own; that answer is what gets placed.
            view->proposeSize({kViewWidth, kViewHeight}, &size);
            b.graph.place(i, *view.get(), size.width, size.height);
        }
    }
}

} // namespace host::graph_building
