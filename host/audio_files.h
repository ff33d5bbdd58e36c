// Audio files in and out (through libsndfile) and the built-in test signals.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace host {

struct AudioData {
    double sampleRate = 0;
    std::vector<std::vector<float>> channels;
    std::int64_t frames() const {
        return channels.empty() ? 0 : static_cast<std::int64_t>(channels[0].size());
    }
};

// Throws ProcessingError naming the file when it cannot be read.
AudioData readAudioFile(const std::filesystem::path& path);
// Writes 32-bit float WAV; on failure the file is removed and ProcessingError names it.
void writeWavFile(const std::filesystem::path& path, double sampleRate,
                  const std::vector<std::vector<float>>& channels);

// A built-in signal: {"signal": "sine"|"impulse"|"noise"|"demo", ...} with "seconds" or
// "length" (samples), of which at most maxSamples are made (the run's length, when known: the
// samples after it would never be played); throws PatchError for unknown kinds or bad parameters.
std::vector<float> makeSignal(const nlohmann::json& params, double sampleRate,
                              const std::string& name,
                              std::int64_t maxSamples = std::numeric_limits<std::int64_t>::max());

} // namespace host
