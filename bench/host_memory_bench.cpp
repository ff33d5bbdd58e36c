// Peak memory of the command-line host over inputs of different lengths. A run reads its inputs
// and writes its outputs a block at a time, so its peak must not grow with the material's length:
// compare the rows (1 and 20 minutes of stereo should stay within 10 % of each other).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/audio_files.h"

namespace {

constexpr double kSampleRate = 44100.0;
constexpr int kChunk = 8192;

// A stereo 16-bit file of noise, written a chunk at a time.
void makeInput(const std::filesystem::path& path, std::int64_t frames) {
    host::AudioFileWriter file(path, path.string(), kSampleRate, 2,
                               host::fileFormatFor(path, host::SampleFormat::int16, "input"));
    std::vector<float> chunk(2 * kChunk);
    std::uint32_t state = 1;
    for (std::int64_t done = 0; done < frames; done += kChunk) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kChunk, frames - done));
        for (std::size_t i = 0; i < 2 * n; ++i) {
            state = state * 1664525u + 1013904223u;
            chunk[i] = 0.25f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
        }
        file.write(std::span<const float>(chunk.data(), 2 * n));
    }
    file.close();
}

// Runs kwzhost with args in a child process; its peak resident size in KiB, or -1 when it failed.
long peakKiB(const std::vector<std::string>& args) {
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

// Analysis and resynthesis (N = 4096, overlap 4) on the left channel, the right straight through,
// to a 16-bit stereo file.
constexpr const char* kPatch = R"({
  "outputs": {"out": "out.wav"},
  "modules": {
    "analysis": {"type": "KWZ_Audio2FFT",
                 "pins": {"sizeCode": 4, "overlapCode": 1, "mode": 1, "windowSwitch": 1}},
    "resynthesis": {"type": "KWZ_FFT2Audio"}
  },
  "inputs": {"in": "in.wav"},
  "wires": [["in.0", "analysis.audioIn"], ["analysis.frameOut", "resynthesis.frameIn"],
            ["resynthesis.audioOut", "out.0"], ["in.1", "out.1"]]
})";

void peakMemoryOverLength(benchmark::State& state) {
    const std::int64_t minutes = state.range(0);
    const auto folder =
        std::filesystem::temp_directory_path() / ("kwz_memory_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    makeInput(folder / "in.wav", minutes * 60 * static_cast<std::int64_t>(kSampleRate));
    std::ofstream(folder / "patch.json") << kPatch;
    long peak = 0;
    for (auto _ : state)
        peak =
            peakKiB({KWZ_HOST_PATH, "run", (folder / "patch.json").string(), "-q", "--bits", "16"});
    std::filesystem::remove_all(folder);
    if (peak < 0)
        state.SkipWithError("kwzhost failed");
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["stereo_minutes"] = static_cast<double>(minutes);
}

BENCHMARK(peakMemoryOverLength)
    ->ArgName("minutes")
    ->Arg(1)
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
