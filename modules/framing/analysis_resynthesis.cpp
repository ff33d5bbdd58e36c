// The road between audio and frames: staggered windowed analysis into frames, and overlap-add
// resynthesis of frames back into audio.
#include <algorithm>
#include <array>
#include <span>

#include "modules/common/frame_pins.h"
#include "modules/common/hop_grid.h"
#include "modules/common/registration.h"
#include "sdk/mp_sdk.h"
#include "spectral/arithmetic/float_range.h"
#include "spectral/arithmetic/frame.h"
#include "spectral/framing/framing_windows.h"
#include "spectral/transforms/fft.h"
#include "spectral/transforms/saturating_fft.h"

namespace {

constexpr int kMaxVoices = 8;
using kit::FrameBuffer;

// A window of up to the largest transform length, held in place so a change of size allocates
// nothing; the current window is its first frameLength values.
using WindowArray = std::array<float, spectral::kMaxFrameLength>;

std::span<float> windowOf(WindowArray& window, int frameLength) noexcept {
    return std::span(window).first(static_cast<std::size_t>(frameLength));
}

// Cuts audio into K staggered fills of N samples (optionally Hann-windowed), transforms each full
// fill and sends it at the sample where the buffer's next fill begins. A three-valued gate decides
// whether full fills are sent, and after a stop lets the fills already begun run out.
class KWZ_Audio2FFT : public MpBase2 {
public:
    AudioInPin audioIn;     // 0
    EnumInPin sizeCode;     // 1
    EnumInPin overlapCode;  // 2
    EnumInPin mode;         // 3 (0 stop with run-out, 1 run, 2 follow the input's streaming)
    EnumInPin windowSwitch; // 4
    BlobOutPin frameOut;    // 5

    KWZ_Audio2FFT() {
        registerPins(audioIn, sizeCode, overlapCode, mode, windowSwitch, frameOut);
        setBlockFunction(&KWZ_Audio2FFT::process);
        setSleepMode(false);
    }

    void onPinsChanged() override {
        if (windowSwitch.isUpdated())
            windowOn = windowSwitch.getValue() != 0;
        if (mode.isUpdated())
            applyMode();
        else
            followStreaming();
        applyShape();
    }

    // The samples where some fill begins or completes go one by one, as the gate and the pending
    // count may change there; between them every buffer takes the whole run at once.
    void process(int sampleFrames) {
        const float* in = audioIn.getBuffer();
        // Until both a size and an overlap have been chosen there is nothing to fill.
        if (format.frameLength <= 0 || format.overlap <= 0) {
            if (sampleFrames > 0)
                closeGateWhenRunOut();
            return;
        }
        for (int s = 0; s < sampleFrames;) {
            closeGateWhenRunOut();
            const int run = std::min(samplesToNextFill(), sampleFrames - s);
            if (run <= 0) {
                for (int j = 0; j < format.overlap; ++j)
                    advanceBuffer(j, in[s], blockPosition() + s);
                ++s;
            } else {
                const std::span<const float> samples(in + s, static_cast<std::size_t>(run));
                for (int j = 0; j < format.overlap; ++j)
                    advanceBufferRun(j, samples);
                s += run;
            }
        }
    }

private:
    enum class Gate { Off, RunningOut, Running };
    // The mode pin's value; values other than these three act as FollowStreaming once, when set,
    // without following later changes.
    enum class AnalysisMode : std::int32_t { StopWithRunOut = 0, Run = 1, FollowStreaming = 2 };

    void applyMode() {
        analysisMode = static_cast<AnalysisMode>(mode.getValue());
        if (analysisMode == AnalysisMode::StopWithRunOut) {
            if (gate == Gate::Running)
                gate = Gate::RunningOut;
        } else if (analysisMode == AnalysisMode::Run) {
            gate = Gate::Running;
        } else {
            gate = audioIn.isStreaming() ? Gate::Running : Gate::RunningOut;
            followStreaming();
        }
    }

    void followStreaming() {
        if (!audioIn.isUpdated() || analysisMode != AnalysisMode::FollowStreaming)
            return;
        if (audioIn.isStreaming())
            gate = Gate::Running;
        else if (gate == Gate::Running)
            gate = Gate::RunningOut;
    }

    // A size or overlap choice outside the valid codes is ignored, so the buffers never see N
    // above 16384 or K above 8, and a transform never gets N = 0.
    void applyShape() {
        const kit::FormatUpdate codes = format.take(sizeCode, overlapCode);
        if (codes.sizeChanged)
            spectral::fillPeriodicHann(windowOf(window, format.frameLength));
        if (codes.anyChanged())
            resetFills();
    }

    void resetFills() {
        for (FrameBuffer& buffer : analysisBuffers)
            buffer.setBinCount(format.binCount());
        if (format.overlap > 0) {
            const int hop = format.hop();
            for (int j = 0; j < format.overlap; ++j)
                fillCounts[static_cast<std::size_t>(j)] = -j * hop;
        }
        pendingFrames = 0;
    }

    // A run out is over once no frame is owed; nothing between two fill events can change that.
    void closeGateWhenRunOut() noexcept {
        if (pendingFrames == 0 && gate == Gate::RunningOut)
            gate = Gate::Off;
    }

    // Samples before the next one at which a buffer begins or completes a fill (0: this one).
    int samplesToNextFill() const noexcept {
        int run = format.frameLength;
        for (int j = 0; j < format.overlap; ++j) {
            const int count = fillCounts[static_cast<std::size_t>(j)];
            const int untilFill =
                count < 0 ? -count : (count == 0 ? 0 : format.frameLength - count);
            run = std::min(run, std::max(untilFill, 0));
        }
        return run;
    }

    // A run that holds no fill event for buffer j: waiting samples are counted, the others
    // written (windowed) from the buffer's count on.
    void advanceBufferRun(int j, std::span<const float> samples) noexcept {
        int& count = fillCounts[static_cast<std::size_t>(j)];
        const int length = static_cast<int>(samples.size());
        if (count < 0) {
            count += length;
            return;
        }
        const auto start = static_cast<std::size_t>(count);
        const std::span<float> out =
            analysisBuffers[static_cast<std::size_t>(j)].floats().subspan(start, samples.size());
        if (windowOn)
            spectral::applyWindow(samples, std::span(window).subspan(start), out);
        else
            std::copy(samples.begin(), samples.end(), out.begin());
        count += length;
    }

    void writeSample(FrameBuffer& buffer, int position, float x) noexcept {
        buffer.floats()[static_cast<std::size_t>(position)] =
            windowOn ? x * window[static_cast<std::size_t>(position)] : x;
    }

    // One input sample for buffer j: wait, write, begin a first fill, or complete a fill.
    void advanceBuffer(int j, float x, std::int32_t position) {
        int& count = fillCounts[static_cast<std::size_t>(j)];
        FrameBuffer& buffer = analysisBuffers[static_cast<std::size_t>(j)];
        if (count < 0) {
            ++count;
            return;
        }
        if (count > 0 && count < format.frameLength) {
            writeSample(buffer, count, x);
            ++count;
            return;
        }
        if (count == 0) {
            if (gate == Gate::Running)
                ++pendingFrames;
        } else {
            completeFill(buffer, position);
        }
        // x begins the buffer's next fill.
        writeSample(buffer, 0, x);
        count = 1;
    }

    void completeFill(FrameBuffer& buffer, std::int32_t position) {
        if (gate == Gate::Off) {
            if (pendingFrames > 0)
                --pendingFrames;
            return;
        }
        spectral::realFftForwardSaturating(buffer.floats().data(),
                                           static_cast<unsigned>(format.frameLength));
        kit::sendFrame(*this, frameOut, buffer.bins(), position);
        if (pendingFrames > 0 && gate == Gate::RunningOut)
            --pendingFrames;
        if (pendingFrames <= 0 && gate == Gate::Running)
            ++pendingFrames;
    }

    kit::FrameFormat format;
    AnalysisMode analysisMode = AnalysisMode::Run;
    bool windowOn = true;
    std::array<FrameBuffer, kMaxVoices> analysisBuffers{};
    WindowArray window{};
    std::array<int, kMaxVoices> fillCounts{};
    int pendingFrames = 0;
    Gate gate = Gate::Running;
};

// Overlap-adds inverse transforms of incoming frames in up to 8 voices through a synthesis window
// shaped for the overlap measured from the spacing of the frames.
class KWZ_FFT2Audio : public MpBase2 {
public:
    BlobInPin frameIn;    // 0
    AudioOutPin audioOut; // 1

    KWZ_FFT2Audio() {
        registerPins(frameIn, audioOut);
        setBlockFunction(&KWZ_FFT2Audio::process);
    }

    void onPinsChanged() override {
        if (!frameIn.isUpdated() || activeVoices >= kMaxVoices)
            return;
        const std::int64_t sizeBytes = frameIn.getValue().byteCount();
        if (!spectral::isValidFrameSize(sizeBytes))
            return;
        const int n = spectral::frameLengthFromSize(sizeBytes);
        if (!audioOut.isStreaming())
            reportStreaming(audioOut, true);
        if (n != frameLength) {
            frameLength = n;
            silenceVoices();
            rebuildWindow();
        } else if (activeVoices > 0) {
            followOverlap();
        }
        startVoice();
    }

    void process(int sampleFrames) {
        const std::span<float> out(audioOut.getBuffer(), static_cast<std::size_t>(sampleFrames));
        std::fill(out.begin(), out.end(), 0.0f);
        const std::array<int, kMaxVoices> startPositions = voicePositions;
        // Voices are summed one after the other so that every sample adds them in voice order.
        int playedSamples = 0;
        for (int j = 0; j < kMaxVoices; ++j)
            playedSamples = std::max(playedSamples, playVoice(j, out));
        if (!spectral::allFinite(out))
            remixSaturating(startPositions, out);
        if (activeVoices == 0 && playedSamples < sampleFrames && audioOut.isStreaming())
            reportStreaming(audioOut, false, blockPosition() + playedSamples);
    }

private:
    void silenceVoices() {
        activeVoices = 0;
        voicePositions.fill(frameLength);
    }

    void rebuildWindow() {
        spectral::fillOverlapAddWindow(windowOf(window, frameLength), measuredOverlap);
    }

    // Overlap = N / samples played by the latest voice; an unusable spacing (including two frames
    // at one sample) silences every voice and keeps the window.
    void followOverlap() {
        const int spacing = voicePositions[static_cast<std::size_t>(lastVoice)];
        const int measured = spectral::measureOverlap(frameLength, spacing);
        if (!spectral::isValidOverlap(measured)) {
            silenceVoices();
        } else if (measured != measuredOverlap) {
            measuredOverlap = measured;
            rebuildWindow();
        }
    }

    void startVoice() {
        const auto idle = std::find_if(voicePositions.begin(), voicePositions.end(),
                                       [this](int p) { return p >= frameLength; });
        const auto j = static_cast<std::size_t>(idle - voicePositions.begin());
        FrameBuffer& buffer = voiceBuffers[j];
        buffer.setBinCount(kit::binCount(frameIn.getValue()));
        kit::copyBins(frameIn.getValue(), buffer.bins());
        spectral::realFftInverseSaturating(buffer.floats().data(),
                                           static_cast<unsigned>(frameLength));
        voicePositions[j] = 0;
        ++activeVoices;
        lastVoice = static_cast<int>(j);
    }

    // Adds voice j's windowed samples into out; returns how many samples it played.
    int playVoice(int j, std::span<float> out) noexcept {
        int& position = voicePositions[static_cast<std::size_t>(j)];
        if (position >= frameLength)
            return 0;
        const int count = std::min(static_cast<int>(out.size()), frameLength - position);
        const auto start = static_cast<std::size_t>(position);
        const auto length = static_cast<std::size_t>(count);
        spectral::addWindowed(
            voiceBuffers[static_cast<std::size_t>(j)].floats().subspan(start, length),
            std::span(window).subspan(start), out);
        position += count;
        if (position == frameLength)
            --activeVoices;
        return count;
    }

    // The block mixed again in double precision and held to the float range, for voices whose
    // samples lie so near it that the window's peak (above 1) or their sum overflowed.
    void remixSaturating(const std::array<int, kMaxVoices>& startPositions,
                         std::span<float> out) const noexcept {
        for (std::size_t i = 0; i < out.size(); ++i) {
            double sum = 0.0;
            for (std::size_t j = 0; j < kMaxVoices; ++j) {
                const std::size_t p = static_cast<std::size_t>(startPositions[j]) + i;
                if (p < static_cast<std::size_t>(frameLength))
                    sum += static_cast<double>(voiceBuffers[j].floats()[p]) *
                           static_cast<double>(window[p]);
            }
            out[i] = spectral::holdToFloatRange(sum);
        }
    }

    int frameLength = 0;
    int measuredOverlap = 2;
    std::array<FrameBuffer, kMaxVoices> voiceBuffers{};
    WindowArray window{};
    std::array<int, kMaxVoices> voicePositions{};
    int activeVoices = 0;
    int lastVoice = 0;
};

const bool registered = kit::registerParts({
    {gmpi::audioPart, u"KWZ_Audio2FFT", &createPart<KWZ_Audio2FFT>},
    {gmpi::audioPart, u"KWZ_FFT2Audio", &createPart<KWZ_FFT2Audio>},
});

} // namespace
