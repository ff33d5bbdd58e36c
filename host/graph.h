// The running graph: one node per module with its processing part, its editor part or both, the
// wires between their pins, the inputs and outputs, and the events waiting for each part. Built by
// the graph builder, run block by block and written out by the output files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/audio_host.h"
#include "host/audio_source.h"
#include "host/automation.h"
#include "host/com_ptr.h"
#include "host/editor_host.h"
#include "host/errors.h"
#include "host/latency_finding.h"
#include "host/pin_ref.h"
#include "host/plugin_library.h"
#include "host/pointer_kind.h"
#include "host/run_check_records.h"
#include "host/view_canvas.h"
#include "host/wire_values.h"

namespace host {

class Catalogue;
struct ModuleDescription;

struct PendingEvent {
    std::int64_t time;
    std::uint64_t order; // ties at one time keep the order the events were queued in
    std::int32_t type;
    std::int32_t pinId;
    Bytes data;
};

// A pin whose every sent value is written to a file as it is sent: one JSON line for kwzhost, a
// raw record for the test host.
struct Tap {
    std::filesystem::path path;
    std::ofstream out;
    std::int32_t datatype;
    std::string failure; // why writing the file failed, once it has
    void (*writeLine)(Tap& tap, std::int64_t time, std::span<const std::byte> bytes) = nullptr;
};

// A file the run writes, and how it reaches its name once complete, chosen before the run from
// what the name holds: renamed over the name (or over the final target of a link there, the link
// left as it is), or copied into a device, a FIFO, standard output or another descriptor of the
// process, which stays what it was.
struct FileDestination {
    enum class Kind { output, tap, image };
    std::filesystem::path name; // as given; "-" for standard output
    // The file renamed over, or the node copied into; for a descriptor open on a regular file,
    // that file, whose name gives the format.
    std::filesystem::path target;
    Kind kind = Kind::output;
    bool copied = false; // copied into the target (or the descriptor) rather than renamed over it
    int descriptor = -1; // an open descriptor of this process copied into ("-": 1), else -1
    // Where it is written until complete, removed unless the run completes; empty until then.
    std::filesystem::path temporary;
};

struct Graph;

struct Node final : PartListener, EditorListener {
    Node(Graph& graph, std::size_t index, double rate, int block);
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node() = default;

    std::string name;
    std::string type;
    std::size_t channelRun = 0; // which of the per-channel runs the node belongs to
    const ModuleDescription* processingDescription = nullptr;
    const ModuleDescription* editorDescription = nullptr;
    AudioHost audioHost;
    EditorHost editorHost;
    ComPtr<gmpi::IMpPlugin2> processing;
    ComPtr<gmpi::IMpUserInterface2B> editor;
    std::vector<gmpi::PinInfo> processingPins;
    std::vector<gmpi::PinInfo> editorPins;
    std::map<std::int32_t, std::vector<float>> buffers; // own buffers of audio pins
    std::map<std::int32_t, const float*> audioSources;  // inputs fed by another buffer
    std::map<std::int32_t, float> constants;            // audio inputs held at a number
    std::map<std::int32_t, bool> outStreaming;
    std::vector<PendingEvent> pending;
    bool asleep = false;
    // The latest sample at which the processing part has reported a streaming change: it is
    // not left asleep before that sample has run, whatever it asked.
    std::int64_t streamingChangeDue = -1;
    int editorDepth = 0; // bounds editor parts that answer each other's values

    const gmpi::PinInfo* processingPin(std::int32_t id) const;
    // "module 'name' (type)", as messages name it.
    std::string label() const;
    const gmpi::PinInfo* editorPin(std::int32_t id) const;

    // Creates the processing part of type with the pins the host places on it, sets it up and
    // gives each of its audio pins a buffer of its own; throws ProcessingError naming item.
    void createProcessing(const std::vector<PlacedPin>& placed, const std::string& item);
    // Creates the editor part of type and attaches it to the editor host; throws
    // ProcessingError naming item.
    void createEditor(const std::string& item);

    // What the processing part posts.
    void pinValuePosted(std::int32_t pinId, std::int32_t position,
                        std::span<const std::byte> bytes) override;
    void streamingPosted(std::int32_t pinId, std::int32_t position, bool streaming) override;
    void sleepRequested() override { asleep = true; }
    void guiMessagePosted(std::int32_t id, std::span<const std::byte> bytes) override;
    // What the editor part transmits.
    void pinTransmitted(std::int32_t pinId, std::span<const std::byte> bytes) override;

private:
    Graph& graph_;
    std::size_t index_;
};

struct Graph {
    // The catalogue is for building from a patch; a graph rebuilt from a script needs none.
    Graph(const PluginLibrary& l, const Catalogue* c) : library(l), catalogue(c) {}
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;
    // Closes the taps and removes every file left unfinished.
    ~Graph();

    const PluginLibrary& library;
    const Catalogue* catalogue;
    std::filesystem::path folder;
    double sampleRate = 48000;
    int maxBlock = 64;
    std::int64_t length = 0;  // samples run, the latency compensation included
    std::int64_t latency = 0; // samples dropped from the start of every output
    // Of those, the silence run before the inputs; patch times (events, snapshots, tap lines)
    // count from its end.
    std::int64_t preRoll = 0;
    // The graph's nodes are built once per channel of the inputs when the patch runs per channel.
    std::size_t channelRuns = 1;
    LatencyFinding latencyFound;

    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<std::size_t> order; // processing parts, each after every part that feeds it
    std::map<PinRef, std::vector<PinRef>> valueWires; // from an output to its targets
    std::map<AudioPin, std::vector<AudioPin>> audioWires;
    std::map<PinRef, std::unique_ptr<Tap>> taps;
    // Every file the run writes, claimed before any of them is opened, in the order claimed.
    std::vector<FileDestination> files;
    // What the files are claimed under, with each one's place in files, for finding a name the
    // run writes at once: their names and the names they lead to as normalName gives them from the
    // current folder read at the first claim, and the descriptors written into.
    std::map<std::filesystem::path, std::size_t> claimedNames;
    std::filesystem::path currentFolder;

    struct Input {
        std::string name;
        std::unique_ptr<AudioSource> source;        // read a block at a time
        std::vector<std::vector<float>> block;      // per channel, the current block
        std::vector<std::vector<AudioPin>> targets; // per channel
        std::int64_t frames() const { return source ? source->frames() : 0; }
        std::size_t channelCount() const { return block.size(); }
    };
    struct Output {
        std::string name;
        std::filesystem::path path; // "-" for standard output
        int format = 0;             // the libsndfile format its name and the sample format ask for
        int integerBits = 0;        // of the file's samples; 0 for floats
        std::vector<const float*> sources; // per channel, null = silence
        std::size_t channelCount() const { return sources.size(); }
        std::vector<std::vector<float>> channels; // the samples, when kept in memory
        std::unique_ptr<AudioSink> writer;        // when streamed: the file being written
    };
    std::vector<Input> inputs;
    std::vector<Output> outputs;
    // Outputs go to their files block by block (else they are kept in memory until written).
    bool streamOutputs = false;
    std::vector<float> interleaved; // one block of an output's channels, for its file

    // A value or message for an editor part, delivered after the block that produced it.
    struct EditorDelivery {
        std::size_t node;
        bool message;
        std::int32_t id;
        Bytes data;
    };
    std::vector<EditorDelivery> editorQueue;
    // Values set on editor pins when the graph starts, once taps are open and views placed.
    std::vector<EditorDelivery> editorStartValues;
    std::vector<AudioAutomation> automations; // held audio inputs that events move
    RunChecks checks;

    // A patch event for an editor part: a pin value (its handler run) or a pointer event for its
    // view, delivered at the first block boundary at or after its time.
    struct EditorEvent {
        std::int64_t time;
        std::size_t node;
        std::optional<PointerKind> pointer; // none: a pin value
        std::int32_t pin = 0;
        Bytes data;
        std::int32_t flags = 0;
        gmpi_gui_api::Point point{};
    };
    std::vector<EditorEvent> editorEvents; // in delivery order: by time, then as the patch lists
    std::size_t nextEditorEvent = 0;

    // A drawn view rendered like a screen refreshed after every block.
    struct View {
        std::size_t node;
        ComPtr<gmpi_gui_api::IMpGraphics2> graphics;
        std::filesystem::path file;
        std::vector<std::int64_t> snapshots; // ascending sample times
        std::unique_ptr<ViewCanvas> canvas;
    };
    std::vector<View> views;
    // Writes a rendered view's screen as its snapshot at sample t.
    void (*writeSnapshot)(Graph& graph, const View& view, std::int64_t t) = nullptr;
    // Every drawn view as it is placed, at (0, 0): node, width, height.
    struct Placement {
        std::size_t node;
        float width;
        float height;
    };
    std::vector<Placement> placements;

    std::int64_t blockStart = 0;
    std::int64_t nextBlockStart = 0;
    std::uint64_t eventOrder = 0;

    void queue(std::size_t node, std::int64_t time, std::int32_t type, std::int32_t pin,
               Bytes data);
    void deliverToEditor(std::size_t node, std::int32_t pin, const Bytes& data);
    // Passes a sent value to its tap and along its wires.
    void route(const PinRef& from, std::int64_t time, std::span<const std::byte> sent);
    // Establishes what follows from the graph's record once its parts, wires, outputs and held
    // values stand; the graph builder and the graph script reader both end with it. After it every
    // audio input with a wire reads its source buffer, every held audio input's buffer holds its
    // number, every output kept in memory has a list of samples per channel, and every output
    // channel has its levels.
    void settle();
    // Places a drawn view at (0, 0) in the size given and records the placement.
    void place(std::size_t node, gmpi_gui_api::IMpGraphics2& view, float width, float height);
    // Sets the editor start values.
    void setEditorStartValues();
    // Starts a graph built without its start: the editor start values, then the first boundary.
    void start();
    void runBlock(int frames);
    // Runs blocks of the largest size, the last one shorter, until the length is done; afterBlock
    // after each.
    void runToEnd(const std::function<void()>& afterBlock = {});
    // A block boundary (0, or the end of the block just run): the editor events due there, one
    // paint of every rendered view that asked for one, and the snapshots of the block.
    void boundary(bool afterBlock);

private:
    void pointAudioInputs();
    void streamInputs(int frames);
    void runParts(int frames);
    void collectOutputs(int frames);
    void deliverToEditors();
    void deliverEditorEvent(const EditorEvent& e);
};

} // namespace host
