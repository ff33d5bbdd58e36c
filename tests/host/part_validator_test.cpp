// A strict host in the process: every part the plug-in registers, of either kind, driven at odd
// sample rates and block schedules, with hostile values on every pin, events out of order and out
// of the block, and calls out of turn. It asserts what a plug-in validator asserts: no crash or
// sanitizer finding, finite values out of finite values in, the same outputs whatever the block
// schedule, and no allocation in processing once a part has seen its largest values.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/catalogue.h"
#include "host/editor_host.h"
#include "host/plugin_library.h"
#include "host/wire_values.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

using host::Bytes;
using host::PartFixture;

constexpr float kDenormal = std::numeric_limits<float>::denorm_min();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

// ---- The parts and the few exceptions ---------------------------------------------------------

struct PartUnderTest {
    std::string id;
    int kind;
    std::string name; // for the test listing
};

void PrintTo(const PartUnderTest& p, std::ostream* os) {
    *os << p.name;
}

struct PartName {
    std::string operator()(const testing::TestParamInfo<PartUnderTest>& info) const {
        return info.param.name;
    }
};

const host::PluginLibrary& plugin() {
    static const std::unique_ptr<host::PluginLibrary> library = [] {
        std::string error;
        auto l = host::PluginLibrary::open(kPluginPath, error);
        if (!l)
            throw std::runtime_error(error);
        return l;
    }();
    return *library;
}

const host::Catalogue& catalogue() {
    static const host::Catalogue c = [] {
        host::Catalogue loaded;
        std::string error;
        if (!loaded.load(host::Catalogue::defaultFolder(), error))
            throw std::runtime_error(error);
        return loaded;
    }();
    return c;
}

// Every registration, as the factory lists it: parts added to the plug-in are validated as soon as
// they register.
std::vector<PartUnderTest> registeredParts(int kind) {
    std::vector<PartUnderTest> parts;
    for (const host::Registration& r : plugin().registrations())
        if (r.kind == kind)
            parts.push_back({r.id, r.kind, r.id});
    return parts;
}

// Parts whose outputs may rightly differ between block schedules, and why.
const std::map<std::string, const char*> kScheduleDependent{
    {"KWZ_BlobTool", "its storage text is the address of the pin's bytes, new in every instance"},
};

// Parts that may rightly allocate while processing after their largest values, and why.
const std::map<std::string, const char*> kAllocatesWhileProcessing{
    {"KWZ_FrameRec", "its store grows by 50 frames whenever a recording outgrows it"},
    {"KWZ_BlobTool", "its storage text is a new text whenever a blob's storage differs from the "
                     "last one's (an empty blob has none)"},
};

// ---- Values -----------------------------------------------------------------------------------

Bytes floatsOf(std::size_t count, float (*valueAt)(std::size_t)) {
    std::vector<float> v(count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = valueAt(i);
    return host::encodeFloats(v);
}

// Deterministic bits for the random fills: a 32-bit linear congruential step.
std::uint32_t scramble(std::size_t i) {
    return static_cast<std::uint32_t>(i) * 2654435761u + 0x9E3779B9u;
}

float ordinaryAt(std::size_t i) {
    return 0.25f * static_cast<float>(i % 7) - 0.5f + 0.01f * static_cast<float>(i % 3);
}
float largestAt(std::size_t i) {
    return i % 3 == 0 ? kLargest : -kLargest;
}
float denormalAt(std::size_t i) {
    return kDenormal * static_cast<float>(i % 9) * (i % 2 == 0 ? 1.0f : -1.0f);
}
float zeroAt(std::size_t i) {
    return i % 2 == 0 ? 0.0f : -0.0f;
}
float mixedAt(std::size_t i) {
    return i % 5 == 0 ? kLargest * 0.75f : (i % 5 == 1 ? -1e30f : ordinaryAt(i) * 1e-30f);
}
// Random bits that form finite floats only (exponent field below all ones).
float finiteBitsAt(std::size_t i) {
    const std::uint32_t bits = scramble(i);
    return std::bit_cast<float>((bits & 0x7F000000u) == 0x7F000000u ? bits & 0xBFFFFFFFu : bits);
}
float randomBitsAt(std::size_t i) {
    return std::bit_cast<float>(scramble(i));
}
float nanAt(std::size_t) {
    return kNaN;
}
float infAt(std::size_t i) {
    return i % 2 == 0 ? kInf : -kInf;
}

constexpr std::size_t kFrameBinCounts[] = {129, 8193, 1025, 257, 4097, 513, 2049};

using Fill = float (*)(std::size_t);
constexpr Fill kFiniteFills[] = {ordinaryAt, largestAt, denormalAt, zeroAt, mixedAt, finiteBitsAt};
constexpr Fill kNonFiniteFills[] = {nanAt, infAt, randomBitsAt};

// The blob of the k-th finite blob event on the input-th blob input: mostly frames of every size
// and finite fill, now and then a block of samples or a few stray bytes. The inputs of one event
// get frames of one size; in half the events every other input's are negated, so that sums and
// differences of inputs both reach past the float range.
Bytes finiteBlob(std::size_t k, std::size_t input) {
    if (k % 11 == 10)
        return Bytes(k % 7 + 1, std::byte{0x3F});
    const Fill fill = kFiniteFills[(k + input / 2) % std::size(kFiniteFills)];
    const std::size_t floats = k % 13 == 12
                                   ? (k % 2 == 0 ? 1000 : 16384)
                                   : 2 * kFrameBinCounts[(k / 2) % std::size(kFrameBinCounts)];
    std::vector<float> v = host::decodeFloats(floatsOf(floats, fill));
    if (input % 2 == 1 && k % 4 < 2)
        for (float& x : v)
            x = -x;
    return host::encodeFloats(v);
}

// Finite audio: a sine, then the largest floats, denormals, silence and a quiet sine in turn.
float finiteSampleAt(std::int64_t t, std::int32_t pinId) {
    const auto phase = static_cast<float>(t % 4096) * 0.0490873852f + static_cast<float>(pinId);
    switch ((t / 1531) % 5) {
    case 0:
        return 0.5f * std::sin(phase);
    case 1:
        return t % 97 == 0 ? largestAt(static_cast<std::size_t>(t)) : 0.25f * std::sin(phase);
    case 2:
        return denormalAt(static_cast<std::size_t>(t));
    case 3:
        return 0.0f;
    default:
        return t % 3 == 0 ? -kLargest : 1e-3f * std::sin(phase);
    }
}

float hostileSampleAt(std::int64_t t, std::int32_t pinId) {
    switch ((t / 701) % 4) {
    case 0:
        return kNaN;
    case 1:
        return infAt(static_cast<std::size_t>(t));
    case 2:
        return randomBitsAt(static_cast<std::size_t>(t + pinId));
    default:
        return finiteSampleAt(t, pinId);
    }
}

const std::vector<float> kFiniteFloats{0.5f,    kLargest, -kLargest, kDenormal, -0.0f,
                                       1e30f,   0.0f,     -1.0f,     440.f,     2.0f,
                                       -1e-30f, 1.0f,     -kDenormal};
const std::vector<float> kNonFiniteFloats{kNaN, kInf, -kInf};
// Small codes first and last, so that the parts are set up most of the time.
const std::vector<std::int32_t> kInts{1, 0, 2, kIntMax, -1, kIntMin, 3, 6, 7, 5000, 2, 1};
const std::vector<std::string> kCurveTexts{"(-5,0)(0,5)(5,-5)", "", "(-5,5)(5,5)", "((((",
                                           "(-5,-5)(-1,2)(1,-2)(5,5)"};

// Text as raw UTF-16 units, so that invalid sequences can be sent.
Bytes utf16Bytes(const std::u16string& units) {
    Bytes b(units.size() * 2);
    std::memcpy(b.data(), units.data(), b.size());
    return b;
}

// The hostile values of a datatype: every finite one, then those no part may trust.
std::vector<Bytes> hostileValues(std::int32_t datatype) {
    std::vector<Bytes> values;
    switch (datatype) {
    case gmpi::typeFloat:
        for (const float v : kFiniteFloats)
            values.push_back(host::encodeFloat(v));
        for (const float v : kNonFiniteFloats)
            values.push_back(host::encodeFloat(v));
        break;
    case gmpi::typeInt:
    case gmpi::typeEnum:
        for (const std::int32_t v : kInts)
            values.push_back(host::encodeInt(v));
        break;
    case gmpi::typeBool:
        values = {Bytes{std::byte{1}}, Bytes{std::byte{0}}, Bytes{std::byte{0xFF}}};
        break;
    case gmpi::typeText:
        for (const std::string& t : kCurveTexts)
            values.push_back(host::encodeText(t));
        values.push_back(utf16Bytes(u"\xD800(-5,0)\xDC00(5,5)\xDBFF"));
        values.push_back(utf16Bytes(std::u16string(32768, u'(')));
        values.push_back(Bytes(3, std::byte{0x28}));
        break;
    case gmpi::typeBlob:
        values.push_back({});
        for (std::size_t n = 1; n <= 7; ++n)
            values.push_back(Bytes(n, std::byte{0xFF}));
        values.push_back(Bytes(1037, std::byte{0x7F}));
        // Every frame size with NaN, infinities, random bits and the largest floats; the other
        // finite fills take turns over the sizes.
        for (std::size_t i = 0; i < std::size(kFrameBinCounts); ++i) {
            const std::size_t floats = 2 * kFrameBinCounts[i];
            for (const Fill fill : kNonFiniteFills)
                values.push_back(floatsOf(floats, fill));
            values.push_back(floatsOf(floats, largestAt));
            values.push_back(floatsOf(floats, kFiniteFills[i % std::size(kFiniteFills)]));
        }
        break;
    default:
        break;
    }
    return values;
}

// ---- A script of events at absolute times -----------------------------------------------------

struct ScriptEvent {
    std::int64_t time;
    std::int32_t type;
    std::int32_t pinId;
    Bytes value;
};

struct Script {
    std::int64_t length = 0;
    std::vector<ScriptEvent> events;
};

bool isInput(const gmpi::PinInfo& p, std::int32_t datatype) {
    return p.direction == gmpi::pinIn && p.datatype == datatype;
}

// The k-th finite value of a datatype, in turn: every finite float, code and text, both flags,
// and for blobs the frames of finiteBlob.
Bytes finiteValue(std::int32_t datatype, std::size_t k) {
    switch (datatype) {
    case gmpi::typeFloat:
        return host::encodeFloat(kFiniteFloats[k % kFiniteFloats.size()]);
    case gmpi::typeInt:
    case gmpi::typeEnum:
        return host::encodeInt(kInts[k % kInts.size()]);
    case gmpi::typeBool:
        return Bytes{std::byte(k % 2)};
    case gmpi::typeText:
        return host::encodeText(kCurveTexts[k % kCurveTexts.size()]);
    case gmpi::typeBlob:
        return finiteBlob(k, 0);
    default:
        return {};
    }
}

// Finite values on every input: the graph's start, a first value on every pin, then new values
// in turn; frames reach every blob input together (as the two-input parts need), and audio inputs
// start, stop and start streaming again. withText false sends no text at all.
Script finiteScript(const std::vector<gmpi::PinInfo>& pins, std::int64_t length, bool withText) {
    Script s;
    s.length = length;
    s.events.push_back({0, gmpi::eventGraphStart, -1, {}});
    for (const gmpi::PinInfo& p : pins) {
        if (isInput(p, gmpi::typeAudio)) {
            s.events.push_back({0, gmpi::eventStreamingStart, p.id, {}});
            s.events.push_back({length / 2, gmpi::eventStreamingStop, p.id, {}});
            s.events.push_back({length / 2 + 301, gmpi::eventStreamingStart, p.id, {}});
        } else if (isInput(p, gmpi::typeText) && withText) {
            s.events.push_back({0, gmpi::eventPinSet, p.id, host::encodeText(kCurveTexts[0])});
        } else if (isInput(p, gmpi::typeInt) || isInput(p, gmpi::typeEnum)) {
            s.events.push_back({0, gmpi::eventPinSet, p.id, host::encodeInt(kInts[0])});
        } else if (isInput(p, gmpi::typeFloat)) {
            s.events.push_back({0, gmpi::eventPinSet, p.id, host::encodeFloat(kFiniteFloats[0])});
        } else if (isInput(p, gmpi::typeBool)) {
            s.events.push_back({0, gmpi::eventPinSet, p.id, Bytes{std::byte{1}}});
        }
    }
    // Control changes every 389 samples, one pin after the other.
    std::size_t k = 0;
    for (std::int64_t t = 173; t < length; t += 389, ++k) {
        for (std::size_t i = 0; i < pins.size(); ++i) {
            const gmpi::PinInfo& p = pins[(k + i) % pins.size()];
            if (p.direction != gmpi::pinIn)
                continue;
            const bool control = p.datatype == gmpi::typeFloat || p.datatype == gmpi::typeInt ||
                                 p.datatype == gmpi::typeEnum || p.datatype == gmpi::typeBool ||
                                 (p.datatype == gmpi::typeText && withText);
            if (!control)
                continue;
            s.events.push_back({t, gmpi::eventPinSet, p.id, finiteValue(p.datatype, k)});
            break;
        }
    }
    // Frames every 256 samples, now and then twice at one time; the times wander over the
    // positions of every block size.
    std::size_t b = 0;
    for (std::int64_t t = 0; t < length; t += 256 + (b % 3 == 0 ? 0 : 11), ++b)
        for (std::size_t twice = 0; twice < (b % 9 == 4 ? 2u : 1u); ++twice)
            for (std::size_t input = 0; const gmpi::PinInfo& p : pins)
                if (isInput(p, gmpi::typeBlob))
                    s.events.push_back(
                        {t, gmpi::eventPinSet, p.id, finiteBlob(b + twice, input++)});
    std::stable_sort(s.events.begin(), s.events.end(),
                     [](const ScriptEvent& x, const ScriptEvent& y) { return x.time < y.time; });
    return s;
}

// ---- Running a part ---------------------------------------------------------------------------

PartFixture::Options optionsFor(const std::string& id, float sampleRate) {
    PartFixture::Options o;
    o.sampleRate = sampleRate;
    o.maxBlock = 4096;
    // A part that makes its pins from the host's listing gets an output and three frame inputs.
    const host::ModuleDescription* d = catalogue().find(id, gmpi::audioPart);
    if (d != nullptr && d->dynamicPins)
        o.placedPins = {{0, gmpi::pinOut, gmpi::typeBlob},
                        {1, gmpi::pinIn, gmpi::typeBlob},
                        {2, gmpi::pinIn, gmpi::typeBlob},
                        {3, gmpi::pinIn, gmpi::typeBlob}};
    return o;
}

using SampleSource = float (*)(std::int64_t, std::int32_t);

struct RunOptions {
    SampleSource samples = finiteSampleAt;
    bool checkAllocations = false;
};

// Queues the script from the fixture's present time and runs it in blocks of the schedule's
// lengths (repeated); audio inputs read the source at absolute sample times.
void runScript(PartFixture& f, const Script& script, const std::vector<std::int32_t>& schedule,
               const RunOptions& options = {}) {
    const std::int64_t start = f.now();
    std::vector<std::int32_t> audioInputs;
    for (const gmpi::PinInfo& p : f.pins())
        if (isInput(p, gmpi::typeAudio))
            audioInputs.push_back(p.id);
    auto next = script.events.begin();
    for (std::size_t i = 0; f.now() - start < script.length; ++i) {
        const std::int64_t blockStart = f.now() - start;
        const std::int32_t frames = static_cast<std::int32_t>(
            std::min<std::int64_t>(schedule[i % schedule.size()], script.length - blockStart));
        // Only this block's events are queued: the fixture keeps its queue sorted every block.
        for (; next != script.events.end() && next->time < blockStart + frames; ++next) {
            const auto position = static_cast<std::int32_t>(next->time - blockStart);
            if (next->type == gmpi::eventGraphStart)
                f.graphStart(position);
            else if (next->type == gmpi::eventStreamingStart)
                f.startStreaming(next->pinId, position);
            else if (next->type == gmpi::eventStreamingStop)
                f.stopStreaming(next->pinId, position);
            else
                f.set(next->pinId, next->value, position);
        }
        for (const std::int32_t pin : audioInputs) {
            const std::span<float> buffer = f.audio(pin);
            for (std::int32_t j = 0; j < frames; ++j)
                buffer[static_cast<std::size_t>(j)] = options.samples(f.now() - start + j, pin);
        }
        f.runBlock(frames);
        if (options.checkAllocations) {
            ASSERT_EQ(f.partAllocationsInLastBlock(), 0u)
                << "in the block from sample " << f.now() - frames - start << " of the script";
        }
    }
}

// Every float a part sent on a pin: the values of float pins and the floats of blobs.
void expectFiniteValues(const std::vector<gmpi::PinInfo>& pins,
                        const std::vector<host::SentValue>& sent) {
    for (const host::SentValue& s : sent) {
        const auto pin = std::find_if(pins.begin(), pins.end(),
                                      [&s](const gmpi::PinInfo& p) { return p.id == s.pinId; });
        const std::int32_t datatype = pin == pins.end() ? -1 : pin->datatype;
        if (datatype != gmpi::typeFloat && datatype != gmpi::typeBlob)
            continue;
        const std::vector<float> v = datatype == gmpi::typeFloat ? std::vector<float>{s.asFloat()}
                                                                 : host::decodeFloats(s.bytes);
        for (std::size_t i = 0; i < v.size(); ++i)
            ASSERT_TRUE(std::isfinite(v[i])) << "pin " << s.pinId << " at sample " << s.time
                                             << ", float " << i << " is " << v[i];
    }
}

// Every float the part sent or played: float pins, the floats of blobs, audio outputs.
void expectFiniteOutputs(const PartFixture& f) {
    for (const gmpi::PinInfo& p : f.pins()) {
        if (p.direction != gmpi::pinOut)
            continue;
        if (p.datatype == gmpi::typeAudio) {
            const std::vector<float>& samples = f.recorded(p.id);
            for (std::size_t i = 0; i < samples.size(); ++i)
                ASSERT_TRUE(std::isfinite(samples[i]))
                    << "audio pin " << p.id << " sample " << i << " is " << samples[i];
        }
    }
    expectFiniteValues(f.pins(), f.sent());
}

// What a run shows of a part, apart from what depends on block boundaries by design (sleep
// requests, the block in which an editor message went out).
struct Record {
    std::vector<std::tuple<std::int32_t, std::int64_t, Bytes>> sent;
    std::vector<std::tuple<std::int32_t, std::int64_t, bool>> streaming;
    std::vector<std::pair<std::int32_t, Bytes>> messages;
    std::map<std::int32_t, std::vector<float>> audio;
};

Record recordOf(const PartFixture& f) {
    Record r;
    for (const host::SentValue& s : f.sent())
        r.sent.emplace_back(s.pinId, s.time, s.bytes);
    for (const host::StreamingChange& c : f.streamingChanges())
        r.streaming.emplace_back(c.pinId, c.time, c.streaming);
    for (const host::GuiMessage& m : f.guiMessages())
        r.messages.emplace_back(m.id, m.bytes);
    for (const gmpi::PinInfo& p : f.pins())
        if (p.direction == gmpi::pinOut && p.datatype == gmpi::typeAudio)
            r.audio[p.id] = f.recorded(p.id);
    return r;
}

// The first difference of two records, or an empty text.
std::string firstDifference(const Record& a, const Record& b) {
    if (a.sent.size() != b.sent.size())
        return std::to_string(a.sent.size()) + " values sent against " +
               std::to_string(b.sent.size());
    for (std::size_t i = 0; i < a.sent.size(); ++i)
        if (a.sent[i] != b.sent[i])
            return "sent value " + std::to_string(i) + " (pin " +
                   std::to_string(std::get<0>(a.sent[i])) + ", sample " +
                   std::to_string(std::get<1>(a.sent[i])) + " against pin " +
                   std::to_string(std::get<0>(b.sent[i])) + ", sample " +
                   std::to_string(std::get<1>(b.sent[i])) + ")";
    if (a.streaming != b.streaming)
        return "streaming changes";
    if (a.messages != b.messages)
        return "editor messages";
    for (const auto& [pin, samples] : a.audio) {
        const std::vector<float>& other = b.audio.at(pin);
        for (std::size_t i = 0; i < std::min(samples.size(), other.size()); ++i)
            if (std::bit_cast<std::uint32_t>(samples[i]) != std::bit_cast<std::uint32_t>(other[i]))
                return "audio pin " + std::to_string(pin) + " at sample " + std::to_string(i);
        if (samples.size() != other.size())
            return "audio lengths";
    }
    return {};
}

// ---- Processing parts -------------------------------------------------------------------------

// The block schedules every part runs: fixed sizes, then one that varies from 1 to the largest.
const std::vector<std::vector<std::int32_t>> kSchedules{
    {4096}, {1}, {10}, {17}, {64}, {2027}, {1, 4096, 17, 300, 2, 64, 3333, 10, 2027, 128}};

// Long enough for frames of the largest size at every overlap.
constexpr std::int64_t kScriptLength = 17000;

void checkBlockSchedules(const std::string& id) {
    std::optional<Record> first;
    std::optional<Script> script;
    for (const std::vector<std::int32_t>& schedule : kSchedules) {
        SCOPED_TRACE("blocks of " + std::to_string(schedule.front()) +
                     (schedule.size() > 1 ? " and more" : ""));
        PartFixture f(kPluginPath, id, optionsFor(id, 48000.0f));
        ASSERT_TRUE(f.created());
        if (!script)
            script = finiteScript(f.pins(), kScriptLength, true);
        runScript(f, *script, schedule);
        expectFiniteOutputs(f);
        const Record r = recordOf(f);
        if (!first) {
            first = r;
        } else if (kScheduleDependent.count(id) == 0) {
            const std::string difference = firstDifference(*first, r);
            EXPECT_TRUE(difference.empty()) << "differs from blocks of 4096 in " << difference;
        }
    }
}

// Rates from 1 Hz to 384 kHz, fractional ones among them; a shorter script for each.
void checkSampleRates(const std::string& id) {
    for (const float rate :
         {1.0f, 7.0f, 8000.0f, 44100.0f, 96000.0f, 192000.0f, 384000.0f, 0.5f, 22050.25f}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        PartFixture f(kPluginPath, id, optionsFor(id, rate));
        ASSERT_TRUE(f.created());
        runScript(f, finiteScript(f.pins(), 4000, true), {517, 64, 1500});
        expectFiniteOutputs(f);
    }
}

// After one pass has shown the part its largest frames, blobs and values, a second allocates
// nothing (text values aside: every new text is a copy, by design).
void checkAllocations(const std::string& id) {
    if (kAllocatesWhileProcessing.count(id) != 0)
        return;
    PartFixture f(kPluginPath, id, optionsFor(id, 44100.0f));
    ASSERT_TRUE(f.created());
    const std::vector<std::int32_t> schedule{512, 17, 4096, 64};
    runScript(f, finiteScript(f.pins(), kScriptLength, true), schedule);
    runScript(f, finiteScript(f.pins(), kScriptLength, false), schedule, {finiteSampleAt, true});
}

// Every hostile value of its datatype on every input, at every position of a block, with NaN,
// infinities and random bits in the audio.
void checkHostileValues(const std::string& id) {
    PartFixture f(kPluginPath, id, optionsFor(id, 48000.0f));
    ASSERT_TRUE(f.created());
    runScript(f, finiteScript(f.pins(), 4096, true), {4096});
    Script hostile;
    std::int64_t t = 0;
    for (const gmpi::PinInfo& p : f.pins()) {
        if (p.direction != gmpi::pinIn)
            continue;
        for (Bytes& v : hostileValues(p.datatype)) {
            hostile.events.push_back({t % 4096, gmpi::eventPinSet, p.id, std::move(v)});
            // Frames on the other blob inputs at once, for the parts that need two.
            if (p.datatype == gmpi::typeBlob)
                for (const gmpi::PinInfo& other : f.pins())
                    if (isInput(other, gmpi::typeBlob) && other.id != p.id)
                        hostile.events.push_back(
                            {t % 4096, gmpi::eventPinSet, other.id, hostile.events.back().value});
            t += 61;
        }
    }
    std::stable_sort(hostile.events.begin(), hostile.events.end(),
                     [](const ScriptEvent& x, const ScriptEvent& y) { return x.time < y.time; });
    hostile.length = 4096;
    runScript(f, hostile, {4096}, {hostileSampleAt, false});
    runScript(f, hostile, {1, 63, 7, 1000}, {hostileSampleAt, false});
    // 10 MiB of random bits on each blob input, alone.
    Script huge;
    huge.length = 64;
    for (const gmpi::PinInfo& p : f.pins())
        if (isInput(p, gmpi::typeBlob))
            huge.events.push_back({13, gmpi::eventPinSet, p.id, floatsOf(10u << 18, randomBitsAt)});
    runScript(f, huge, {64}, {hostileSampleAt, false});
    // And it still works on finite values afterwards.
    runScript(f, finiteScript(f.pins(), 8192, true), {512});
}

// Events as a careless host sends them, straight to the part: out of order, before and beyond
// the block, for unknown pins and outputs, of wrong sizes, without data, of unknown types.
void checkMalformedEventLists(const std::string& id) {
    PartFixture f(kPluginPath, id, optionsFor(id, 48000.0f));
    ASSERT_TRUE(f.created());
    runScript(f, finiteScript(f.pins(), 2048, true), {2048});
    const Bytes frame = floatsOf(2 * 257, ordinaryAt);
    const Bytes one{std::byte{1}};
    const Bytes three(3, std::byte{7});
    const std::int32_t blockLength = 64;
    std::vector<gmpi::PinEvent> events;
    const auto add = [&events](std::int32_t time, std::int32_t type, std::int32_t pin,
                               const Bytes& v) {
        events.push_back(
            {time, type, pin, static_cast<std::int32_t>(v.size()), v.empty() ? nullptr : v.data()});
    };
    for (const gmpi::PinInfo& p : f.pins()) {
        add(50, gmpi::eventPinSet, p.id, frame);
        add(10, gmpi::eventPinSet, p.id, three);
        add(-5, gmpi::eventPinSet, p.id, one);
        add(blockLength + 100, gmpi::eventPinSet, p.id, frame);
        add(kIntMax, gmpi::eventStreamingStart, p.id, {});
        add(kIntMin, gmpi::eventStreamingStop, p.id, {});
        add(20, 12345, p.id, frame);
        events.push_back({30, gmpi::eventPinSet, p.id, 16, nullptr});
        events.push_back({30, gmpi::eventPinSet, p.id, -8, frame.data()});
    }
    add(0, gmpi::eventPinSet, -1, frame);
    add(5, gmpi::eventPinSet, 9999, frame);
    add(63, gmpi::eventGraphStart, 9999, {});
    for (const std::int32_t frames : {blockLength, 0, -17, 1}) {
        f.plugin()->handleBlock(events.data(), static_cast<std::int32_t>(events.size()), frames);
        f.plugin()->handleBlock(nullptr, 0, frames);
    }
    runScript(f, finiteScript(f.pins(), 2048, true), {256});
}

// A host that lists placed pins without end.
class EndlessCursorHost final : public gmpi::IMpAudioHost {
public:
    std::int32_t QueryInterface(const gmpi::Guid& iid, void** object) override {
        *object = nullptr;
        if (!(iid == gmpi::kIidAudioHost || iid == gmpi::kIidUnknown))
            return gmpi::resultNotSupported;
        *object = static_cast<gmpi::IMpAudioHost*>(this);
        return gmpi::resultOk;
    }
    std::int32_t AddRef() override { return 1; }
    std::int32_t Release() override { return 1; }
    std::int32_t postPinValue(std::int32_t, std::int32_t, std::int32_t, const void*) override {
        return gmpi::resultOk;
    }
    std::int32_t postStreamingState(std::int32_t, std::int32_t, std::int32_t) override {
        return gmpi::resultOk;
    }
    std::int32_t requestSleep() override { return gmpi::resultOk; }
    std::int32_t sendGuiMessage(std::int32_t, std::int32_t, const void*) override {
        return gmpi::resultOk;
    }
    float querySampleRate() override { return 44100.0f; }
    std::int32_t queryBlockSize() override { return 64; }
    std::int32_t openPinCursor(gmpi::IMpPinCursor** cursor) override {
        *cursor = new Cursor;
        return gmpi::resultOk;
    }

private:
    class Cursor final : public gmpi::IMpPinCursor {
    public:
        virtual ~Cursor() = default;
        std::int32_t QueryInterface(const gmpi::Guid&, void** object) override {
            *object = nullptr;
            return gmpi::resultNotSupported;
        }
        std::int32_t AddRef() override { return ++refs_; }
        std::int32_t Release() override {
            const std::int32_t r = --refs_;
            if (r == 0)
                delete this;
            return r;
        }
        std::int32_t firstPin() override { return gmpi::resultOk; }
        std::int32_t nextPin() override { return gmpi::resultOk; }
        std::int32_t pinId() override { return 1; }
        std::int32_t pinDirection() override { return gmpi::pinIn; }
        std::int32_t pinDatatype() override { return gmpi::typeBlob; }

    private:
        std::int32_t refs_ = 1;
    };
};

// Calls out of turn: blocks before set-up, without a host, without buffers or with a buffer
// taken away, set-up twice, and a pin cursor that never reaches its end.
void checkCallsOutOfTurn(const std::string& id) {
    const Bytes frame = floatsOf(2 * 129, ordinaryAt);
    std::vector<gmpi::PinEvent> events;
    for (std::int32_t pin = 0; pin < 16; ++pin)
        events.push_back(
            {pin, gmpi::eventPinSet, pin, static_cast<std::int32_t>(frame.size()), frame.data()});
    const auto run = [&events](gmpi::IMpPlugin2& part) {
        part.handleBlock(events.data(), static_cast<std::int32_t>(events.size()), 64);
        part.handleBlock(nullptr, 0, 4096);
    };

    {
        std::int32_t result = 0;
        auto part = plugin().create(id, gmpi::audioPart, nullptr, result);
        ASSERT_TRUE(part);
        auto p = part.query<gmpi::IMpPlugin2>(gmpi::kIidPlugin2);
        run(*p.get()); // no host, no set-up, no buffers
        EXPECT_EQ(p->setBuffer(-1, nullptr), gmpi::resultFail);
        p->finishSetup();
        run(*p.get());
    }
    {
        EndlessCursorHost endless;
        std::int32_t result = 0;
        auto part = plugin().create(id, gmpi::audioPart, &endless, result);
        ASSERT_TRUE(part);
        auto p = part.query<gmpi::IMpPlugin2>(gmpi::kIidPlugin2);
        run(*p.get()); // before set-up
        p->finishSetup();
        p->finishSetup();
        run(*p.get());
        // Buffers for some audio pins but not all, then one taken away again.
        std::vector<float> buffer(4096, 0.25f);
        bool first = true;
        for (const gmpi::PinInfo& info : host::registeredPins(part.get()))
            if (info.datatype == gmpi::typeAudio && !std::exchange(first, false))
                p->setBuffer(info.id, buffer.data());
        run(*p.get());
        for (const gmpi::PinInfo& info : host::registeredPins(part.get()))
            if (info.datatype == gmpi::typeAudio)
                p->setBuffer(info.id, buffer.data());
        run(*p.get());
        for (const gmpi::PinInfo& info : host::registeredPins(part.get()))
            if (info.datatype == gmpi::typeAudio) {
                p->setBuffer(info.id, nullptr);
                break;
            }
        run(*p.get());
    }
}

// Two tests per part, each one process under CTest: the checks of the contract, and the hostile
// uses. Each check runs on after another fails, so one run lists every fault of a part.
class ProcessingPart : public testing::TestWithParam<PartUnderTest> {};

TEST_P(ProcessingPart, KeepsTheContractAtEveryRateAndBlockSchedule) {
    const std::string& id = GetParam().id;
    {
        SCOPED_TRACE("finite values and the same outputs for every block schedule");
        checkBlockSchedules(id);
    }
    {
        SCOPED_TRACE("finite values at every sample rate");
        checkSampleRates(id);
    }
    {
        SCOPED_TRACE("no allocation once the part has seen its largest values");
        checkAllocations(id);
    }
}

TEST_P(ProcessingPart, SurvivesHostileValuesAndCalls) {
    const std::string& id = GetParam().id;
    {
        SCOPED_TRACE("hostile values on every pin");
        checkHostileValues(id);
    }
    {
        SCOPED_TRACE("malformed event lists");
        checkMalformedEventLists(id);
    }
    {
        SCOPED_TRACE("calls out of turn");
        checkCallsOutOfTurn(id);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRegisteredPart, ProcessingPart,
                         testing::ValuesIn(registeredParts(gmpi::audioPart)), PartName{});

// ---- Editor parts -----------------------------------------------------------------------------

class RecordingGuiHost final : public gmpi::IMpGuiHost {
public:
    std::int32_t QueryInterface(const gmpi::Guid& iid, void** object) override {
        *object = nullptr;
        if (!(iid == gmpi::kIidGuiHost || iid == gmpi::kIidUnknown))
            return gmpi::resultNotSupported;
        *object = static_cast<gmpi::IMpGuiHost*>(this);
        return gmpi::resultOk;
    }
    std::int32_t AddRef() override { return 1; }
    std::int32_t Release() override { return 1; }
    std::int32_t transmitPinValue(std::int32_t, std::int32_t, std::int32_t size,
                                  const void* data) override {
        // Touch every byte, so that a part sending past its data is seen by the sanitizers.
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::int32_t i = 0; bytes != nullptr && i < size; ++i)
            checksum_ += bytes[i];
        return gmpi::resultOk;
    }

private:
    unsigned checksum_ = 0;
};

class EditorPart : public testing::TestWithParam<PartUnderTest> {};

// Pins set and notified before and after the host is attached, with every hostile value of their
// datatype, for every voice and for pins that do not exist; messages of every id with hostile
// payloads.
TEST_P(EditorPart, SurvivesHostileValuesAndCallsOutOfTurn) {
    const std::string& id = GetParam().id;
    std::int32_t result = 0;
    auto part = plugin().create(id, gmpi::guiPart, nullptr, result);
    ASSERT_TRUE(part);
    auto editor = part.query<gmpi::IMpUserInterface2B>(gmpi::kIidUserInterface2B);
    ASSERT_TRUE(editor);
    const std::vector<gmpi::PinInfo> pins = host::registeredPins(part.get());
    const auto setEveryPin = [&] {
        for (const gmpi::PinInfo& p : pins)
            for (const Bytes& v : hostileValues(p.datatype)) {
                for (const std::int32_t voice : {0, 1, -1}) {
                    editor->setPin(p.id, voice, static_cast<std::int32_t>(v.size()),
                                   v.empty() ? nullptr : v.data());
                    editor->notifyPin(p.id, voice);
                }
            }
        editor->setPin(-1, 0, 4, "abcd");
        editor->setPin(9999, 0, 0, nullptr);
        editor->notifyPin(9999, 0);
        editor->setPin(0, 0, 16, nullptr);
        for (const std::int32_t message : {0, 1, 2, -1, 9999})
            for (const Bytes& v : hostileValues(gmpi::typeBlob))
                editor->receiveMessageFromAudio(message, static_cast<std::int32_t>(v.size()),
                                                v.empty() ? nullptr : v.data());
        editor->receiveMessageFromAudio(0, 64, nullptr);
    };
    setEveryPin(); // before the host is attached
    RecordingGuiHost guiHost;
    editor->attachGuiHost(&guiHost);
    editor->initialize();
    editor->initialize();
    setEveryPin();
}

// What an editor part transmits, as the processing parts' sends are recorded (at time 0).
class TransmitRecorder final : public host::EditorListener {
public:
    void pinTransmitted(std::int32_t pinId, std::span<const std::byte> bytes) override {
        sent.push_back({pinId, 0, Bytes(bytes.begin(), bytes.end())});
    }
    std::vector<host::SentValue> sent;
};

// View sizes and pointer positions, finite all of them.
constexpr std::pair<float, float> kViewSizes[] = {
    {400.0f, 300.0f}, {35.0f, 20.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {1e30f, 1e30f}, {37.0f, 2000.0f}};
constexpr float kPointerPositions[] = {10.0f, 0.0f, 200.0f, -0.0f, 1e30f, 399.0f, -150.0f, 3.5f};

// Finite values on every pin, round after round: in each round every pin takes the next value of
// its datatype's list, in pin order, so that frames, markers, axes and units meet in ever new
// combinations. Between rounds the processing part's messages come with finite contents, and a
// drawn view is placed, pressed, dragged and let go. Every value sent must be finite. The part
// works in a folder of its own, since its file pins get texts that it takes as file names.
// Works in a folder of its own for as long as it lives; on leaving, the working directory is
// the one before and the folder is gone, whether the test passed or not.
class ScratchWorkingDirectory {
public:
    explicit ScratchWorkingDirectory(const std::string& name)
        : folder_(std::filesystem::temp_directory_path() / name),
          previous_(std::filesystem::current_path()) {
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
    }
    ~ScratchWorkingDirectory() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScratchWorkingDirectory(const ScratchWorkingDirectory&) = delete;
    ScratchWorkingDirectory& operator=(const ScratchWorkingDirectory&) = delete;
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path previous_;
};

TEST_P(EditorPart, SendsFiniteValuesForFiniteValues) {
    const std::string& id = GetParam().id;
    const ScratchWorkingDirectory scratch("kwz_editor_finite_" + id);
    const std::filesystem::path& folder = scratch.folder();
    TransmitRecorder recorder;
    host::EditorHost editorHost(recorder, folder);
    std::int32_t result = 0;
    auto part = plugin().create(id, gmpi::guiPart, nullptr, result);
    ASSERT_TRUE(part);
    auto editor = part.query<gmpi::IMpUserInterface2B>(gmpi::kIidUserInterface2B);
    ASSERT_TRUE(editor);
    editor->attachGuiHost(editorHost.asUnknown());
    editor->initialize();
    auto view = part.query<gmpi_gui_api::IMpGraphics2>(gmpi_gui_api::kIidGraphics2);
    const std::vector<gmpi::PinInfo> pins = host::registeredPins(part.get());
    for (std::size_t round = 0; round < 120; ++round) {
        for (const gmpi::PinInfo& p : pins) {
            const Bytes v = finiteValue(p.datatype, round);
            editor->setPin(p.id, 0, static_cast<std::int32_t>(v.size()),
                           v.empty() ? nullptr : v.data());
            editor->notifyPin(p.id, 0);
        }
        for (const Bytes& m : {finiteValue(gmpi::typeFloat, round), finiteBlob(round, 1)})
            for (const std::int32_t message : {0, 1})
                editor->receiveMessageFromAudio(message, static_cast<std::int32_t>(m.size()),
                                                m.empty() ? nullptr : m.data());
        if (!view)
            continue;
        const auto [width, height] = kViewSizes[round % std::size(kViewSizes)];
        view->placeView({0.0f, 0.0f, width, height});
        const float x = kPointerPositions[round % std::size(kPointerPositions)];
        const float y = kPointerPositions[(round / 3) % std::size(kPointerPositions)];
        const std::int32_t flags = round % 4 == 0 ? 0x20000 : 0;
        view->pointerDownAt(flags, {x, y});
        view->pointerMoveTo(flags, {x + 50.0f, y});
        view->pointerMoveTo(flags, {-x, y});
        view->pointerUpAt(flags, {x, y});
    }
    expectFiniteValues(pins, recorder.sent);
}

INSTANTIATE_TEST_SUITE_P(EveryRegisteredPart, EditorPart,
                         testing::ValuesIn(registeredParts(gmpi::guiPart)), PartName{});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EditorPart);

} // namespace
