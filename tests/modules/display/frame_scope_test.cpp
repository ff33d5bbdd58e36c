// The frame scope: frames to time samples, and the view's one-vertex-per-column waveform, its
// gain, colours, cached image and what it does with samples and sizes that are not usable.
#include <gtest/gtest.h>

#include <cmath>

#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"
#include "support/view_fixture.h"

namespace {

using host::drawing::DrawCall;
using host::drawing::RecordingContext;

TEST(FrameScope, SendsTheInverseTransformOfEachValidFrame) {
    host::PartFixture f(kPluginPath, "KWZ_FrameScope");
    // Bin 3 of 257 (N = 512) holds 0.5 at phase 0: the samples are 0.5 cos(2 pi 3 t / 512).
    std::vector<float> frame(2 * 257, 0.0f);
    frame[6] = 0.5f;
    f.setFloats("frameIn", frame, 10);
    f.setFloats("frameIn", std::vector<float>(512, 0.0f), 20); // 2048 bytes: not a frame
    f.runBlock(64);
    const auto sent = f.sentOn("samplesOut");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].time, 10);
    const auto samples = sent[0].asFloats();
    ASSERT_EQ(samples.size(), 512u);
    for (std::size_t t = 0; t < samples.size(); ++t)
        EXPECT_NEAR(samples[t], 0.5 * std::cos(kTwoPi * 3.0 * double(t) / 512.0), 1e-6) << t;
}

// A scope view with its samples, painted once into a recording context.
struct Scope {
    explicit Scope(float width = 101.0f, float height = 100.0f) { view.place(width, height); }
    void samples(const std::vector<float>& s) { view.setFloats("samples", s); }
    // The path's vertices, in order.
    std::vector<std::pair<float, float>> paint() {
        rc.clearCalls();
        view.paint(rc);
        std::vector<std::pair<float, float>> vertices;
        for (const DrawCall& c : rc.calls())
            if (c.op == "newFigure" || c.op == "appendLine")
                vertices.emplace_back(c.args[0], c.args[1]);
        return vertices;
    }
    host::ViewFixture view{kPluginPath, "KWZ_FrameScope"};
    RecordingContext rc;
};

TEST(FrameScopeView, EachColumnShowsTheLoudestSampleOfItsSpanSharingBoundaries) {
    Scope scope(101.0f, 100.0f);
    // 4096 samples spread over the 100 spans between 101 columns, about 41 samples each. Each
    // vertex takes the sample of largest magnitude in its span and keeps its sign. A sample on a
    // boundary belongs to the spans on both sides.
    std::vector<float> s(4096, 0.01f);
    s[40] = 0.9f;    // ends column 1 and starts column 2
    s[41] = -0.95f;  // the loudest of column 2
    s[4095] = -0.5f; // the last sample ends column 100
    scope.samples(s);
    const auto v = scope.paint();
    ASSERT_EQ(v.size(), 101u);
    // Gain never set: 1, so a sample of 1.0 would touch the top (mid 50, 50 pixels per unit).
    EXPECT_FLOAT_EQ(v[0].second, 50.0f - 0.01f * 50.0f);
    EXPECT_FLOAT_EQ(v[1].second, 50.0f - 0.9f * 50.0f);
    // The loudest sample is chosen by magnitude but drawn with its sign, so -0.95 lands below the
    // midline, at 97.5.
    EXPECT_FLOAT_EQ(v[2].second, 50.0f + 0.95f * 50.0f);
    // The last vertex sits at x = 100, the width less one, and carries sample 4095: 50 + 0.5 x 50
    // = 75.
    EXPECT_FLOAT_EQ(v[100].first, 100.0f);
    EXPECT_FLOAT_EQ(v[100].second, 75.0f);
    const auto figure = scope.rc.callsNamed("newFigure");
    ASSERT_EQ(figure.size(), 1u);
    EXPECT_EQ(figure[0].args[2], 1.0f) << "begun as a line";
    EXPECT_EQ(scope.rc.callsNamed("finishFigure").at(0).args[0], 0.0f) << "ended as a line";
}

TEST(FrameScopeView, AutomaticGainTakesTheLargestMagnitudeToTheEdge) {
    Scope scope(50.0f, 80.0f);
    // Gain 0 selects the automatic gain. The largest magnitude, 0.5 here, is scaled to half of the
    // 80-pixel height, so -0.5 lands on y = 80.
    scope.view.setFloat("gain", 0.0f);
    scope.samples({0.1f, -0.5f, 0.2f, 0.0f});
    float lowest = 0.0f;
    for (const auto& [x, y] : scope.paint())
        lowest = std::max(lowest, y);
    EXPECT_FLOAT_EQ(lowest, 80.0f) << "the trough touches the bottom edge";

    // With a largest magnitude of 0, every vertex still sits on the midline, 80 / 2 = 40.
    scope.samples(std::vector<float>(64, 0.0f));
    for (const auto& [x, y] : scope.paint())
        EXPECT_EQ(y, 40.0f) << "silence runs through the middle";
}

TEST(FrameScopeView, ColourTextsChooseTheBrushes) {
    struct Row {
        const char* text;
        gmpi_gui_api::Color expected;
    };
    // Six digits give red with alpha 0. Eight digits are read alpha first and give opaque red. An
    // empty text gives opaque black.
    for (const Row& row :
         {Row{"FF0000", {1, 0, 0, 0}}, Row{"FFFF0000", {1, 0, 0, 1}}, Row{"", {0, 0, 0, 1}}}) {
        SCOPED_TRACE(row.text);
        Scope scope;
        scope.samples({0.5f, -0.5f});
        scope.view.setText("lineColour", row.text);
        scope.paint();
        // One plain brush is made for the line. Its arguments are r, g, b, a, and only r and a are
        // checked.
        const auto brushes = scope.rc.callsNamed("makePlainBrush");
        ASSERT_EQ(brushes.size(), 1u);
        EXPECT_FLOAT_EQ(brushes[0].args[0], row.expected.r);
        EXPECT_FLOAT_EQ(brushes[0].args[3], row.expected.a);
    }
    Scope scope;
    scope.view.setText("backgroundColour", "FF000000");
    scope.paint();
    // The background gradient's stop set is a count of 2, then a position and r, g, b, a for each
    // stop. Both stops are opaque black here.
    const auto stops = scope.rc.callsNamed("makeStopSet").at(0).args;
    EXPECT_EQ(stops, (std::vector<float>{2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1}));
}

TEST(FrameScopeView, TheWaveformIsDrawnOncePerChangeAndOnlyTheImageIsKept) {
    Scope scope;
    scope.samples({0.5f, -0.5f, 0.25f});
    // The count covers every request since the view was made: one from placing and one from the
    // samples.
    EXPECT_EQ(scope.view.takeRepaintRequests(), 2) << "placing and the samples";
    scope.paint();
    EXPECT_EQ(scope.rc.callsNamed("makePath").size(), 1u);
    // Of everything this paint made, only the image the waveform was drawn into is still alive.
    EXPECT_EQ(scope.rc.liveObjects(), 1) << "the cached image alone";
    // made is the id the context gave the taken image; the later placement must use the same id.
    const int image = scope.rc.callsNamed("takeBitmap").at(0).made;
    // With nothing changed, the second paint makes no figure and only places the cached image.
    EXPECT_TRUE(scope.paint().empty()) << "a paint without change reuses the image";
    const auto placed = scope.rc.callsNamed("placeBitmap");
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].args[0], static_cast<float>(image));
    // The image is placed over 0, 0 to 100, 99, which is the 101 x 100 view less one pixel on each
    // axis.
    EXPECT_EQ(std::vector<float>(placed[0].args.begin() + 1, placed[0].args.begin() + 5),
              (std::vector<float>{0, 0, 100, 99}));
    scope.view.place(60.0f, 40.0f);
    // The new 60 x 40 size redraws 60 vertices, and the old image is not kept beside the new one.
    EXPECT_EQ(scope.paint().size(), 60u) << "resizing redraws";
    EXPECT_EQ(scope.rc.liveObjects(), 1);
}

// The store holds 16384 samples: index 16383 is the last one kept, and 16384 is the first one
// dropped.
TEST(FrameScopeView, ABlobLongerThanTheStoreKeepsItsFirstSamples) {
    Scope scope(2.0f, 100.0f);
    std::vector<float> s(20000, 0.0f);
    s[16383] = 0.5f;
    s[16384] = 1.0f; // beyond the store
    scope.samples(s);
    const auto v = scope.paint();
    ASSERT_EQ(v.size(), 2u);
    // With two columns, the last vertex shows the loudest kept sample: 50 - 0.5 x 50 = 25. The
    // dropped 1.0 would have put it at 0.
    EXPECT_FLOAT_EQ(v[1].second, 25.0f);
}

// Each row still yields only finite vertices. A NaN width gives a single vertex, and a huge width
// is held to 65536 columns.
TEST(FrameScopeView, UnusableSamplesGainsAndWidthsGiveFiniteVerticesOrNone) {
    struct Row {
        const char* name;
        float width;
        float gain;
        std::size_t vertices;
    };
    for (const Row& row :
         {Row{"NaNAndInfiniteSamples", 20.0f, 1.0f, 20}, Row{"AutomaticGain", 20.0f, 0.0f, 20},
          Row{"NaNGain", 20.0f, kNaN, 20}, Row{"HugeGain", 20.0f, 1e38f, 20},
          Row{"NaNWidth", kNaN, 1.0f, 1}, Row{"HugeWidth", 1e30f, 1.0f, 65536}}) {
        SCOPED_TRACE(row.name);
        Scope scope(row.width, 50.0f);
        scope.view.setFloat("gain", row.gain);
        // Every row draws the same six samples: two NaN, two infinite and two ordinary.
        scope.samples({kNaN, 0.5f, kInf, -kInf, 0.25f, kNaN});
        const auto v = scope.paint();
        EXPECT_EQ(v.size(), row.vertices);
        for (const auto& [x, y] : v) {
            EXPECT_TRUE(std::isfinite(x));
            EXPECT_TRUE(std::isfinite(y));
        }
    }
}

} // namespace
