// KWZ_EnvExtr through the host: which outputs it sends, in what order, and what a silent frame
// gives. The extractor's arithmetic is checked in the spectral tests.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "spectral/curves/envelope_extraction.h"
#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"

namespace {

using namespace test_frames;

// Partials every 8 bins over a slope, with phases, on a faint floor.
std::vector<float> harmonicFrame(int bins) {
    return frameOf(bins, [](int k) {
        // Bins at nonzero multiples of 8 get amplitude 4 / k, so bin 8 is 0.5 and bin 64 is
        // 0.0625. All other bins sit at 1e-4, and every bin has a phase of 0.7k radians.
        const float a = k % 8 == 0 && k > 0 ? 4.0f / static_cast<float>(k) : 1e-4f;
        return ComplexBin{a * std::cos(0.7f * static_cast<float>(k)),
                          a * std::sin(0.7f * static_cast<float>(k))};
    });
}

struct Expected {
    std::vector<ComplexBin> envelope;
    std::vector<ComplexBin> inverse;
};

// This runs the library extractor directly on the same frame with a fresh heap workspace. The
// result is the reference the module's frames must match.
Expected extracted(const std::vector<float>& floats) {
    const std::vector<ComplexBin> frame = binsOf(floats);
    auto workspace = std::make_unique<spectral::EnvelopeWorkspace>();
    Expected e{std::vector<ComplexBin>(frame.size()), std::vector<ComplexBin>(frame.size())};
    spectral::extractEnvelope(frame, *workspace, e.envelope, e.inverse);
    return e;
}

// Bins are compared with sameBits rather than within a tolerance.
void expectSameBins(const std::vector<ComplexBin>& got, const std::vector<ComplexBin>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k)
        ASSERT_TRUE(sameBits(got[k], want[k])) << "bin " << k;
}

TEST(EnvExtr, SendsTheEnvelopeAndOnRequestItsInverseAfterIt) {
    host::PartFixture f(kPluginPath, "KWZ_EnvExtr");
    const auto frame = harmonicFrame(binsFor(1024));
    // The first frame arrives before sendInverse is set, so only an envelope may come out of that
    // block.
    f.setFloats("frameIn", frame, 3);
    f.runBlock(16);
    EXPECT_TRUE(f.sentOn("inverseOut").empty());
    f.setBool("sendInverse", true, 0);
    f.setFloats("frameIn", frame, 9);
    f.runBlock(16);

    const Expected want = extracted(frame);
    const auto envelopes = f.sentOn("envelopeOut");
    ASSERT_EQ(envelopes.size(), 2u);
    expectSameBins(binsOf(envelopes[0]), want.envelope);
    expectSameBins(binsOf(envelopes[1]), want.envelope);
    ASSERT_EQ(f.sentOn("inverseOut").size(), 1u);
    expectSameBins(onlyFrame(f, "inverseOut"), want.inverse);
    const auto& all = f.sent();
    // Three frames in all: the first block's envelope, then the second block's envelope followed
    // by its inverse. The inverse is stamped 16 + 9 = 25, its frame's own position.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].pinId, f.pin("envelopeOut"));
    EXPECT_EQ(all[2].pinId, f.pin("inverseOut"));
    EXPECT_EQ(all[2].time, 16 + 9);
}

TEST(EnvExtr, ASilentFrameGivesZerosOnBothOutputs) {
    host::PartFixture f(kPluginPath, "KWZ_EnvExtr");
    f.setBool("sendInverse", true, 0);
    // An all-zero frame must give exact zeros on both outputs, not NaN.
    f.setFloats("frameIn", constantFrame(binsFor(512), {0.0f, 0.0f}), 1);
    f.runBlock(16);
    for (const char* pin : {"envelopeOut", "inverseOut"}) {
        SCOPED_TRACE(pin);
        const auto bins = onlyFrame(f, pin);
        ASSERT_EQ(bins.size(), static_cast<std::size_t>(binsFor(512)));
        for (const ComplexBin& b : bins)
            ASSERT_TRUE(sameBits(b, ComplexBin{0.0f, 0.0f}));
    }
}

// A pure tone leaves too few maxima to measure a spacing; the envelope still comes out finite.
TEST(EnvExtr, APureToneGivesFiniteOutputs) {
    host::PartFixture f(kPluginPath, "KWZ_EnvExtr");
    f.setBool("sendInverse", true, 0);
    f.setFloats(
        "frameIn",
        frameOf(
            binsFor(4096),
            [](int k) {
                // Bin 300 is 0.5 with -0.25 on each neighbour, and all other bins are 0.
                return ComplexBin{k == 300 ? 0.5f : (k == 299 || k == 301 ? -0.25f : 0.0f), 0.0f};
            }),
        1);
    f.runBlock(16);
    for (const char* pin : {"envelopeOut", "inverseOut"})
        for (const ComplexBin& b : onlyFrame(f, pin))
            ASSERT_TRUE(std::isfinite(b.re) && b.im == 0.0f) << pin;
    // The envelope is expected to keep roughly the tone's magnitude at its own bin.
    EXPECT_NEAR(onlyFrame(f, "envelopeOut")[300].re, 0.5f, 1e-4f);
}

} // namespace
