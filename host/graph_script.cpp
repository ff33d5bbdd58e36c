// Graph scripts: a versioned stream of little-endian fields, each list preceded by its count.
#include "host/graph_script.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "host/errors.h"
#include "host/run_limits.h"
#include "sdk/gmpi/drawing.h"

namespace host {
namespace {

constexpr char kMagic[8] = {'K', 'W', 'Z', 'G', 'R', 'A', 'P', 'H'};
constexpr std::uint32_t kVersion = 4;
// Counts and sizes beyond these are a damaged script, not a graph to build.
constexpr std::uint64_t kMaxCount = 1u << 20;
constexpr std::uint64_t kMaxBytes = 1ull << 32;
// The highest rate an audio file can declare, and so a graph can run at.
constexpr double kMaxScriptRateHz = 2147483647.0;
constexpr std::uint64_t kMaxOutputChannels = 0xFFFF / sizeof(float);

// An input's samples, held whole.
class MemorySource final : public AudioSource {
public:
    explicit MemorySource(std::vector<std::vector<float>> channels)
        : channels_(std::move(channels)) {}
    const std::vector<std::vector<float>>& samples() const { return channels_; }
    std::size_t channelCount() const override { return channels_.size(); }
    std::int64_t frames() const override {
        return channels_.empty() ? 0 : static_cast<std::int64_t>(channels_[0].size());
    }
    void read(std::span<std::vector<float>> channels, int count) override {
        const auto n = static_cast<std::size_t>(std::max(count, 0));
        const std::size_t total = static_cast<std::size_t>(frames());
        const std::size_t from = std::min(position_, total);
        const std::size_t taken = std::min(n, total - from);
        for (std::size_t c = 0; c < channels.size(); ++c) {
            float* to = channels[c].data();
            if (c < channels_.size() && taken > 0)
                std::copy_n(channels_[c].begin() + static_cast<std::ptrdiff_t>(from), taken, to);
            std::fill(to + taken, to + n, 0.0f);
        }
        position_ += n;
    }

private:
    std::vector<std::vector<float>> channels_;
    std::size_t position_ = 0;
};

// Reads an input whole, from where its source stands, into memory.
std::vector<std::vector<float>> readWhole(AudioSource& source, int block) {
    const std::size_t channelCount = source.channelCount();
    std::vector<std::vector<float>> whole(channelCount);
    std::vector<std::vector<float>> part(channelCount,
                                         std::vector<float>(static_cast<std::size_t>(block)));
    for (std::int64_t done = 0; done < source.frames(); done += block) {
        const auto n =
            static_cast<std::size_t>(std::min<std::int64_t>(block, source.frames() - done));
        source.read(part, block);
        for (std::size_t c = 0; c < channelCount; ++c)
            whole[c].insert(whole[c].end(), part[c].begin(),
                            part[c].begin() + static_cast<std::ptrdiff_t>(n));
    }
    return whole;
}

// Where an audio buffer comes from: nothing, a channel of an input, or an audio pin of a node.
enum class SourceKind : std::uint32_t { none = 0, input = 1, node = 2 };

class ScriptWriter {
public:
    explicit ScriptWriter(std::ostream& out) : out_(out) {}

    template <typename T> void put(T v) {
        static_assert(std::is_trivially_copyable_v<T>);
        char raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        out_.write(raw, sizeof(T));
    }
    void count(std::size_t n) { put(static_cast<std::uint64_t>(n)); }
    void text(const std::string& s) {
        count(s.size());
        out_.write(s.data(), static_cast<std::streamsize>(s.size()));
    }
    void bytes(const Bytes& b) {
        count(b.size());
        if (!b.empty())
            out_.write(reinterpret_cast<const char*>(b.data()),
                       static_cast<std::streamsize>(b.size()));
    }
    void floats(const std::vector<float>& v) {
        count(v.size());
        if (!v.empty())
            out_.write(reinterpret_cast<const char*>(v.data()),
                       static_cast<std::streamsize>(v.size() * sizeof(float)));
    }
    void audioPin(const AudioPin& p) {
        count(p.first);
        put(p.second);
    }
    void pinRef(const PinRef& r) {
        count(r.node);
        put(static_cast<std::uint32_t>(r.side == Side::editor));
        put(r.pin);
    }

private:
    std::ostream& out_;
};

class ScriptReader {
public:
    explicit ScriptReader(std::istream& in) : in_(in) {}

    template <typename T> T get() {
        static_assert(std::is_trivially_copyable_v<T>);
        char raw[sizeof(T)];
        read(raw, sizeof(T));
        T v;
        std::memcpy(&v, raw, sizeof(T));
        return v;
    }
    std::size_t count(std::uint64_t limit = kMaxCount) {
        const auto n = get<std::uint64_t>();
        if (n > limit)
            fail("a count of " + std::to_string(n) + " is out of range");
        return static_cast<std::size_t>(n);
    }
    // An index below size.
    std::size_t index(std::size_t size) {
        const std::size_t i = count();
        if (i >= size)
            fail("an index of " + std::to_string(i) + " is out of range");
        return i;
    }
    std::string text() {
        std::string s(count(), '\0');
        read(s.data(), s.size());
        return s;
    }
    Bytes bytes() { return items<std::byte>(); }
    std::vector<float> floats() { return items<float>(); }
    // A file name the script gives, which the test host writes beside the others: one plain name,
    // never a path.
    std::string fileName() {
        std::string name = text();
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of("/\\:") != std::string::npos)
            fail("'" + name + "' is not a plain file name");
        return name;
    }
    [[noreturn]] static void fail(const std::string& what) {
        throw ProcessingError("graph script: " + what);
    }

private:
    // A list read a piece at a time, so that a damaged count fails where the script ends rather
    // than claiming memory for what the script does not hold.
    template <typename T> std::vector<T> items() {
        const std::size_t n = count(kMaxBytes / sizeof(T));
        constexpr std::size_t kPiece = (std::size_t{1} << 20) / sizeof(T);
        std::vector<T> v;
        while (v.size() < n) {
            const std::size_t done = v.size();
            v.resize(done + std::min(kPiece, n - done));
            read(reinterpret_cast<char*>(v.data() + done), (v.size() - done) * sizeof(T));
        }
        return v;
    }

    void read(char* to, std::size_t n) {
        if (n == 0)
            return;
        in_.read(to, static_cast<std::streamsize>(n));
        if (!in_)
            fail("cut short");
    }

    std::istream& in_;
};

void writeSource(ScriptWriter& w, const Graph& g, const float* source) {
    if (source == nullptr) {
        w.put(SourceKind::none);
        return;
    }
    for (std::size_t i = 0; i < g.inputs.size(); ++i)
        for (std::size_t c = 0; c < g.inputs[i].block.size(); ++c)
            if (g.inputs[i].block[c].data() == source) {
                w.put(SourceKind::input);
                w.count(i);
                w.count(c);
                return;
            }
    for (std::size_t n = 0; n < g.nodes.size(); ++n)
        for (const auto& [pin, buffer] : g.nodes[n]->buffers)
            if (buffer.data() == source) {
                w.put(SourceKind::node);
                w.count(n);
                w.put(pin);
                return;
            }
    throw ProcessingError("graph script: an audio source belongs to no input or part");
}

const float* readSource(ScriptReader& r, Graph& g) {
    switch (r.get<SourceKind>()) {
    case SourceKind::none:
        return nullptr;
    case SourceKind::input: {
        Graph::Input& in = g.inputs[r.index(g.inputs.size())];
        return in.block[r.index(in.block.size())].data();
    }
    case SourceKind::node: {
        Node& n = *g.nodes[r.index(g.nodes.size())];
        const auto buffer = n.buffers.find(r.get<std::int32_t>());
        if (buffer == n.buffers.end())
            ScriptReader::fail("an audio source names a pin without a buffer");
        return buffer->second.data();
    }
    }
    ScriptReader::fail("an audio source of unknown kind");
}

AudioPin readAudioPin(ScriptReader& r, const Graph& g) {
    const std::size_t node = r.index(g.nodes.size());
    return {node, r.get<std::int32_t>()};
}

PinRef readPinRef(ScriptReader& r, const Graph& g) {
    const std::size_t node = r.index(g.nodes.size());
    const bool editor = r.get<std::uint32_t>() != 0;
    return {node, editor ? Side::editor : Side::processing, r.get<std::int32_t>()};
}

} // namespace

void writeGraphScript(Graph& g, std::ostream& out) {
    ScriptWriter w(out);
    out.write(kMagic, sizeof kMagic);
    w.put(kVersion);
    w.put(g.sampleRate);
    w.put(static_cast<std::int32_t>(g.maxBlock));
    w.put(g.length);
    w.put(g.eventOrder);
    w.put(g.latency);
    w.put(g.preRoll);

    w.count(g.inputs.size());
    for (Graph::Input& in : g.inputs) {
        auto whole = std::make_unique<MemorySource>(in.source ? readWhole(*in.source, g.maxBlock)
                                                              : std::vector<std::vector<float>>{});
        in.source = std::move(whole);
        const auto& samples = static_cast<const MemorySource&>(*in.source).samples();
        w.text(in.name);
        w.count(samples.size());
        for (std::size_t c = 0; c < samples.size(); ++c) {
            w.floats(samples[c]);
            w.count(c < in.targets.size() ? in.targets[c].size() : 0);
            if (c < in.targets.size())
                for (const AudioPin& target : in.targets[c])
                    w.audioPin(target);
        }
    }

    w.count(g.nodes.size());
    for (const auto& node : g.nodes) {
        w.text(node->name);
        w.text(node->type);
        w.put(static_cast<std::uint32_t>(static_cast<bool>(node->processing)));
        w.put(static_cast<std::uint32_t>(static_cast<bool>(node->editor)));
        const std::vector<PlacedPin>& placed = node->audioHost.placedPins();
        w.count(placed.size());
        for (const PlacedPin& p : placed) {
            w.put(p.id);
            w.put(p.direction);
            w.put(p.datatype);
        }
        w.count(node->constants.size());
        for (const auto& [pin, value] : node->constants) {
            w.put(pin);
            w.put(value);
        }
        w.count(node->pending.size());
        for (const PendingEvent& e : node->pending) {
            w.put(e.time);
            w.put(e.order);
            w.put(e.type);
            w.put(e.pinId);
            w.bytes(e.data);
        }
    }
    // Sources once every node is listed: a source may be a later node's buffer.
    for (const auto& node : g.nodes) {
        w.count(node->audioSources.size());
        for (const auto& [pin, source] : node->audioSources) {
            w.put(pin);
            writeSource(w, g, source);
        }
    }

    w.count(g.audioWires.size());
    for (const auto& [from, targets] : g.audioWires) {
        w.audioPin(from);
        w.count(targets.size());
        for (const AudioPin& to : targets)
            w.audioPin(to);
    }
    w.count(g.valueWires.size());
    for (const auto& [from, targets] : g.valueWires) {
        w.pinRef(from);
        w.count(targets.size());
        for (const PinRef& to : targets)
            w.pinRef(to);
    }
    w.count(g.order.size());
    for (std::size_t n : g.order)
        w.count(n);

    w.count(g.automations.size());
    for (const AudioAutomation& a : g.automations) {
        w.audioPin(a.pin());
        w.put(a.initial());
        w.count(a.points().size());
        for (const AutomationPoint& p : a.points()) {
            w.put(p.time);
            w.put(p.rampSamples);
            w.put(p.target);
        }
    }

    w.count(g.outputs.size());
    for (const Graph::Output& o : g.outputs) {
        w.text(o.name);
        w.count(o.sources.size());
        for (const float* source : o.sources)
            writeSource(w, g, source);
    }
    w.count(g.taps.size());
    for (const auto& [ref, tap] : g.taps) {
        w.pinRef(ref);
        w.put(tap->datatype);
        w.text(tap->path.filename().string());
    }
    w.count(g.editorStartValues.size());
    for (const Graph::EditorDelivery& d : g.editorStartValues) {
        w.count(d.node);
        w.put(d.id);
        w.bytes(d.data);
    }
    w.count(g.editorEvents.size());
    for (const Graph::EditorEvent& e : g.editorEvents) {
        w.put(e.time);
        w.count(e.node);
        w.put(e.pointer ? static_cast<std::int32_t>(*e.pointer) : -1);
        w.put(e.pin);
        w.bytes(e.data);
        w.put(e.flags);
        w.put(e.point.x);
        w.put(e.point.y);
    }
    w.count(g.placements.size());
    for (const Graph::Placement& p : g.placements) {
        w.count(p.node);
        w.put(p.width);
        w.put(p.height);
    }
    if (!out)
        throw ProcessingError("graph script: writing failed");
}

void readGraphScript(std::istream& in, Graph& g) {
    ScriptReader r(in);
    char magic[sizeof kMagic];
    in.read(magic, sizeof magic);
    if (!in || !std::equal(magic, magic + sizeof magic, kMagic))
        ScriptReader::fail("not a graph script");
    if (r.get<std::uint32_t>() != kVersion)
        ScriptReader::fail("written by another version");
    g.sampleRate = r.get<double>();
    g.maxBlock = r.get<std::int32_t>();
    g.length = r.get<std::int64_t>();
    g.eventOrder = r.get<std::uint64_t>();
    g.latency = r.get<std::int64_t>();
    g.preRoll = r.get<std::int64_t>();
    // The rate becomes a float for every part and a 32-bit field of the WAV files, and times are
    // added to each other, so each is held to what a graph built from a patch can have.
    if (!(g.sampleRate >= 1.0 && g.sampleRate <= kMaxScriptRateHz) || g.maxBlock < 1 ||
        g.maxBlock > 65536 || g.length < 0 || g.length > kMaxLength || g.latency < 0 ||
        g.latency > g.length || g.preRoll < 0 || g.preRoll > g.latency)
        ScriptReader::fail("the rate, block size or length is out of range");
    const auto blockSize = static_cast<std::size_t>(g.maxBlock);

    // Targets name nodes, which come after the inputs: kept until the nodes stand.
    std::vector<std::vector<std::vector<std::pair<std::size_t, std::int32_t>>>> targets;
    g.inputs.resize(r.count());
    for (Graph::Input& input : g.inputs) {
        input.name = r.text();
        std::vector<std::vector<float>> channels(r.count());
        targets.emplace_back(channels.size());
        for (std::size_t c = 0; c < channels.size(); ++c) {
            channels[c] = r.floats();
            targets.back()[c].resize(r.count());
            for (auto& target : targets.back()[c]) {
                target.first = r.count();
                target.second = r.get<std::int32_t>();
            }
        }
        if (std::any_of(channels.begin(), channels.end(),
                        [&](const auto& ch) { return ch.size() != channels[0].size(); }))
            ScriptReader::fail("input '" + input.name + "' has channels of different lengths");
        input.block.assign(channels.size(), std::vector<float>(blockSize));
        input.source = std::make_unique<MemorySource>(std::move(channels));
    }

    const std::size_t nodeCount = r.count();
    for (std::size_t i = 0; i < nodeCount; ++i) {
        auto node = std::make_unique<Node>(g, i, g.sampleRate, g.maxBlock);
        node->name = r.text();
        node->type = r.text();
        const bool hasProcessing = r.get<std::uint32_t>() != 0;
        const bool hasEditor = r.get<std::uint32_t>() != 0;
        std::vector<PlacedPin> placed(r.count());
        for (PlacedPin& p : placed) {
            p.id = r.get<std::int32_t>();
            p.direction = r.get<std::int32_t>();
            p.datatype = r.get<std::int32_t>();
        }
        const std::string item = "graph script: module '" + node->name + "'";
        if (hasProcessing)
            node->createProcessing(placed, item);
        if (hasEditor)
            node->createEditor(item);
        const std::size_t constants = r.count();
        for (std::size_t c = 0; c < constants; ++c) {
            const auto pin = r.get<std::int32_t>();
            node->constants[pin] = r.get<float>();
        }
        node->pending.resize(r.count());
        for (PendingEvent& e : node->pending) {
            e.time = r.get<std::int64_t>();
            if (e.time < 0)
                ScriptReader::fail("an event before the start");
            e.order = r.get<std::uint64_t>();
            e.type = r.get<std::int32_t>();
            e.pinId = r.get<std::int32_t>();
            e.data = r.bytes();
        }
        g.nodes.push_back(std::move(node));
    }
    for (std::size_t i = 0; i < g.inputs.size(); ++i) {
        g.inputs[i].targets.resize(targets[i].size());
        for (std::size_t c = 0; c < targets[i].size(); ++c)
            for (const auto& [node, pin] : targets[i][c]) {
                if (node >= g.nodes.size())
                    ScriptReader::fail("an input feeds a module that is not there");
                g.inputs[i].targets[c].push_back({node, pin});
            }
    }
    for (auto& node : g.nodes) {
        const std::size_t sources = r.count();
        for (std::size_t s = 0; s < sources; ++s) {
            const auto pin = r.get<std::int32_t>();
            node->audioSources[pin] = readSource(r, g);
        }
        if (!node->processing && !node->audioSources.empty())
            ScriptReader::fail("module '" + node->name + "' takes audio without a processing part");
    }

    const std::size_t audioWires = r.count();
    for (std::size_t i = 0; i < audioWires; ++i) {
        auto& targetList = g.audioWires[readAudioPin(r, g)];
        targetList.resize(r.count());
        for (AudioPin& to : targetList)
            to = readAudioPin(r, g);
    }
    const std::size_t valueWires = r.count();
    for (std::size_t i = 0; i < valueWires; ++i) {
        auto& targetList = g.valueWires[readPinRef(r, g)];
        targetList.resize(r.count());
        for (PinRef& to : targetList)
            to = readPinRef(r, g);
    }
    g.order.resize(r.count());
    for (std::size_t& n : g.order)
        n = r.index(g.nodes.size());
    for (auto& node : g.nodes)
        for (const auto& [pin, value] : node->constants)
            if (node->buffers.count(pin) == 0)
                ScriptReader::fail("a constant for a pin without a buffer");

    const std::size_t automations = r.count();
    for (std::size_t i = 0; i < automations; ++i) {
        const AudioPin pin = readAudioPin(r, g);
        const Node& n = *g.nodes[pin.first];
        if (n.audioSources.count(pin.second) != 0 || n.buffers.count(pin.second) == 0)
            ScriptReader::fail("an automation of an audio input that is wired or not there");
        AudioAutomation& a = g.automations.emplace_back(pin, r.get<float>());
        const std::size_t points = r.count();
        for (std::size_t p = 0; p < points; ++p) {
            AutomationPoint point{};
            point.time = r.get<std::int64_t>();
            point.rampSamples = r.get<std::int64_t>();
            point.target = r.get<float>();
            if (point.time < 0 || point.rampSamples < 0)
                ScriptReader::fail("an automation point before the start");
            if (point.time > kMaxLength || point.rampSamples > kMaxLength)
                ScriptReader::fail("an automation point beyond the longest run");
            a.add(point);
        }
    }

    g.outputs.resize(r.count());
    for (Graph::Output& o : g.outputs) {
        o.name = r.fileName();
        o.path = o.name;
        // An output goes to a WAV file of 32-bit floats, whose frame of every channel's sample is
        // counted in 16 bits.
        o.sources.resize(r.count(kMaxOutputChannels));
        for (const float*& source : o.sources)
            source = readSource(r, g);
    }
    const std::size_t taps = r.count();
    for (std::size_t i = 0; i < taps; ++i) {
        const PinRef ref = readPinRef(r, g);
        auto tap = std::make_unique<Tap>();
        tap->datatype = r.get<std::int32_t>();
        tap->path = r.fileName();
        g.taps[ref] = std::move(tap);
    }
    g.editorStartValues.resize(r.count());
    for (Graph::EditorDelivery& d : g.editorStartValues) {
        d.node = r.index(g.nodes.size());
        d.message = false;
        d.id = r.get<std::int32_t>();
        d.data = r.bytes();
    }
    g.editorEvents.resize(r.count());
    for (Graph::EditorEvent& e : g.editorEvents) {
        e.time = r.get<std::int64_t>();
        e.node = r.index(g.nodes.size());
        const auto pointer = r.get<std::int32_t>();
        if (pointer < -1 || pointer > static_cast<std::int32_t>(PointerKind::up))
            ScriptReader::fail("an editor event of unknown kind");
        if (pointer >= 0)
            e.pointer = static_cast<PointerKind>(pointer);
        e.pin = r.get<std::int32_t>();
        e.data = r.bytes();
        e.flags = r.get<std::int32_t>();
        e.point.x = r.get<float>();
        e.point.y = r.get<float>();
        if (!g.nodes[e.node]->editor)
            ScriptReader::fail("an editor event for a module without an editor part");
    }
    const std::size_t placements = r.count();
    for (std::size_t i = 0; i < placements; ++i) {
        const std::size_t node = r.index(g.nodes.size());
        const auto width = r.get<float>();
        const auto height = r.get<float>();
        const auto& editor = g.nodes[node]->editor;
        auto graphics = editor
                            ? editor.query<gmpi_gui_api::IMpGraphics2>(gmpi_gui_api::kIidGraphics2)
                            : ComPtr<gmpi_gui_api::IMpGraphics2>{};
        if (!graphics)
            ScriptReader::fail("a view of a module without a drawn view");
        if (!(width >= 0.0f && width <= 65536.0f && height >= 0.0f && height <= 65536.0f))
            ScriptReader::fail("a view's size is out of range");
        g.place(node, *graphics.get(), width, height);
    }
    g.settle();
}

} // namespace host
