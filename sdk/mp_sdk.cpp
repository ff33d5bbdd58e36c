// The processing loop of a part: block functions run between event groups, pins take their new
// values, the part's handler runs once per group, and idle parts ask the host to let them sleep.
#include "sdk/mp_sdk.h"

#include "sdk/kit_support.h"

#include <algorithm>
#include <chrono>

float* AudioPinBase::getBuffer() const noexcept {
    if (buffer_ == nullptr)
        return nullptr;
    // Offsets by the owner's blockPosition(), so a block function indexing from 0 starts at the
    // current run. For example, after an event group at 64 it gets buffer_ + 64. A pin with no
    // owner gets the block's start.
    return buffer_ + (owner_ != nullptr ? owner_->blockPosition() : 0);
}

float AudioInPin::sampleAt(std::int32_t blockPosition) const noexcept {
    // The index is bounded by the owner's block length, so a pin with no owner always reads 0.
    if (buffer_ == nullptr || owner_ == nullptr || blockPosition < 0 ||
        blockPosition >= owner_->blockLength())
        return 0.0f;
    return buffer_[blockPosition];
}

void MpBase2::registerPin(MpPinBase& pin) {
    pin.id_ = gmpi_sdk::nextPinId(pins_, [](const MpPinBase* p) { return p->id_; });
    // Registration order is the index that pinInfo reports. Setting the owner lets an output's
    // setValue send through this part.
    pin.owner_ = this;
    pins_.push_back(&pin);
}

std::int32_t MpBase2::finishSetup() {
    return gmpi::resultOk;
}

MpPinBase* MpBase2::findPin(std::int32_t id) const noexcept {
    for (MpPinBase* p : pins_)
        if (p->id_ == id)
            return p;
    return nullptr;
}

void MpBase2::sendPinValue(MpPinBase& pin, std::int32_t blockPosition) {
    if (host_ == nullptr)
        return;
    std::int32_t size = 0;
    const void* data = nullptr;
    pin.wireValue(size, data);
    // A negative position means the current run's start, blockPosition_.
    host_->postPinValue(pin.id_, blockPosition < 0 ? blockPosition_ : blockPosition, size, data);
}

// The pin's state is stored even when there is no host.
void MpBase2::reportStreaming(AudioOutPin& pin, bool streaming, std::int32_t blockPosition) {
    const std::int32_t position = blockPosition < 0 ? blockPosition_ : blockPosition;
    pin.streaming_ = streaming;
    // Keeps the furthest reported position. For example, a report at 200 in a 128-frame block
    // leaves 200 here, and handleBlock carries it as 72 into the next block.
    streamingChangeDue_ = std::max(streamingChangeDue_, position);
    if (host_ != nullptr)
        host_->postStreamingState(pin.id_, position, streaming ? 1 : 0);
}

float MpBase2::audioSampleAt(const AudioInPin& pin, std::int32_t blockPosition) const noexcept {
    return pin.sampleAt(blockPosition < 0 ? blockPosition_ : blockPosition);
}

void MpBase2::sendGuiMessage(std::int32_t id, std::int32_t size, const void* data) {
    if (host_ != nullptr)
        host_->sendGuiMessage(id, size, data);
}

float MpBase2::querySampleRate() const {
    // Without a host this answers 44100.
    return host_ != nullptr ? host_->querySampleRate() : 44100.0f;
}

std::int32_t MpBase2::queryBlockSize() const {
    return host_ != nullptr ? host_->queryBlockSize() : 0;
}

std::int64_t MpBase2::readMonotonicClock() const noexcept {
    std::int64_t nanoseconds = 0;
    // A host clock never stands before its start.
    if (clock_ != nullptr && clock_->readClock(blockPosition_, &nanoseconds) == gmpi::resultOk)
        return std::max<std::int64_t>(nanoseconds, 0);
    // steady_clock counts from its own origin, not from the host clock's origin.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int32_t MpBase2::QueryInterface(const gmpi::Guid& iid, void** object) {
    *object = nullptr;
    if (iid == gmpi::kIidPlugin2 || iid == gmpi::kIidUnknown)
        *object = static_cast<gmpi::IMpPlugin2*>(this);
    else if (iid == gmpi::kIidLegacyInitialization)
        *object = static_cast<gmpi::IMpLegacyInitialization*>(this);
    else if (iid == gmpi::kIidPinIntrospection)
        *object = static_cast<gmpi::IMpPinIntrospection*>(this);
    else
        return gmpi::resultNotSupported;
    // Counts the reference handed out through *object.
    AddRef();
    return gmpi::resultOk;
}

std::int32_t MpBase2::Release() {
    // The count starts at 1 from construction. It is returned from the local because the object is
    // gone once it reaches zero.
    const std::int32_t count = --refCount_;
    if (count == 0)
        delete this;
    return count;
}

std::int32_t MpBase2::attachHost(gmpi::IMpUnknown* host) {
    // Both interfaces are borrowed from the same host object; the clock is optional and may stay
    // null.
    host_ = gmpi_sdk::borrowHostInterface<gmpi::IMpAudioHost>(host, gmpi::kIidAudioHost);
    clock_ = gmpi_sdk::borrowHostInterface<gmpi::IMpHostClock>(host, gmpi::kIidHostClock);
    // Setup fails only when the audio host interface is missing.
    return host_ != nullptr ? gmpi::resultOk : gmpi::resultFail;
}

std::int32_t MpBase2::setBuffer(std::int32_t pinId, float* buffer) {
    MpPinBase* pin = findPin(pinId);
    if (pin == nullptr || pin->datatype() != gmpi::typeAudio)
        return gmpi::resultFail;
    // The cast relies on typeAudio pins being AudioPinBase objects.
    static_cast<AudioPinBase*>(pin)->setBuffer(buffer);
    return gmpi::resultOk;
}

std::int32_t MpBase2::pinInfo(std::int32_t index, gmpi::PinInfo* info) {
    // The index is a registration position, not a pin id.
    if (index < 0 || index >= pinCount())
        return gmpi::resultFail;
    const MpPinBase* pin = pins_[static_cast<std::size_t>(index)];
    *info = {pin->id_, pin->direction(), pin->datatype()};
    return gmpi::resultOk;
}

std::int32_t MpBase2::pinValue(std::int32_t pinId, std::int32_t* size, const void** data) {
    MpPinBase* pin = findPin(pinId);
    if (pin == nullptr)
        return gmpi::resultFail;
    // The returned pointer refers to storage owned by the pin.
    pin->wireValue(*size, *data);
    return gmpi::resultOk;
}

void MpBase2::runBlockFunction(std::int32_t until) {
    // The block function may install another; the new one takes over from the next run. Without
    // a buffer for every audio pin there is nothing it could safely read or write.
    if (until > blockPosition_ && audioBuffersReady_)
        (this->*blockFunction_)(until - blockPosition_);
    // Advances even when the call is skipped, so a skipped span is never processed later.
    blockPosition_ = until;
}

// Checked once per block in handleBlock, which stores the result in audioBuffersReady_.
bool MpBase2::allAudioBuffersSet() const noexcept {
    for (const MpPinBase* pin : pins_)
        if (pin->datatype() == gmpi::typeAudio &&
            static_cast<const AudioPinBase*>(pin)->blockStart() == nullptr)
            return false;
    return true;
}

// Answers whether a pin took a new value. A graph start is only flagged for the caller, and events
// for unknown pins are ignored.
bool MpBase2::applyEvent(const gmpi::PinEvent& event, bool& graphStart) {
    if (event.eventType == gmpi::eventGraphStart) {
        graphStart = true;
        return false;
    }
    MpPinBase* pin = findPin(event.pinId);
    if (pin == nullptr)
        return false;
    switch (event.eventType) {
    case gmpi::eventPinSet:
        if (pin->direction() != gmpi::pinIn || pin->datatype() == gmpi::typeAudio)
            return false;
        // A non-empty payload with no data is rejected before parsing.
        if (event.size > 0 && event.data == nullptr)
            return false;
        // A value that fails to parse leaves the pin unchanged and unmarked.
        if (!pin->setFromWire(event.size, event.data))
            return false;
        pin->markUpdated();
        return true;
    case gmpi::eventStreamingStart:
    case gmpi::eventStreamingStop: {
        if (pin->direction() != gmpi::pinIn || pin->datatype() != gmpi::typeAudio)
            return false;
        auto* audio = static_cast<AudioInPin*>(pin);
        audio->streaming_ = event.eventType == gmpi::eventStreamingStart;
        // Once a streaming event has been seen, isUpdated reports only this group's changes
        // instead of every group.
        audio->streamingEventSeen_ = true;
        audio->markUpdated();
        return true;
    }
    default:
        return false;
    }
}

void MpBase2::sendAllOutputs() {
    for (MpPinBase* pin : pins_) {
        if (pin->direction() != gmpi::pinOut)
            continue;
        if (pin->datatype() == gmpi::typeAudio) {
            auto* audio = static_cast<AudioOutPin*>(pin);
            // Sends the current streaming state again; this also moves streamingChangeDue_ up to
            // at least the current position.
            reportStreaming(*audio, audio->isStreaming());
        } else {
            sendPinValue(*pin);
        }
    }
}

bool MpBase2::anyPinStreaming() const noexcept {
    for (const MpPinBase* pin : pins_)
        if (pin->datatype() == gmpi::typeAudio &&
            static_cast<const AudioPinBase*>(pin)->isStreaming())
            return true;
    return false;
}

void MpBase2::handleBlock(const gmpi::PinEvent* events, std::int32_t eventCount,
                          std::int32_t sampleFrames) noexcept {
    // A negative frame count is treated as an empty block.
    blockLength_ = std::max<std::int32_t>(sampleFrames, 0);
    blockPosition_ = 0;
    audioBuffersReady_ = allAudioBuffersSet();
    // Nothing may cross the binary interface: a module that throws loses the rest of its block.
    try {
        runEventGroups(events, eventCount);
        runBlockFunction(blockLength_);
    } catch (...) {
        // Clears the marks so the next block's first group does not see stale updates.
        for (MpPinBase* pin : pins_)
            pin->clearUpdated();
    }
    blockPosition_ = 0;

    // A streaming change reported past this block's end lies in a block still to come: the part
    // stays awake until that block has run, so that its outputs carry what it writes there rather
    // than this block's last sample held.
    const bool changeAhead = streamingChangeDue_ >= blockLength_;
    // With a length of 128, a pending 200 becomes 72 for the next block, while a pending 100 or -1
    // becomes -1.
    streamingChangeDue_ = changeAhead ? streamingChangeDue_ - blockLength_ : -1;
    // Sleep is requested only when it is allowed, a host exists, no audio pin streams and no
    // streaming change lies ahead.
    if (sleepAllowed_ && host_ != nullptr && !anyPinStreaming() && !changeAhead)
        host_->requestSleep();
}

void MpBase2::runEventGroups(const gmpi::PinEvent* events, std::int32_t eventCount) {
    std::int32_t i = 0;
    while (i < eventCount) {
        // Times out of order or outside the block are held to the block and to the run so far.
        const std::int32_t time = std::clamp(events[i].timeDelta, blockPosition_, blockLength_);
        runBlockFunction(time);
        bool changed = false;
        bool graphStart = false;
        for (; i < eventCount &&
               std::clamp(events[i].timeDelta, blockPosition_, blockLength_) == time;
             ++i)
            changed = applyEvent(events[i], graphStart) || changed;
        // Outputs are sent after the whole group's inputs are applied and before onPinsChanged
        // runs.
        if (graphStart)
            sendAllOutputs();
        if (changed)
            onPinsChanged();
        // Clears every mark so that isUpdated reflects only the next group.
        for (MpPinBase* pin : pins_)
            pin->clearUpdated();
    }
}
