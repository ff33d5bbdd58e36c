// Any registered part driven from a byte script, as a careless or hostile host would drive it.
//
// The script starts with the part's identifier and a zero byte (an identifier that names no part
// picks one by its bytes, and "#" followed by a number picks the part editor parts included at
// that place of the sorted list), then four bytes: the sample rate, the largest block, the frame
// inputs listed to a part that builds its pins from the host's listing, and set-up flags. Then
// operations, each a byte and its arguments, until the script ends:
//   set a pin (any pin or an unknown id, at any time in the next block, out of order, past its
//   end) to a value: a hostile float or integer, a curve text, a frame of any size and content,
//   raw bytes of any size, or nothing; start or stop an audio input; start the graph; run a block
//   of any length up to the largest, or several full ones, with audio of a chosen kind; and for
//   editor parts: a message from the processing part, a size and placement, pointer moves. The
//   set-up flags: no host attached (bits 0-2 all set), no buffers for outputs (bits 3-4 both
//   set), denormals flushed to zero around blocks (bit 5), the noise seed (all of them).
// Sanitizers and the fuzzer's time and memory limits do the checking, and the target itself holds
// every part, processing or editor, to the pack's contract on values: while every value the script
// has given is finite (floats on float pins, the floats of blobs and messages, audio, sizes and
// pointer positions), every float the part sends, transmits or plays must be finite.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "host/audio_host.h"
#include "host/denormals.h"
#include "host/editor_host.h"
#include "host/plugin_library.h"
#include "host/wire_values.h"
#include "sdk/gmpi/drawing.h"
#include "support/test_numbers.h"

namespace {

constexpr float kFloats[] = {
    0.0f,    -0.0f,    1.0f,     -1.0f,     0.5f,
    0.1f,    -0.1f,    2.0f,     10.0f,     0.05f,
    440.0f,  48000.0f, 1e6f,     1e-20f,    1e-40f,
    -1e-45f, 1e30f,    -1e30f,   kNaN,      -kNaN,
    kInf,    -kInf,    kLargest, -kLargest, std::numeric_limits<float>::min(),
    30.6f,   385.0f,   -400.0f,  0.058333f, 1e19f,
    3.0f,    7.0f,     -5.0f,    5.0f};
constexpr std::int32_t kInts[] = {0,  1,  2,   3,    4,     5,     6,         7,
                                  8,  -1, 9,   16,   100,   8192,  65536,     -1000,
                                  -2, 12, 255, 4096, 16384, 65544, INT32_MIN, INT32_MAX};
const char* const kTexts[] = {"",
                              "(-5,0)(5,1)",
                              "(-5,1)(0,3)(2.5,5)(4,-1)(5,-5)",
                              "(-5,-5)(0,1.5)(5,5)",
                              "(-5,nan)(5,inf)",
                              "(-5,1e39)(5,-1e39)",
                              "(-5,0)(5,0)x",
                              "(",
                              "(-5,0)(-5,1)(5,0)",
                              "(-5,0)(0,0)(0,1)(5,1)"};
constexpr float kSampleRates[] = {48000.0f, 1.0f,      7.0f,      8000.0f,  11025.0f,  44100.0f,
                                  96000.0f, 192000.0f, 384000.0f, 44100.5f, 22050.25f, 1e6f};
constexpr std::int32_t kBlockSizes[] = {64, 1, 2, 10, 17, 256, 2027, 4096};
// Frame bin counts: every valid size and the near misses around them.
constexpr std::size_t kBins[] = {513,  129,   257, 1025, 2049, 4097, 8193, 1,     2,    128,
                                 8194, 16385, 512, 514,  4,    65,   1024, 32769, 8192, 3};
// Enough work for one input, so that a script of loops cannot run for minutes.
constexpr std::int64_t kMaxSamples = 1 << 18;

class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool done() const { return p_ >= end_; }
    std::uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    std::string text() {
        std::string s;
        while (!done() && s.size() < 64) {
            const std::uint8_t c = u8();
            if (c == 0)
                break;
            s.push_back(static_cast<char>(c));
        }
        return s;
    }
    template <typename T, std::size_t N> const T& pick(const T (&table)[N]) {
        return table[u8() % N];
    }
    host::Bytes bytes(std::size_t n) {
        host::Bytes b;
        for (std::size_t i = 0; i < n && !done(); ++i)
            b.push_back(std::byte{u8()});
        return b;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed) {}
    float next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<float>(state_ >> 8) * 0x1p-23f - 1.0f;
    }

private:
    std::uint32_t state_;
};

// A value for a pin, from the script.
host::Bytes makeValue(Script& s) {
    switch (s.u8() % 8) {
    case 0:
        return host::encodeFloat(s.pick(kFloats));
    case 1:
        return host::encodeInt(s.pick(kInts));
    case 2:
        return host::encodeText(std::string(s.pick(kTexts)));
    case 3: {
        const std::size_t bins = s.pick(kBins);
        const std::uint8_t kind = s.u8();
        const float level = s.pick(kFloats);
        Noise noise(kind);
        std::vector<float> frame(2 * bins);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            switch (kind % 5) {
            case 0:
                frame[i] = level * noise.next();
                break;
            case 1:
                frame[i] = level;
                break;
            case 2:
                frame[i] = i % 2 == 0 ? level : 0.0f;
                break;
            case 3:
                frame[i] = i == 2 * (kind % bins) ? level : 0.0f;
                break;
            default:
                frame[i] = noise.next() < 0.0f ? kLargest : -1e-40f;
                break;
            }
        }
        return host::encodeFloats(frame);
    }
    case 4:
        return s.bytes(s.u8());
    case 5:
        return s.bytes(1 + s.u8() % 7);
    case 6: {
        // Text as raw UTF-16 units, lone surrogates and all.
        host::Bytes b = s.bytes(2 * (s.u8() % 16));
        b.resize(b.size() & ~std::size_t{1});
        return b;
    }
    default:
        return {};
    }
}

// Whether every whole float in the bytes is finite (values that are no floats have none).
bool floatsFinite(std::span<const std::byte> bytes) {
    for (std::size_t i = 0; i + sizeof(float) <= bytes.size(); i += sizeof(float)) {
        float v = 0.0f;
        std::memcpy(&v, bytes.data() + i, sizeof v);
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// Whether a value on a pin of this datatype is finite input: a float pin's value is one finite
// float, a blob's floats are all finite, and codes, flags and texts are always finite.
bool finiteInput(std::int32_t datatype, std::span<const std::byte> value) {
    if (datatype == gmpi::typeFloat || datatype == gmpi::typeAudio) {
        float v = 0.0f;
        if (value.size() != sizeof v)
            return false;
        std::memcpy(&v, value.data(), sizeof v);
        return std::isfinite(v);
    }
    return datatype != gmpi::typeBlob || floatsFinite(value);
}

class Driver final : private host::PartListener, private host::EditorListener {
public:
    Driver(const host::PluginLibrary& library, float sampleRate, std::int32_t maxBlock)
        : library_(library), maxBlock_(maxBlock), audioHost_(*this, sampleRate, maxBlock),
          editorHost_(*this, ".") {}

    void run(const std::string& id, std::int32_t kind, Script& s, int listedInputs,
             std::uint8_t flags) {
        if (kind == gmpi::guiPart)
            runEditor(id, s);
        else
            runProcessing(id, s, listedInputs, flags);
    }

private:
    struct Queued {
        std::int32_t position;
        std::int32_t type;
        std::int32_t pin;
        host::Bytes data;
    };

    std::int32_t pinId(Script& s, const std::vector<gmpi::PinInfo>& pins) {
        const std::uint8_t i = s.u8();
        if (i < 200 && !pins.empty())
            return pins[i % pins.size()].id;
        return static_cast<std::int32_t>(i) - 228; // unknown ids, negative ones too
    }

    // The datatype of a pin of the part, or -1 for an id it does not have.
    std::int32_t datatypeOf(std::int32_t id) const {
        for (const gmpi::PinInfo& p : pins_)
            if (p.id == id)
                return p.datatype;
        return -1;
    }

    // Notes a value the part is given; from the first one that is not finite on, nothing more is
    // judged.
    void give(bool finite) { finiteSoFar_ = finiteSoFar_ && finite; }

    // A float the part sent, transmitted or played that is not finite while all it was given was.
    void judge(std::int32_t pinId, std::span<const std::byte> bytes) const {
        if (!finiteSoFar_ || floatsFinite(bytes))
            return;
        std::cerr << "pin " << pinId << " sent a value that is not finite for finite values\n";
        std::abort();
    }

    void runProcessing(const std::string& id, Script& s, int listedInputs, std::uint8_t flags) {
        flags_ = flags;
        std::int32_t result = 0;
        // Now and then the host attaches itself late or never, and calls no set-up.
        const bool attach = (flags & 7) != 7;
        part_ =
            library_.create(id, gmpi::audioPart, attach ? audioHost_.asUnknown() : nullptr, result);
        if (!part_)
            return;
        auto plugin = part_.query<gmpi::IMpPlugin2>(gmpi::kIidPlugin2);
        if (!plugin)
            return;
        std::vector<host::PlacedPin> placed;
        for (const gmpi::PinInfo& p : host::registeredPins(part_.get()))
            placed.push_back({p.id, p.direction, p.datatype});
        if (placed.empty()) {
            placed.push_back({0, gmpi::pinOut, gmpi::typeBlob});
            for (int i = 0; i < listedInputs; ++i)
                placed.push_back({i + 1, gmpi::pinIn, gmpi::typeBlob});
        }
        audioHost_.setPlacedPins(placed);
        if (attach)
            plugin->finishSetup();
        pins_ = host::registeredPins(part_.get());
        const std::vector<gmpi::PinInfo>& pins = pins_;
        for (const gmpi::PinInfo& p : pins)
            if (p.datatype == gmpi::typeAudio) {
                buffers_.emplace_back(p, std::vector<float>(static_cast<std::size_t>(maxBlock_)));
                // Some hosts hand out no buffer for a pin they leave unconnected.
                if ((flags & 0x18) != 0x18 || p.direction == gmpi::pinIn)
                    plugin->setBuffer(p.id, buffers_.back().second.data());
            }

        std::vector<Queued> queued;
        std::int64_t samples = 0;
        Noise noise(flags);
        while (!s.done() && samples < kMaxSamples) {
            switch (s.u8() % 6) {
            case 0: {
                const std::int32_t pin = pinId(s, pins);
                const auto position = static_cast<std::int16_t>(s.u16());
                queued.push_back({position, gmpi::eventPinSet, pin, makeValue(s)});
                give(finiteInput(datatypeOf(pin), queued.back().data));
                break;
            }
            case 1: {
                const std::int32_t pin = pinId(s, pins);
                const bool start = (s.u8() & 1) != 0;
                queued.push_back({s.u8(),
                                  start ? gmpi::eventStreamingStart : gmpi::eventStreamingStop,
                                  pin,
                                  {}});
                break;
            }
            case 2:
                queued.push_back({s.u8(), gmpi::eventGraphStart, -1, {}});
                break;
            case 3: {
                const std::int32_t length = 1 + s.u16() % maxBlock_;
                runBlock(*plugin.get(), queued, length, s.u8(), s.pick(kFloats), noise);
                samples += length;
                break;
            }
            case 4: {
                const int blocks = 1 + s.u8() % 32;
                const std::uint8_t audio = s.u8();
                for (int b = 0; b < blocks && samples < kMaxSamples; ++b) {
                    runBlock(*plugin.get(), queued, maxBlock_, audio, 0.5f, noise);
                    samples += maxBlock_;
                }
                break;
            }
            default:
                // Zero samples: only the events, as a host may run an empty block.
                runBlock(*plugin.get(), queued, 0, 0, 0.0f, noise);
                break;
            }
        }
    }

    void runBlock(gmpi::IMpPlugin2& plugin, std::vector<Queued>& queued, std::int32_t length,
                  std::uint8_t audio, float level, Noise& noise) {
        // Silence and the sine need no level.
        give(std::isfinite(level) || audio % 5 == 0 || audio % 5 == 4);
        for (auto& [pin, buffer] : buffers_) {
            if (pin.direction != gmpi::pinIn)
                continue;
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                switch (audio % 5) {
                case 0:
                    buffer[i] = 0.0f;
                    break;
                case 1:
                    buffer[i] = level * noise.next();
                    break;
                case 2:
                    buffer[i] = level;
                    break;
                case 3:
                    buffer[i] = i == 0 ? level : 0.0f;
                    break;
                default:
                    buffer[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
                    break;
                }
            }
        }
        // Passed as queued: times out of order and past the block are the part's to cope with.
        std::vector<gmpi::PinEvent> events;
        for (const Queued& q : queued)
            events.push_back({q.position, q.type, q.pin, static_cast<std::int32_t>(q.data.size()),
                              q.data.empty() ? nullptr : q.data.data()});
        // Half the time as the engine runs parts, with denormals flushed to zero.
        std::optional<host::DenormalsFlushed> flushed;
        if ((flags_ & 0x20) != 0)
            flushed.emplace();
        plugin.handleBlock(events.data(), static_cast<std::int32_t>(events.size()), length);
        queued.clear();
        for (const auto& [pin, buffer] : buffers_)
            if (pin.direction == gmpi::pinOut)
                judge(pin.id, std::as_bytes(std::span(buffer).first(
                                  static_cast<std::size_t>(std::max(length, 0)))));
    }

    void runEditor(const std::string& id, Script& s) {
        std::int32_t result = 0;
        part_ = library_.create(id, gmpi::guiPart, nullptr, result);
        if (!part_)
            return;
        auto ui = part_.query<gmpi::IMpUserInterface2B>(gmpi::kIidUserInterface2B);
        if (!ui)
            return;
        ui->attachGuiHost(editorHost_.asUnknown());
        ui->initialize();
        pins_ = host::registeredPins(part_.get());
        const std::vector<gmpi::PinInfo>& pins = pins_;
        auto view = part_.query<gmpi_gui_api::IMpGraphics2>(gmpi_gui_api::kIidGraphics2);
        while (!s.done()) {
            switch (s.u8() % 4) {
            case 0: {
                const std::int32_t pin = pinId(s, pins);
                const host::Bytes value = makeValue(s);
                give(finiteInput(datatypeOf(pin), value));
                ui->setPin(pin, 0, static_cast<std::int32_t>(value.size()),
                           value.empty() ? nullptr : value.data());
                ui->notifyPin(pin, 0);
                break;
            }
            case 1: {
                const std::int32_t message = s.pick(kInts);
                const host::Bytes value = makeValue(s);
                give(floatsFinite(value));
                ui->receiveMessageFromAudio(message, static_cast<std::int32_t>(value.size()),
                                            value.empty() ? nullptr : value.data());
                break;
            }
            case 2:
                if (view) {
                    gmpi_gui_api::Size size{};
                    const float width = s.pick(kFloats), height = s.pick(kFloats);
                    give(std::isfinite(width) && std::isfinite(height));
                    view->proposeSize({width, height}, &size);
                    view->placeView({0.0f, 0.0f, size.width, size.height});
                }
                break;
            default:
                if (view) {
                    const gmpi_gui_api::Point at{s.pick(kFloats), s.pick(kFloats)};
                    give(std::isfinite(at.x) && std::isfinite(at.y));
                    const std::int32_t flags = s.pick(kInts);
                    view->pointerDownAt(flags, at);
                    view->pointerMoveTo(flags, {at.x + 1.0f, at.y + 1.0f});
                    view->pointerUpAt(flags, at);
                }
                break;
            }
        }
    }

    // Codes, flags and texts hold no floats to judge.
    void judgeSent(std::int32_t pinId, std::span<const std::byte> bytes) const {
        const std::int32_t datatype = datatypeOf(pinId);
        if (datatype == gmpi::typeFloat || datatype == gmpi::typeBlob)
            judge(pinId, bytes);
    }

    void pinValuePosted(std::int32_t pinId, std::int32_t,
                        std::span<const std::byte> bytes) override {
        judgeSent(pinId, bytes);
    }
    void streamingPosted(std::int32_t, std::int32_t, bool) override {}
    void sleepRequested() override {}
    void guiMessagePosted(std::int32_t, std::span<const std::byte>) override {}
    void pinTransmitted(std::int32_t pinId, std::span<const std::byte> bytes) override {
        judgeSent(pinId, bytes);
    }

    const host::PluginLibrary& library_;
    std::int32_t maxBlock_;
    std::uint8_t flags_ = 0;
    std::vector<gmpi::PinInfo> pins_;
    bool finiteSoFar_ = true;
    host::AudioHost audioHost_;
    host::EditorHost editorHost_;
    // After the hosts and buffers it uses, so that the part goes first.
    std::vector<std::pair<gmpi::PinInfo, std::vector<float>>> buffers_;
    host::ComPtr<gmpi::IMpUnknown> part_;
};

struct Plugin {
    std::unique_ptr<host::PluginLibrary> library;
    std::vector<host::Registration> parts;
};

const Plugin& plugin() {
    static const Plugin loaded = [] {
        Plugin p;
        std::string error;
        p.library = host::PluginLibrary::open(KWZ_PLUGIN_PATH, error);
        if (!p.library)
            std::abort();
        p.parts = p.library->registrations();
        std::sort(p.parts.begin(), p.parts.end(), [](const auto& a, const auto& b) {
            return std::tie(a.id, a.kind) < std::tie(b.id, b.kind);
        });
        return p;
    }();
    return loaded;
}

const host::Registration& choosePart(const std::string& name) {
    const auto& parts = plugin().parts;
    for (const host::Registration& r : parts)
        if (r.id == name)
            return r;
    std::size_t index = 0;
    if (name.size() > 1 && name[0] == '#')
        for (std::size_t i = 1; i < name.size() && i < 5 && name[i] >= '0' && name[i] <= '9'; ++i)
            index = index * 10 + static_cast<std::size_t>(name[i] - '0');
    else
        for (char c : name)
            index = index * 31 + static_cast<unsigned char>(c);
    return parts[index % parts.size()];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Script s(data, size);
    const host::Registration& part = choosePart(s.text());
    const float sampleRate = s.pick(kSampleRates);
    const std::int32_t maxBlock = s.pick(kBlockSizes);
    const int listedInputs = s.u8() % 4;
    const std::uint8_t flags = s.u8();
    Driver(*plugin().library, sampleRate, maxBlock).run(part.id, part.kind, s, listedInputs, flags);
    return 0;
}
