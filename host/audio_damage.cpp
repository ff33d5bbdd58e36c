// Declared and held data sizes read from libsndfile's log of an opened file.
#include "host/audio_damage.h"

#include <initializer_list>
#include <string>
#include <utility>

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

std::string_view withoutBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// The number text starts with, of up to 18 digits (no 64-bit overflow whatever the log holds),
// and the text after them; nothing when text starts with no digit.
std::optional<std::pair<std::int64_t, std::string_view>> leadingNumber(std::string_view text) {
    std::int64_t number = 0;
    std::size_t digits = 0;
    while (digits < text.size() && digits < 18 && text[digits] >= '0' && text[digits] <= '9')
        number = number * 10 + (text[digits++] - '0');
    if (digits == 0)
        return std::nullopt;
    return std::pair{number, text.substr(digits)};
}

// The first line of the log (one item a line) that reads "LABEL : NUMBER" for one of the labels,
// blanks allowed around the colon: the number and the text after it.
std::optional<std::pair<std::int64_t, std::string_view>>
labelledNumber(std::string_view log, std::initializer_list<std::string_view> labels) {
    while (!log.empty()) {
        const std::size_t end = log.find('\n');
        const std::string_view line = withoutBlanks(log.substr(0, end));
        log = end == std::string_view::npos ? std::string_view{} : log.substr(end + 1);
        for (const std::string_view label : labels) {
            if (!line.starts_with(label))
                continue;
            const std::string_view afterLabel = withoutBlanks(line.substr(label.size()));
            if (!afterLabel.starts_with(':'))
                continue;
            if (auto found = leadingNumber(withoutBlanks(afterLabel.substr(1))))
                return found;
        }
    }
    return std::nullopt;
}

std::optional<ChunkSize> chunkSize(std::string_view log, std::string_view chunk) {
    const auto found = labelledNumber(log, {chunk});
    if (!found)
        return std::nullopt;
    ChunkSize size{found->first, found->first};
    // "(should be N)" after the declared size: what the file holds.
    constexpr std::string_view kShouldBe = "(should be ";
    const std::string_view rest = withoutBlanks(found->second);
    if (rest.starts_with(kShouldBe))
        if (const auto held = leadingNumber(rest.substr(kShouldBe.size()));
            held && held->second.starts_with(')'))
            size.held = held->first;
    return size;
}

} // namespace

std::optional<std::string> headerMismatch(std::string_view logText, int format, int channels,
                                          std::int64_t framesRead) {
    const std::int64_t frameBytes = sampleBytes(format) * channels;
    if (frameBytes <= 0)
        return std::nullopt;
    const std::string_view log = logText;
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
        const auto frames = labelledNumber(log, {"Frames", "Sample Frames"});
        const std::optional<ChunkSize> data = chunkSize(log, "SSND");
        if (!frames || !data)
            return std::nullopt;
        declaredFrames = frames->first;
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
