// The one-part fixture: a minimal host around one processing part.
#include "support/part_fixture.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "host/catalogue.h"
#include "host/denormals.h"

namespace host {

// Read once per process: every fixture names its pins from the same files.
const Catalogue& pinCatalogue() {
    // The lambda runs only on the first call that completes. If the load fails it throws out of
    // that call, the static stays uninitialised, and the next call tries the load again.
    static const Catalogue catalogue = [] {
        Catalogue c;
        std::string error;
        if (!c.load(Catalogue::defaultFolder(), error))
            throw std::runtime_error(error);
        return c;
    }();
    return catalogue;
}

PartFixture::PartFixture(const std::string& pluginPath, const std::string& id)
    : PartFixture(pluginPath, id, Options{}) {}

// options_ is declared before host_, so it has already been moved in when host_ reads sampleRate
// and maxBlock from it. If the part cannot be created, the constructor does not throw; it returns
// with created() false and createResult_ holding the code.
PartFixture::PartFixture(const std::string& pluginPath, const std::string& id, Options options)
    : partId_(id), options_(std::move(options)),
      host_(*this, options_.sampleRate, options_.maxBlock) {
    std::string error;
    library_ = PluginLibrary::open(pluginPath, error);
    if (!library_)
        throw std::runtime_error(error);
    // When attachHost is off, the part gets no host here and finishSetup is skipped, which tests a
    // part with no host attached.
    auto part = library_->create(id, gmpi::audioPart,
                                 options_.attachHost ? host_.asUnknown() : nullptr, createResult_);
    if (!part)
        return;
    plugin_ = part.query<gmpi::IMpPlugin2>(gmpi::kIidPlugin2);
    introspection_ = part.query<gmpi::IMpPinIntrospection>(gmpi::kIidPinIntrospection);

    // An empty placedPins makes the host list the part's own registered pins. This must be done
    // before finishSetup, so the part sees the listing during setup.
    std::vector<PlacedPin> placed = options_.placedPins;
    if (placed.empty())
        for (const gmpi::PinInfo& p : pins())
            placed.push_back({p.id, p.direction, p.datatype});
    host_.setPlacedPins(placed);
    if (options_.attachHost)
        plugin_->finishSetup();

    // Audio buffers for every audio pin the part has after setup.
    for (const gmpi::PinInfo& p : pins()) {
        if (p.datatype != gmpi::typeAudio)
            continue;
        buffers_.emplace_back(p.id,
                              std::vector<float>(static_cast<std::size_t>(options_.maxBlock)));
        // Each buffer is maxBlock floats and the part keeps a pointer into it. Growing buffers_
        // moves the inner vectors, and a moved vector keeps its heap storage, so pointers handed
        // out earlier stay valid.
        plugin_->setBuffer(p.id, buffers_.back().second.data());
        if (p.direction == gmpi::pinOut)
            recorded_.emplace_back(p.id, std::vector<float>{});
    }
    // The first 4096 sends fit without regrowing the vector. Any allocations the callbacks make
    // are subtracted from the part's count anyway.
    sent_.reserve(4096);
}

// The part is released before any member is destroyed. In implicit destruction order, buffers_ and
// the recording vectors would be freed while the part still held pointers into them.
PartFixture::~PartFixture() {
    introspection_ = {};
    plugin_ = {};
}

std::vector<gmpi::PinInfo> PartFixture::pins() const {
    return registeredPins(plugin_.get());
}

std::int32_t PartFixture::pin(std::string_view name) const {
    // The first pin with a matching name wins. The two messages tell a part missing from the
    // catalogue apart from a pin name missing from the part.
    const ModuleDescription* description = pinCatalogue().find(partId_, gmpi::audioPart);
    if (description == nullptr)
        throw std::invalid_argument(partId_ + " is not in the pin catalogue; cannot name pin '" +
                                    std::string(name) + "'");
    for (const PinDescription& p : description->pins)
        if (p.name == name)
            return p.id;
    throw std::invalid_argument(partId_ + " has no pin named '" + std::string(name) + "'");
}

Bytes PartFixture::pinValue(PinRef pin) const {
    const std::int32_t pinId = idOf(pin);
    std::int32_t size = 0;
    const void* data = nullptr;
    // An empty result means one of three things: there is no introspection interface, the query
    // failed, or the size is zero or negative. Otherwise the bytes are copied, so the result stays
    // valid after later blocks.
    if (!introspection_ || introspection_->pinValue(pinId, &size, &data) != gmpi::resultOk ||
        size <= 0)
        return {};
    const auto* p = static_cast<const std::byte*>(data);
    return Bytes(p, p + size);
}

void PartFixture::set(PinRef pin, Bytes value, std::int32_t position) {
    // Names are resolved now, so an unknown name throws when the event is queued, not when the
    // block runs. The part first sees the event in the next runBlock.
    queued_.push_back({position, gmpi::eventPinSet, idOf(pin), std::move(value)});
}
void PartFixture::setFloat(PinRef pin, float v, std::int32_t position) {
    set(pin, encodeFloat(v), position);
}
void PartFixture::setInt(PinRef pin, std::int32_t v, std::int32_t position) {
    set(pin, encodeInt(v), position);
}
void PartFixture::setBool(PinRef pin, bool v, std::int32_t position) {
    set(pin, encodeBool(v), position);
}
void PartFixture::setText(PinRef pin, const std::string& utf8, std::int32_t position) {
    set(pin, encodeText(utf8), position);
}
void PartFixture::setFloats(PinRef pin, std::span<const float> v, std::int32_t position) {
    set(pin, encodeFloats(v), position);
}
void PartFixture::startStreaming(PinRef pin, std::int32_t position) {
    // Streaming and graph events carry no payload; they reach the part with size 0 and a null
    // pointer.
    queued_.push_back({position, gmpi::eventStreamingStart, idOf(pin), {}});
}
void PartFixture::stopStreaming(PinRef pin, std::int32_t position) {
    queued_.push_back({position, gmpi::eventStreamingStop, idOf(pin), {}});
}
void PartFixture::graphStart(std::int32_t position) {
    // Graph start is not tied to a pin, hence the id -1.
    queued_.push_back({position, gmpi::eventGraphStart, -1, {}});
}

// The span covers the whole maxBlock buffer, not only the frames of the last block.
std::span<float> PartFixture::audio(PinRef pin) {
    const std::int32_t pinId = idOf(pin);
    for (auto& [id, buffer] : buffers_)
        if (id == pinId)
            return buffer;
    throw std::out_of_range("pin " + std::to_string(pinId) + " is not an audio pin");
}

const std::vector<float>& PartFixture::recorded(PinRef pin) const {
    const std::int32_t pinId = idOf(pin);
    for (const auto& [id, samples] : recorded_)
        if (id == pinId)
            return samples;
    throw std::out_of_range("pin " + std::to_string(pinId) + " is not an audio output");
}

void PartFixture::runBlock(std::int32_t frames) {
    if (!plugin_)
        throw std::logic_error("no part to run");
    // For example, runBlock(5000) with maxBlock 4096 runs 4096 frames and advances now_ by 4096; a
    // negative length runs 0 frames.
    frames = std::clamp(frames, 0, options_.maxBlock);
    // The sort is stable, so events at one position reach the part in the order they were queued.
    std::stable_sort(
        queued_.begin(), queued_.end(),
        [](const QueuedEvent& a, const QueuedEvent& b) { return a.position < b.position; });
    // Events at or past the block's end wait for the next block, as a host delivers them.
    std::vector<QueuedEvent> later;
    // For example, with frames 64, an event at 100 is carried over at position 36, and one at 64
    // is carried over at 0.
    for (auto it = queued_.begin(); it != queued_.end();)
        if (it->position >= frames) {
            later.push_back(std::move(*it));
            later.back().position -= frames;
            it = queued_.erase(it);
        } else {
            ++it;
        }
    // The events point into the payloads held by queued_. queued_ is replaced only after
    // handleBlock returns.
    std::vector<gmpi::PinEvent> events;
    events.reserve(queued_.size());
    for (const QueuedEvent& e : queued_)
        events.push_back({e.position, e.type, e.pinId, static_cast<std::int32_t>(e.data.size()),
                          e.data.empty() ? nullptr : e.data.data()});

    host_.setBlockStart(now_);
    // The callbacks add what they allocate during handleBlock, and that is subtracted below. With
    // no counter installed, every read is 0 and the result is 0.
    callbackAllocations_ = 0;
    const std::size_t before = countAllocations();
    {
        // The optional ends at the closing brace, so whatever DenormalsFlushed sets applies only
        // to handleBlock.
        std::optional<DenormalsFlushed> flushed;
        if (options_.flushDenormals)
            flushed.emplace();
        plugin_->handleBlock(events.data(), static_cast<std::int32_t>(events.size()), frames);
    }
    partAllocations_ = countAllocations() - before - callbackAllocations_;

    queued_ = std::move(later);
    // Only the first frames samples are appended; the rest of each buffer is stale.
    for (auto& [id, samples] : recorded_) {
        const std::span<float> buffer = audio(id);
        samples.insert(samples.end(), buffer.begin(), buffer.begin() + frames);
    }
    // now_ advances only after the callbacks have stamped their times from it.
    now_ += frames;
}

std::vector<SentValue> PartFixture::sentOn(PinRef pin) const {
    const std::int32_t pinId = idOf(pin);
    std::vector<SentValue> out;
    for (const SentValue& s : sent_)
        if (s.pinId == pinId)
            out.push_back(s);
    return out;
}

// Queued events, now_ and the audio buffers are left as they are.
void PartFixture::clearRecords() {
    sent_.clear();
    streaming_.clear();
    messages_.clear();
    sleeps_.clear();
    for (auto& entry : recorded_)
        entry.second.clear();
}

void PartFixture::pinValuePosted(std::int32_t pinId, std::int32_t position,
                                 std::span<const std::byte> bytes) {
    const std::size_t before = countAllocations();
    // Positions are relative to the block's start; for example, now_ 128 with position 5 records
    // time 133. The push and the byte copy are counted so runBlock can subtract them from the
    // part's allocations.
    sent_.push_back({pinId, now_ + position, Bytes(bytes.begin(), bytes.end())});
    callbackAllocations_ += countAllocations() - before;
}

void PartFixture::streamingPosted(std::int32_t pinId, std::int32_t position, bool streaming) {
    const std::size_t before = countAllocations();
    streaming_.push_back({pinId, now_ + position, streaming});
    callbackAllocations_ += countAllocations() - before;
}

void PartFixture::sleepRequested() {
    const std::size_t before = countAllocations();
    // Sleep requests carry no position, so the block's start is recorded.
    sleeps_.push_back(now_);
    callbackAllocations_ += countAllocations() - before;
}

void PartFixture::guiMessagePosted(std::int32_t id, std::span<const std::byte> bytes) {
    const std::size_t before = countAllocations();
    // GUI messages carry no position and are stamped with the block's start.
    messages_.push_back({id, now_, Bytes(bytes.begin(), bytes.end())});
    callbackAllocations_ += countAllocations() - before;
}

} // namespace host
