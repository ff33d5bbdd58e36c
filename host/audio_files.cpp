// Reading and writing audio files through libsndfile, in large pieces, and float WAV files of our
// own: the library writes their format chunk without the extension size that the format's other
// codes carry, which common readers (sox among them) warn about on every file.
#include "host/audio_files.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <sndfile.h>

#include "host/audio_damage.h"
#include "host/named_files.h"
#include "host/patch.h"
#include "host/run_limits.h"

namespace host {
namespace {

// Far beyond any run (kMaxLength) yet well inside what the sample counts can hold.
constexpr std::int64_t kMaxFileFrames = std::int64_t{1} << 40;
constexpr int kMaxChannels = 64;
// Samples per piece read from or written to a file: 256 KiB of floats, whatever the length.
constexpr std::size_t kBufferSamples = std::size_t{1} << 16;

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

// The library's error 7, whose text says the file does not exist or is no regular file. It gives
// it too when a decoder cannot open the stream it is handed, which is what it means here: the
// host has already found the file and opened it.
constexpr int kDecoderFoundNothing = 7;

// A reason of the library's as part of a message: "Error : flac decoder lost sync." reads
// "flac decoder lost sync".
std::string libraryText(std::string text) {
    constexpr std::string_view kPrefix = "Error : ";
    if (text.starts_with(kPrefix))
        text.erase(0, kPrefix.size());
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

// Why the channels, the rate or the length an opened file declares are not read; empty when they
// are. A run takes the rates a patch may give: a file at another would set the run's rate beyond
// them.
std::optional<std::string> unreadableHeader(const SF_INFO& info) {
    if (info.channels <= 0 || info.channels > kMaxChannels)
        return "it declares " + std::to_string(info.channels) + " channels; from 1 to " +
               std::to_string(kMaxChannels) + " are read";
    // Shown as the header's unsigned 32 bits, which the library holds in an int.
    if (info.samplerate < 1 || info.samplerate > kMaxSampleRate)
        return "it declares a sample rate of " +
               std::to_string(static_cast<std::uint32_t>(info.samplerate)) + " Hz; from 1 to " +
               std::to_string(kMaxSampleRate) + " Hz are read";
    // The library gives the largest count for a length it cannot tell.
    if (info.frames == SF_COUNT_MAX)
        return "its length is not known (an Ogg file tells none when cut short or read from a "
               "pipe); give the whole file by its name, or convert it to WAV or FLAC";
    if (info.frames < 0 || info.frames > kMaxFileFrames)
        return "it declares " + std::to_string(info.frames) + " frames; at most 2^40 are read";
    return std::nullopt;
}

// Whole frames of a buffer of about kBufferSamples.
std::size_t bufferFrames(std::size_t channels) {
    return std::max<std::size_t>(kBufferSamples / channels, 1);
}

// Why the library failed: the system's reason when the system refused, else the library's own.
std::string libraryReason(SNDFILE* file, int systemError) {
    if (sf_error(file) == SF_ERR_SYSTEM && systemError != 0)
        return std::strerror(systemError);
    return sf_strerror(file);
}

// Samples as integers of the given bits, rounded to the nearest step (ties to even) and clipped
// at full scale (NaN as 0), placed in the top bits of an int, as the library takes them. The
// library's own conversion on its clipping path truncates toward minus infinity: a mean error of
// half a step. Full scale is 2^(bits-1), the scale the library reads integer samples with.
void quantise(std::span<const float> samples, int bits, std::vector<int>& out) {
    const float fullScale = std::ldexp(1.0f, bits - 1);
    const int shift = 32 - bits;
    out.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float scaled = samples[i] * fullScale;
        const float held =
            std::isnan(scaled) ? 0.0f : std::clamp(scaled, -fullScale, fullScale - 1);
        out[i] = static_cast<int>(std::lrint(held)) * (1 << shift);
    }
}

// libmpg123, which the library decodes MP3 files with, prints notes on damaged data to the C
// stream stderr. While the library reads, stderr is a stream that drops what it is given: glibc
// lets stderr be assigned, and descriptor 2, where the host's own messages and its signal handlers
// write, stays as it is. The host runs one thread, so nothing of its own is dropped.
#if defined(__GLIBC__)
class QuietLibraries {
public:
    QuietLibraries() {
        static std::FILE* const sink = [] {
            cookie_io_functions_t io{};
            io.write = [](void*, const char*, std::size_t size) {
                return static_cast<ssize_t>(size);
            };
            return fopencookie(nullptr, "w", io);
        }();
        if (sink != nullptr) {
            saved_ = stderr;
            stderr = sink;
        }
    }
    ~QuietLibraries() {
        if (saved_ != nullptr)
            stderr = saved_;
    }
    QuietLibraries(const QuietLibraries&) = delete;
    QuietLibraries& operator=(const QuietLibraries&) = delete;

private:
    std::FILE* saved_ = nullptr;
};
#else
// Where stderr cannot be assigned, the libraries' notes stay.
struct QuietLibraries {
    QuietLibraries() {}
};
#endif

// The most sample bytes a WAV or AIFF file states in its 32-bit sizes, less room for whatever the
// header holds before them (58 bytes of our own, a few hundred at most from the library).
constexpr std::uint64_t kMaxPlainDataBytes = 0xFFFFFFFFu - 4096;

int bytesPerSample(int format) {
    const int bits = integerSampleBits(format);
    return bits > 0 ? bits / 8 : 4;
}

// The sample bytes of frames frames, held at the largest count rather than wrapped.
std::uint64_t dataBytes(std::int64_t frames, std::size_t channels, int format) {
    const std::uint64_t frameBytes = std::uint64_t{std::max<std::size_t>(channels, 1)} *
                                     static_cast<std::uint64_t>(bytesPerSample(format));
    const auto count = static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0));
    return count > UINT64_MAX / frameBytes ? UINT64_MAX : count * frameBytes;
}

// Whether the format's container states its sizes in 32 bits.
bool hasPlainSizes(int format) {
    const int container = format & SF_FORMAT_TYPEMASK;
    return container == SF_FORMAT_WAV || container == SF_FORMAT_AIFF;
}

// Why no more sample bytes fit a file of the format that holds bytes of them already, else empty.
std::string sizeLimitReason(int format, std::uint64_t bytes, std::uint64_t more) {
    if (!hasPlainSizes(format) || more <= kMaxPlainDataBytes - std::min(bytes, kMaxPlainDataBytes))
        return "";
    return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV
               ? "a WAV file holds at most 4 GiB of samples (the output grew past the length it "
                 "was opened for)"
               : "an AIFF file holds at most 4 GiB of samples";
}

} // namespace

class AudioFileWriter::Encoder {
public:
    virtual ~Encoder() = default;
    // Writes whole frames of interleaved samples; empty, or the reason the file took fewer.
    virtual std::string write(std::span<const float> interleaved) = 0;
    // Completes the file; empty, or the reason it could not be completed.
    virtual std::string close() = 0;
};

namespace {

// A file written by the library; integer samples quantised here.
class LibraryEncoder final : public AudioFileWriter::Encoder {
public:
    LibraryEncoder(const std::filesystem::path& path, const std::string& shownPath,
                   double sampleRate, std::size_t channels, int format)
        : channels_(channels), bits_(integerSampleBits(format)), format_(format) {
        SF_INFO info{};
        info.samplerate = static_cast<int>(std::lround(sampleRate));
        info.channels = static_cast<int>(channels);
        info.format = format;
        file_ = sf_open(path.string().c_str(), SFM_WRITE, &info);
        if (file_ == nullptr)
            throw ProcessingError(shownPath + ": cannot write audio file: " + sf_strerror(nullptr));
    }
    ~LibraryEncoder() override {
        if (file_ != nullptr)
            sf_close(file_);
    }
    LibraryEncoder(const LibraryEncoder&) = delete;
    LibraryEncoder& operator=(const LibraryEncoder&) = delete;

    std::string write(std::span<const float> interleaved) override {
        const auto frames = static_cast<sf_count_t>(interleaved.size() / channels_);
        const std::uint64_t bytes = dataBytes(frames, channels_, format_);
        if (std::string reason = sizeLimitReason(format_, bytesWritten_, bytes); !reason.empty())
            return reason;
        bytesWritten_ += bytes;
        errno = 0;
        sf_count_t written = 0;
        if (bits_ > 0) {
            quantise(interleaved, bits_, quantised_);
            written = sf_writef_int(file_, quantised_.data(), frames);
        } else
            written = sf_writef_float(file_, interleaved.data(), frames);
        return written == frames ? "" : libraryReason(file_, errno);
    }

    std::string close() override {
        errno = 0;
        const int closed = sf_close(file_);
        const int systemError = errno;
        file_ = nullptr;
        if (closed == 0)
            return "";
        return closed == SF_ERR_SYSTEM && systemError != 0 ? std::strerror(systemError)
                                                           : sf_error_number(closed);
    }

private:
    SNDFILE* file_ = nullptr;
    std::size_t channels_;
    int bits_;
    int format_;
    std::uint64_t bytesWritten_ = 0;
    std::vector<int> quantised_;
};

// A 32-bit float WAV file: a format chunk of 18 bytes ending in its extension size (0), as the
// format codes other than integer PCM have it, a fact chunk with the frame count, then the data.
// One whose sizes pass what 32 bits hold is RF64: the same chunks after a ds64 chunk that holds
// the sizes in 64 bits, with the 32-bit fields all ones as that format asks.
class FloatWavEncoder final : public AudioFileWriter::Encoder {
public:
    FloatWavEncoder(const std::filesystem::path& path, const std::string& shownPath,
                    double sampleRate, std::size_t channels, bool rf64)
        : file_(std::fopen(path.string().c_str(), "wb")), channels_(channels),
          sampleRate_(static_cast<std::uint32_t>(std::lround(sampleRate))), rf64_(rf64) {
        if (file_ == nullptr)
            throw ProcessingError(shownPath + ": cannot write audio file: " + std::strerror(errno));
        // Written again with the sizes when the file is complete.
        if (const std::string reason = putHeader(); !reason.empty()) {
            std::fclose(file_);
            throw ProcessingError(shownPath + ": cannot write audio file: " + reason);
        }
    }
    ~FloatWavEncoder() override {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    FloatWavEncoder(const FloatWavEncoder&) = delete;
    FloatWavEncoder& operator=(const FloatWavEncoder&) = delete;

    std::string write(std::span<const float> interleaved) override {
        if (!rf64_)
            if (std::string reason = sizeLimitReason(SF_FORMAT_WAV, dataBytes_,
                                                     4 * std::uint64_t{interleaved.size()});
                !reason.empty())
                return reason;
        bytes_.resize(4 * interleaved.size());
        for (std::size_t i = 0; i < interleaved.size(); ++i)
            putLittleEndian(&bytes_[4 * i], std::bit_cast<std::uint32_t>(interleaved[i]), 4);
        dataBytes_ += bytes_.size();
        return put(bytes_);
    }

    std::string close() override {
        std::string reason;
        if (std::fseek(file_, 0, SEEK_SET) != 0)
            reason = std::strerror(errno);
        if (reason.empty())
            reason = putHeader();
        if (reason.empty() && std::fflush(file_) != 0)
            reason = std::strerror(errno);
        if (std::fclose(file_) != 0 && reason.empty())
            reason = std::strerror(errno);
        file_ = nullptr;
        return reason;
    }

private:
    static constexpr std::uint32_t kStatedInDs64 = 0xFFFFFFFFu;

    static void putLittleEndian(unsigned char* at, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            at[i] = static_cast<unsigned char>(value >> (8 * i));
    }

    std::string put(std::span<const unsigned char> bytes) {
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            return std::strerror(errno != 0 ? errno : EIO);
        return "";
    }

    std::string putHeader() {
        const auto channels = static_cast<std::uint32_t>(channels_);
        const std::uint64_t frames = dataBytes_ / (channels * 4);
        std::vector<unsigned char> h;
        auto text = [&h](const char* id) { h.insert(h.end(), id, id + 4); };
        auto number = [&h](std::uint64_t value, int bytes) {
            h.resize(h.size() + static_cast<std::size_t>(bytes));
            putLittleEndian(&h[h.size() - static_cast<std::size_t>(bytes)], value, bytes);
        };
        // The chunks after the first eight bytes, up to the data: 50 bytes, 86 with ds64.
        const std::uint64_t headerRest = rf64_ ? 86 : 50;
        text(rf64_ ? "RF64" : "RIFF");
        number(rf64_ ? kStatedInDs64 : headerRest + dataBytes_, 4);
        text("WAVE");
        if (rf64_) {
            text("ds64");
            number(28, 4);
            number(headerRest + dataBytes_, 8); // the RF64 chunk's size
            number(dataBytes_, 8);
            number(frames, 8); // the fact chunk's count
            number(0, 4);      // no table of other chunks' sizes
        }
        text("fmt ");
        number(18, 4);
        number(3, 2); // IEEE float
        number(channels, 2);
        number(sampleRate_, 4);
        number(sampleRate_ * channels * 4, 4); // bytes per second
        number(channels * 4, 2);               // bytes per frame
        number(32, 2);                         // bits per sample
        number(0, 2);                          // extension size
        text("fact");
        number(4, 4);
        number(rf64_ ? kStatedInDs64 : frames, 4);
        text("data");
        number(rf64_ ? kStatedInDs64 : dataBytes_, 4);
        return put(h);
    }

    std::FILE* file_;
    std::size_t channels_;
    std::uint32_t sampleRate_;
    bool rf64_;
    std::uint64_t dataBytes_ = 0;
    std::vector<unsigned char> bytes_;
};

bool isFloatWav(int format) {
    return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
           (format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
}

} // namespace

std::string rateText(double rateHz) {
    return std::to_string(std::lround(rateHz)) + " Hz";
}

bool sameRate(double aHz, double bHz) {
    return std::lround(aHz) == std::lround(bHz);
}

AudioFileReader::AudioFileReader(const std::filesystem::path& path) {
    const NamedFile named = namedFile(path);
    using std::filesystem::file_type;
    if (named.type == file_type::not_found)
        throw AudioFileError("cannot read audio file: no such file");
    if (named.type == file_type::none)
        throw AudioFileError("cannot read audio file: " + named.error.message());
    if (named.type == file_type::directory || named.type == file_type::socket ||
        named.type == file_type::unknown)
        throw AudioFileError("cannot read audio file: it is " + kindOfFile(named.type));
    std::error_code ec;
    if (named.type == file_type::regular && std::filesystem::file_size(path, ec) == 0 && !ec)
        throw AudioFileError("cannot read audio file: it is empty");
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0)
        throw AudioFileError(std::string("cannot read audio file: ") + std::strerror(errno));
    // Through the descriptor the library knows the file by its content alone. By name it would
    // hand a file it does not recognise to the decoder its extension names (a text called .mp3
    // to the MP3 decoder), which fails with a reason that is not the file's.
    SF_INFO info{};
    SNDFILE* file = nullptr;
    {
        const QuietLibraries quiet;
        file = sf_open_fd(descriptor_, SFM_READ, &info, SF_FALSE);
    }
    if (file == nullptr) {
        const int error = sf_error(nullptr);
        const std::string reason = libraryText(sf_strerror(nullptr));
        ::close(descriptor_);
        if (error == SF_ERR_UNRECOGNISED_FORMAT)
            throw AudioFileError(
                "cannot read audio file: its format is not recognised (libsndfile knows WAV, "
                "AIFF, FLAC, Ogg, MP3 and other files by their content, whatever their name "
                "says); convert it to WAV or FLAC");
        if (error == kDecoderFoundNothing)
            throw AudioFileError("cannot read audio file: it begins as an MP3 or other compressed "
                                 "file does, but its decoder finds no audio in it (damaged, or "
                                 "another kind of file); convert it to WAV or FLAC");
        throw AudioFileError("cannot read audio file: " + reason);
    }
    const std::optional<std::string> refused = unreadableHeader(info);
    if (refused) {
        {
            const QuietLibraries quiet;
            sf_close(file);
        }
        ::close(descriptor_);
        throw AudioFileError("cannot read audio file: " + *refused);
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
    if (file_ != nullptr) {
        const QuietLibraries quiet;
        sf_close(sndfile(file_));
    }
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

void AudioFileReader::readChunk() {
    const std::size_t capacity = bufferFrames(channels_);
    const std::int64_t wanted =
        std::min<std::int64_t>(frames_ - position_, static_cast<std::int64_t>(capacity));
    buffered_.resize(capacity * channels_);
    sf_count_t got = 0;
    {
        const QuietLibraries quiet;
        got = std::max<sf_count_t>(sf_readf_float(sndfile(file_), buffered_.data(), wanted), 0);
    }
    chunkStart_ = position_;
    chunkEnd_ = position_ + got;
    // A short read (a damaged file) leaves the rest silent, as past the end.
    if (got < wanted) {
        const std::string why = sf_error(sndfile(file_)) != SF_ERR_NO_ERROR
                                    ? libraryText(sf_strerror(sndfile(file_)))
                                    : "";
        shortRead_ = "it declares " + std::to_string(frames_) + " frames but only " +
                     std::to_string(chunkEnd_) + " could be read: the file ends before its " +
                     "data does (cut short or damaged" + (why.empty() ? "" : "; " + why) +
                     "), and the rest was read as silence";
    }
}

void AudioFileReader::read(std::span<std::vector<float>> channels, int count) {
    const auto n = static_cast<std::size_t>(std::max(count, 0));
    const std::size_t used = std::min(channels.size(), channels_);
    std::size_t done = 0;
    while (done < n) {
        if (position_ >= chunkEnd_ && position_ < frames_ && !shortRead_)
            readChunk();
        const bool held = position_ < chunkEnd_;
        const std::size_t take =
            held ? std::min(n - done, static_cast<std::size_t>(chunkEnd_ - position_)) : n - done;
        const auto from = static_cast<std::size_t>(position_ - chunkStart_);
        for (std::size_t c = 0; c < used; ++c) {
            float* out = channels[c].data() + done;
            for (std::size_t i = 0; i < take; ++i)
                out[i] = held ? buffered_[(from + i) * channels_ + c] : 0.0f;
        }
        done += take;
        position_ += static_cast<std::int64_t>(take);
    }
}

int integerSampleBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    default:
        return 0;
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
                  const std::string& what, bool intoNode) {
    const std::string extension = lowerCase(path.extension().string());
    int container = 0;
    if (intoNode && extension.empty())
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

void requireContainerHolds(const std::filesystem::path& path, int format, std::size_t channels,
                           std::int64_t frames, const std::string& what) {
    if ((format & SF_FORMAT_TYPEMASK) != SF_FORMAT_AIFF ||
        dataBytes(frames, channels, format) <= kMaxPlainDataBytes)
        return;
    throw PatchError(what + ": '" + path.string() + "' would hold " +
                     std::to_string(dataBytes(frames, channels, format)) +
                     " bytes of samples, and an AIFF file holds at most 4 GiB: write it as .wav "
                     "(RF64 past 4 GiB) or .flac, or run shorter");
}

AudioFileWriter::AudioFileWriter(const std::filesystem::path& path, const std::string& shownPath,
                                 double sampleRate, std::size_t channels, int format,
                                 std::int64_t expectedFrames, const std::string& advice)
    : shownPath_(shownPath), advice_(advice), format_(format),
      channels_(std::max<std::size_t>(channels, 1)),
      bufferSamples_(bufferFrames(channels_) * channels_) {
    // The container is chosen before the first byte: RF64 only where WAV's sizes would not do,
    // so that every file that fits stays a plain WAV file.
    const bool rf64 = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
                      dataBytes(expectedFrames, channels_, format) > kMaxPlainDataBytes;
    if (isFloatWav(format))
        encoder_ = std::make_unique<FloatWavEncoder>(path, shownPath_, sampleRate, channels_, rf64);
    else
        encoder_ = std::make_unique<LibraryEncoder>(
            path, shownPath_, sampleRate, channels_,
            rf64 ? (format & ~SF_FORMAT_TYPEMASK) | SF_FORMAT_RF64 : format);
    buffered_.reserve(bufferSamples_);
}

AudioFileWriter::~AudioFileWriter() = default;

void AudioFileWriter::write(std::span<const float> interleaved) {
    if (!encoder_)
        throw ProcessingError(shownPath_ + ": writing the audio file failed");
    while (!interleaved.empty()) {
        const std::size_t n = std::min(interleaved.size(), bufferSamples_ - buffered_.size());
        buffered_.insert(buffered_.end(), interleaved.begin(),
                         interleaved.begin() + static_cast<std::ptrdiff_t>(n));
        interleaved = interleaved.subspan(n);
        if (buffered_.size() == bufferSamples_)
            flush();
    }
}

void AudioFileWriter::flush() {
    if (buffered_.empty())
        return;
    const std::string reason = encoder_->write(buffered_);
    if (!reason.empty())
        throw ProcessingError(shownPath_ + ": writing the audio file failed: " + reason + advice_);
    framesWritten_ += static_cast<std::int64_t>(buffered_.size() / channels_);
    buffered_.clear();
}

void AudioFileWriter::close() {
    if (!encoder_)
        throw ProcessingError(shownPath_ + ": writing the audio file failed");
    flush();
    // The library writes no FLAC file of no samples at all, and one with its header alone
    // declares an unknown length: either way no reader takes it.
    if ((format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC && framesWritten_ == 0)
        throw ProcessingError(shownPath_ +
                              ": the run gave this output no samples, and a FLAC file cannot be "
                              "empty: write it as .wav or .aiff, or run longer");
    const std::string reason = encoder_->close();
    encoder_.reset();
    if (!reason.empty())
        throw ProcessingError(shownPath_ + ": writing the audio file failed: " + reason + advice_);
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
                               SF_FORMAT_WAV | SF_FORMAT_FLOAT, static_cast<std::int64_t>(frames));
        writer.write(interleaved);
        writer.close();
    } catch (const ProcessingError&) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        throw;
    }
}

} // namespace host
