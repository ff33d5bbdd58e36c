// The binary interface between the plug-in library and its host: reference-counted interfaces with
// 128-bit ids and plain data only (integers, floats, UTF-16 text, byte buffers), so that a host
// built by another compiler can load the library.
#pragma once

#include <cstdint>

namespace gmpi {

inline constexpr std::int32_t resultOk = 0;
inline constexpr std::int32_t resultFail = -1;
inline constexpr std::int32_t resultNotSupported = -2;

enum PartKind : std::int32_t { audioPart = 0, guiPart = 2 };

enum PinDirection : std::int32_t { pinIn = 0, pinOut = 1 };

enum PinDatatype : std::int32_t {
    typeEnum = 0,
    typeText = 1,
    typeMidi = 2,
    typeBool = 4,
    typeAudio = 5,
    typeFloat = 6,
    typeInt = 8,
    typeBlob = 10,
};

struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

inline bool operator==(const Guid& a, const Guid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i])
            return false;
    return true;
}

// Every interface derives from this one; objects live until their last reference is released.
class IMpUnknown {
public:
    virtual std::int32_t QueryInterface(const Guid& iid, void** object) = 0;
    virtual std::int32_t AddRef() = 0;
    virtual std::int32_t Release() = 0;

protected:
    ~IMpUnknown() = default;
};

inline constexpr Guid kIidUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// ---- Processing parts -------------------------------------------------------------------------

enum EventType : std::int32_t {
    eventPinSet = 100,         // a new value for an input pin: size bytes at data
    eventStreamingStart = 101, // an audio input starts carrying a signal
    eventStreamingStop = 102,  // an audio input stops carrying a signal
    eventGraphStart = 103,     // the graph starts: every output sends its current value
};

// One event of a block, at a sample position inside it. Lists are ordered by time.
struct PinEvent {
    std::int32_t timeDelta;
    std::int32_t eventType;
    std::int32_t pinId;
    std::int32_t size;
    const void* data;
};

// Values: int and enum as 4-byte signed integers, float as 4 bytes, bool as 1 byte, text as UTF-16
// code units without a terminator, blob as raw bytes.

inline constexpr Guid kIidPlugin2{
    0x7A5C2B11, 0x4E3D, 0x4C61, {0x9B, 0x2E, 0x11, 0x03, 0xA1, 0x6F, 0x5D, 0x20}};

class IMpPlugin2 : public IMpUnknown {
public:
    // Called once after the host is attached, before the first block.
    virtual std::int32_t finishSetup() = 0;
    // The buffer of an audio pin for the coming blocks (at least the host's largest block).
    virtual std::int32_t setBuffer(std::int32_t pinId, float* buffer) = 0;
    // Runs one block of sampleFrames samples with its time-ordered events.
    virtual void handleBlock(const PinEvent* events, std::int32_t eventCount,
                             std::int32_t sampleFrames) = 0;

protected:
    ~IMpPlugin2() = default;
};

inline constexpr Guid kIidLegacyInitialization{
    0x7A5C2B12, 0x4E3D, 0x4C61, {0x9B, 0x2E, 0x11, 0x03, 0xA1, 0x6F, 0x5D, 0x21}};

class IMpLegacyInitialization : public IMpUnknown {
public:
    virtual std::int32_t attachHost(IMpUnknown* host) = 0;

protected:
    ~IMpLegacyInitialization() = default;
};

// Description of one registered pin, for hosts and tests that check a part's pin list.
struct PinInfo {
    std::int32_t id;
    std::int32_t direction;
    std::int32_t datatype;
};

inline constexpr Guid kIidPinIntrospection{
    0x7A5C2B13, 0x4E3D, 0x4C61, {0x9B, 0x2E, 0x11, 0x03, 0xA1, 0x6F, 0x5D, 0x22}};

// Offered by every part of this pack: its registered pins and their current values.
class IMpPinIntrospection : public IMpUnknown {
public:
    virtual std::int32_t pinCount() = 0;
    virtual std::int32_t pinInfo(std::int32_t index, PinInfo* info) = 0;
    // The current value of pin id in the wire format; the bytes stay valid until the next call.
    virtual std::int32_t pinValue(std::int32_t pinId, std::int32_t* size, const void** data) = 0;

protected:
    ~IMpPinIntrospection() = default;
};

// Cursor over the pins that the host has placed on an instance.
inline constexpr Guid kIidPinCursor{
    0x7A5C2B14, 0x4E3D, 0x4C61, {0x9B, 0x2E, 0x11, 0x03, 0xA1, 0x6F, 0x5D, 0x23}};

class IMpPinCursor : public IMpUnknown {
public:
    // 0 while the cursor stands on a pin, resultFail past the last.
    virtual std::int32_t firstPin() = 0;
    virtual std::int32_t nextPin() = 0;
    virtual std::int32_t pinId() = 0;
    virtual std::int32_t pinDirection() = 0;
    virtual std::int32_t pinDatatype() = 0;

protected:
    ~IMpPinCursor() = default;
};

inline constexpr Guid kIidAudioHost{
    0x7A5C2B15, 0x4E3D, 0x4C61, {0x9B, 0x2E, 0x11, 0x03, 0xA1, 0x6F, 0x5D, 0x24}};

class IMpAudioHost : public IMpUnknown {
public:
    virtual std::int32_t postPinValue(std::int32_t pinId, std::int32_t blockPosition,
                                      std::int32_t size, const void* data) = 0;
    virtual std::int32_t postStreamingState(std::int32_t pinId, std::int32_t blockPosition,
                                            std::int32_t streaming) = 0;
    // The part has nothing to do until an event arrives for it.
    virtual std::int32_t requestSleep() = 0;
    virtual std::int32_t sendGuiMessage(std::int32_t id, std::int32_t size, const void* data) = 0;
    virtual float querySampleRate() = 0;
    // The largest block the host will hand the part.
    virtual std::int32_t queryBlockSize() = 0;
    virtual std::int32_t openPinCursor(IMpPinCursor** cursor) = 0;

protected:
    ~IMpAudioHost() = default;
};

inline constexpr Guid kIidHostClock{
    0x7A5C2B16, 0x4E3D, 0x4C61, {0x9B, 0x2E, 0x11, 0x03, 0xA1, 0x6F, 0x5D, 0x25}};

// Optional service of the audio host: its own monotonic clock, which parts read in place of the
// system's, so that a host can make timed behaviour repeat exactly (a host running faster or
// slower than real time answers with the time its samples stand for).
class IMpHostClock : public IMpUnknown {
public:
    // Nanoseconds at a block position of the block being processed, never decreasing from one
    // call to the next; resultFail when the host cannot tell.
    virtual std::int32_t readClock(std::int32_t blockPosition, std::int64_t* nanoseconds) = 0;

protected:
    ~IMpHostClock() = default;
};

// ---- Editor parts -----------------------------------------------------------------------------

inline constexpr Guid kIidUserInterface2B{
    0x7A5C2B21, 0x4E3D, 0x4C61, {0x9B, 0x2E, 0x11, 0x03, 0xA1, 0x6F, 0x5D, 0x30}};

class IMpUserInterface2B : public IMpUnknown {
public:
    virtual std::int32_t attachGuiHost(IMpUnknown* host) = 0;
    virtual std::int32_t initialize() = 0;
    // The host sets a pin's value, then notifies the part, which runs the pin's handler.
    virtual std::int32_t setPin(std::int32_t pinId, std::int32_t voice, std::int32_t size,
                                const void* data) = 0;
    virtual std::int32_t notifyPin(std::int32_t pinId, std::int32_t voice) = 0;
    // A message that the processing part sent with sendGuiMessage.
    virtual std::int32_t receiveMessageFromAudio(std::int32_t id, std::int32_t size,
                                                 const void* data) = 0;

protected:
    ~IMpUserInterface2B() = default;
};

inline constexpr Guid kIidGuiHost{
    0x7A5C2B22, 0x4E3D, 0x4C61, {0x9B, 0x2E, 0x11, 0x03, 0xA1, 0x6F, 0x5D, 0x31}};

class IMpGuiHost : public IMpUnknown {
public:
    virtual std::int32_t transmitPinValue(std::int32_t pinId, std::int32_t voice, std::int32_t size,
                                          const void* data) = 0;

protected:
    ~IMpGuiHost() = default;
};

inline constexpr Guid kIidFileNameService{
    0x7A5C2B23, 0x4E3D, 0x4C61, {0x9B, 0x2E, 0x11, 0x03, 0xA1, 0x6F, 0x5D, 0x32}};

// Optional service of the editor host: resolves a short file name to a full path.
class IMpFileNameService : public IMpUnknown {
public:
    // Writes at most capacity UTF-16 units including the terminator.
    virtual std::int32_t lookUpFullPath(const char16_t* shortName, char16_t* fullPath,
                                        std::int32_t capacity) = 0;

protected:
    ~IMpFileNameService() = default;
};

// ---- The factory ------------------------------------------------------------------------------

inline constexpr Guid kIidFactory{
    0x7A5C2B31, 0x4E3D, 0x4C61, {0x9B, 0x2E, 0x11, 0x03, 0xA1, 0x6F, 0x5D, 0x40}};

class IMpFactory : public IMpUnknown {
public:
    // resultOk with one reference in part; resultNotSupported when nothing is registered for the
    // pair; resultFail when creation throws. A host passed here is attached to processing parts.
    virtual std::int32_t createPart(const char16_t* id, std::int32_t kind, IMpUnknown* host,
                                    IMpUnknown** part) = 0;
    virtual std::int32_t createPartDetached(const char16_t* id, std::int32_t kind,
                                            IMpUnknown** part) = 0;
    virtual std::int32_t registrationCount() = 0;
    // Registration index in order: its part kind and its zero-terminated identifier.
    virtual std::int32_t registrationInfo(std::int32_t index, std::int32_t* kind,
                                          const char16_t** id) = 0;

protected:
    ~IMpFactory() = default;
};

inline constexpr Guid kIidRegistrationFailures{
    0x3D8E41A7, 0x92C4, 0x4B0F, {0xA6, 0x15, 0x7E, 0x2B, 0xC9, 0x40, 0x58, 0xD3}};

// The registrations the factory refused while the library loaded (a kind and identifier already
// registered, or an entry without identifier or creator), in the order they were made. The
// factory answers QueryInterface for it.
class IMpRegistrationFailures : public IMpUnknown {
public:
    virtual std::int32_t failureCount() = 0;
    // Refusal index in order: its part kind and its identifier (an empty text when it had none).
    virtual std::int32_t failureInfo(std::int32_t index, std::int32_t* kind,
                                     const char16_t** id) = 0;

protected:
    ~IMpRegistrationFailures() = default;
};

} // namespace gmpi

// The one function the library exports.
using MpGetFactoryFunction = std::int32_t (*)(void** factory);
