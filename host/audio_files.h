// Audio files in and out (through libsndfile) and the built-in test signals.
#pragma once

#include <cstdint>
#include <filesystem>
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
// "length" (samples); throws PatchError for unknown kinds or bad parameters.
std::vector<float> makeSignal(const nlohmann::json& params, double sampleRate,
                              const std::string& name);

} // namespace host
