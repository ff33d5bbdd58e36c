// Drives a single part of a plug-in with exact event lists and records everything it sends, with
// absolute sample times. The tests' and benchmarks' window onto the processing loop of every
// module; pins are addressed by the names the pin catalogue gives them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/audio_host.h"
#include "host/catalogue.h"
#include "host/com_ptr.h"
#include "host/plugin_library.h"
#include "host/wire_values.h"

namespace host {

struct SentValue {
    std::int32_t pinId;
    std::int64_t time; // absolute sample: the block's start plus the position it was sent at
    Bytes bytes;

    float asFloat() const { return decodeFloat(bytes); }
    std::int32_t asInt() const { return decodeInt(bytes); }
    bool asBool() const { return decodeBool(bytes); }
    std::string asText() const { return decodeText(bytes); }
    std::vector<float> asFloats() const { return decodeFloats(bytes); }
};

struct StreamingChange {
    std::int32_t pinId;
    std::int64_t time;
    bool streaming;
};

struct GuiMessage {
    std::int32_t id;
    std::int64_t blockStart;
    Bytes bytes;
};

// A pin of the fixture's part: its catalogue name ("sizeCode"), or its id where the catalogue
// cannot name it (the probe parts, inputs made from the host's listing). It borrows the name for
// the one call it is passed to; keep names, not PinRefs.
class PinRef {
public:
    PinRef(std::int32_t id) : id_(id) {}
    PinRef(const char* name) : name_(name), byName_(true) {}
    PinRef(const std::string& name) : name_(name), byName_(true) {}

    bool byName() const { return byName_; }
    std::int32_t id() const { return id_; }
    std::string_view name() const { return name_; }

private:
    std::int32_t id_ = -1;
    std::string_view name_;
    bool byName_ = false;
};

// The pin catalogue the fixtures name pins from, read once per process.
const Catalogue& pinCatalogue();

class PartFixture final : private PartListener {
public:
    struct Options {
        float sampleRate = 48000.0f;
        std::int32_t maxBlock = 4096;
        // The pins the host lists for the instance (the pin cursor); by default the part's own.
        std::vector<PlacedPin> placedPins;
        bool attachHost = true;
        // Blocks run with denormals flushed to zero, as the engine runs them; off, the part
        // meets denormal values as they are.
        bool flushDenormals = false;
    };

    PartFixture(const std::string& pluginPath, const std::string& id);
    PartFixture(const std::string& pluginPath, const std::string& id, Options options);
    ~PartFixture();
    PartFixture(const PartFixture&) = delete;
    PartFixture& operator=(const PartFixture&) = delete;

    bool created() const { return static_cast<bool>(plugin_); }
    std::int32_t createResult() const { return createResult_; }
    gmpi::IMpPlugin2* plugin() const { return plugin_.get(); }
    std::vector<gmpi::PinInfo> pins() const;
    // The id of the part's pin with this catalogue name; throws, failing the test, when the
    // catalogue does not describe the part or gives it no pin of that name.
    std::int32_t pin(std::string_view name) const;
    // The pin's current value as the part holds it.
    Bytes pinValue(PinRef pin) const;

    // Events for the next block, at a position from its start (time-ordered when the block runs;
    // events at one position keep the order they were queued in). A position at or past the
    // block's end is carried into the following blocks.
    void set(PinRef pin, Bytes value, std::int32_t position = 0);
    void setFloat(PinRef pin, float v, std::int32_t position = 0);
    void setInt(PinRef pin, std::int32_t v, std::int32_t position = 0);
    void setBool(PinRef pin, bool v, std::int32_t position = 0);
    void setText(PinRef pin, const std::string& utf8, std::int32_t position = 0);
    void setFloats(PinRef pin, std::span<const float> v, std::int32_t position = 0);
    void startStreaming(PinRef pin, std::int32_t position = 0);
    void stopStreaming(PinRef pin, std::int32_t position = 0);
    void graphStart(std::int32_t position = 0);

    // The buffer of an audio pin for the next block (maxBlock samples, kept between blocks).
    std::span<float> audio(PinRef pin);

    // Runs one block of the given length with the queued events; time advances by frames.
    void runBlock(std::int32_t frames);
    std::int64_t now() const { return now_; }

    const std::vector<SentValue>& sent() const { return sent_; }
    std::vector<SentValue> sentOn(PinRef pin) const;
    const std::vector<StreamingChange>& streamingChanges() const { return streaming_; }
    // Every sample an audio output produced, block after block.
    const std::vector<float>& recorded(PinRef pin) const;
    const std::vector<GuiMessage>& guiMessages() const { return messages_; }
    // Blocks at whose end the part asked to sleep.
    const std::vector<std::int64_t>& sleepRequests() const { return sleeps_; }
    void clearRecords();

    // Allocation accounting: when a counter is installed, the allocations the part itself made
    // during the last block (what the fixture allocates to record its sends is subtracted).
    static void setAllocationCounter(std::size_t (*counter)()) { allocationCounter_ = counter; }
    std::size_t partAllocationsInLastBlock() const { return partAllocations_; }

private:
    struct QueuedEvent {
        std::int32_t position;
        std::int32_t type;
        std::int32_t pinId;
        Bytes data;
    };

    void pinValuePosted(std::int32_t pinId, std::int32_t position,
                        std::span<const std::byte> bytes) override;
    void streamingPosted(std::int32_t pinId, std::int32_t position, bool streaming) override;
    void sleepRequested() override;
    void guiMessagePosted(std::int32_t id, std::span<const std::byte> bytes) override;
    std::int32_t idOf(PinRef pin) const { return pin.byName() ? this->pin(pin.name()) : pin.id(); }
    std::size_t countAllocations() const { return allocationCounter_ ? allocationCounter_() : 0; }

    std::string partId_;
    std::unique_ptr<PluginLibrary> library_;
    Options options_;
    AudioHost host_;
    ComPtr<gmpi::IMpPlugin2> plugin_;
    ComPtr<gmpi::IMpPinIntrospection> introspection_;
    std::int32_t createResult_ = gmpi::resultFail;

    std::vector<QueuedEvent> queued_;
    std::vector<std::pair<std::int32_t, std::vector<float>>> buffers_;
    std::vector<std::pair<std::int32_t, std::vector<float>>> recorded_;
    std::int64_t now_ = 0;
    std::vector<SentValue> sent_;
    std::vector<StreamingChange> streaming_;
    std::vector<GuiMessage> messages_;
    std::vector<std::int64_t> sleeps_;

    static inline std::size_t (*allocationCounter_)() = nullptr;
    std::size_t callbackAllocations_ = 0;
    std::size_t partAllocations_ = 0;
};

} // namespace host
