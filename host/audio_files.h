// Audio files in and out through libsndfile. A run reads its input files and writes its outputs a
// block at a time, so its memory does not grow with the length of the material.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/audio_source.h"

namespace host {

// An audio file read a block at a time.
class AudioFileReader final : public AudioSource {
public:
    // Opens the file and reads its header; throws ProcessingError naming the file.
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

private:
    void* file_ = nullptr; // SNDFILE
    double sampleRate_ = 0;
    std::size_t channels_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t position_ = 0;
    std::vector<float> interleaved_;
    std::optional<std::string> damage_;
};

enum class SampleFormat { int16, int24, float32 };

// The libsndfile format a file name asks for: WAV, FLAC or AIFF by its extension ("-", standard
// output, is WAV), holding the sample format given, else 32-bit float (FLAC: 24-bit, as FLAC holds
// no float). Throws PatchError naming what for an extension or sample format it cannot write.
int fileFormatFor(const std::filesystem::path& path, std::optional<SampleFormat> samples,
                  const std::string& what);

// "16", "24" or "32f" as a sample format; empty for anything else.
std::optional<SampleFormat> sampleFormatFromText(const std::string& text);

// An audio file written a block at a time. Integer formats clip at full scale rather than wrap.
class AudioFileWriter final : public AudioSink {
public:
    // Creates the file; throws ProcessingError naming shownPath.
    AudioFileWriter(const std::filesystem::path& path, const std::string& shownPath,
                    double sampleRate, std::size_t channels, int format);
    // Closes the file if close() was not called (nothing is reported then).
    ~AudioFileWriter() override;
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    std::size_t channelCount() const { return channels_; }
    // Appends frames of interleaved samples; throws ProcessingError when the file takes fewer.
    void write(std::span<const float> interleaved) override;
    // Completes the file; throws ProcessingError when that fails.
    void close() override;

private:
    void* file_ = nullptr; // SNDFILE
    std::string shownPath_;
    std::size_t channels_;
};

// Writes 32-bit float WAV; on failure the file is removed and ProcessingError names it.
void writeWavFile(const std::filesystem::path& path, double sampleRate,
                  const std::vector<std::vector<float>>& channels);

} // namespace host
