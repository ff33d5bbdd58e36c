// The example patches run end to end through the command-line host's engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "host/drawing/drawing.h"
#include "host/engine.h"
#include "support/paths.h"
#include "support/table_rows.h"
#include "support/test_numbers.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

struct Loaded {
    std::unique_ptr<host::PluginLibrary> library;
    host::Catalogue catalogue;
};

Loaded load() {
    Loaded l;
    std::string error;
    l.library = host::PluginLibrary::open(kPluginPath, error);
    EXPECT_TRUE(l.library) << error;
    EXPECT_TRUE(l.catalogue.load(host::Catalogue::defaultFolder(), error)) << error;
    return l;
}

// An example patch, changed by edit where given, built with blocks of blockSize and run.
std::unique_ptr<host::Engine> runExamplePatch(const Loaded& l, const std::string& name,
                                              int blockSize,
                                              const std::function<void(host::Patch&)>& edit) {
    host::Patch patch = host::loadPatch(std::string(kSourceDir) + "/examples/" + name);
    if (edit)
        edit(patch);
    auto engine = std::make_unique<host::Engine>(*l.library, l.catalogue);
    host::EngineSettings settings;
    settings.blockSize = blockSize;
    settings.canvasMaker = host::drawing::makeCairoCanvas;
    engine->build(patch, settings);
    engine->run();
    return engine;
}

// The first channel of each named output of an example patch, changed by edit where given.
std::vector<std::vector<float>>
runExampleOutputs(const Loaded& l, const std::string& name, int blockSize,
                  const std::vector<std::string>& outputs,
                  const std::function<void(host::Patch&)>& edit = {}) {
    const auto engine = runExamplePatch(l, name, blockSize, edit);
    std::vector<std::vector<float>> channels;
    for (const std::string& output : outputs)
        channels.push_back(engine->output(output)[0]);
    return channels;
}

std::vector<float> runExample(const Loaded& l, const std::string& name, int blockSize,
                              const std::function<void(host::Patch&)>& edit = {}) {
    return runExampleOutputs(l, name, blockSize, {"out"}, edit)[0];
}

// An edit that gives an example's first input a built-in signal.
std::function<void(host::Patch&)> withSignal(const nlohmann::json& signal) {
    return [signal](host::Patch& patch) { patch.inputs.at(0).signal = signal; };
}

// Error of the output against the input delayed by delay samples, in dB below the input's power,
// over the samples where the overlaps are complete.
double errorDb(const std::vector<float>& input, const std::vector<float>& output, std::size_t delay,
               std::size_t settle) {
    double signal = 0.0, error = 0.0;
    for (std::size_t t = delay + settle; t < output.size(); ++t) {
        const auto x = static_cast<double>(input[t - delay]);
        signal += x * x;
        const double e = static_cast<double>(output[t]) - x;
        error += e * e;
    }
    return 10.0 * std::log10(error / signal);
}

TEST(Examples, AnalysisResynthesisReproducesTheDemoInLineWithIt) {
    const Loaded l = load();
    const std::vector<float> input = runExample(l, "passthrough.json", 64);
    for (int block : {64, 17, 4096}) {
        const std::vector<float> output = runExample(l, "analysis_resynthesis.json", block);
        ASSERT_EQ(output.size(), input.size());
        // The patch drops its latency of 1024 samples. Single-precision transforms of 1024 points
        // leave an error near -120 dB; -90 dB leaves room for rounding while catching any
        // misplaced sample or window.
        EXPECT_LT(errorDb(input, output, 0, 1024), -90.0) << "block size " << block;
    }
}

TEST(Examples, NoiseReductionBringsTheNoisyDemoCloserToTheCleanOne) {
    const Loaded l = load();
    const std::vector<float> clean = runExample(l, "passthrough.json", 64);
    const auto outputs = runExampleOutputs(l, "noise_reduction.json", 64, {"out", "noisy"});
    const double noisyDb = errorDb(clean, outputs[1], 0, 1024);
    const double cleanedDb = errorDb(clean, outputs[0], 0, 1024);
    // The noise lies about 14 dB below the demo and the subtraction takes about 9 dB of it off;
    // 6 dB leaves room for a different noise or rounding while catching a profile that is not used.
    EXPECT_NEAR(noisyDb, -14.0, 1.0);
    EXPECT_LT(cleanedDb, noisyDb - 6.0);
}

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t t = from; t < to; ++t)
        sum += static_cast<double>(x[t]) * static_cast<double>(x[t]);
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The gate opens at one second and closes at five; the input ends at four. The frozen sound
// plays on at one level past the input's end (within 1 dB), and stops once the gate closes.
TEST(Examples, SpectralFreezeHoldsTheSoundPastTheInput) {
    const Loaded l = load();
    const std::vector<float> out = runExample(l, "spectral_freeze.json", 64);
    ASSERT_EQ(out.size(), 288000u);
    const double held = rms(out, 96000, 144000);
    const double pastInput = rms(out, 196000, 240000);
    EXPECT_GT(held, 0.01);
    EXPECT_NEAR(20.0 * std::log10(pastInput / held), 0.0, 1.0);
    EXPECT_LT(rms(out, 250000, 288000), 0.01 * held);
}

// The taps of the impulse response in examples/ir_convolution.json, before their scaling by N/2.
const std::vector<double> kExampleTaps{0.8, 0.4, 0.2, 0.1, -0.24, 0.08};

std::vector<float> convolved(const std::vector<float>& input, const std::vector<double>& taps) {
    std::vector<float> out(input.size());
    for (std::size_t t = 0; t < input.size(); ++t) {
        double acc = 0.0;
        for (std::size_t j = 0; j < taps.size() && j <= t; ++j)
            acc += taps[j] * static_cast<double>(input[t - j]);
        out[t] = static_cast<float>(acc);
    }
    return out;
}

// Method 2 sends the frame half an overlap back, so the convolved demo comes out N/2 = 512 samples
// after plain resynthesis; the patch drops that latency with the frame length's. The response is
// faded by its cos^8 taper (by 5e-4 at the sixth tap) and the N/2 scaling of a sampled response
// halves its DC and Nyquist gains: about -58 dB in all. A response on the wrong grid, or a frame
// from the wrong stretch, is off by 0 dB or more.
TEST(Examples, IrConvolutionConvolvesTheDemoInLineWithIt) {
    const Loaded l = load();
    const std::vector<float> want = convolved(runExample(l, "passthrough.json", 64), kExampleTaps);
    for (int block : {64, 17}) {
        const std::vector<float> output = runExample(l, "ir_convolution.json", block);
        ASSERT_EQ(output.size(), want.size());
        EXPECT_LT(errorDb(want, output, 0, 2048), -50.0) << "block size " << block;
    }
}

// Amplitude of the frequency freqHz in the last count samples of x at 48 kHz.
double amplitudeAt(const std::vector<float>& x, double freqHz, std::size_t count) {
    std::complex<double> acc;
    const std::size_t first = x.size() - count;
    for (std::size_t t = first; t < x.size(); ++t)
        acc += static_cast<double>(x[t]) *
               std::polar(1.0, -kTwoPi * freqHz * static_cast<double>(t) / 48000.0);
    return 2.0 * std::abs(acc) / static_cast<double>(count);
}

// A 1 kHz sine through the frequency-shift example comes out at 1030 Hz.
TEST(Examples, FrequencyShiftMovesASineBy30Hz) {
    const Loaded l = load();
    const std::vector<float> out =
        runExample(l, "frequency_shift.json", 64,
                   withSignal({{"signal", "sine"}, {"frequency", 1000.0}, {"amplitude", 0.5}}));
    // One second holds a whole number of cycles of both frequencies.
    const double shifted = amplitudeAt(out, 1030.0, 48000);
    const double original = amplitudeAt(out, 1000.0, 48000);
    // Measured: 0.50001 and 1e-8. The shift is exact up to the window's overlap-add and the phase
    // carried from frame to frame; a whole-bin shift or a wrong running phase leaves 1 kHz or
    // smears the sine over neighbouring frequencies.
    EXPECT_NEAR(shifted, 0.5, 1e-3);
    EXPECT_LT(original, 1e-4);
}

// Sines through the frame-file filter: 1 kHz lies in the telephone band the loaded frame keeps
// (gain 1), 8 kHz outside it (gain 0.02, -34 dB).
TEST(Examples, FrameFileFilterKeepsTheTelephoneBand) {
    const Loaded l = load();
    for (const auto& [freqHz, gain] : {std::pair{1000.0, 1.0}, std::pair{8000.0, 0.02}}) {
        const std::vector<float> out =
            runExample(l, "frame_file_filter.json", 64,
                       withSignal({{"signal", "sine"}, {"frequency", freqHz}, {"amplitude", 0.5}}));
        // The gain is flat over every bin the analysis window spreads either sine to (bins 19 to
        // 24 and 168 to 173 of N = 1024; the band slopes over bins 2 to 7 and 72 to 77), so each
        // sine comes out scaled by it.
        EXPECT_NEAR(amplitudeAt(out, freqHz, 48000), 0.5 * gain, 1e-3 * gain) << freqHz << " Hz";
    }
}

// A row named after its example file.
std::string exampleName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.substr(0, info.param.find('.'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// The lag at which the output matches the input best, by cross-correlation over the first count
// samples, for lags up to maxLag either way.
std::ptrdiff_t bestLag(const std::vector<float>& input, const std::vector<float>& output,
                       std::size_t count, std::ptrdiff_t maxLag) {
    std::ptrdiff_t best = 0;
    double bestSum = -1.0;
    for (std::ptrdiff_t lag = -maxLag; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (std::size_t t = 0; t < count; ++t) {
            const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(t) - lag;
            if (from >= 0 && static_cast<std::size_t>(from) < input.size() && t < output.size())
                sum += static_cast<double>(input[static_cast<std::size_t>(from)]) *
                       static_cast<double>(output[t]);
        }
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

// The examples whose path keeps the signal's shape (over their first half second at least: the
// glide and the freeze start later) line up with their input: the cross-correlation peaks at lag
// 0, where a latency left in the output, or dropped twice, moves it by a frame or more.
class ShapeKeepingExample : public ::testing::TestWithParam<std::string> {};

TEST_P(ShapeKeepingExample, LinesUpWithItsInput) {
    const Loaded l = load();
    const std::vector<float> input = runExample(l, "passthrough.json", 64);
    const std::vector<float> output = runExample(l, GetParam(), 64);
    EXPECT_EQ(bestLag(input, output, 24000, 600), 0);
}

INSTANTIATE_TEST_SUITE_P(Examples, ShapeKeepingExample,
                         ::testing::Values("analysis_resynthesis.json", "frame_file_filter.json",
                                           "ir_convolution.json", "level_transfer.json",
                                           "noise_reduction.json", "passthrough.json",
                                           "pitch_glide.json", "spectral_freeze.json",
                                           "spectrogram.json", "spectrum_analyser.json"),
                         exampleName);

// The filters with no latency change the signal's shape, so an impulse shows where they put it:
// at the sample it went in, at its loudest within a few samples (a minimum-phase response peaks
// at once, a room's direct sound is its loudest part), and nothing before it. At the input's first
// sample as anywhere later: a module that starts silent is run in by the pre-roll.
struct ImpulseRow {
    std::string name;
    std::string example;
};

// The input's first sample, and one well inside the run.
constexpr std::size_t kFirstSample = 0;
constexpr std::size_t kLater = 1000;

// The output of an example with an impulse at sample at for its input.
std::vector<float> impulseResponse(const Loaded& l, const std::string& example, std::size_t at) {
    return runExample(l, example, 64,
                      withSignal({{"signal", "impulse"}, {"at", at}, {"seconds", 0.5}}));
}

class ZeroLatencyExample : public ::testing::TestWithParam<ImpulseRow> {};

TEST_P(ZeroLatencyExample, AnImpulseComesOutWhereItWent) {
    const Loaded l = load();
    for (const std::size_t at : {kFirstSample, kLater}) {
        SCOPED_TRACE(::testing::Message() << "impulse at sample " << at);
        const std::vector<float> out = impulseResponse(l, GetParam().example, at);
        const auto first = std::find_if(out.begin(), out.end(), [](float x) { return x != 0.0f; });
        const auto loudest = std::max_element(
            out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(first - out.begin(), static_cast<std::ptrdiff_t>(at));
        EXPECT_LT(loudest - out.begin(), static_cast<std::ptrdiff_t>(at + 8));
    }
}

// The response to an impulse at the first sample is the response to one later on: the same to
// about -100 dB of its peak (the partitions meet the two impulses at other places in a block).
TEST_P(ZeroLatencyExample, AnImpulseAtTheFirstSampleComesOutWhole) {
    const Loaded l = load();
    const std::vector<float> later = impulseResponse(l, GetParam().example, kLater);
    const std::vector<float> out = impulseResponse(l, GetParam().example, kFirstSample);
    const std::size_t span = std::min(out.size(), later.size() - kLater);
    double peak = 0.0;
    double worst = 0.0;
    for (std::size_t i = 0; i < span; ++i) {
        peak = std::max(peak, std::fabs(static_cast<double>(later[kLater + i])));
        worst = std::max(
            worst, std::fabs(static_cast<double>(out[i]) - static_cast<double>(later[kLater + i])));
    }
    ASSERT_GT(peak, 0.0);
    EXPECT_LT(20.0 * std::log10(std::max(worst, 1e-300) / peak), -100.0);
}

INSTANTIATE_TEST_SUITE_P(Examples, ZeroLatencyExample,
                         ::testing::Values(ImpulseRow{"Reverb", "convolution_reverb.json"},
                                           ImpulseRow{"DrawnFilter", "drawn_curve_filter.json"}),
                         test_frames::RowName());

// Every example patch builds, runs and makes a finite, audible output, and states its latency.
class EveryExample : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryExample, StatesItsLatency) {
    EXPECT_TRUE(
        host::loadPatch(std::string(kSourceDir) + "/examples/" + GetParam()).latency.has_value());
}

// Every channel of every output peaks at or below full scale too: examples promise it, and a float
// file keeps what lies past full scale without a warning.
TEST_P(EveryExample, RunsToAFiniteAudibleOutput) {
    const Loaded l = load();
    const auto engine = runExamplePatch(l, GetParam(), 64, {});
    const std::vector<float>& out = engine->output("out")[0];
    ASSERT_FALSE(out.empty());
    double power = 0.0;
    for (float x : out) {
        ASSERT_TRUE(std::isfinite(x));
        power += static_cast<double>(x) * static_cast<double>(x);
    }
    EXPECT_GT(power / static_cast<double>(out.size()), 1e-6);
    for (const std::string& name : engine->outputNames()) {
        const std::vector<std::vector<float>>& channels = engine->output(name);
        for (std::size_t c = 0; c < channels.size(); ++c) {
            float peak = 0.0f;
            for (float x : channels[c])
                peak = std::max(peak, std::fabs(x));
            EXPECT_LE(peak, 1.0f) << "output '" << name << "' channel " << c;
        }
    }
}

std::vector<std::string> examplePatches() {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(kSourceDir) + "/examples"))
        if (entry.path().extension() == ".json")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

INSTANTIATE_TEST_SUITE_P(Examples, EveryExample, ::testing::ValuesIn(examplePatches()),
                         exampleName);

} // namespace
