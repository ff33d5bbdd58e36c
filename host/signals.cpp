// The built-in signals, each sample computed from its index and the generator's running state.
#include "host/signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/patch.h"
#include "host/suggest.h"

namespace host {
namespace {

enum class Kind { sine, impulse, noise, demo };

// A missing key gives the fallback; a present key must be a finite number, integers included, and
// the type is checked before get<double> is called.
double numberOr(const nlohmann::json& params, const char* key, double fallback,
                const std::string& name) {
    if (!params.contains(key))
        return fallback;
    if (!params[key].is_number() || !std::isfinite(params[key].get<double>()))
        throw PatchError("input '" + name + "': \"" + key + "\" must be a number");
    return params[key].get<double>();
}

// One mono signal; the formulas are those the examples' outputs were made with.
class Signal final : public AudioSource {
public:
    // Only the generator's kind, length and rate are fixed here; makeSignal sets the public fields
    // below after construction.
    Signal(Kind kind, std::int64_t frames, double rate)
        : kind_(kind), frames_(frames), rate_(rate) {}

    double amplitude = 0.5;
    double frequencyHz = 440.0;
    double phase = 0.0;
    // index_ starts at 0 and only grows, so -1 never matches any sample.
    std::int64_t impulseIndex = -1; // none
    std::uint32_t noiseState = 0;

    std::size_t channelCount() const override { return 1; }
    std::int64_t frames() const override { return frames_; }

    // Writes only channel 0; past frames_ it writes zeros without calling next, so the noise state
    // stops advancing once the signal ends.
    void read(std::span<std::vector<float>> channels, int count) override {
        float* out = channels[0].data();
        for (int i = 0; i < count; ++i, ++index_)
            out[i] = index_ < frames_ ? next() : 0.0f;
    }

private:
    float next() {
        const auto i = static_cast<double>(index_);
        switch (kind_) {
        case Kind::sine:
            // The phase is computed from the index and not accumulated, so it does not drift: at
            // 440 Hz and 48000 Hz, sample 48000 gives the same value as sample 0.
            return static_cast<float>(
                amplitude * std::sin(2.0 * std::numbers::pi * frequencyHz * i / rate_ + phase));
        case Kind::impulse:
            return index_ == impulseIndex ? static_cast<float>(amplitude) : 0.0f;
        case Kind::noise:
            // A linear congruential step, wrapping modulo 2^32 through unsigned arithmetic; the
            // top 24 bits, divided by 2^23 and minus 1, fall in [-1, 1): a state of 0 gives -1,
            // and a shifted value of 8388608 gives 0.
            noiseState = noiseState * 1664525u + 1013904223u;
            return static_cast<float>(amplitude *
                                      (static_cast<double>(noiseState >> 8) / 8388608.0 - 1.0));
        case Kind::demo:
            return nextDemo(i);
        }
        // Reached by none of the four kinds.
        return 0.0f;
    }

    // A short phrase with a chord, a glide and a noise burst: something to hear spectral effects
    // on.
    float nextDemo(double i) {
        const double twoPi = 2.0 * std::numbers::pi;
        const double chord[] = {220.0, 277.18, 329.63, 440.0};
        const double t = i / rate_;
        // Time within a 0.75 s beat, restarting at 0 every beat; the chord decays by exp(-2·beat),
        // to about 0.22 at the end of each beat.
        const double beat = std::fmod(t, 0.75);
        double s = 0.0;
        for (std::size_t k = 0; k < 4; ++k)
            s += 0.12 * std::sin(twoPi * chord[k] * t + static_cast<double>(k)) *
                 std::exp(-2.0 * beat);
        // The glide sweeps from 300 Hz to 1200 Hz and back every 4 s; because the frequency
        // changes, the phase is accumulated rather than computed from t.
        glidePhase_ += twoPi * (300.0 + 900.0 * (0.5 + 0.5 * std::sin(twoPi * 0.25 * t))) / rate_;
        s += 0.15 * std::sin(glidePhase_);
        noiseState = noiseState * 1664525u + 1013904223u;
        const double white = static_cast<double>(noiseState >> 8) / 8388608.0 - 1.0;
        // The burst decays by exp(-30·beat), to about 0.05 by 0.1 s into each beat; the peaks of
        // the chord, glide and burst sum to at most 0.73.
        s += 0.1 * white * std::exp(-30.0 * beat);
        return static_cast<float>(s);
    }

    Kind kind_;
    std::int64_t frames_;
    double rate_;
    std::int64_t index_ = 0;
    double glidePhase_ = 0.0;
};

} // namespace

std::unique_ptr<AudioSource> makeSignal(const nlohmann::json& params, double rate,
                                        const std::string& name) {
    static const std::vector<std::string> kSignalKeys{"signal",    "seconds", "length", "amplitude",
                                                      "frequency", "phase",   "at",     "seed"};
    // Keys are checked before anything is read, so an unknown key is reported before a bad signal
    // name.
    for (const auto& [key, value] : params.items())
        if (std::find(kSignalKeys.begin(), kSignalKeys.end(), key) == kSignalKeys.end())
            throw PatchError("input '" + name + "': unknown key '" + key + "'" +
                             didYouMean(key, kSignalKeys));
    // A "signal" that is not a string becomes "", which is then reported as unknown signal ''.
    const std::string kind =
        params.at("signal").is_string() ? params["signal"].get<std::string>() : "";
    static const std::vector<std::pair<std::string, Kind>> kKinds{{"sine", Kind::sine},
                                                                  {"impulse", Kind::impulse},
                                                                  {"noise", Kind::noise},
                                                                  {"demo", Kind::demo}};
    const auto found =
        std::find_if(kKinds.begin(), kKinds.end(), [&](const auto& k) { return k.first == kind; });
    if (found == kKinds.end())
        throw PatchError("input '" + name + "': unknown signal '" + kind +
                         "' (sine, impulse, noise or demo)");
    // "length" in samples overrides "seconds": a 2 s default at 48000 Hz gives 96000 samples, and
    // a fractional length is truncated.
    const double seconds = numberOr(params, "seconds", kind == "demo" ? 4.0 : 2.0, name);
    const double lengthSamples = numberOr(params, "length", seconds * rate, name);
    // Also refuses a product of seconds and rate too large to fit the bound, before it is
    // converted to an integer.
    if (!(lengthSamples >= 0 && lengthSamples <= 1e9))
        throw PatchError("input '" + name + "': length must be from 0 to 1e9 samples");
    auto signal =
        std::make_unique<Signal>(found->second, static_cast<std::int64_t>(lengthSamples), rate);
    signal->amplitude =
        numberOr(params, "amplitude", found->second == Kind::impulse ? 1.0 : 0.5, name);
    signal->frequencyHz = numberOr(params, "frequency", 440.0, name);
    signal->phase = numberOr(params, "phase", 0.0, name);
    // An impulse outside the signal is no impulse; checked as a double so that no huge value is
    // converted.
    const double at = numberOr(params, "at", 0.0, name);
    // A fractional position is truncated (10.9 gives sample 10); every kind reads "at", but only
    // the impulse uses it.
    if (at >= 0 && at < static_cast<double>(signal->frames()))
        signal->impulseIndex = static_cast<std::int64_t>(at);
    if (found->second == Kind::noise) {
        // Only noise reads the seed, truncated to 32 bits; other kinds accept the key but ignore
        // it.
        const double seed = numberOr(params, "seed", 1.0, name);
        if (seed < 0 || seed > 4294967295.0)
            throw PatchError("input '" + name + "': seed must be from 0 to 4294967295");
        signal->noiseState = static_cast<std::uint32_t>(seed);
    }
    if (found->second == Kind::demo)
        signal->noiseState = 22222;
    return signal;
}

} // namespace host
