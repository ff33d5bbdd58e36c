// Speed of the pitch shifter: the module alone per frame for N = 256..16384, and the whole road
// (analysis, shifter, resynthesis; N = 4096, overlap 4) beside Rubber Band shifting the same
// audio by the same ratio, +5 and +12 semitones, on three signals: a few partials alone (tonal),
// and with white noise 40 dB below them and as loud as they are. Both report seconds of audio per
// CPU second (realtime_x) and the times of blocks of 512 samples (block_times.h).
//
// Our modules run through the host core's one-part fixture, as a host would drive them; the
// fixture's own work (copying each frame in and recording each frame sent) is left in the timing
// and only counts against us. Rubber Band runs in its real-time mode without threads and with the
// same block size, once with its default engine and once with the finer R3 engine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "block_times.h"
#include "spectral/transforms/fft.h"
#include "support/part_fixture.h"

#ifdef KWZ_HAVE_RUBBERBAND
#include <rubberband/RubberBandStretcher.h>
#endif

namespace {

constexpr float kSampleRate = 48000.0f;
constexpr std::int32_t kBlock = 512;
constexpr std::int32_t kBlocksPerIteration = 64;
constexpr float kFifthUpPitch = 7.0f / 120.0f; // 7/12 octave at one volt (0.1) per octave

// The shifter's pitch input for a shift in semitones: one volt (0.1) per octave.
float pitchForSemitones(std::int64_t semitones) {
    return static_cast<float>(semitones) / 120.0f;
}

// A few partials with a slow vibrato: peaks that move between frames, as in music; optionally
// with white noise noiseDb below them (RMS against RMS), which fills the frames with small peaks.
struct TestSignal {
    bool noisy;
    double noiseDb;
};
constexpr TestSignal kTonal{false, 0.0};
constexpr TestSignal kNoiseMinus40Db{true, -40.0};
constexpr TestSignal kNoise0Db{true, 0.0};

std::vector<float> testSignal(std::size_t length, TestSignal signal = kTonal) {
    // The partials' RMS: sqrt((0.3^2 + 0.2^2 + 0.1^2) / 2).
    const double noiseRms = std::sqrt(0.07) * std::pow(10.0, signal.noiseDb / 20.0);
    std::mt19937 engine(1234);
    std::normal_distribution<double> noise(0.0, noiseRms);
    std::vector<float> x(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(kSampleRate);
        const double phase = 2.0 * 3.141592653589793 * (220.0 * t + 2.0 * std::sin(5.0 * t));
        const double partials =
            0.3 * std::sin(phase) + 0.2 * std::sin(2.0 * phase) + 0.1 * std::sin(3.0 * phase + 1.0);
        x[i] = static_cast<float>(partials + (signal.noisy ? noise(engine) : 0.0));
    }
    return x;
}

// Hann-windowed frames of the test signal, one per hop of N / 4.
std::vector<std::vector<float>> framesOf(int n, int count) {
    const std::vector<float> x = testSignal(static_cast<std::size_t>(n + count * n / 4));
    std::vector<std::vector<float>> frames;
    for (int j = 0; j < count; ++j) {
        std::vector<float> buffer(static_cast<std::size_t>(n + 2));
        for (int t = 0; t < n; ++t) {
            const float hann =
                0.5f - 0.5f * std::cos(6.2831855f * static_cast<float>(t) / static_cast<float>(n));
            buffer[static_cast<std::size_t>(t)] = x[static_cast<std::size_t>(j * n / 4 + t)] * hann;
        }
        spectral::realFftForward(buffer.data(), static_cast<unsigned>(n));
        frames.push_back(std::move(buffer));
    }
    return frames;
}

host::PartFixture::Options fixtureOptions(std::int32_t maxBlock) {
    host::PartFixture::Options options;
    options.sampleRate = kSampleRate;
    options.maxBlock = maxBlock;
    return options;
}

// One frame per iteration, a hop of samples apart, so the overlap is measured and phases run.
void BM_PitchShiftFrame(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int hop = n / 4;
    const auto frames = framesOf(n, 16);
    host::PartFixture shifter(KWZ_PLUGIN_PATH, "KWZ_PitchShift", fixtureOptions(hop));
    shifter.setInt("shiftMode", 1);
    // Looked up once: the loop times the part, not the catalogue.
    const std::int32_t frameIn = shifter.pin("frameIn");
    const std::span<float> pitchIn = shifter.audio("pitchIn");
    std::size_t next = 0;
    for (auto _ : state) {
        std::fill(pitchIn.begin(), pitchIn.end(), kFifthUpPitch);
        shifter.setFloats(frameIn, frames[next], 0);
        shifter.runBlock(hop);
        shifter.clearRecords();
        next = (next + 1) % frames.size();
    }
    state.SetItemsProcessed(state.iterations() * (n / 2 + 1));
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PitchShiftFrame)->ArgName("N")->RangeMultiplier(2)->Range(256, 16384);

void setRealtimeCounters(benchmark::State& state, std::int64_t samplesPerIteration) {
    const double samples =
        static_cast<double>(state.iterations()) * static_cast<double>(samplesPerIteration);
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["realtime_x"] =
        benchmark::Counter(samples / static_cast<double>(kSampleRate), benchmark::Counter::kIsRate);
}

// Analysis (N = 4096, overlap 4, Hann), the shifter with fractional shifts, and resynthesis.
void BM_PitchShiftRoad(benchmark::State& state, TestSignal signal) {
    const int n = 4096;
    const auto options = fixtureOptions(kBlock);
    host::PartFixture analysis(KWZ_PLUGIN_PATH, "KWZ_Audio2FFT", options);
    host::PartFixture shifter(KWZ_PLUGIN_PATH, "KWZ_PitchShift", options);
    host::PartFixture resynthesis(KWZ_PLUGIN_PATH, "KWZ_FFT2Audio", options);
    analysis.setInt("sizeCode", static_cast<std::int32_t>(std::log2(n)) - 8);
    analysis.setInt("overlapCode", 1);
    analysis.setInt("mode", 1);
    analysis.setInt("windowSwitch", 1);
    shifter.setInt("shiftMode", 1);
    // Looked up once: the loop times the parts, not the catalogue.
    const std::span<float> audioIn = analysis.audio("audioIn");
    const std::span<float> pitchIn = shifter.audio("pitchIn");
    const std::int32_t shifterIn = shifter.pin("frameIn");
    const std::int32_t resynthesisIn = resynthesis.pin("frameIn");
    const float pitch = pitchForSemitones(state.range(0));
    const std::vector<float> input = testSignal(kBlock * kBlocksPerIteration, signal);

    const auto forward = [](host::PartFixture& from, host::PartFixture& to, std::int32_t toPin) {
        for (const host::SentValue& frame : from.sent())
            to.set(toPin, frame.bytes, static_cast<std::int32_t>(frame.time - to.now()));
        from.clearRecords();
    };
    BlockTimes times(kBlocksPerIteration);
    for (auto _ : state) {
        for (int block = 0; block < kBlocksPerIteration; ++block) {
            std::copy_n(input.begin() + block * kBlock, kBlock, audioIn.begin());
            times.time(static_cast<std::size_t>(block), [&] {
                analysis.runBlock(kBlock);
                const bool framed = !analysis.sent().empty();
                forward(analysis, shifter, shifterIn);
                std::fill(pitchIn.begin(), pitchIn.end(), pitch);
                shifter.runBlock(kBlock);
                forward(shifter, resynthesis, resynthesisIn);
                resynthesis.runBlock(kBlock);
                return framed;
            });
            resynthesis.clearRecords();
        }
        benchmark::DoNotOptimize(resynthesis.now());
    }
    setRealtimeCounters(state, kBlock * kBlocksPerIteration);
    times.report(state);
}

#define KWZ_ROAD_SHIFTS ArgName("semitones")->Arg(5)->Arg(12)->Unit(benchmark::kMillisecond)

BENCHMARK_CAPTURE(BM_PitchShiftRoad, tonal, kTonal)->KWZ_ROAD_SHIFTS;
BENCHMARK_CAPTURE(BM_PitchShiftRoad, noise_minus40dB, kNoiseMinus40Db)->KWZ_ROAD_SHIFTS;
BENCHMARK_CAPTURE(BM_PitchShiftRoad, noise_0dB, kNoise0Db)->KWZ_ROAD_SHIFTS;

#ifdef KWZ_HAVE_RUBBERBAND
// The same audio through Rubber Band's real-time stretcher at the same pitch scale, time ratio 1.
// A block counts as carrying a frame when the stretcher had output ready after it.
void rubberBand(benchmark::State& state, RubberBand::RubberBandStretcher::Options engine,
                TestSignal signal) {
    using RubberBand::RubberBandStretcher;
    RubberBandStretcher stretcher(static_cast<std::size_t>(kSampleRate), 1,
                                  RubberBandStretcher::OptionProcessRealTime |
                                      RubberBandStretcher::OptionThreadingNever | engine,
                                  1.0, std::exp2(static_cast<double>(state.range(0)) / 12.0));
    stretcher.setMaxProcessSize(kBlock);
    const std::vector<float> input = testSignal(kBlock * kBlocksPerIteration, signal);
    std::vector<float> output(static_cast<std::size_t>(4 * kBlock));
    BlockTimes times(kBlocksPerIteration);
    for (auto _ : state) {
        for (int block = 0; block < kBlocksPerIteration; ++block) {
            const float* in = input.data() + block * kBlock;
            times.time(static_cast<std::size_t>(block), [&] {
                stretcher.process(&in, kBlock, false);
                const bool framed = stretcher.available() > 0;
                float* out = output.data();
                while (stretcher.available() > 0) {
                    const auto count = std::min<std::size_t>(
                        static_cast<std::size_t>(stretcher.available()), output.size());
                    stretcher.retrieve(&out, count);
                }
                return framed;
            });
        }
        benchmark::DoNotOptimize(output.data());
    }
    setRealtimeCounters(state, kBlock * kBlocksPerIteration);
    times.report(state);
}

void BM_RubberBandR2(benchmark::State& state, TestSignal signal) {
    rubberBand(state, RubberBand::RubberBandStretcher::OptionEngineFaster, signal);
}
void BM_RubberBandR3(benchmark::State& state, TestSignal signal) {
    rubberBand(state, RubberBand::RubberBandStretcher::OptionEngineFiner, signal);
}

BENCHMARK_CAPTURE(BM_RubberBandR2, tonal, kTonal)->KWZ_ROAD_SHIFTS;
BENCHMARK_CAPTURE(BM_RubberBandR2, noise_minus40dB, kNoiseMinus40Db)->KWZ_ROAD_SHIFTS;
BENCHMARK_CAPTURE(BM_RubberBandR2, noise_0dB, kNoise0Db)->KWZ_ROAD_SHIFTS;
BENCHMARK_CAPTURE(BM_RubberBandR3, tonal, kTonal)->KWZ_ROAD_SHIFTS;
BENCHMARK_CAPTURE(BM_RubberBandR3, noise_minus40dB, kNoiseMinus40Db)->KWZ_ROAD_SHIFTS;
BENCHMARK_CAPTURE(BM_RubberBandR3, noise_0dB, kNoise0Db)->KWZ_ROAD_SHIFTS;
#endif

} // namespace

BENCHMARK_MAIN();
