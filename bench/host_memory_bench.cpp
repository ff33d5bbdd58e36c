// Peak memory and system time of the command-line host over inputs of different lengths. A run
// reads its inputs and writes its outputs a block at a time, so its peak must not grow with the
// material's length: compare the rows (1 and 20 minutes of stereo should stay within 10 % of each
// other). Files are read and written in large pieces, so the system's share of a run
// (system_percent: system time over user and system time) is little more than the kernel copying
// the data in and out, about 0.05 s per 10 minutes of 16-bit stereo: under 5 % for the pitch shift
// example over 10 minutes of stereo (1.6 % measured; one call per 64-sample block made it 8 %), and
// about 11 % for the memory rows' far lighter patch (34 % before).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

struct Usage {
    long peakKiB;
    double userSeconds;
    double systemSeconds;
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// Runs kwzhost with args in a child process; what it used, or nothing when it failed.
std::optional<Usage> runHost(const std::vector<std::string>& args) {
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
        return std::nullopt;
    return Usage{usage.ru_maxrss, seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// Runs kwzhost on a stereo input of the given minutes in a folder of its own and reports what it
// used.
void measureRun(benchmark::State& state, const std::string& patch, std::vector<std::string> args,
                std::int64_t minutes) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("kwz_memory_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    makeInput(folder / "in.wav", minutes * 60 * static_cast<std::int64_t>(kSampleRate));
    std::ofstream(folder / "patch.json") << patch;
    args.insert(args.begin(), {KWZ_HOST_PATH, "run", (folder / "patch.json").string(), "-q",
                               "--input", "in=" + (folder / "in.wav").string(), "--output",
                               "out=" + (folder / "out.wav").string(), "--bits", "16"});
    std::optional<Usage> used;
    for (auto _ : state)
        used = runHost(args);
    std::filesystem::remove_all(folder);
    if (!used) {
        state.SkipWithError("kwzhost failed");
        return;
    }
    state.counters["peak_MiB"] = static_cast<double>(used->peakKiB) / 1024.0;
    state.counters["stereo_minutes"] = static_cast<double>(minutes);
    state.counters["user_s"] = used->userSeconds;
    state.counters["system_s"] = used->systemSeconds;
    state.counters["system_percent"] =
        100.0 * used->systemSeconds / (used->userSeconds + used->systemSeconds);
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
    measureRun(state, kPatch, {}, state.range(0));
}

// The pitch shift example over both channels, as a user runs it on a long file.
void systemTimeOfAPitchShift(benchmark::State& state) {
    std::ifstream example(KWZ_SOURCE_DIR "/examples/pitch_shift.json");
    const std::string patch((std::istreambuf_iterator<char>(example)), {});
    measureRun(state, patch, {"--per-channel"}, state.range(0));
}

BENCHMARK(peakMemoryOverLength)
    ->ArgName("minutes")
    ->Arg(1)
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK(systemTimeOfAPitchShift)
    ->ArgName("minutes")
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
