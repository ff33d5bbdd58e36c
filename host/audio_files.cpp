// Reading and writing audio files, and generating the built-in signals.
#include "host/audio_files.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <sndfile.h>

#include "host/patch.h"

namespace host {

AudioData readAudioFile(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw ProcessingError(path.string() + ": cannot read audio file: " + sf_strerror(nullptr));
    if (info.channels <= 0 || info.channels > 64 || info.frames < 0 || info.frames > (1ll << 31)) {
        sf_close(file);
        throw ProcessingError(path.string() + ": unsupported channel count or length");
    }
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    AudioData data;
    data.sampleRate = info.samplerate;
    data.channels.assign(static_cast<std::size_t>(info.channels),
                         std::vector<float>(static_cast<std::size_t>(read)));
    for (sf_count_t i = 0; i < read; ++i)
        for (int c = 0; c < info.channels; ++c)
            data.channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                interleaved[static_cast<std::size_t>(i * info.channels + c)];
    return data;
}

void writeWavFile(const std::filesystem::path& path, double sampleRate,
                  const std::vector<std::vector<float>>& channels) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(sampleRate));
    info.channels = static_cast<int>(std::max<std::size_t>(channels.size(), 1));
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const std::size_t frames = channels.empty() ? 0 : channels[0].size();
    std::vector<float> interleaved(frames * static_cast<std::size_t>(info.channels));
    for (std::size_t c = 0; c < channels.size(); ++c)
        for (std::size_t i = 0; i < frames; ++i)
            interleaved[i * channels.size() + c] = channels[c][i];

    SNDFILE* file = sf_open(path.string().c_str(), SFM_WRITE, &info);
    std::error_code ec;
    if (file == nullptr) {
        const std::string why = sf_strerror(nullptr);
        std::filesystem::remove(path, ec);
        throw ProcessingError(path.string() + ": cannot write audio file: " + why);
    }
    const sf_count_t written =
        sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    const int closed = sf_close(file);
    if (written != static_cast<sf_count_t>(frames) || closed != 0) {
        std::filesystem::remove(path, ec);
        throw ProcessingError(path.string() + ": writing the audio file failed");
    }
}

namespace {

double numberOr(const nlohmann::json& params, const char* key, double fallback,
                const std::string& name) {
    if (!params.contains(key))
        return fallback;
    if (!params[key].is_number() || !std::isfinite(params[key].get<double>()))
        throw PatchError("input '" + name + "': \"" + key + "\" must be a number");
    return params[key].get<double>();
}

// A short phrase with a chord, a glide and a noise burst: something to hear spectral effects on.
void fillDemo(std::vector<float>& out, double rate) {
    const double twoPi = 2.0 * std::numbers::pi;
    const double chord[] = {220.0, 277.18, 329.63, 440.0};
    std::uint32_t noise = 22222;
    double glidePhase = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double beat = std::fmod(t, 0.75);
        double s = 0.0;
        for (std::size_t k = 0; k < 4; ++k)
            s += 0.12 * std::sin(twoPi * chord[k] * t + static_cast<double>(k)) *
                 std::exp(-2.0 * beat);
        glidePhase += twoPi * (300.0 + 900.0 * (0.5 + 0.5 * std::sin(twoPi * 0.25 * t))) / rate;
        s += 0.15 * std::sin(glidePhase);
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        s += 0.1 * white * std::exp(-30.0 * beat);
        out[i] = static_cast<float>(s);
    }
}

} // namespace

std::vector<float> makeSignal(const nlohmann::json& params, double rate, const std::string& name,
                              std::int64_t maxSamples) {
    const std::string kind =
        params.at("signal").is_string() ? params["signal"].get<std::string>() : "";
    const double seconds = numberOr(params, "seconds", kind == "demo" ? 4.0 : 2.0, name);
    double lengthSamples = numberOr(params, "length", seconds * rate, name);
    if (lengthSamples < 0 || lengthSamples > 1e9)
        throw PatchError("input '" + name + "': length must be from 0 to 1e9 samples");
    std::vector<float> out(static_cast<std::size_t>(
        std::min(lengthSamples, static_cast<double>(std::max<std::int64_t>(maxSamples, 0)))));
    const double amplitude = numberOr(params, "amplitude", 0.5, name);
    if (kind == "sine") {
        const double f = numberOr(params, "frequency", 440.0, name);
        const double phase = numberOr(params, "phase", 0.0, name);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<float>(
                amplitude *
                std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / rate + phase));
    } else if (kind == "impulse") {
        const double at = numberOr(params, "at", 0.0, name);
        if (at >= 0 && at < static_cast<double>(out.size()))
            out[static_cast<std::size_t>(at)] =
                static_cast<float>(numberOr(params, "amplitude", 1.0, name));
    } else if (kind == "noise") {
        const double seed = numberOr(params, "seed", 1.0, name);
        if (seed < 0 || seed > 4294967295.0)
            throw PatchError("input '" + name + "': seed must be from 0 to 4294967295");
        auto state = static_cast<std::uint32_t>(seed);
        for (float& s : out) {
            state = state * 1664525u + 1013904223u;
            s = static_cast<float>(amplitude * (static_cast<double>(state >> 8) / 8388608.0 - 1.0));
        }
    } else if (kind == "demo") {
        fillDemo(out, rate);
    } else {
        throw PatchError("input '" + name + "': unknown signal '" + kind +
                         "' (sine, impulse, noise or demo)");
    }
    return out;
}

} // namespace host
