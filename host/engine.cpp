// The graph engine.
#include "host/engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "host/audio_files.h"
#include "host/audio_host.h"
#include "host/com_ptr.h"
#include "host/wire_values.h"
#include "sdk/gmpi/drawing.h"

namespace host {

namespace {

struct PendingEvent {
    std::int64_t time;
    std::uint64_t order;
    std::int32_t type;
    std::int32_t pinId;
    Bytes data;
};

enum class Side { dsp, gui };

struct PinRef {
    std::size_t node;
    Side side;
    std::int32_t pin;
    bool operator<(const PinRef& o) const {
        return std::tie(node, side, pin) < std::tie(o.node, o.side, o.pin);
    }
};

struct Tap {
    std::filesystem::path path;
    std::filesystem::path temporary;
    std::ofstream out;
    std::int32_t datatype;
};

// The size offered to drawn views; each is placed at (0, 0).
constexpr float kViewWidth = 400.0f;
constexpr float kViewHeight = 300.0f;

// Blob values from files stay well inside the 32-bit sizes of the wire format.
constexpr std::uintmax_t kMaxBlobBytes = 64u << 20;

// Converts a patch value to the wire format of a pin's datatype; throws PatchError.
Bytes valueToBytes(const nlohmann::json& v, std::int32_t datatype,
                   const std::filesystem::path& folder, const std::string& where) {
    auto bad = [&](const std::string& what) -> PatchError {
        return PatchError(where + ": " + what + " (got " + v.dump() + ")");
    };
    switch (datatype) {
    case gmpi::typeFloat: {
        if (!v.is_number())
            throw bad("a float pin takes a number");
        const double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 3.4e38)
            throw bad("a float pin takes a number within the float range");
        return encodeFloat(static_cast<float>(d));
    }
    case gmpi::typeInt:
    case gmpi::typeEnum: {
        if (v.is_boolean())
            return encodeInt(v.get<bool>() ? 1 : 0);
        if (!v.is_number())
            throw bad("an integer pin takes a whole number");
        const double d = v.get<double>();
        if (!(std::trunc(d) == d) || d < -2147483648.0 || d > 2147483647.0)
            throw bad("an integer pin takes a whole number within 32 bits");
        return encodeInt(static_cast<std::int32_t>(d));
    }
    case gmpi::typeBool:
        if (v.is_boolean())
            return encodeBool(v.get<bool>());
        if (v.is_number())
            return encodeBool(v.get<double>() != 0.0);
        throw bad("a bool pin takes true or false");
    case gmpi::typeText:
        if (!v.is_string())
            throw bad("a text pin takes a string");
        return encodeText(v.get<std::string>());
    case gmpi::typeBlob: {
        std::vector<float> floats;
        const nlohmann::json* list =
            v.is_array() ? &v : (v.is_object() && v.contains("floats") ? &v["floats"] : nullptr);
        if (list != nullptr) {
            for (const auto& x : *list) {
                if (!x.is_number() || !(std::fabs(x.get<double>()) <= 3.4e38))
                    throw bad("\"floats\" must hold numbers within the float range only");
                floats.push_back(static_cast<float>(x.get<double>()));
            }
            return encodeFloats(floats);
        }
        if (v.is_object() && v.contains("file") && v["file"].is_string()) {
            const std::filesystem::path p = folder / v["file"].get<std::string>();
            std::ifstream in(p, std::ios::binary);
            if (!in)
                throw PatchError(where + ": cannot read blob file '" + p.string() + "'");
            std::error_code ec;
            if (std::filesystem::file_size(p, ec) > kMaxBlobBytes || ec)
                throw PatchError(where + ": blob file '" + p.string() + "' is larger than 64 MiB");
            std::vector<char> raw((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
            Bytes b(raw.size());
            std::transform(raw.begin(), raw.end(), b.begin(),
                           [](char c) { return static_cast<std::byte>(c); });
            return b;
        }
        if (v.is_object() && v.contains("wav") && v["wav"].is_string()) {
            const AudioData a = readAudioFile(folder / v["wav"].get<std::string>());
            if (!a.channels.empty() && a.channels[0].size() * sizeof(float) > kMaxBlobBytes)
                throw PatchError(where + ": blob wav file is larger than 64 MiB of samples");
            return a.channels.empty() ? Bytes{} : encodeFloats(a.channels[0]);
        }
        throw bad("a blob pin takes {\"floats\": [...]}, {\"file\": path} or {\"wav\": path}");
    }
    default:
        throw bad("this pin cannot be set from a patch");
    }
}

} // namespace

struct Engine::Node final : PartListener,
                            gmpi::IMpGuiHost,
                            gmpi::IMpFileNameService,
                            gmpi_gui_api::IViewHost {
    Node(Engine::Impl& engine, std::size_t index, double rate, int block)
        : engine_(engine), index_(index), audioHost(*this, static_cast<float>(rate), block) {}
    virtual ~Node() = default;

    std::string name;
    std::string type;
    const ModuleDescription* dspDescription = nullptr;
    const ModuleDescription* guiDescription = nullptr;
    Engine::Impl& engine_;
    std::size_t index_;
    AudioHost audioHost;
    ComPtr<gmpi::IMpPlugin2> dsp;
    ComPtr<gmpi::IMpUserInterface2B> gui;
    std::vector<gmpi::PinInfo> dspPins;
    std::vector<gmpi::PinInfo> guiPins;
    std::map<std::int32_t, std::vector<float>> buffers; // own buffers of audio pins
    std::map<std::int32_t, const float*> audioSources;  // inputs fed by another buffer
    std::map<std::int32_t, float> constants;            // audio inputs held at a number
    std::map<std::int32_t, bool> outStreaming;
    std::vector<PendingEvent> pending;
    bool asleep = false;
    int guiDepth = 0;

    const gmpi::PinInfo* dspPin(std::int32_t id) const {
        for (const auto& p : dspPins)
            if (p.id == id)
                return &p;
        return nullptr;
    }
    const gmpi::PinInfo* guiPin(std::int32_t id) const {
        for (const auto& p : guiPins)
            if (p.id == id)
                return &p;
        return nullptr;
    }

    void pinValuePosted(std::int32_t pinId, std::int32_t position,
                        std::span<const std::byte> bytes) override;
    void streamingPosted(std::int32_t pinId, std::int32_t position, bool streaming) override;
    void sleepRequested() override { asleep = true; }
    void guiMessagePosted(std::int32_t id, std::span<const std::byte> bytes) override;

    std::int32_t QueryInterface(const gmpi::Guid& iid, void** object) override {
        *object = nullptr;
        if (iid == gmpi::kIidGuiHost || iid == gmpi::kIidUnknown)
            *object = static_cast<gmpi::IMpGuiHost*>(this);
        else if (iid == gmpi::kIidFileNameService)
            *object = static_cast<gmpi::IMpFileNameService*>(this);
        else if (iid == gmpi_gui_api::kIidViewHost)
            *object = static_cast<gmpi_gui_api::IViewHost*>(this);
        else
            return gmpi::resultNotSupported;
        return gmpi::resultOk;
    }
    std::int32_t AddRef() override { return 1; }
    std::int32_t Release() override { return 1; }
    std::int32_t transmitPinValue(std::int32_t pinId, std::int32_t voice, std::int32_t size,
                                  const void* data) override;
    std::int32_t lookUpFullPath(const char16_t* shortName, char16_t* fullPath,
                                std::int32_t capacity) override;

    // View host: views are placed once at (0, 0); repaint requests are counted until views are
    // rendered, and the pointer claim is a flag.
    std::int32_t invalidateView(const gmpi_gui_api::Rect*) override {
        ++repaintRequests;
        return gmpi::resultOk;
    }
    std::int32_t claimPointer() override {
        pointerClaim = true;
        return gmpi::resultOk;
    }
    std::int32_t pointerClaimed(std::int32_t* claimed) override {
        if (claimed != nullptr)
            *claimed = pointerClaim ? 1 : 0;
        return gmpi::resultOk;
    }
    std::int32_t releasePointerClaim() override {
        pointerClaim = false;
        return gmpi::resultOk;
    }
    std::int32_t obtainFactory(gmpi_gui_api::FactoryHolder*) override {
        return gmpi::resultNotSupported;
    }

    int repaintRequests = 0;
    bool pointerClaim = false;
};

struct Engine::Impl {
    const PluginLibrary& library;
    const Catalogue& catalogue;
    std::filesystem::path folder;
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<std::size_t> order;
    std::map<PinRef, std::vector<PinRef>> valueWires; // from an output to its targets
    std::map<std::pair<std::size_t, std::int32_t>,
             std::vector<std::pair<std::size_t, std::int32_t>>>
        audioWires;
    std::map<PinRef, std::unique_ptr<Tap>> taps;
    // Files being written under a temporary name; removed unless the run completes.
    std::vector<std::filesystem::path> partFiles;

    struct Input {
        std::string name;
        std::vector<std::vector<float>> channels;
        std::vector<std::vector<float>> block;
        std::vector<std::vector<std::pair<std::size_t, std::int32_t>>> targets; // per channel
        std::int64_t frames() const {
            return channels.empty() ? 0 : static_cast<std::int64_t>(channels[0].size());
        }
    };
    struct Output {
        std::string name;
        std::filesystem::path path;
        std::vector<std::vector<float>> channels;
        std::vector<const float*> sources; // per channel, null = silence
    };
    std::vector<Input> inputs;
    std::vector<Output> outputs;

    struct GuiDelivery {
        std::size_t node;
        bool message;
        std::int32_t id;
        Bytes data;
    };
    std::vector<GuiDelivery> guiQueue;

    std::int64_t blockStart = 0;
    std::int64_t nextBlockStart = 0;
    std::uint64_t eventOrder = 0;
    int maxBlock = 64;
    std::int64_t length = 0;

    Impl(const PluginLibrary& l, const Catalogue& c) : library(l), catalogue(c) {}

    void queue(std::size_t node, std::int64_t time, std::int32_t type, std::int32_t pin,
               Bytes data) {
        Node& n = *nodes[node];
        n.pending.push_back({time, eventOrder++, type, pin, std::move(data)});
        n.asleep = false;
    }

    void deliverToGui(std::size_t node, std::int32_t pin, const Bytes& data) {
        Node& n = *nodes[node];
        if (!n.gui || n.guiDepth > 8)
            return;
        ++n.guiDepth;
        n.gui->setPin(pin, 0, static_cast<std::int32_t>(data.size()),
                      data.empty() ? nullptr : data.data());
        n.gui->notifyPin(pin, 0);
        --n.guiDepth;
    }

    void route(const PinRef& from, std::int64_t time, std::span<const std::byte> sent) {
        if (auto tap = taps.find(from); tap != taps.end())
            writeTap(*tap->second, time, sent);
        const auto wires = valueWires.find(from);
        if (wires == valueWires.end())
            return;
        // The sender's storage may change while a synchronous editor delivery answers it.
        const Bytes value(sent.begin(), sent.end());
        for (const PinRef& to : wires->second) {
            Bytes data = value;
            if (to.side == Side::dsp)
                queue(to.node, time, gmpi::eventPinSet, to.pin, std::move(data));
            else if (from.side == Side::gui)
                deliverToGui(to.node, to.pin, data);
            else
                guiQueue.push_back({to.node, false, to.pin, std::move(data)});
        }
    }

    static void writeTap(Tap& tap, std::int64_t time, std::span<const std::byte> bytes) {
        nlohmann::json line{{"t", time}};
        switch (tap.datatype) {
        case gmpi::typeFloat:
            line["value"] = decodeFloat(bytes);
            break;
        case gmpi::typeInt:
        case gmpi::typeEnum:
            line["value"] = decodeInt(bytes);
            break;
        case gmpi::typeBool:
            line["value"] = decodeBool(bytes);
            break;
        case gmpi::typeText:
            line["value"] = decodeText(bytes);
            break;
        default: {
            line["bytes"] = bytes.size();
            nlohmann::json floats = nlohmann::json::array();
            for (float f : decodeFloats(bytes))
                floats.push_back(std::isfinite(f) ? nlohmann::json(f) : nlohmann::json(nullptr));
            line["floats"] = std::move(floats);
        }
        }
        tap.out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }

    void runBlock(int frames);
    // Drawn views are placed once, at (0, 0), in the size they accept.
    void placeViews();
};

void Engine::Node::pinValuePosted(std::int32_t pinId, std::int32_t position,
                                  std::span<const std::byte> bytes) {
    engine_.route({index_, Side::dsp, pinId}, engine_.blockStart + std::max(position, 0), bytes);
}

void Engine::Node::streamingPosted(std::int32_t pinId, std::int32_t position, bool streaming) {
    bool& state = outStreaming[pinId];
    if (state == streaming)
        return; // only real transitions travel
    state = streaming;
    const auto wires = engine_.audioWires.find({index_, pinId});
    if (wires == engine_.audioWires.end())
        return;
    for (const auto& [node, pin] : wires->second)
        engine_.queue(node, engine_.blockStart + std::max(position, 0),
                      streaming ? gmpi::eventStreamingStart : gmpi::eventStreamingStop, pin, {});
}

void Engine::Node::guiMessagePosted(std::int32_t id, std::span<const std::byte> bytes) {
    if (gui)
        engine_.guiQueue.push_back({index_, true, id, Bytes(bytes.begin(), bytes.end())});
}

std::int32_t Engine::Node::transmitPinValue(std::int32_t pinId, std::int32_t, std::int32_t size,
                                            const void* data) {
    const auto* p = static_cast<const std::byte*>(data);
    const std::span<const std::byte> bytes =
        size > 0 && p ? std::span<const std::byte>(p, static_cast<std::size_t>(size))
                      : std::span<const std::byte>{};
    // Editor values reach processing parts at the start of the next block.
    engine_.route({index_, Side::gui, pinId}, engine_.nextBlockStart, bytes);
    return gmpi::resultOk;
}

std::int32_t Engine::Node::lookUpFullPath(const char16_t* shortName, char16_t* fullPath,
                                          std::int32_t capacity) {
    if (shortName == nullptr || fullPath == nullptr || capacity <= 0)
        return gmpi::resultFail;
    const std::filesystem::path p{std::u16string(shortName)};
    const std::u16string full = (p.is_absolute() ? p : engine_.folder / p).u16string();
    if (static_cast<std::int32_t>(full.size()) >= capacity)
        return gmpi::resultFail;
    std::copy(full.begin(), full.end(), fullPath);
    fullPath[full.size()] = u'\0';
    return gmpi::resultOk;
}

Engine::Engine(const PluginLibrary& library, const Catalogue& catalogue)
    : impl_(std::make_unique<Impl>(library, catalogue)) {}

Engine::~Engine() {
    for (auto& [ref, tap] : impl_->taps)
        tap->out.close();
    std::error_code ec;
    for (const auto& p : impl_->partFiles)
        std::filesystem::remove(p, ec);
}

namespace {

std::filesystem::path partName(const std::filesystem::path& path) {
    std::filesystem::path p = path;
    p += ".part";
    return p;
}

void requireFolder(const std::filesystem::path& path, const std::string& what) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw ProcessingError(what + ": the folder '" + folder.string() + "' does not exist");
}

std::pair<std::string, std::string> splitEndpoint(const std::string& text) {
    const auto dot = text.find('.');
    if (dot == std::string::npos)
        return {text, ""};
    return {text.substr(0, dot), text.substr(dot + 1)};
}

} // namespace

void Engine::build(const Patch& patch, const EngineSettings& settings) {
    Impl& m = *impl_;
    m.folder = patch.folder;
    const std::string where = patch.file.string();

    // Inputs first: the sample rate defaults to the first input file's.
    std::vector<AudioData> loaded;
    for (const InputSpec& in : patch.inputs) {
        try {
            loaded.push_back(in.file.empty() ? AudioData{} : readAudioFile(in.file));
        } catch (const ProcessingError& e) {
            throw ProcessingError(where + ": input '" + in.name + "': " + e.what());
        }
    }
    sampleRate_ = settings.sampleRate.value_or(patch.sampleRate.value_or(0));
    if (sampleRate_ <= 0)
        for (const AudioData& a : loaded)
            if (a.sampleRate > 0) {
                sampleRate_ = a.sampleRate;
                break;
            }
    if (sampleRate_ <= 0)
        sampleRate_ = 48000;
    blockSize_ = settings.blockSize.value_or(patch.blockSize);
    if (blockSize_ < 1 || blockSize_ > 65536)
        throw PatchError(where + ": block size must be from 1 to 65536");
    m.maxBlock = blockSize_;

    std::int64_t longest = 0;
    for (std::size_t i = 0; i < patch.inputs.size(); ++i) {
        const InputSpec& declared = patch.inputs[i];
        Impl::Input input{declared.name, {}, {}, {}};
        if (!declared.file.empty()) {
            if (!(loaded[i].sampleRate > 0))
                throw ProcessingError(where + ": input '" + declared.name +
                                      "': " + declared.file.string() + " has no sample rate");
            if (std::lround(loaded[i].sampleRate) != std::lround(sampleRate_))
                throw ProcessingError(declared.file.string() + ": sample rate " +
                                      std::to_string(std::lround(loaded[i].sampleRate)) +
                                      " Hz differs from the patch's " +
                                      std::to_string(std::lround(sampleRate_)) +
                                      " Hz (resample the file or set the patch's sampleRate)");
            input.channels = std::move(loaded[i].channels);
        } else {
            try {
                input.channels.push_back(makeSignal(declared.signal, sampleRate_, declared.name));
            } catch (const PatchError& e) {
                throw PatchError(where + ": " + e.what());
            }
        }
        input.block.assign(input.channels.size(),
                           std::vector<float>(static_cast<std::size_t>(blockSize_)));
        input.targets.resize(input.channels.size());
        longest = std::max(longest, input.frames());
        m.inputs.push_back(std::move(input));
    }
    length_ = settings.length.value_or(patch.length.value_or(longest));
    if (length_ < 0)
        throw PatchError(where + ": length must not be negative");
    m.length = length_;

    // Parts.
    std::map<std::string, std::size_t> byName;
    for (const ModuleSpec& declared : patch.modules) {
        const std::string item = where + ": module '" + declared.name + "'";
        if (byName.count(declared.name) != 0)
            throw PatchError(item + " is defined twice");
        for (const auto& in : m.inputs)
            if (in.name == declared.name)
                throw PatchError(item + " has the name of an input");
        const bool hasDsp = m.library.hasPart(declared.type, gmpi::audioPart);
        const bool hasGui = m.library.hasPart(declared.type, gmpi::guiPart);
        if (!hasDsp && !hasGui)
            throw PatchError(item + ": unknown module type '" + declared.type +
                             "' (see 'kwzhost list')");
        auto node = std::make_unique<Node>(m, m.nodes.size(), sampleRate_, blockSize_);
        node->name = declared.name;
        node->type = declared.type;
        node->dspDescription = m.catalogue.find(declared.type, gmpi::audioPart);
        node->guiDescription = m.catalogue.find(declared.type, gmpi::guiPart);
        if (hasDsp) {
            std::vector<PlacedPin> placed;
            if (node->dspDescription != nullptr && node->dspDescription->dynamicPins) {
                placed.push_back({0, gmpi::pinOut, gmpi::typeBlob});
                for (int i = 0; i < declared.inputs; ++i)
                    placed.push_back({i + 1, gmpi::pinIn, gmpi::typeBlob});
            } else if (node->dspDescription != nullptr) {
                for (const PinDescription& p : node->dspDescription->pins)
                    placed.push_back({p.id, p.direction, p.datatype});
            }
            node->audioHost.setPlacedPins(placed);
            std::int32_t result = 0;
            auto part = m.library.create(declared.type, gmpi::audioPart,
                                         node->audioHost.asUnknown(), result);
            if (!part)
                throw ProcessingError(item + ": creating the processing part failed (" +
                                      std::to_string(result) + ")");
            node->dsp = part.query<gmpi::IMpPlugin2>(gmpi::kIidPlugin2);
            if (!node->dsp)
                throw ProcessingError(item + ": the processing part has no plug-in interface");
            node->dsp->finishSetup();
            node->dspPins = registeredPins(part.get());
            for (const gmpi::PinInfo& p : node->dspPins)
                if (p.datatype == gmpi::typeAudio) {
                    node->buffers[p.id].assign(static_cast<std::size_t>(blockSize_), 0.0f);
                    node->dsp->setBuffer(p.id, node->buffers[p.id].data());
                }
        }
        if (hasGui) {
            std::int32_t result = 0;
            auto part = m.library.create(declared.type, gmpi::guiPart, nullptr, result);
            if (!part)
                throw ProcessingError(item + ": creating the editor part failed (" +
                                      std::to_string(result) + ")");
            node->gui = part.query<gmpi::IMpUserInterface2B>(gmpi::kIidUserInterface2B);
            if (!node->gui)
                throw ProcessingError(item + ": the editor part has no editor interface");
            node->gui->attachGuiHost(static_cast<gmpi::IMpGuiHost*>(node.get()));
            node->gui->initialize();
            node->guiPins = registeredPins(part.get());
        }
        byName[declared.name] = m.nodes.size();
        m.nodes.push_back(std::move(node));
    }

    // Resolves "module.pin" to a pin of the processing part, else of the editor part.
    auto resolvePin = [&](const std::string& text, const std::string& context) -> PinRef {
        const auto [module, pinName] = splitEndpoint(text);
        const auto found = byName.find(module);
        if (found == byName.end())
            throw PatchError(where + ": " + context + ": no module named '" + module + "'");
        const Node& n = *m.nodes[found->second];
        auto lookup = [&](const ModuleDescription* d,
                          const std::vector<gmpi::PinInfo>& pins) -> std::optional<std::int32_t> {
            if (d != nullptr) {
                if (const PinDescription* p = d->findPin(pinName))
                    return p->id;
                if (d->dynamicPins && pinName.rfind("frameIn", 0) == 0 &&
                    isPinNumber(pinName.substr(7)))
                    return std::stoi(pinName.substr(7));
            }
            if (isPinNumber(pinName)) {
                const int id = std::stoi(pinName);
                for (const auto& p : pins)
                    if (p.id == id)
                        return id;
            }
            return std::nullopt;
        };
        // "module.gui.pin" names the editor part's pin where both parts have one of that name.
        if (pinName.rfind("gui.", 0) == 0 && n.gui) {
            const std::string guiName = pinName.substr(4);
            const PinDescription* p =
                n.guiDescription ? n.guiDescription->findPin(guiName) : nullptr;
            if (p != nullptr && n.guiPin(p->id))
                return {found->second, Side::gui, p->id};
            if (isPinNumber(guiName) && n.guiPin(std::stoi(guiName)))
                return {found->second, Side::gui, std::stoi(guiName)};
        }
        if (n.dsp) {
            if (auto id = lookup(n.dspDescription, n.dspPins); id && n.dspPin(*id))
                return {found->second, Side::dsp, *id};
        }
        if (n.gui) {
            if (auto id = lookup(n.guiDescription, n.guiPins); id && n.guiPin(*id))
                return {found->second, Side::gui, *id};
        }
        std::string known;
        for (const ModuleDescription* d : {n.dspDescription, n.guiDescription})
            if (d != nullptr)
                for (const auto& p : d->pins)
                    known += (known.empty() ? "" : ", ") + p.name;
        throw PatchError(where + ": " + context + ": module '" + module + "' (" + n.type +
                         ") has no pin '" + pinName + "'" +
                         (known.empty() ? "" : " (pins: " + known + ")"));
    };
    auto pinInfo = [&](const PinRef& r) -> gmpi::PinInfo {
        const Node& n = *m.nodes[r.node];
        return *(r.side == Side::dsp ? n.dspPin(r.pin) : n.guiPin(r.pin));
    };
    auto findInput = [&](const std::string& name) -> Impl::Input* {
        for (auto& in : m.inputs)
            if (in.name == name)
                return &in;
        return nullptr;
    };
    auto findOutputSpec = [&](const std::string& name) -> const std::filesystem::path* {
        for (const auto& [n, p] : patch.outputs)
            if (n == name)
                return &p;
        return nullptr;
    };
    auto channelOf = [&](const std::string& text, const std::string& context) -> std::size_t {
        if (text.empty())
            return 0;
        if (text.size() > 3 || !isPinNumber(text))
            throw PatchError(where + ": " + context + ": channel must be a number");
        return static_cast<std::size_t>(std::stoi(text));
    };
    for (const auto& [name, path] : patch.outputs) {
        requireFolder(path, where + ": output '" + name + "'");
        m.outputs.push_back({name, path, {}, {}});
    }
    auto outputChannel = [&](const std::string& name, std::size_t channel) -> const float*& {
        for (auto& out : m.outputs)
            if (out.name == name) {
                if (out.sources.size() <= channel)
                    out.sources.resize(channel + 1, nullptr);
                return out.sources[channel];
            }
        throw PatchError(where + ": no output named '" + name + "'");
    };

    // Wires.
    std::set<std::pair<std::size_t, std::int32_t>> fedAudio;
    std::set<PinRef> fedValues;
    std::vector<std::set<std::size_t>> after(m.nodes.size());
    for (const auto& [fromText, toText] : patch.wires) {
        const std::string context = "wire [\"" + fromText + "\", \"" + toText + "\"]";
        const auto [fromName, fromPin] = splitEndpoint(fromText);
        const auto [toName, toPin] = splitEndpoint(toText);
        if (Impl::Input* in = findInput(fromName)) {
            const std::size_t channel = channelOf(fromPin, context);
            if (channel >= in->channels.size())
                throw PatchError(where + ": " + context + ": input '" + fromName + "' has " +
                                 std::to_string(in->channels.size()) + " channel(s)");
            if (findOutputSpec(toName) != nullptr) {
                const float*& source = outputChannel(toName, channelOf(toPin, context));
                source = in->block[channel].data();
                continue;
            }
            const PinRef to = resolvePin(toText, context);
            if (to.side != Side::dsp || pinInfo(to).datatype != gmpi::typeAudio ||
                pinInfo(to).direction != gmpi::pinIn)
                throw PatchError(where + ": " + context + ": an input feeds audio inputs only");
            if (!fedAudio.insert({to.node, to.pin}).second)
                throw PatchError(where + ": " + context + ": that audio input already has a wire");
            in->targets[channel].push_back({to.node, to.pin});
            m.nodes[to.node]->audioSources[to.pin] = in->block[channel].data();
            continue;
        }
        const PinRef from = resolvePin(fromText, context);
        const gmpi::PinInfo fromInfo = pinInfo(from);
        if (findOutputSpec(toName) != nullptr) {
            if (from.side != Side::dsp || fromInfo.datatype != gmpi::typeAudio ||
                fromInfo.direction != gmpi::pinOut)
                throw PatchError(where + ": " + context + ": outputs take audio outputs only");
            const float*& source = outputChannel(toName, channelOf(toPin, context));
            source = m.nodes[from.node]->buffers[from.pin].data();
            continue;
        }
        const PinRef to = resolvePin(toText, context);
        const gmpi::PinInfo toInfo = pinInfo(to);
        if (from.side == Side::dsp && fromInfo.direction != gmpi::pinOut)
            throw PatchError(where + ": " + context + ": '" + fromText + "' is not an output");
        if (to.side == Side::dsp && toInfo.direction != gmpi::pinIn)
            throw PatchError(where + ": " + context + ": '" + toText + "' is not an input");
        if (fromInfo.datatype != toInfo.datatype)
            throw PatchError(where + ": " + context + ": datatypes differ (" +
                             datatypeName(fromInfo.datatype) + " to " +
                             datatypeName(toInfo.datatype) + ")");
        if (fromInfo.datatype == gmpi::typeAudio) {
            if (from.side != Side::dsp || to.side != Side::dsp)
                throw PatchError(where + ": " + context +
                                 ": audio runs between processing parts only");
            if (!fedAudio.insert({to.node, to.pin}).second)
                throw PatchError(where + ": " + context + ": that audio input already has a wire");
            m.audioWires[{from.node, from.pin}].push_back({to.node, to.pin});
            m.nodes[to.node]->audioSources[to.pin] = m.nodes[from.node]->buffers[from.pin].data();
        } else {
            m.valueWires[from].push_back(to);
            fedValues.insert(to);
        }
        if (from.side == Side::dsp && to.side == Side::dsp) {
            if (from.node == to.node)
                throw PatchError(where + ": " + context + ": a module cannot feed itself");
            after[from.node].insert(to.node);
        }
    }
    for (auto& out : m.outputs)
        out.channels.assign(std::max<std::size_t>(out.sources.size(), 1), {});

    // Topological order of the processing parts; a cycle is a patch error.
    std::vector<int> incoming(m.nodes.size(), 0);
    for (const auto& targets : after)
        for (std::size_t t : targets)
            ++incoming[t];
    std::vector<std::size_t> ready;
    for (std::size_t i = 0; i < m.nodes.size(); ++i)
        if (incoming[i] == 0)
            ready.push_back(i);
    while (!ready.empty()) {
        const std::size_t n = ready.front();
        ready.erase(ready.begin());
        m.order.push_back(n);
        for (std::size_t t : after[n])
            if (--incoming[t] == 0)
                ready.push_back(t);
    }
    if (m.order.size() != m.nodes.size()) {
        std::string cycle;
        for (std::size_t i = 0; i < m.nodes.size(); ++i)
            if (incoming[i] > 0)
                cycle += (cycle.empty() ? "" : ", ") + m.nodes[i]->name;
        throw PatchError(where + ": the wires form a cycle through " + cycle);
    }

    // Audio inputs read from their source buffers: point the part at them.
    for (auto& node : m.nodes)
        for (const auto& [pin, source] : node->audioSources)
            node->dsp->setBuffer(pin, const_cast<float*>(source));

    // Pin values of the patch, then the graph start with the defaults of unconnected inputs. A
    // later value for the same pin (a --set after the patch's own) stands.
    const std::set<PinRef> wiredValues = fedValues;
    std::vector<std::pair<PinRef, Bytes>> guiValues; // set once the taps and views are in place
    for (const ModuleSpec& declared : patch.modules) {
        Node& n = *m.nodes[byName[declared.name]];
        for (const auto& [pinName, value] : declared.pins) {
            const std::string context = "module '" + declared.name + "' pin '" + pinName + "'";
            const PinRef ref = resolvePin(declared.name + "." + pinName, context);
            const gmpi::PinInfo info = pinInfo(ref);
            if (info.direction != gmpi::pinIn && ref.side == Side::dsp)
                throw PatchError(where + ": " + context + ": only inputs can be set");
            if (info.datatype == gmpi::typeAudio) {
                if (!value.is_number() || !(std::fabs(value.get<double>()) <= 3.4e38))
                    throw PatchError(where + ": " + context +
                                     ": an audio input takes a number (a constant)");
                if (n.audioSources.count(ref.pin) != 0)
                    throw PatchError(where + ": " + context + ": the input already has a wire");
                n.constants[ref.pin] = value.get<float>();
                continue;
            }
            const Bytes bytes =
                valueToBytes(value, info.datatype, m.folder, where + ": " + context);
            if (ref.side == Side::dsp && wiredValues.count(ref) != 0)
                throw PatchError(where + ": " + context + ": the input already has a wire");
            if (ref.side == Side::gui)
                guiValues.emplace_back(ref, bytes);
            else
                fedValues.insert(ref), m.queue(ref.node, 0, gmpi::eventPinSet, ref.pin, bytes);
        }
    }
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        Node& n = *m.nodes[i];
        if (!n.dsp)
            continue;
        m.queue(i, 0, gmpi::eventGraphStart, -1, {});
        if (n.dspDescription == nullptr)
            continue;
        for (const PinDescription& p : n.dspDescription->pins) {
            if (p.direction != gmpi::pinIn || p.datatype == gmpi::typeAudio ||
                p.defaultValue.is_null() || fedValues.count({i, Side::dsp, p.id}) != 0 ||
                n.dspPin(p.id) == nullptr)
                continue;
            m.queue(i, 0, gmpi::eventPinSet, p.id,
                    valueToBytes(p.defaultValue, p.datatype, m.folder,
                                 "catalogue " + n.type + "." + p.name));
        }
    }
    for (auto& node : m.nodes)
        for (const auto& [pin, v] : node->constants)
            std::fill(node->buffers[pin].begin(), node->buffers[pin].end(), v);

    for (const EventSpec& e : patch.events) {
        const std::string context = "event at " + std::to_string(e.at) + " on '" + e.pin + "'";
        const PinRef ref = resolvePin(e.pin, context);
        if (ref.side != Side::dsp)
            throw PatchError(where + ": " + context + ": events go to processing pins");
        const gmpi::PinInfo info = pinInfo(ref);
        if (info.direction != gmpi::pinIn || info.datatype == gmpi::typeAudio)
            throw PatchError(where + ": " + context + ": events set value inputs only");
        m.queue(ref.node, e.at, gmpi::eventPinSet, ref.pin,
                valueToBytes(e.value, info.datatype, m.folder, where + ": " + context));
    }

    for (const auto& [pinText, path] : patch.taps) {
        const PinRef ref = resolvePin(pinText, "tap '" + pinText + "'");
        auto tap = std::make_unique<Tap>();
        tap->path = path;
        tap->temporary = path;
        tap->temporary += ".part";
        tap->datatype = pinInfo(ref).datatype;
        requireFolder(path, where + ": tap '" + pinText + "'");
        m.partFiles.push_back(tap->temporary);
        tap->out.open(tap->temporary);
        if (!tap->out)
            throw ProcessingError(where + ": tap '" + pinText + "': cannot write '" +
                                  path.string() + "'");
        m.taps[ref] = std::move(tap);
    }
    m.placeViews();
    for (const auto& [ref, bytes] : guiValues)
        m.deliverToGui(ref.node, ref.pin, bytes);
}

void Engine::Impl::placeViews() {
    for (const auto& node : nodes) {
        if (!node->gui)
            continue;
        if (auto view = node->gui.query<gmpi_gui_api::IMpGraphics2>(gmpi_gui_api::kIidGraphics2)) {
            gmpi_gui_api::Size size{kViewWidth, kViewHeight};
            view->proposeSize({kViewWidth, kViewHeight}, &size);
            view->placeView({0.0f, 0.0f, size.width, size.height});
        }
    }
}

void Engine::Impl::runBlock(int frames) {
    blockStart = nextBlockStart;
    nextBlockStart = blockStart + frames;
    const std::int64_t end = nextBlockStart;

    for (Input& in : inputs) {
        const std::int64_t total = in.frames();
        for (std::size_t c = 0; c < in.channels.size(); ++c)
            for (int i = 0; i < frames; ++i) {
                const std::int64_t t = blockStart + i;
                in.block[c][static_cast<std::size_t>(i)] =
                    t < total ? in.channels[c][static_cast<std::size_t>(t)] : 0.0f;
            }
        // An input streams from its first sample and stops after its last.
        for (const auto& targets : in.targets)
            for (const auto& [node, pin] : targets) {
                if (total == 0)
                    continue;
                if (blockStart == 0)
                    queue(node, 0, gmpi::eventStreamingStart, pin, {});
                if (total >= blockStart && total < end)
                    queue(node, total, gmpi::eventStreamingStop, pin, {});
            }
    }

    std::vector<gmpi::PinEvent> events;
    std::vector<PendingEvent> now;
    for (std::size_t index : order) {
        Node& n = *nodes[index];
        if (!n.dsp)
            continue;
        now.clear();
        auto split = std::stable_partition(n.pending.begin(), n.pending.end(),
                                           [end](const PendingEvent& e) { return e.time >= end; });
        std::move(split, n.pending.end(), std::back_inserter(now));
        n.pending.erase(split, n.pending.end());
        if (n.asleep && now.empty()) {
            // A sleeping part is not called; its audio outputs hold their last sample.
            for (const gmpi::PinInfo& p : n.dspPins)
                if (p.datatype == gmpi::typeAudio && p.direction == gmpi::pinOut) {
                    auto& b = n.buffers[p.id];
                    std::fill(b.begin(), b.end(), b[b.size() - 1]);
                }
            continue;
        }
        n.asleep = false;
        std::stable_sort(now.begin(), now.end(), [](const PendingEvent& a, const PendingEvent& b) {
            return a.time != b.time ? a.time < b.time : a.order < b.order;
        });
        events.clear();
        for (const PendingEvent& e : now)
            events.push_back(
                {static_cast<std::int32_t>(std::max<std::int64_t>(e.time - blockStart, 0)), e.type,
                 e.pinId, static_cast<std::int32_t>(e.data.size()),
                 e.data.empty() ? nullptr : e.data.data()});
        n.dsp->handleBlock(events.data(), static_cast<std::int32_t>(events.size()), frames);
        // Held samples for when the part sleeps: the last one it produced, spread over the buffer's
        // tail.
        for (const gmpi::PinInfo& p : n.dspPins)
            if (p.datatype == gmpi::typeAudio && p.direction == gmpi::pinOut) {
                auto& b = n.buffers[p.id];
                std::fill(b.begin() + frames, b.end(), b[static_cast<std::size_t>(frames - 1)]);
            }
    }

    for (Output& out : outputs)
        for (std::size_t c = 0; c < out.channels.size(); ++c) {
            const float* source = c < out.sources.size() ? out.sources[c] : nullptr;
            for (int i = 0; i < frames; ++i)
                out.channels[c].push_back(source != nullptr ? source[i] : 0.0f);
        }

    // Editor deliveries in the order they were produced.
    std::vector<GuiDelivery> deliveries;
    deliveries.swap(guiQueue);
    for (const GuiDelivery& d : deliveries) {
        Node& n = *nodes[d.node];
        if (!n.gui)
            continue;
        if (d.message)
            n.gui->receiveMessageFromAudio(d.id, static_cast<std::int32_t>(d.data.size()),
                                           d.data.empty() ? nullptr : d.data.data());
        else
            deliverToGui(d.node, d.id, d.data);
    }
}

void Engine::run(const std::function<void(std::int64_t, std::int64_t)>& progress) {
    Impl& m = *impl_;
    while (m.nextBlockStart < length_) {
        const int frames =
            static_cast<int>(std::min<std::int64_t>(blockSize_, length_ - m.nextBlockStart));
        m.runBlock(frames);
        if (progress)
            progress(m.nextBlockStart, length_);
    }
}

void Engine::runBlocks(const std::vector<int>& blockLengths) {
    for (int frames : blockLengths)
        impl_->runBlock(std::clamp(frames, 1, blockSize_));
}

const std::vector<std::vector<float>>& Engine::output(const std::string& name) const {
    for (const auto& out : impl_->outputs)
        if (out.name == name)
            return out.channels;
    throw PatchError("no output named '" + name + "'");
}

std::vector<std::string> Engine::outputNames() const {
    std::vector<std::string> names;
    for (const auto& out : impl_->outputs)
        names.push_back(out.name);
    return names;
}

void Engine::writeOutputs() {
    Impl& m = *impl_;
    for (auto& [ref, tap] : m.taps) {
        tap->out.close();
        if (!tap->out)
            throw ProcessingError(tap->path.string() + ": writing the tap file failed");
    }
    for (const auto& out : m.outputs) {
        m.partFiles.push_back(partName(out.path));
        writeWavFile(m.partFiles.back(), sampleRate_, out.channels);
    }
    // Every file is complete: move them all into place.
    for (const auto& [ref, tap] : m.taps) {
        std::error_code ec;
        std::filesystem::rename(tap->temporary, tap->path, ec);
        if (ec)
            throw ProcessingError(tap->path.string() +
                                  ": cannot move the finished tap file into place");
    }
    for (const auto& out : m.outputs) {
        std::error_code ec;
        std::filesystem::rename(partName(out.path), out.path, ec);
        if (ec)
            throw ProcessingError(out.path.string() +
                                  ": cannot move the finished audio file into place");
    }
    m.partFiles.clear();
}

} // namespace host
