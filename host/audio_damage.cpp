// Declared and held data sizes read from libsndfile's log of an opened file.
#include "host/audio_damage.h"

#include <regex>
#include <string>

#include <sndfile.h>

namespace host {
namespace {

// Bytes of one sample of the uncompressed subtypes; 0 for the others.
std::int64_t sampleBytes(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// A chunk's size as its header declares it and, where the file ends sooner, as libsndfile found
// it ("data : 96000 (should be 47978)").
struct ChunkSize {
    std::int64_t declared = 0;
    std::int64_t held = 0;
};

// The log holds one item a line.
constexpr auto kLines = std::regex::ECMAScript | std::regex::multiline;

// Sizes up to 18 digits: no 64-bit overflow whatever the log holds.
std::optional<std::int64_t> logNumber(const std::string& log, const std::string& label) {
    const std::regex line("^[ \\t]*" + label + "[ \\t]*:[ \\t]*([0-9]{1,18})", kLines);
    std::smatch found;
    if (!std::regex_search(log, found, line))
        return std::nullopt;
    return std::stoll(found[1].str());
}

std::optional<ChunkSize> chunkSize(const std::string& log, const std::string& chunk) {
    const std::regex line(
        "^[ \\t]*" + chunk +
            "[ \\t]*:[ \\t]*([0-9]{1,18})(?:[ \\t]*\\(should be ([0-9]{1,18})\\))?",
        kLines);
    std::smatch found;
    if (!std::regex_search(log, found, line))
        return std::nullopt;
    const std::int64_t declared = std::stoll(found[1].str());
    return ChunkSize{declared, found[2].matched ? std::stoll(found[2].str()) : declared};
}

} // namespace

std::optional<std::string> headerMismatch(std::string_view logText, int format, int channels,
                                          std::int64_t framesRead) {
    const std::int64_t frameBytes = sampleBytes(format) * channels;
    if (frameBytes <= 0)
        return std::nullopt;
    const std::string log(logText);
    const int container = format & SF_FORMAT_TYPEMASK;
    std::int64_t declaredFrames = 0;
    std::int64_t dataBytes = 0; // what the file holds of its sample data
    bool cutShort = false;      // the file ends before the data its header declares
    if (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX) {
        const std::optional<ChunkSize> data = chunkSize(log, "data");
        if (!data)
            return std::nullopt;
        declaredFrames = data->declared / frameBytes;
        dataBytes = data->held;
        cutShort = data->held < data->declared && declaredFrames > framesRead;
    } else if (container == SF_FORMAT_AIFF) {
        // The frame count stands in the COMM chunk; the SSND chunk's first 8 bytes are no samples.
        const std::optional<std::int64_t> frames = logNumber(log, "(?:Sample )?Frames");
        const std::optional<ChunkSize> data = chunkSize(log, "SSND");
        if (!frames || !data)
            return std::nullopt;
        declaredFrames = *frames;
        dataBytes = data->held - 8;
        cutShort = declaredFrames > framesRead;
    } else {
        return std::nullopt;
    }
    const bool partFrame = dataBytes > 0 && dataBytes % frameBytes != 0;
    if (cutShort)
        return "its header declares " + std::to_string(declaredFrames) + " frames but only " +
               std::to_string(framesRead) + " can be read: the file ends before its data does" +
               (partFrame ? ", in the middle of a frame" : "") + " (cut short or damaged)";
    if (partFrame)
        return "its data ends in the middle of a frame after " + std::to_string(framesRead) +
               " frames; the part frame is not read";
    return std::nullopt;
}

} // namespace host
