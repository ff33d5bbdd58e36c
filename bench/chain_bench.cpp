// Analysis into resynthesis through the host core, in seconds of audio per second of CPU
// (realtime_x), with the times of blocks of 512 samples (block_times.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "block_times.h"
#include "support/part_fixture.h"

namespace {

constexpr float kSampleRate = 48000.0f;
constexpr std::int32_t kBlock = 512;
// Audio per benchmark iteration: long enough to hold several frames of the largest size.
constexpr std::int32_t kBlocksPerIteration = 64;

void analysisToResynthesis(benchmark::State& state) {
    const int frameLength = static_cast<int>(state.range(0));
    const int overlapCode = static_cast<int>(state.range(1));
    host::PartFixture::Options options;
    options.sampleRate = kSampleRate;
    options.maxBlock = kBlock;
    host::PartFixture analysis(KWZ_PLUGIN_PATH, "KWZ_Audio2FFT", options);
    host::PartFixture resynthesis(KWZ_PLUGIN_PATH, "KWZ_FFT2Audio", options);
    analysis.setInt("sizeCode", static_cast<std::int32_t>(std::log2(frameLength)) - 8);
    analysis.setInt("overlapCode", overlapCode);
    analysis.setInt("mode", 1);
    analysis.setInt("windowSwitch", 1);
    // Looked up once: the loop times the parts, not the catalogue.
    const std::int32_t audioIn = analysis.pin("audioIn");
    const std::int32_t frameIn = resynthesis.pin("frameIn");

    std::vector<float> input(kBlock);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.05f * static_cast<float>(i));

    BlockTimes times(kBlocksPerIteration);
    for (auto _ : state) {
        for (int block = 0; block < kBlocksPerIteration; ++block) {
            std::copy(input.begin(), input.end(), analysis.audio(audioIn).begin());
            times.time(static_cast<std::size_t>(block), [&] {
                analysis.runBlock(kBlock);
                for (const host::SentValue& frame : analysis.sent())
                    resynthesis.set(frameIn, frame.bytes,
                                    static_cast<std::int32_t>(frame.time - resynthesis.now()));
                resynthesis.runBlock(kBlock);
                return !analysis.sent().empty();
            });
            // The fixtures record everything; keep the records from growing without bound.
            analysis.clearRecords();
            resynthesis.clearRecords();
        }
        benchmark::DoNotOptimize(resynthesis.now());
    }
    const double samples = static_cast<double>(state.iterations()) * kBlocksPerIteration * kBlock;
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["realtime_x"] =
        benchmark::Counter(samples / static_cast<double>(kSampleRate), benchmark::Counter::kIsRate);
    times.report(state);
}

BENCHMARK(analysisToResynthesis)
    ->ArgNames({"N", "overlapCode"})
    ->Args({1024, 1})
    ->Args({4096, 1})
    ->Args({16384, 2})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
