// Reading and writing audio files through libsndfile, a block at a time.
#include "host/audio_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <sndfile.h>

#include "host/audio_damage.h"
#include "host/patch.h"

namespace host {
namespace {

// Far beyond any run (kMaxLength) yet well inside what the sample counts can hold.
constexpr std::int64_t kMaxFileFrames = std::int64_t{1} << 40;
constexpr int kMaxChannels = 64;

SNDFILE* sndfile(void* file) {
    return static_cast<SNDFILE*>(file);
}

struct Container {
    const char* extension;
    int format;
};
constexpr Container kContainers[] = {
    {".wav", SF_FORMAT_WAV},   {".flac", SF_FORMAT_FLAC}, {".aif", SF_FORMAT_AIFF},
    {".aiff", SF_FORMAT_AIFF}, {".aifc", SF_FORMAT_AIFF},
};

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

AudioFileReader::AudioFileReader(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw ProcessingError(path.string() + ": cannot read audio file: " + sf_strerror(nullptr));
    if (info.channels <= 0 || info.channels > kMaxChannels || info.frames < 0 ||
        info.frames > kMaxFileFrames) {
        sf_close(file);
        throw ProcessingError(path.string() + ": unsupported channel count or length");
    }
    file_ = file;
    sampleRate_ = info.samplerate;
    channels_ = static_cast<std::size_t>(info.channels);
    frames_ = info.frames;
    std::string log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    log.resize(std::strlen(log.c_str()));
    damage_ = headerMismatch(log, info.format, info.channels, info.frames);
}

AudioFileReader::~AudioFileReader() {
    sf_close(sndfile(file_));
}

void AudioFileReader::read(std::span<std::vector<float>> channels, int count) {
    const auto n = static_cast<std::size_t>(std::max(count, 0));
    interleaved_.resize(n * channels_);
    const std::int64_t wanted = std::clamp<std::int64_t>(frames_ - position_, 0, count);
    // A short read (a damaged file) leaves the rest silent, as past the end.
    const sf_count_t got =
        wanted > 0
            ? std::max<sf_count_t>(sf_readf_float(sndfile(file_), interleaved_.data(), wanted), 0)
            : 0;
    position_ += count;
    for (std::size_t c = 0; c < channels.size() && c < channels_; ++c) {
        float* out = channels[c].data();
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<sf_count_t>(i) < got ? interleaved_[i * channels_ + c] : 0.0f;
    }
}

std::optional<SampleFormat> sampleFormatFromText(const std::string& text) {
    if (text == "16")
        return SampleFormat::int16;
    if (text == "24")
        return SampleFormat::int24;
    if (text == "32f")
        return SampleFormat::float32;
    return std::nullopt;
}

int fileFormatFor(const std::filesystem::path& path, std::optional<SampleFormat> samples,
                  const std::string& what) {
    const std::string extension = lowerCase(path.extension().string());
    int container = 0;
    if (path == "-")
        container = SF_FORMAT_WAV;
    for (const Container& c : kContainers)
        if (extension == c.extension)
            container = c.format;
    if (container == 0)
        throw PatchError(what + ": cannot write '" + path.string() +
                         "': the extension picks the format, and only .wav, .flac, .aif and "
                         ".aiff are written");
    const SampleFormat chosen =
        samples.value_or(container == SF_FORMAT_FLAC ? SampleFormat::int24 : SampleFormat::float32);
    const int subtype = chosen == SampleFormat::int16   ? SF_FORMAT_PCM_16
                        : chosen == SampleFormat::int24 ? SF_FORMAT_PCM_24
                                                        : SF_FORMAT_FLOAT;
    SF_INFO probe{};
    probe.samplerate = 48000;
    probe.channels = 1;
    probe.format = container | subtype;
    if (sf_format_check(&probe) == 0)
        throw PatchError(what + ": '" + path.string() + "' cannot hold " +
                         (chosen == SampleFormat::float32 ? "32-bit float" : "these") +
                         " samples (FLAC holds 16 or 24 bits)");
    return container | subtype;
}

AudioFileWriter::AudioFileWriter(const std::filesystem::path& path, const std::string& shownPath,
                                 double sampleRate, std::size_t channels, int format)
    : shownPath_(shownPath), channels_(std::max<std::size_t>(channels, 1)) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(sampleRate));
    info.channels = static_cast<int>(channels_);
    info.format = format;
    SNDFILE* file = sf_open(path.string().c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw ProcessingError(shownPath_ + ": cannot write audio file: " + sf_strerror(nullptr));
    if ((format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT)
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    file_ = file;
}

AudioFileWriter::~AudioFileWriter() {
    if (file_ != nullptr)
        sf_close(sndfile(file_));
}

void AudioFileWriter::write(std::span<const float> interleaved) {
    const auto frames = static_cast<sf_count_t>(interleaved.size() / channels_);
    if (file_ == nullptr || sf_writef_float(sndfile(file_), interleaved.data(), frames) != frames)
        throw ProcessingError(shownPath_ + ": writing the audio file failed");
}

void AudioFileWriter::close() {
    const int closed = sf_close(sndfile(file_));
    file_ = nullptr;
    if (closed != 0)
        throw ProcessingError(shownPath_ + ": writing the audio file failed");
}

void writeWavFile(const std::filesystem::path& path, double sampleRate,
                  const std::vector<std::vector<float>>& channels) {
    const std::size_t count = std::max<std::size_t>(channels.size(), 1);
    const std::size_t frames = channels.empty() ? 0 : channels[0].size();
    std::vector<float> interleaved(frames * count);
    for (std::size_t c = 0; c < channels.size(); ++c)
        for (std::size_t i = 0; i < frames; ++i)
            interleaved[i * count + c] = channels[c][i];
    try {
        AudioFileWriter writer(path, path.string(), sampleRate, count,
                               SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        writer.write(interleaved);
        writer.close();
    } catch (const ProcessingError&) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        throw;
    }
}

} // namespace host
