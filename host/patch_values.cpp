// Patch values to pin bytes.
#include "host/patch_values.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "host/audio_files.h"
#include "host/named_files.h"
#include "host/patch.h"
#include "sdk/gmpi/abi.h"

namespace host {
namespace {

// Blob values from files stay well inside the 32-bit sizes of the wire format.
constexpr std::uintmax_t kMaxBlobBytes = 64u << 20;

// A blob file that cannot serve is a file error, as for the patch's input files: ProcessingError
// naming the module and pin (where) and the file, whether its bytes or its samples are wanted.
ProcessingError blobFileError(const std::string& where, const std::filesystem::path& p,
                              const std::string& what) {
    // The message reads as one sentence, "<where>: blob file '<path>' <what>", so each caller
    // passes a phrase that continues it, such as "does not exist" or "is larger than 64 MiB".
    return ProcessingError(where + ": blob file '" + p.string() + "' " + what);
}

// What keeps a path from being read as a blob file, or an empty text when it is a regular file.
std::string unreadableReason(const std::filesystem::path& p) {
    // namedFile looks at the path without opening it, so a pipe or device is sorted out here
    // before any read could wait on it.
    const NamedFile named = namedFile(p);
    switch (named.type) {
    case std::filesystem::file_type::regular:
        return {};
    case std::filesystem::file_type::not_found:
        return "does not exist";
    case std::filesystem::file_type::none:
        return "cannot be read: " + named.error.message();
    case std::filesystem::file_type::directory:
        return "is a folder, not a file";
    default:
        // Pipes, sockets, devices and other non-regular kinds land here, and kindOfFile names the
        // kind in the message.
        return "is not a regular file but " + kindOfFile(named.type) + "; give a regular file";
    }
}

// The raw bytes of a {"file"} blob, read only after the path proved a regular file with a
// measurable size of at most kMaxBlobBytes.
Bytes readBlobFile(const std::filesystem::path& p, const std::string& where) {
    if (const std::string why = unreadableReason(p); !why.empty())
        throw blobFileError(where, p, why);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(p, ec);
    if (ec)
        throw blobFileError(where, p, "has no size: " + ec.message());
    // A file of exactly 64 MiB still passes; one byte more is refused.
    if (size > kMaxBlobBytes)
        throw blobFileError(where, p, "is larger than 64 MiB");
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw blobFileError(where, p, "cannot be read");
    // The size measured, no more: a file that grows while it is read does not read on.
    Bytes b(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    // A file that shrank between measuring and reading leaves gcount short, and the read is
    // refused rather than returning a tail of zero bytes.
    if (static_cast<std::uintmax_t>(in.gcount()) != size)
        throw blobFileError(where, p, "cannot be read whole");
    return b;
}

// The first channel of an audio file as 32-bit float samples.
Bytes readBlobWav(const std::filesystem::path& p, const std::string& where,
                  const BlobFileChecks& checks) {
    // The same path check as for raw bytes, made before the audio reader opens the file.
    if (const std::string why = unreadableReason(p); !why.empty())
        throw blobFileError(where, p, why);
    std::unique_ptr<AudioFileReader> file;
    try {
        file = std::make_unique<AudioFileReader>(p);
    } catch (const AudioFileError& e) {
        // The reader's own text follows the file name after a colon, and the failure becomes a
        // ProcessingError like the other file errors.
        throw ProcessingError(where + ": blob file '" + p.string() + "': " + e.what());
    }
    // The bound counts every channel, since all of them are decoded: 10,000,000 stereo frames are
    // 10,000,000 × 2 × 4 = 80,000,000 bytes, over the 67,108,864 allowed.
    if (static_cast<std::uintmax_t>(file->frames()) * file->channelCount() * sizeof(float) >
        kMaxBlobBytes)
        throw blobFileError(where, p, "holds more than 64 MiB of samples");
    // The first channel only: a blob holds one.
    std::vector<std::vector<float>> channels(
        file->channelCount(), std::vector<float>(static_cast<std::size_t>(file->frames())));
    file->read(channels, static_cast<int>(file->frames()));
    // Without a warnings list no check is made; the samples are used either way.
    if (checks.warnings != nullptr) {
        const std::string label = checks.label + ": blob file '" + p.string() + "' ";
        // Damage the reader found wins, and a short read is told only when there is none, so each
        // file gives at most one damage warning.
        const std::optional<std::string> damage =
            file->damage() ? file->damage() : file->shortRead();
        if (damage)
            checks.warnings->push_back(label + "is damaged: " + *damage);
        // A run rate of 0 skips the comparison; a differing rate only warns and never refuses the
        // file.
        if (checks.runRateHz > 0 && !sameRate(file->sampleRate(), checks.runRateHz))
            checks.warnings->push_back(label + "is at " + rateText(file->sampleRate()) +
                                       " but the run is at " + rateText(checks.runRateHz) +
                                       ": its samples are used as they are (resample it to " +
                                       rateText(checks.runRateHz) + ")");
    }
    // A file with no channels gives an empty blob rather than an error.
    return channels.empty() ? Bytes{} : encodeFloats(channels[0]);
}

} // namespace

bool isFloatNumber(const nlohmann::json& v) {
    // 3.4e38 lies just under the largest finite float, so a value that passes stays finite after
    // the cast; fabs of NaN compares false, so NaN is refused too.
    return v.is_number() && std::fabs(v.get<double>()) <= 3.4e38;
}

Bytes patchValueToBytes(const nlohmann::json& v, std::int32_t datatype,
                        const std::filesystem::path& folder, const std::string& where,
                        const BlobFileChecks& checks) {
    // Each refusal quotes the value as JSON after the reason, such as "m.p: a float pin takes a
    // number (got "abc")".
    auto bad = [&](const std::string& what) -> PatchError {
        return PatchError(where + ": " + what + " (got " + v.dump() + ")");
    };
    switch (datatype) {
    case gmpi::typeFloat: {
        if (!v.is_number())
            throw bad("a float pin takes a number");
        if (!isFloatNumber(v))
            throw bad("a float pin takes a number within the float range");
        return encodeFloat(static_cast<float>(v.get<double>()));
    }
    case gmpi::typeInt:
    case gmpi::typeEnum: {
        // Booleans become 1 and 0 for integer and enum pins alike.
        if (v.is_boolean())
            return encodeInt(v.get<bool>() ? 1 : 0);
        if (!v.is_number())
            throw bad("an integer pin takes a whole number");
        const double d = v.get<double>();
        // Written so that NaN fails the whole-number test (it never equals itself); 2.5 fails on
        // trunc and 3e9 on the bound, all before the cast to 32 bits.
        if (!(std::trunc(d) == d) || d < -2147483648.0 || d > 2147483647.0)
            throw bad("an integer pin takes a whole number within 32 bits");
        return encodeInt(static_cast<std::int32_t>(d));
    }
    case gmpi::typeBool:
        if (v.is_boolean())
            return encodeBool(v.get<bool>());
        // Any nonzero number is true, so 0.5 and -1 both set the pin.
        if (v.is_number())
            return encodeBool(v.get<double>() != 0.0);
        throw bad("a bool pin takes true or false");
    case gmpi::typeText:
        if (!v.is_string())
            throw bad("a text pin takes a string");
        return encodeText(v.get<std::string>());
    // The forms are tried in order: a bare array or {"floats"}, then {"file"}, then {"wav"}; an
    // object with several keys takes the first that matches.
    case gmpi::typeBlob: {
        std::vector<float> floats;
        const nlohmann::json* list =
            v.is_array() ? &v : (v.is_object() && v.contains("floats") ? &v["floats"] : nullptr);
        if (list != nullptr) {
            for (const auto& x : *list) {
                // One element outside the float range refuses the whole list.
                if (!isFloatNumber(x))
                    throw bad("\"floats\" must hold numbers within the float range only");
                floats.push_back(static_cast<float>(x.get<double>()));
            }
            // An empty list gives an empty float blob.
            return encodeFloats(floats);
        }
        // std::filesystem's operator/ keeps an absolute file as it is, so only relative names are
        // taken from the patch's folder.
        if (v.is_object() && v.contains("file") && v["file"].is_string())
            return readBlobFile(folder / v["file"].get<std::string>(), where);
        if (v.is_object() && v.contains("wav") && v["wav"].is_string())
            return readBlobWav(folder / v["wav"].get<std::string>(), where, checks);
        throw bad("a blob pin takes {\"floats\": [...]}, {\"file\": path} or {\"wav\": path}");
    }
    default:
        throw bad("this pin cannot be set from a patch");
    }
}

nlohmann::json commandLineValue(const std::string& text) {
    // With exceptions off, text that is not JSON comes back discarded and is kept as a string:
    // hello becomes "hello", while 0.5 or true stay numbers and booleans.
    nlohmann::json v = nlohmann::json::parse(text, nullptr, false);
    if (v.is_discarded())
        return text;
    // Both keys are looked at, so an object holding both has both names made absolute.
    for (const char* key : {"file", "wav"})
        if (v.is_object() && v.contains(key) && v[key].is_string()) {
            std::error_code ec;
            const std::filesystem::path file =
                std::filesystem::absolute(v[key].get<std::string>(), ec);
            // When no absolute path can be made, the name stays as written and is later taken from
            // the patch's folder.
            if (!ec)
                v[key] = file.string();
        }
    return v;
}

} // namespace host
