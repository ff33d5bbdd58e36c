// Speed of the zero-latency convolver beside zita-convolver on the same response and input: a
// room-like response of 1 s and of 5 s at 48 kHz, mono, host blocks of 64 and 256 samples. Both
// report the process CPU time of all threads per second of audio as a percentage of one core
// (core_percent) and the worst wall time of one block (worst_block_us), the whole process pinned
// to one core so that zita's background threads are counted where they run.
//
// Ours is the spectral convolver the modules use, with a direct head of 512 taps and uniform
// partitions of 512, no latency and one thread. zita runs with its quantum and smallest
// partition equal to the block, partitions up to 8192 in background threads, and process(true),
// which waits for every partition due in the block: the same zero latency.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include "spectral/convolution/partitioned_convolver.h"

#ifdef KWZ_HAVE_ZITA
#include <zita-convolver.h>
#endif

namespace {

constexpr int kSampleRate = 48000;
using Convolver = spectral::PartitionedConvolver<512, 512>;

std::vector<float> noise(std::size_t length, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(length);
    for (float& x : v)
        x = u(rng);
    return v;
}

// Noise under an exponential decay of 60 dB over the response.
std::vector<float> roomResponse(std::size_t length) {
    std::vector<float> h = noise(length, 1);
    for (std::size_t k = 0; k < length; ++k)
        h[k] *= 0.1f * std::exp(-6.9f * static_cast<float>(k) / static_cast<float>(length));
    return h;
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One second of audio per iteration, block by block; keeps the worst block's wall time and the
// process CPU time of the whole run.
template <typename ProcessBlock>
void runSeconds(benchmark::State& state, int block, ProcessBlock&& processBlock) {
    const std::vector<float> input = noise(kSampleRate, 2);
    std::vector<float> output(static_cast<std::size_t>(block));
    double worstMicroseconds = 0.0;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        for (int start = 0; start + block <= kSampleRate; start += block) {
            const auto t0 = std::chrono::steady_clock::now();
            processBlock(input.data() + start, output.data());
            const std::chrono::duration<double, std::micro> took =
                std::chrono::steady_clock::now() - t0;
            worstMicroseconds = std::max(worstMicroseconds, took.count());
        }
        benchmark::DoNotOptimize(output.data());
    }
    const double cpuSeconds = processCpuSeconds() - cpuStart;
    const auto seconds = static_cast<double>(state.iterations());
    state.counters["core_percent"] = 100.0 * cpuSeconds / seconds;
    state.counters["worst_block_us"] = worstMicroseconds;
    state.SetItemsProcessed(state.iterations() * (kSampleRate / block) * block);
}

void BM_Ours(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    const auto taps = static_cast<std::size_t>(state.range(1));
    auto convolver = std::make_unique<Convolver>();
    convolver->setResponse(roomResponse(taps));
    runSeconds(state, block, [&](const float* in, float* out) {
        for (int i = 0; i < block; ++i)
            out[i] = convolver->process(in[i]);
    });
}

#ifdef KWZ_HAVE_ZITA
void BM_Zita(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    const auto taps = static_cast<std::uint32_t>(state.range(1));
    std::vector<float> response = roomResponse(taps);
    Convproc zita;
    const auto quantum = static_cast<std::uint32_t>(block);
    if (zita.configure(1, 1, taps, quantum, quantum, Convproc::MAXPART, 0.0f) != 0 ||
        zita.impdata_create(0, 0, 1, response.data(), 0, static_cast<std::int32_t>(taps)) != 0) {
        state.SkipWithError("zita-convolver refused the configuration");
        return;
    }
    // Its levels run at priorities below abspri; real-time scheduling where the system grants
    // it, as zita expects, else the ordinary scheduler.
    if (zita.start_process(sched_get_priority_max(SCHED_FIFO) - 10, SCHED_FIFO) == 0) {
        state.SetLabel("SCHED_FIFO");
    } else if (zita.start_process(0, SCHED_OTHER) == 0) {
        state.SetLabel("SCHED_OTHER");
    } else {
        state.SkipWithError("zita-convolver could not start its threads");
        return;
    }
    runSeconds(state, block, [&](const float* in, float* out) {
        std::copy_n(in, block, zita.inpdata(0));
        zita.process(true);
        std::copy_n(zita.outdata(0), block, out);
    });
    zita.stop_process();
    while (!zita.check_stop())
        std::this_thread::yield();
    zita.cleanup();
}
#endif

void convolverArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"block", "taps"});
    for (std::int64_t taps : {kSampleRate, 5 * kSampleRate})
        for (std::int64_t block : {64, 256})
            b->Args({block, taps});
    b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

BENCHMARK(BM_Ours)->Apply(convolverArguments);
#ifdef KWZ_HAVE_ZITA
BENCHMARK(BM_Zita)->Apply(convolverArguments);
#endif

// Pins the process to the core it starts on; threads started later inherit the mask.
void pinToOneCore() {
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        std::fprintf(stderr, "could not pin to core %d; timings include migrations\n", cpu);
}

} // namespace

int main(int argc, char** argv) {
    pinToOneCore();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
