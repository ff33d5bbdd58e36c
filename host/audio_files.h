// Audio files in and out through libsndfile (float WAV files are written here: see the source). A
// run reads its input files and writes its outputs a block at a time, through buffers of a fixed
// size that the files are read and written in, so its memory does not grow with the length of the
// material and the system is called once per buffer, not once per block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/audio_source.h"
#include "host/errors.h"

namespace host {

// A rate as a message says it: "44100 Hz".
std::string rateText(double rateHz);
// Whether two rates are one to the nearest hertz, as a run tells them apart: files state whole
// hertz.
bool sameRate(double aHz, double bHz);

// Why an audio file cannot be read, what is wrong and what to do ("cannot read audio file: ..."),
// without the file's name: the caller names the file as its message needs.
struct AudioFileError : ProcessingError {
    using ProcessingError::ProcessingError;
};

// An audio file read a block at a time, from a buffer read in large pieces. Nothing the decoding
// libraries print reaches stderr: what is wrong with a file is the host's to say.
class AudioFileReader final : public AudioSource {
public:
    // Opens the file and reads its header; throws AudioFileError. The name is looked at before it
    // is opened: a folder or a socket is refused as what it is, while a pipe or a device is opened
    // and read, as that is what it is given for (a process substitution, /dev/stdin).
    explicit AudioFileReader(const std::filesystem::path& path);
    ~AudioFileReader() override;
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    double sampleRate() const { return sampleRate_; }
    // What the header declares that the file does not hold (headerMismatch); empty when whole.
    const std::optional<std::string>& damage() const { return damage_; }
    std::size_t channelCount() const override { return channels_; }
    std::int64_t frames() const override { return frames_; }
    void read(std::span<std::vector<float>> channels, int count) override;
    std::optional<std::string> shortRead() const override { return shortRead_; }

private:
    void* file_ = nullptr; // SNDFILE
    int descriptor_ = -1;  // the file's, which the library reads through
    double sampleRate_ = 0;
    std::size_t channels_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t position_ = 0;   // the next frame read()
    std::vector<float> buffered_; // frames chunkStart_ on, interleaved, as the file gave them
    std::int64_t chunkStart_ = 0;
    std::int64_t chunkEnd_ = 0;
    // The file gave fewer frames than it declared: the rest is silence.
    std::optional<std::string> shortRead_;

    void readChunk();
    std::optional<std::string> damage_;
};

enum class SampleFormat { int16, int24, float32 };

// The libsndfile format a file name asks for: WAV, FLAC or AIFF by its extension (WAV for a name
// without extension when intoNode: standard output "-", a device or a FIFO such as /dev/stdout or
// a shell's /dev/fd/N), holding the sample format given, else 32-bit float (FLAC:
// 24-bit, as FLAC holds no float). Throws PatchError naming what for an extension or sample format
// it cannot write.
int fileFormatFor(const std::filesystem::path& path, std::optional<SampleFormat> samples,
                  const std::string& what, bool intoNode = false);

// The bits of a format's integer samples (16 or 24), 0 for float samples.
int integerSampleBits(int format);

// "16", "24" or "32f" as a sample format; empty for anything else.
std::optional<SampleFormat> sampleFormatFromText(const std::string& text);

// Refuses, with a PatchError naming what and the formats that would hold it, an output of frames
// frames that its container cannot hold: AIFF, whose sizes have 32 bits, past 4 GiB of samples.
// WAV files past that are written as RF64, and FLAC holds any length a run reaches.
void requireContainerHolds(const std::filesystem::path& path, int format, std::size_t channels,
                           std::int64_t frames, const std::string& what);

// An audio file written a block at a time, through a buffer written in large pieces. Integer
// formats take samples rounded to the nearest step and clipped at full scale (not wrapped).
class AudioFileWriter final : public AudioSink {
public:
    // Creates the file for expectedFrames frames (0 for a file known to be small): a WAV file
    // whose sizes would pass what 32 bits hold is written as RF64 from its first byte, any other
    // as the format says, and a file that grows past what its header can state fails rather than
    // lie. Throws ProcessingError naming shownPath; advice follows the reason of a failed write.
    AudioFileWriter(const std::filesystem::path& path, const std::string& shownPath,
                    double sampleRate, std::size_t channels, int format,
                    std::int64_t expectedFrames = 0, const std::string& advice = "");
    // Closes the file if close() was not called (nothing is reported then).
    ~AudioFileWriter() override;
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    std::size_t channelCount() const { return channels_; }
    // Appends frames of interleaved samples; throws ProcessingError with the system's reason when
    // the file takes fewer.
    void write(std::span<const float> interleaved) override;
    // Completes the file; throws ProcessingError when that fails, and for a FLAC file of no
    // samples, which no reader opens.
    void close() override;

    // The file's end of the writer: the library, or a float WAV file of our own.
    class Encoder;

private:
    void flush();

    std::unique_ptr<Encoder> encoder_;
    std::string shownPath_;
    std::string advice_;
    int format_;
    std::size_t channels_;
    std::size_t bufferSamples_;   // whole frames
    std::vector<float> buffered_; // interleaved samples not yet handed to the file
    std::int64_t framesWritten_ = 0;
};

// Writes 32-bit float WAV; on failure the file is removed and ProcessingError names it.
void writeWavFile(const std::filesystem::path& path, double sampleRate,
                  const std::vector<std::vector<float>>& channels);

} // namespace host
