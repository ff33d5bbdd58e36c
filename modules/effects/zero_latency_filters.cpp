// Audio through long responses with no delay: a convolver whose response arrives as a blob of
// samples, and a filter whose minimum-phase response is designed from a drawn magnitude curve.
// Both play their response's tail after the input stops, then fall still.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include "modules/common/curve_pins.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/fast_math.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/convolution/partitioned_convolver.h"
#include "spectral/curves/curve.h"
#include "spectral/curves/curve_filters.h"
#include "spectral/curves/minimum_phase.h"

namespace {

// The wet level's exponential curve: 0 at level 0, 1 at level 10, levels outside (and NaN)
// taken as the nearer end, so the factor is always 0..1.
float wetGainOf(float level) noexcept {
    const float a = level > 0.0f ? std::min(0.1f * level, 1.0f) : 0.0f;
    return 1.0f - (1.0f - spectral::fastExp(3.0f * (a - 1.0f))) * 1.0523957f;
}

// Convolves with a response of 32-bit float samples: 512 taps directly, the rest in partitions
// of 512 (262,144 samples at most). A new response restarts the convolution from silence.
class KWZ_NMZLConvolver : public MpBase2 {
public:
    AudioInPin audioIn;        // 0
    BlobInPin impulseResponse; // 1 32-bit little-endian float samples, no header
    FloatInPin wetLevel;       // 2 0..10
    AudioOutPin audioOut;      // 3

    KWZ_NMZLConvolver() {
        registerPins(audioIn, impulseResponse, wetLevel, audioOut);
        setBlockFunction(&KWZ_NMZLConvolver::process);
    }

    void onPinsChanged() override {
        if (wetLevel.isUpdated())
            wetGain = wetGainOf(wetLevel);
        if (impulseResponse.isUpdated())
            takeResponse();
        if (audioIn.isUpdated() && irSampleCount != 0) {
            running = true;
            if (!audioOut.isStreaming())
                reportStreaming(audioOut, true);
            // The tail lasts the response's full length, also beyond the taps used.
            tailCountdown = audioIn.isStreaming() ? 0 : irSampleCount;
        }
    }

    void process(int sampleFrames) {
        const float* in = audioIn.getBuffer();
        float* out = audioOut.getBuffer();
        if (!running) {
            std::fill_n(out, sampleFrames, 0.0f);
            return;
        }
        for (int i = 0; i < sampleFrames; ++i) {
            out[i] = convolver.process(in[i]) * wetGain;
            if (tailCountdown != 0 && --tailCountdown == 0) {
                silence(blockPosition() + i + 1);
                std::fill(out + i + 1, out + sampleFrames, 0.0f);
                return;
            }
        }
    }

private:
    using Convolver = spectral::PartitionedConvolver<512, 512>;

    // An empty blob, or one that is not whole samples, unloads the response.
    void takeResponse() {
        const MpBlob& blob = impulseResponse.getValue();
        const std::int64_t sizeBytes = blob.byteCount();
        if (blob.bytes() == nullptr || sizeBytes <= 0 || sizeBytes % 4 != 0) {
            irSampleCount = 0;
            silence(-1);
            return;
        }
        irSampleCount = sizeBytes / 4;
        // Copied out first: the blob's bytes need not be aligned for floats.
        const auto used = static_cast<std::size_t>(std::min(irSampleCount, Convolver::kMaxTaps));
        std::memcpy(taps.data(), blob.bytes(), used * sizeof(float));
        convolver.setResponse(std::span(taps.data(), used));
        convolver.reset();
        if (tailCountdown != 0) {
            silence(-1);
        } else if (audioIn.isStreaming() && !audioOut.isStreaming()) {
            running = true;
            reportStreaming(audioOut, true);
        }
    }

    // Ends a tail, or the output after a bad response: history cleared, output zero and not
    // streaming from position on.
    void silence(std::int32_t position) {
        convolver.reset();
        tailCountdown = 0;
        running = false;
        if (audioOut.isStreaming())
            reportStreaming(audioOut, false, position);
    }

    Convolver convolver;
    std::array<float, static_cast<std::size_t>(Convolver::kMaxTaps)> taps{};
    std::int64_t irSampleCount = 0;
    std::int64_t tailCountdown = 0;
    float wetGain = 1.0f;
    bool running = false;
};

// A minimum-phase FIR of 1024 to 16384 taps whose magnitudes follow a drawn curve, run with a
// head of 256 taps and partitions of 256. Curve changes are sampled at once and designed when the
// running filter completes its next block of 256 samples; a new length clears the filter, which
// has no taps until then.
class KWZ_NMZLSpecFilt : public MpBase2 {
public:
    AudioInPin audioIn;      // 0
    EnumInPin lengthChoice;  // 1 N = 2^(v + 10), v 0..4 (codes outside are held to them)
    StringInPin curveText;   // 2 magnitude curve
    EnumInPin interpolation; // 3
    FloatInPin topFrequency; // 4 Hz at the curve's right end; below 1 Hz, Nyquist
    FloatInPin gain;         // 5 dB with gainScale 1, else a factor gain / 10
    EnumInPin gainScale;     // 6 1 = level position scale
    AudioOutPin audioOut;    // 7

    KWZ_NMZLSpecFilt() {
        registerPins(audioIn, lengthChoice, curveText, interpolation, topFrequency, gain, gainScale,
                     audioOut);
        setBlockFunction(&KWZ_NMZLSpecFilt::process);
        curve.count = 0;
    }

    void onPinsChanged() override {
        bool resample = false;
        if (lengthChoice.isUpdated()) {
            filterLength = 1024 << std::clamp(lengthChoice.getValue(), 0, 4);
            convolver.setResponse({});
            convolver.reset();
            resample = true;
        }
        if (curveText.isUpdated() && kit::parseCurvePin(curveText, 0.0f, 1.0f, 0.0f, 1.0f, curve))
            resample = true;
        if (topFrequency.isUpdated() || gain.isUpdated())
            resample = true;
        if (kit::takeInterpolation(interpolation, interpolationMode))
            resample = true;
        if (kit::takeLevelScale(gainScale, levelScale))
            resample = true;
        if (audioIn.isUpdated())
            followInput();
        if (resample) {
            sampleMagnitudes();
            redesignPending = true;
        }
    }

    void process(int sampleFrames) {
        const float* in = audioIn.getBuffer();
        float* out = audioOut.getBuffer();
        if (state != State::Filtering) {
            std::fill_n(out, sampleFrames, heldSample);
            return;
        }
        for (int i = 0; i < sampleFrames; ++i) {
            if (redesignPending && convolver.blockComplete()) {
                design();
                redesignPending = false;
            }
            out[i] = convolver.process(in[i]);
            if (tailCountdown != 0 && --tailCountdown == 0) {
                hold(out[i], blockPosition() + i);
                std::fill(out + i + 1, out + sampleFrames, heldSample);
                return;
            }
        }
    }

private:
    enum class State { Idle, Filtering, Holding };
    static constexpr int kPartitionTaps = 256;
    static constexpr float kLogOffset = 1e-6f;
    using Convolver = spectral::PartitionedConvolver<kPartitionTaps, 64>;

    void followInput() {
        state = State::Filtering;
        if (!audioOut.isStreaming())
            reportStreaming(audioOut, true);
        tailCountdown = 0;
        if (audioIn.isStreaming())
            return;
        // Without a length there is no response and no tail to play.
        if (filterLength == 0)
            hold(heldSample, -1);
        else
            tailCountdown = filterLength - kPartitionTaps;
    }

    // The output stops streaming at position (the last sample filtered) and keeps that sample;
    // the delay line is cleared so that a restart replays nothing of the old input.
    void hold(float sample, std::int32_t position) {
        heldSample = sample;
        reportStreaming(audioOut, false, position);
        convolver.reset();
        tailCountdown = 0;
        state = State::Holding;
    }

    // The axis top follows the sample rate of the moment, as a top frequency in Hz must.
    void sampleMagnitudes() {
        if (curve.count == 0 || filterLength == 0)
            return;
        const float axisTop = spectral::curveAxisTop(topFrequency, querySampleRate());
        spectral::sampleFilterGains(curve, interpolationMode, axisTop, gain, levelScale,
                                    magnitudeSpan());
    }

    void design() noexcept {
        if (filterLength == 0)
            return;
        const auto n = static_cast<std::size_t>(filterLength);
        spectral::minimumPhaseResponse(magnitudeSpan(), kLogOffset,
                                       std::span(designBuffer.data(), n + 2));
        convolver.setResponse(std::span(designBuffer.data(), n));
    }

    std::span<float> magnitudeSpan() noexcept {
        return std::span(magnitudes.data(), static_cast<std::size_t>(filterLength / 2 + 1));
    }

    Convolver convolver;
    int filterLength = 0;
    spectral::CurvePoints curve;
    spectral::CurveInterpolation interpolationMode = spectral::CurveInterpolation::Linear;
    bool levelScale = true;
    std::array<float, spectral::kMaxBins> magnitudes{};
    std::array<float, spectral::kMaxTransformFloats> designBuffer{};
    bool redesignPending = false;
    std::int32_t tailCountdown = 0;
    float heldSample = 0.0f;
    State state = State::Idle;
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_NMZLConvolver", &createPart<KWZ_NMZLConvolver>},
    {gmpi::audioPart, u"KWZ_NMZLSpecFilt", &createPart<KWZ_NMZLSpecFilt>},
});

} // namespace
