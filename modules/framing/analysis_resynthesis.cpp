// The road between audio and frames: staggered windowed analysis into frames, and overlap-add
// resynthesis of frames back into audio.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "sdk/mp_sdk.h"
#include "spectral/fft.h"
#include "spectral/frame.h"
#include "spectral/framing_windows.h"

namespace {

constexpr int kMaxVoices = 8;
using TransformBuffer = std::array<float, spectral::kMaxTransformFloats>;

std::int32_t frameBytes(int n) noexcept {
    return static_cast<std::int32_t>((n / 2 + 1) * static_cast<int>(sizeof(spectral::ComplexBin)));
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
        if (frameLength <= 0 || overlap <= 0) {
            if (sampleFrames > 0)
                closeGateWhenRunOut();
            return;
        }
        for (int s = 0; s < sampleFrames;) {
            closeGateWhenRunOut();
            const int run = std::min(samplesToNextFill(), sampleFrames - s);
            if (run <= 0) {
                for (int j = 0; j < overlap; ++j)
                    advanceBuffer(j, in[s], blockPosition() + s);
                ++s;
            } else {
                const std::span<const float> samples(in + s, static_cast<std::size_t>(run));
                for (int j = 0; j < overlap; ++j)
                    advanceBufferRun(j, samples);
                s += run;
            }
        }
    }

private:
    static constexpr int kGateOff = 0;
    static constexpr int kGateRunningOut = 1;
    static constexpr int kGateRunning = 2;

    void applyMode() {
        analysisMode = mode.getValue();
        if (analysisMode == 0) {
            if (gate == kGateRunning)
                gate = kGateRunningOut;
        } else if (analysisMode == 1) {
            gate = kGateRunning;
        } else {
            gate = audioIn.isStreaming() ? kGateRunning : kGateRunningOut;
            followStreaming();
        }
    }

    void followStreaming() {
        if (!audioIn.isUpdated() || analysisMode != 2)
            return;
        if (audioIn.isStreaming())
            gate = kGateRunning;
        else if (gate == kGateRunning)
            gate = kGateRunningOut;
    }

    // A size or overlap choice outside the valid codes maps to 0 and is ignored, so the
    // buffers never see N above 16384 or K above 8, and a transform never gets N = 0.
    void applyShape() {
        const int newLength = sizeCode.isUpdated() ? spectral::frameLengthFromCode(sizeCode) : 0;
        const int newOverlap = overlapCode.isUpdated() ? spectral::overlapFromCode(overlapCode) : 0;
        if (newLength > 0 && newLength != frameLength) {
            frameLength = newLength;
            window.resize(static_cast<std::size_t>(frameLength));
            spectral::fillPeriodicHann(window);
            if (newOverlap > 0)
                overlap = newOverlap;
        } else if (newOverlap > 0 && newOverlap != overlap) {
            overlap = newOverlap;
        } else {
            return;
        }
        resetFills();
    }

    void resetFills() {
        if (overlap > 0) {
            const int hop = frameLength / overlap;
            for (int j = 0; j < overlap; ++j)
                fillCounts[static_cast<std::size_t>(j)] = -j * hop;
        }
        pendingFrames = 0;
    }

    // A run out is over once no frame is owed; nothing between two fill events can change that.
    void closeGateWhenRunOut() noexcept {
        if (pendingFrames == 0 && gate == kGateRunningOut)
            gate = kGateOff;
    }

    // Samples before the next one at which a buffer begins or completes a fill (0: this one).
    int samplesToNextFill() const noexcept {
        int run = frameLength;
        for (int j = 0; j < overlap; ++j) {
            const int count = fillCounts[static_cast<std::size_t>(j)];
            const int untilFill = count < 0 ? -count : (count == 0 ? 0 : frameLength - count);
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
            std::span(analysisBuffers[static_cast<std::size_t>(j)]).subspan(start, samples.size());
        if (windowOn)
            spectral::applyWindow(samples, std::span(window).subspan(start), out);
        else
            std::copy(samples.begin(), samples.end(), out.begin());
        count += length;
    }

    void writeSample(TransformBuffer& buffer, int position, float x) noexcept {
        buffer[static_cast<std::size_t>(position)] =
            windowOn ? x * window[static_cast<std::size_t>(position)] : x;
    }

    // One input sample for buffer j: wait, write, begin a first fill, or complete a fill.
    void advanceBuffer(int j, float x, std::int32_t position) {
        int& count = fillCounts[static_cast<std::size_t>(j)];
        TransformBuffer& buffer = analysisBuffers[static_cast<std::size_t>(j)];
        if (count < 0) {
            ++count;
            return;
        }
        if (count > 0 && count < frameLength) {
            writeSample(buffer, count, x);
            ++count;
            return;
        }
        if (count == 0) {
            if (gate == kGateRunning)
                ++pendingFrames;
        } else {
            completeFill(buffer, position);
        }
        // x begins the buffer's next fill.
        writeSample(buffer, 0, x);
        count = 1;
    }

    void completeFill(TransformBuffer& buffer, std::int32_t position) {
        if (gate == kGateOff) {
            if (pendingFrames > 0)
                --pendingFrames;
            return;
        }
        spectral::realFftForward(buffer.data(), static_cast<unsigned>(frameLength));
        frameOut.valueForWriting().setBytes(frameBytes(frameLength), buffer.data());
        sendPinValue(frameOut, position);
        if (pendingFrames > 0 && gate == kGateRunningOut)
            --pendingFrames;
        if (pendingFrames <= 0 && gate == kGateRunning)
            ++pendingFrames;
    }

    int frameLength = 0;
    int overlap = 0;
    int analysisMode = 1;
    bool windowOn = true;
    std::array<TransformBuffer, kMaxVoices> analysisBuffers{};
    std::vector<float> window;
    std::array<int, kMaxVoices> fillCounts{};
    int pendingFrames = 0;
    int gate = kGateRunning;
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
        startVoice(sizeBytes);
    }

    void process(int sampleFrames) {
        const std::span<float> out(audioOut.getBuffer(), static_cast<std::size_t>(sampleFrames));
        std::fill(out.begin(), out.end(), 0.0f);
        // Voices are summed one after the other so that every sample adds them in voice order.
        int playedSamples = 0;
        for (int j = 0; j < kMaxVoices; ++j)
            playedSamples = std::max(playedSamples, playVoice(j, out));
        if (activeVoices == 0 && playedSamples < sampleFrames && audioOut.isStreaming())
            reportStreaming(audioOut, false, blockPosition() + playedSamples);
    }

private:
    void silenceVoices() {
        activeVoices = 0;
        voicePositions.fill(frameLength);
    }

    void rebuildWindow() {
        window.resize(static_cast<std::size_t>(frameLength));
        spectral::fillOverlapAddWindow(window, measuredOverlap);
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

    void startVoice(std::int64_t sizeBytes) {
        const auto idle = std::find_if(voicePositions.begin(), voicePositions.end(),
                                       [this](int p) { return p >= frameLength; });
        const auto j = static_cast<std::size_t>(idle - voicePositions.begin());
        TransformBuffer& buffer = voiceBuffers[j];
        std::memcpy(buffer.data(), frameIn.getValue().bytes(), static_cast<std::size_t>(sizeBytes));
        spectral::realFftInverse(buffer.data(), static_cast<unsigned>(frameLength));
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
            std::span(voiceBuffers[static_cast<std::size_t>(j)]).subspan(start, length),
            std::span(window).subspan(start), out);
        position += count;
        if (position == frameLength)
            --activeVoices;
        return count;
    }

    int frameLength = 0;
    int measuredOverlap = 2;
    std::array<TransformBuffer, kMaxVoices> voiceBuffers{};
    std::vector<float> window;
    std::array<int, kMaxVoices> voicePositions{};
    int activeVoices = 0;
    int lastVoice = 0;
};

const bool registered =
    registerModule(gmpi::audioPart, u"KWZ_Audio2FFT", &createPart<KWZ_Audio2FFT>) &&
    registerModule(gmpi::audioPart, u"KWZ_FFT2Audio", &createPart<KWZ_FFT2Audio>);

} // namespace
