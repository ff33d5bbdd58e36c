// Denormal input against normal input: the same audio scaled down into the denormal range
// (every sample below the smallest normal float), through analysis into resynthesis and through
// the pitch road (analysis, the shifter a fifth up, resynthesis), as a host sends near-silence
// after a fade. Both kinds run in turn inside each iteration, so that a loaded machine slows them
// alike; the counter denormal_over_normal is the ratio of their CPU times. The parts run as the
// host engine runs them, with denormals flushed to zero (flushed:1), and for comparison as they
// run in a host that leaves the processor's mode alone (flushed:0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <vector>

#include "support/part_fixture.h"

namespace {

constexpr float kSampleRate = 48000.0f;
constexpr std::int32_t kBlock = 512;
constexpr std::int32_t kBlocksPerPass = 32;
constexpr float kFifthUpPitch = 7.0f / 120.0f; // 7/12 octave at one volt (0.1) per octave

// The CPU time of this thread, which a loaded machine's other work does not add to.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A few partials: every sample a normal float at amplitude 1, or a denormal one scaled by 2^-130.
std::vector<float> testSignal(float scale) {
    std::vector<float> x(static_cast<std::size_t>(kBlock * kBlocksPerPass));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(kSampleRate);
        const double s = 0.5 * std::sin(2.0 * 3.141592653589793 * 220.0 * t) +
                         0.3 * std::sin(2.0 * 3.141592653589793 * 330.0 * t + 1.0);
        x[i] = static_cast<float>(s) * scale;
    }
    return x;
}

host::PartFixture::Options fixtureOptions(bool flushDenormals) {
    host::PartFixture::Options options;
    options.sampleRate = kSampleRate;
    options.maxBlock = kBlock;
    options.flushDenormals = flushDenormals;
    return options;
}

// Analysis, optionally the pitch shifter, and resynthesis, fed block by block.
class Road {
public:
    Road(int frameLength, bool shift, bool flushDenormals)
        : analysis_(KWZ_PLUGIN_PATH, "KWZ_Audio2FFT", fixtureOptions(flushDenormals)),
          resynthesis_(KWZ_PLUGIN_PATH, "KWZ_FFT2Audio", fixtureOptions(flushDenormals)) {
        analysis_.setInt("sizeCode", static_cast<std::int32_t>(std::log2(frameLength)) - 8);
        analysis_.setInt("overlapCode", 1);
        analysis_.setInt("mode", 1);
        analysis_.setInt("windowSwitch", 1);
        if (shift) {
            shifter_ = std::make_unique<host::PartFixture>(KWZ_PLUGIN_PATH, "KWZ_PitchShift",
                                                           fixtureOptions(flushDenormals));
            shifter_->setInt("shiftMode", 1);
            std::ranges::fill(shifter_->audio("pitchIn"), kFifthUpPitch);
            shifterIn_ = shifter_->pin("frameIn");
        }
        // Looked up once: the loop times the parts, not the catalogue.
        audioIn_ = analysis_.audio("audioIn");
        resynthesisIn_ = resynthesis_.pin("frameIn");
    }

    // One pass over the signal; the CPU seconds it took.
    double pass(const std::vector<float>& signal) {
        const double start = threadSeconds();
        for (int block = 0; block < kBlocksPerPass; ++block) {
            std::copy_n(signal.begin() + block * kBlock, kBlock, audioIn_.begin());
            analysis_.runBlock(kBlock);
            if (shifter_) {
                forward(analysis_, *shifter_, shifterIn_);
                shifter_->runBlock(kBlock);
                forward(*shifter_, resynthesis_, resynthesisIn_);
            } else {
                forward(analysis_, resynthesis_, resynthesisIn_);
            }
            resynthesis_.runBlock(kBlock);
            resynthesis_.clearRecords();
        }
        return threadSeconds() - start;
    }

private:
    static void forward(host::PartFixture& from, host::PartFixture& to, std::int32_t toPin) {
        for (const host::SentValue& frame : from.sent())
            to.set(toPin, frame.bytes, static_cast<std::int32_t>(frame.time - to.now()));
        from.clearRecords();
    }

    host::PartFixture analysis_;
    std::unique_ptr<host::PartFixture> shifter_;
    host::PartFixture resynthesis_;
    std::span<float> audioIn_;
    std::int32_t shifterIn_ = 0;
    std::int32_t resynthesisIn_ = 0;
};

void runBoth(benchmark::State& state, int frameLength, bool shift) {
    const bool flushDenormals = state.range(0) != 0;
    Road normalRoad(frameLength, shift, flushDenormals);
    Road denormalRoad(frameLength, shift, flushDenormals);
    const std::vector<float> normal = testSignal(1.0f);
    const std::vector<float> denormal = testSignal(std::ldexp(1.0f, -130));
    double normalSeconds = 0.0, denormalSeconds = 0.0;
    for (auto _ : state) {
        normalSeconds += normalRoad.pass(normal);
        denormalSeconds += denormalRoad.pass(denormal);
    }
    const double samples = static_cast<double>(state.iterations()) * kBlock * kBlocksPerPass;
    state.SetItemsProcessed(static_cast<std::int64_t>(2.0 * samples));
    state.counters["normal_realtime_x"] =
        samples / static_cast<double>(kSampleRate) / normalSeconds;
    state.counters["denormal_realtime_x"] =
        samples / static_cast<double>(kSampleRate) / denormalSeconds;
    state.counters["denormal_over_normal"] = denormalSeconds / normalSeconds;
}

void BM_DenormalChain(benchmark::State& state) {
    runBoth(state, static_cast<int>(state.range(1)), false);
}
BENCHMARK(BM_DenormalChain)
    ->ArgNames({"flushed", "N"})
    ->ArgsProduct({{1, 0}, {1024, 4096}})
    ->Unit(benchmark::kMillisecond);

void BM_DenormalPitchRoad(benchmark::State& state) {
    runBoth(state, 4096, true);
}
BENCHMARK(BM_DenormalPitchRoad)->ArgName("flushed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
