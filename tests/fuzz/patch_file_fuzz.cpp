// A patch file as kwzhost reads it: parsed as JSON, checked as a patch, every pin and event value
// turned into the bytes of each datatype, and every text through the wire encoding and back. The
// input itself, read as UTF-16 wire text, must come back from the UTF-8 side unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "host/patch.h"
#include "host/patch_values.h"
#include "host/wire_values.h"
#include "sdk/gmpi/abi.h"

namespace {

void require(bool holds) {
    if (!holds)
        std::abort();
}

constexpr std::int32_t kDatatypes[] = {gmpi::typeEnum,  gmpi::typeText,  gmpi::typeBool,
                                       gmpi::typeAudio, gmpi::typeFloat, gmpi::typeInt,
                                       gmpi::typeBlob};

// The bytes of v for every datatype where it converts, with their sizes as the wire wants them.
void convertValue(const nlohmann::json& v) {
    // Blob files are read from disk: a fuzzer has no business opening whatever path it spells.
    if (v.is_object() && (v.contains("file") || v.contains("wav")))
        return;
    for (std::int32_t datatype : kDatatypes) {
        try {
            const host::Bytes b = host::patchValueToBytes(v, datatype, "no-folder", "fuzz");
            switch (datatype) {
            case gmpi::typeFloat:
            case gmpi::typeInt:
            case gmpi::typeEnum:
                require(b.size() == 4);
                break;
            case gmpi::typeBool:
                require(b.size() == 1);
                break;
            case gmpi::typeText:
                require(b.size() % 2 == 0);
                break;
            case gmpi::typeBlob:
                require(b.size() % 4 == 0);
                break;
            default:
                require(false);
            }
        } catch (const host::PatchError&) {
        }
    }
}

// UTF-8 to the wire and back settles after one round: what decodes once decodes the same again.
void roundTripText(const std::string& utf8) {
    const std::string once = host::decodeText(host::encodeText(utf8));
    require(host::decodeText(host::encodeText(once)) == once);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto raw = std::as_bytes(std::span<const std::uint8_t>(data, size));
    const std::string wireText = host::decodeText(raw);
    require(host::decodeText(host::encodeText(wireText)) == wireText);
    roundTripText(std::string(reinterpret_cast<const char*>(data), size));
    host::decodeFloat(raw);
    host::decodeInt(raw);
    host::decodeBool(raw);
    require(host::decodeFloats(raw).size() == size / 4);

    const nlohmann::json doc = nlohmann::json::parse(data, data + size, nullptr, false);
    if (doc.is_discarded())
        return 0;
    try {
        const host::Patch patch = host::parsePatch(doc, "fuzz/patch.json");
        for (const host::ModuleSpec& m : patch.modules) {
            roundTripText(m.name);
            roundTripText(m.type);
            for (const auto& [pin, value] : m.pins) {
                roundTripText(pin);
                convertValue(value);
            }
        }
        for (const host::EventSpec& e : patch.events)
            convertValue(e.value);
        for (const auto& [from, to] : patch.wires) {
            roundTripText(from);
            roundTripText(to);
        }
    } catch (const host::PatchError&) {
    }
    return 0;
}
