// Outputs reported stopped past the end of a block, through the engine: the part runs until the
// stop is reached, so its output carries what the part writes there at every block size and
// wherever in a block the stop falls. The kit keeps such a part awake, and the host runs a part
// that asked to sleep anyway until the stop it reported is reached.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/engine_fixture.h"
#include "support/patch_json.h"
#include "support/paths.h"

namespace {

using nlohmann::json;
using test_patches::wires;

// Where in its block the event falls.
enum class Placement { first, middle, last };

struct StopCase {
    int blockSize;
    Placement placement;
};

const char* nameOf(Placement p) {
    switch (p) {
    case Placement::first:
        return "First";
    case Placement::middle:
        return "Middle";
    case Placement::last:
        return "Last";
    }
    return "";
}

std::string caseName(const StopCase& c) {
    return "Block" + std::to_string(c.blockSize) + nameOf(c.placement);
}

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << caseName(c);
}

// A sample of the eleventh block.
std::int64_t eventTime(const StopCase& c) {
    const std::int64_t start = 10 * c.blockSize;
    switch (c.placement) {
    case Placement::first:
        return start;
    case Placement::middle:
        return start + c.blockSize / 2;
    case Placement::last:
        return start + c.blockSize - 1;
    }
    return start;
}

std::vector<StopCase> allCases() {
    std::vector<StopCase> cases;
    for (int block : {1, 17, 50, 64, 100})
        for (Placement p : {Placement::first, Placement::middle, Placement::last})
            cases.push_back({block, p});
    return cases;
}

// Long enough for several blocks after the event at every block size.
constexpr std::int64_t kLength = 1500;

// A frame of N = 256: 129 bins.
json validFrame() {
    return {{"floats", std::vector<float>(2 * 129, 0.25f)}};
}

// 1.0 on the sample of the frame alone.
void expectOnePulse(const std::vector<float>& out, std::int64_t at) {
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kLength));
    for (std::int64_t t = 0; t < kLength; ++t)
        ASSERT_EQ(out[static_cast<std::size_t>(t)], t == at ? 1.0f : 0.0f) << "sample " << t;
}

class PackStopsAhead : public test_engine::EngineFixture,
                       public testing::WithParamInterface<StopCase> {};

TEST_P(PackStopsAhead, TriggerPulseLastsOneSample) {
    const std::int64_t at = eventTime(GetParam());
    auto engine =
        build({{"blockSize", GetParam().blockSize},
               {"length", kLength},
               {"outputs", {{"out", "out.wav"}}},
               {"modules", {{"trig", {{"type", "KWZ_Frame2Trig"}}}}},
               {"wires", wires({{"trig.pulseOut", "out"}})},
               {"events", {{{"at", at}, {"pin", "trig.frameIn"}, {"value", validFrame()}}}}});
    engine->run();
    expectOnePulse(engine->output("out")[0], at);
}

// A one-tap response passes the input, which ramps to 0.8 and stops at the event's sample: that
// sample is the last of the tail, and the output is zero after it.
TEST_P(PackStopsAhead, ConvolverFallsSilentAfterItsLastTailSample) {
    const std::int64_t at = eventTime(GetParam());
    constexpr std::int64_t kRamp = 5;
    const std::int64_t rampStart = at - kRamp;
    auto engine = build(
        {{"blockSize", GetParam().blockSize},
         {"length", kLength},
         {"outputs", {{"out", "out.wav"}}},
         {"modules",
          {{"conv",
            {{"type", "KWZ_NMZLConvolver"},
             {"pins",
              {{"audioIn", 0.0}, {"impulseResponse", {{"floats", {1.0}}}}, {"wetLevel", 10.0}}}}}}},
         {"wires", wires({{"conv.audioOut", "out"}})},
         {"events",
          {{{"at", rampStart}, {"pin", "conv.audioIn"}, {"value", 0.8}, {"ramp", kRamp}}}}});
    engine->run();
    const std::vector<float>& out = engine->output("out")[0];
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kLength));
    for (std::int64_t t = 0; t < kLength; ++t) {
        const double input = t < rampStart ? 0.0
                             : t < at      ? 0.8 * static_cast<double>(t - rampStart) / kRamp
                                           : 0.8;
        ASSERT_NEAR(out[static_cast<std::size_t>(t)], t <= at ? input : 0.0, 1e-6)
            << "sample " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizesAndPlacements, PackStopsAhead, testing::ValuesIn(allCases()),
                         [](const auto& row) { return caseName(row.param); });

class HostStopsAhead : public test_engine::EngineFixture,
                       public testing::WithParamInterface<StopCase> {
protected:
    HostStopsAhead() : EngineFixture(kProbePluginPath, false) {}
};

// The probe part asks to sleep as soon as it has written its pulse.
TEST_P(HostStopsAhead, PartThatAsksToSleepRunsUntilItsStop) {
    const std::int64_t at = eventTime(GetParam());
    auto engine = build({{"blockSize", GetParam().blockSize},
                         {"length", kLength},
                         {"outputs", {{"out", "out.wav"}}},
                         {"modules", {{"p", {{"type", "PRB_Pulse"}}}}},
                         {"wires", wires({{"p.1", "out"}})},
                         {"events", {{{"at", at}, {"pin", "p.0"}, {"value", {{"floats", {1}}}}}}}});
    engine->run();
    expectOnePulse(engine->output("out")[0], at);
}

INSTANTIATE_TEST_SUITE_P(BlockSizesAndPlacements, HostStopsAhead, testing::ValuesIn(allCases()),
                         [](const auto& row) { return caseName(row.param); });

} // namespace
