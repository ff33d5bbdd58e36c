// The example patches run end to end through the command-line host's engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "host/drawing/drawing.h"
#include "host/engine.h"
#include "support/paths.h"

namespace {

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

std::vector<float> runExample(const Loaded& l, const std::string& name, int blockSize) {
    host::Engine engine(*l.library, l.catalogue);
    host::EngineSettings settings;
    settings.blockSize = blockSize;
    settings.canvasMaker = host::drawing::makeCairoCanvas;
    engine.build(host::loadPatch(std::string(kSourceDir) + "/examples/" + name), settings);
    engine.run();
    return engine.output("out")[0];
}

// Error of the output against the input delayed by delay samples, in dB below the input's power,
// over the samples where the overlaps are complete.
double errorDb(const std::vector<float>& input, const std::vector<float>& output, std::size_t delay,
               std::size_t settle) {
    double signal = 0.0, error = 0.0;
    for (std::size_t t = delay + settle; t < output.size(); ++t) {
        const double x = input[t - delay];
        signal += x * x;
        const double e = static_cast<double>(output[t]) - x;
        error += e * e;
    }
    return 10.0 * std::log10(error / signal);
}

TEST(Examples, AnalysisResynthesisReproducesTheDemoDelayedByTheFrameLength) {
    const Loaded l = load();
    const std::vector<float> input = runExample(l, "passthrough.json", 64);
    for (int block : {64, 17, 4096}) {
        const std::vector<float> output = runExample(l, "analysis_resynthesis.json", block);
        ASSERT_EQ(output.size(), input.size());
        // Single-precision transforms of 1024 points leave an error near -120 dB; -90 dB leaves
        // room for rounding while catching any misplaced sample or window.
        EXPECT_LT(errorDb(input, output, 1024, 1024), -90.0) << "block size " << block;
    }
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

// Every example patch builds, runs and makes a finite, audible output.
class EveryExample : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryExample, RunsToAFiniteAudibleOutput) {
    const Loaded l = load();
    const std::vector<float> out = runExample(l, GetParam(), 64);
    ASSERT_FALSE(out.empty());
    double power = 0.0;
    for (float x : out) {
        ASSERT_TRUE(std::isfinite(x));
        power += static_cast<double>(x) * static_cast<double>(x);
    }
    EXPECT_GT(power / static_cast<double>(out.size()), 1e-6);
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
                         [](const auto& param) {
                             std::string name = param.param.substr(0, param.param.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
