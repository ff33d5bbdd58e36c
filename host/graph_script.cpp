// Graph scripts: a versioned stream of little-endian fields, each list preceded by its count.
#include "host/graph_script.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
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
    std::vector<std::vector<float>>& samples() { return channels_; }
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

// The two directions of a script share one description of every section (the transfer functions
// below): each field is named once, and what only a reader does (checking what it got, creating
// the parts) sits in `if constexpr (Io::kReads)` beside it or in require, which only a reader
// checks. So a field cannot be written without being read.
class ScriptWriter {
public:
    static constexpr bool kReads = false;

    explicit ScriptWriter(std::ostream& out) : out_(out) {}

    template <typename T> void value(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        char raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        out_.write(raw, sizeof(T));
    }
    // A field the graph holds in another type than the script.
    template <typename Stored, typename T> void valueAs(const T& v) {
        value(static_cast<Stored>(v));
    }
    void number(std::size_t n) { value(static_cast<std::uint64_t>(n)); }
    void index(std::size_t i, std::size_t) { number(i); }
    void text(const std::string& s) {
        number(s.size());
        out_.write(s.data(), static_cast<std::streamsize>(s.size()));
    }
    void bytes(const Bytes& b) {
        number(b.size());
        if (!b.empty())
            out_.write(reinterpret_cast<const char*>(b.data()),
                       static_cast<std::streamsize>(b.size()));
    }
    void floats(const std::vector<float>& v) {
        number(v.size());
        if (!v.empty())
            out_.write(reinterpret_cast<const char*>(v.data()),
                       static_cast<std::streamsize>(v.size() * sizeof(float)));
    }
    void fileName(const std::string& name) { text(name); }
    // A file's name only: the reader writes it beside the others.
    void fileName(const std::filesystem::path& path) { text(path.filename().string()); }
    // A list: its count, then each item.
    template <typename T, typename Each>
    void list(std::vector<T>& items, Each each, std::uint64_t = kMaxCount) {
        number(items.size());
        for (T& item : items)
            each(item);
    }
    template <typename K, typename V, typename Each> void map(std::map<K, V>& items, Each each) {
        number(items.size());
        for (auto& [key, item] : items) {
            K k = key;
            each(k, item);
        }
    }
    // What a reader checks of a field; a graph being written already holds to it.
    void require(bool, const std::string&) {}

private:
    std::ostream& out_;
};

class ScriptReader {
public:
    static constexpr bool kReads = true;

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

    template <typename T> void value(T& v) { v = get<T>(); }
    template <typename Stored, typename T> void valueAs(T& v) { v = static_cast<T>(get<Stored>()); }
    void number(std::size_t& n) { n = count(); }
    // An index below size.
    void index(std::size_t& i, std::size_t size) {
        i = count();
        if (i >= size)
            fail("an index of " + std::to_string(i) + " is out of range");
    }
    void text(std::string& s) {
        s.assign(count(), '\0');
        read(s.data(), s.size());
    }
    void bytes(Bytes& b) { b = items<std::byte>(); }
    void floats(std::vector<float>& v) { v = items<float>(); }
    // A file name the script gives, which the test host writes beside the others: one plain name,
    // never a path.
    void fileName(std::string& name) {
        text(name);
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of("/\\:") != std::string::npos)
            fail("'" + name + "' is not a plain file name");
    }
    void fileName(std::filesystem::path& path) {
        std::string name;
        fileName(name);
        path = name;
    }
    template <typename T, typename Each>
    void list(std::vector<T>& items, Each each, std::uint64_t limit = kMaxCount) {
        items.resize(count(limit));
        for (T& item : items)
            each(item);
    }
    // Each entry read in full, then stored under its key.
    template <typename K, typename V, typename Each> void map(std::map<K, V>& items, Each each) {
        const std::size_t n = count();
        for (std::size_t i = 0; i < n; ++i) {
            K key{};
            V item = fresh<V>();
            each(key, item);
            items[key] = std::move(item);
        }
    }
    void require(bool holds, const std::string& what) {
        if (!holds)
            fail(what);
    }
    [[noreturn]] static void fail(const std::string& what) {
        throw ProcessingError("graph script: " + what);
    }

private:
    template <typename V> static V fresh() {
        if constexpr (std::is_same_v<V, std::unique_ptr<Tap>>)
            return std::make_unique<Tap>();
        else
            return V{};
    }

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

// An audio buffer by what it belongs to. The one field whose directions differ in kind (a writer
// finds the owner of a pointer, a reader resolves the owner to a pointer), so it has one function
// for each, side by side.
void transferSource(ScriptWriter& w, Graph& g, const float*& source) {
    if (source == nullptr) {
        w.value(SourceKind::none);
        return;
    }
    for (std::size_t i = 0; i < g.inputs.size(); ++i)
        for (std::size_t c = 0; c < g.inputs[i].block.size(); ++c)
            if (g.inputs[i].block[c].data() == source) {
                w.value(SourceKind::input);
                w.number(i);
                w.number(c);
                return;
            }
    for (std::size_t n = 0; n < g.nodes.size(); ++n)
        for (const auto& [pin, buffer] : g.nodes[n]->buffers)
            if (buffer.data() == source) {
                w.value(SourceKind::node);
                w.number(n);
                w.value(pin);
                return;
            }
    throw ProcessingError("graph script: an audio source belongs to no input or part");
}

void transferSource(ScriptReader& r, Graph& g, const float*& source) {
    switch (r.get<SourceKind>()) {
    case SourceKind::none:
        source = nullptr;
        return;
    case SourceKind::input: {
        std::size_t input = 0;
        r.index(input, g.inputs.size());
        Graph::Input& in = g.inputs[input];
        std::size_t channel = 0;
        r.index(channel, in.block.size());
        source = in.block[channel].data();
        return;
    }
    case SourceKind::node: {
        std::size_t node = 0;
        r.index(node, g.nodes.size());
        Node& n = *g.nodes[node];
        const auto buffer = n.buffers.find(r.get<std::int32_t>());
        if (buffer == n.buffers.end())
            ScriptReader::fail("an audio source names a pin without a buffer");
        source = buffer->second.data();
        return;
    }
    }
    ScriptReader::fail("an audio source of unknown kind");
}

template <typename Io> void transferAudioPin(Io& io, const Graph& g, AudioPin& p) {
    io.index(p.first, g.nodes.size());
    io.value(p.second);
}

template <typename Io> void transferPinRef(Io& io, const Graph& g, PinRef& r) {
    io.index(r.node, g.nodes.size());
    bool editor = r.side == Side::editor;
    io.template valueAs<std::uint32_t>(editor);
    r.side = editor ? Side::editor : Side::processing;
    io.value(r.pin);
}

// What the graph runs at and for how long.
template <typename Io> void transferHeader(Io& io, Graph& g) {
    io.value(g.sampleRate);
    io.template valueAs<std::int32_t>(g.maxBlock);
    io.value(g.length);
    io.value(g.eventOrder);
    io.value(g.latency);
    io.value(g.preRoll);
    // The rate becomes a float for every part and a 32-bit field of the WAV files, and times are
    // added to each other, so each is held to what a graph built from a patch can have.
    io.require(g.sampleRate >= 1.0 && g.sampleRate <= kMaxScriptRateHz && g.maxBlock >= 1 &&
                   g.maxBlock <= kMaxBlockSize && g.length >= 0 && g.length <= kMaxLength &&
                   g.latency >= 0 && g.latency <= g.length && g.preRoll >= 0 &&
                   g.preRoll <= g.latency,
               "the rate, block size or length is out of range");
}

// The inputs with their samples whole. Targets name nodes, which come after the inputs: a reader
// keeps them in targets until the nodes stand.
template <typename Io>
void transferInputs(Io& io, Graph& g, std::vector<std::vector<std::vector<AudioPin>>>& targets) {
    io.list(g.inputs, [&](Graph::Input& in) {
        if constexpr (!Io::kReads)
            in.source = std::make_unique<MemorySource>(
                in.source ? readWhole(*in.source, g.maxBlock) : std::vector<std::vector<float>>{});
        io.text(in.name);
        std::vector<std::vector<float>> read;
        std::vector<std::vector<float>>& channels =
            Io::kReads ? read : static_cast<MemorySource&>(*in.source).samples();
        std::vector<std::vector<AudioPin>>& channelTargets = targets.emplace_back(in.targets);
        std::size_t channelCount = channels.size();
        io.number(channelCount);
        channels.resize(channelCount);
        channelTargets.resize(channelCount);
        for (std::size_t c = 0; c < channelCount; ++c) {
            io.floats(channels[c]);
            io.list(channelTargets[c], [&](AudioPin& target) {
                io.number(target.first);
                io.value(target.second);
            });
        }
        if constexpr (Io::kReads) {
            if (std::any_of(channels.begin(), channels.end(),
                            [&](const auto& ch) { return ch.size() != channels[0].size(); }))
                ScriptReader::fail("input '" + in.name + "' has channels of different lengths");
            in.block.assign(channels.size(),
                            std::vector<float>(static_cast<std::size_t>(g.maxBlock)));
            in.source = std::make_unique<MemorySource>(std::move(channels));
        }
    });
}

// Every node: its parts with the pins placed on them, its held values and its pending events.
template <typename Io> void transferNodes(Io& io, Graph& g) {
    std::size_t count = g.nodes.size();
    io.number(count);
    for (std::size_t i = 0; i < count; ++i) {
        if constexpr (Io::kReads)
            g.nodes.push_back(std::make_unique<Node>(g, i, g.sampleRate, g.maxBlock));
        Node& node = *g.nodes[i];
        io.text(node.name);
        io.text(node.type);
        bool hasProcessing = static_cast<bool>(node.processing);
        bool hasEditor = static_cast<bool>(node.editor);
        io.template valueAs<std::uint32_t>(hasProcessing);
        io.template valueAs<std::uint32_t>(hasEditor);
        std::vector<PlacedPin> placed = node.audioHost.placedPins();
        io.list(placed, [&](PlacedPin& p) {
            io.value(p.id);
            io.value(p.direction);
            io.value(p.datatype);
        });
        if constexpr (Io::kReads) {
            const std::string item = "graph script: module '" + node.name + "'";
            if (hasProcessing)
                node.createProcessing(placed, item);
            if (hasEditor)
                node.createEditor(item);
        }
        io.map(node.constants, [&](std::int32_t& pin, float& value) {
            io.value(pin);
            io.value(value);
        });
        io.list(node.pending, [&](PendingEvent& e) {
            io.value(e.time);
            io.require(e.time >= 0, "an event before the start");
            io.value(e.order);
            io.value(e.type);
            io.value(e.pinId);
            io.bytes(e.data);
        });
    }
}

// The buffers each node's audio inputs read; listed once every node is, as a source may be a
// later node's buffer.
template <typename Io> void transferAudioSources(Io& io, Graph& g) {
    for (auto& node : g.nodes) {
        io.map(node->audioSources, [&](std::int32_t& pin, const float*& source) {
            io.value(pin);
            transferSource(io, g, source);
        });
        io.require(node->processing || node->audioSources.empty(),
                   "module '" + node->name + "' takes audio without a processing part");
    }
}

template <typename Io> void transferWiresAndOrder(Io& io, Graph& g) {
    io.map(g.audioWires, [&](AudioPin& from, std::vector<AudioPin>& targets) {
        transferAudioPin(io, g, from);
        io.list(targets, [&](AudioPin& to) { transferAudioPin(io, g, to); });
    });
    io.map(g.valueWires, [&](PinRef& from, std::vector<PinRef>& targets) {
        transferPinRef(io, g, from);
        io.list(targets, [&](PinRef& to) { transferPinRef(io, g, to); });
    });
    io.list(g.order, [&](std::size_t& n) { io.index(n, g.nodes.size()); });
}

// Held audio inputs that events step or ramp.
template <typename Io> void transferAutomations(Io& io, Graph& g) {
    std::size_t count = g.automations.size();
    io.number(count);
    for (std::size_t i = 0; i < count; ++i) {
        AudioPin pin = Io::kReads ? AudioPin{} : g.automations[i].pin();
        transferAudioPin(io, g, pin);
        const Node& n = *g.nodes[pin.first];
        io.require(n.audioSources.count(pin.second) == 0 && n.buffers.count(pin.second) != 0,
                   "an automation of an audio input that is wired or not there");
        float initial = Io::kReads ? 0.0f : g.automations[i].initial();
        io.value(initial);
        if constexpr (Io::kReads)
            g.automations.emplace_back(pin, initial);
        std::vector<AutomationPoint> points = g.automations[i].points();
        io.list(points, [&](AutomationPoint& point) {
            io.value(point.time);
            io.value(point.rampSamples);
            io.value(point.target);
            io.require(point.time >= 0 && point.rampSamples >= 0,
                       "an automation point before the start");
            io.require(point.time <= kMaxLength && point.rampSamples <= kMaxLength,
                       "an automation point beyond the longest run");
            if constexpr (Io::kReads)
                g.automations[i].add(point);
        });
    }
}

// The outputs and taps by the names of their files.
template <typename Io> void transferOutputsAndTaps(Io& io, Graph& g) {
    io.list(g.outputs, [&](Graph::Output& o) {
        io.fileName(o.name);
        // An output goes to a WAV file of 32-bit floats, whose frame of every channel's sample is
        // counted in 16 bits.
        io.list(
            o.sources, [&](const float*& source) { transferSource(io, g, source); },
            kMaxOutputChannels);
    });
    io.map(g.taps, [&](PinRef& ref, std::unique_ptr<Tap>& tap) {
        transferPinRef(io, g, ref);
        io.value(tap->datatype);
        io.fileName(tap->path);
    });
}

// What the editor parts get: start values, events and the sizes of their views.
template <typename Io> void transferEditors(Io& io, Graph& g) {
    io.list(g.editorStartValues, [&](Graph::EditorDelivery& d) {
        io.index(d.node, g.nodes.size());
        io.value(d.id);
        io.bytes(d.data);
    });
    io.list(g.editorEvents, [&](Graph::EditorEvent& e) {
        io.value(e.time);
        io.index(e.node, g.nodes.size());
        std::int32_t pointer = e.pointer ? static_cast<std::int32_t>(*e.pointer) : -1;
        io.value(pointer);
        io.require(pointer >= -1 && pointer <= static_cast<std::int32_t>(PointerKind::up),
                   "an editor event of unknown kind");
        if (pointer >= 0)
            e.pointer = static_cast<PointerKind>(pointer);
        io.value(e.pin);
        io.bytes(e.data);
        io.value(e.flags);
        io.value(e.point.x);
        io.value(e.point.y);
        io.require(static_cast<bool>(g.nodes[e.node]->editor),
                   "an editor event for a module without an editor part");
    });
    std::size_t count = g.placements.size();
    io.number(count);
    for (std::size_t i = 0; i < count; ++i) {
        Graph::Placement p = Io::kReads ? Graph::Placement{} : g.placements[i];
        io.index(p.node, g.nodes.size());
        io.value(p.width);
        io.value(p.height);
        if constexpr (Io::kReads) {
            const auto& editor = g.nodes[p.node]->editor;
            auto graphics =
                editor ? editor.query<gmpi_gui_api::IMpGraphics2>(gmpi_gui_api::kIidGraphics2)
                       : ComPtr<gmpi_gui_api::IMpGraphics2>{};
            if (!graphics)
                ScriptReader::fail("a view of a module without a drawn view");
            if (!(p.width >= 0.0f && p.width <= 65536.0f && p.height >= 0.0f &&
                  p.height <= 65536.0f))
                ScriptReader::fail("a view's size is out of range");
            g.place(p.node, *graphics.get(), p.width, p.height);
        }
    }
}

// The whole script after its magic and version, section by section.
template <typename Io> void transferGraph(Io& io, Graph& g) {
    transferHeader(io, g);
    std::vector<std::vector<std::vector<AudioPin>>> inputTargets;
    transferInputs(io, g, inputTargets);
    transferNodes(io, g);
    if constexpr (Io::kReads)
        for (std::size_t i = 0; i < g.inputs.size(); ++i) {
            for (const auto& channel : inputTargets[i])
                for (const AudioPin& target : channel)
                    if (target.first >= g.nodes.size())
                        ScriptReader::fail("an input feeds a module that is not there");
            g.inputs[i].targets = std::move(inputTargets[i]);
        }
    transferAudioSources(io, g);
    transferWiresAndOrder(io, g);
    if constexpr (Io::kReads)
        for (auto& node : g.nodes)
            for (const auto& [pin, value] : node->constants)
                if (node->buffers.count(pin) == 0)
                    ScriptReader::fail("a constant for a pin without a buffer");
    transferAutomations(io, g);
    transferOutputsAndTaps(io, g);
    transferEditors(io, g);
}

} // namespace

void writeGraphScript(Graph& g, std::ostream& out) {
    ScriptWriter w(out);
    out.write(kMagic, sizeof kMagic);
    w.value(kVersion);
    transferGraph(w, g);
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
    transferGraph(r, g);
    // Outputs are named, not opened: their caller writes each under its name.
    for (Graph::Output& o : g.outputs)
        o.path = o.name;
    g.settle();
}

} // namespace host
