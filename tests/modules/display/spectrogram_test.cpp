// The spectrogram: the rate and frames sent to the view, the view's layout, rows, strips, cursor
// and pointer, and what it does with messages and sizes it cannot use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"
#include "support/view_fixture.h"

namespace {

using host::drawing::DrawCall;
using host::drawing::RecordingContext;

TEST(Spectrogram, SendsTheRateWhenItChangesThenEachValidFrame) {
    // The part talks to its view on two message ids: 0 carries the sample rate and 1 carries a
    // frame.
    host::PartFixture f(kPluginPath, "KWZ_Spectrogram");
    // 257 bins are 514 floats, 2056 bytes, which is a valid frame. The first block sends the rate,
    // 48000, and then the frame.
    f.setFloats("frameIn", std::vector<float>(2 * 257, 0.25f), 5);
    f.runBlock(64);
    // A 2048-byte blob is not a frame, and the rate has not changed, so the second block sends
    // nothing.
    f.setFloats("frameIn", std::vector<float>(512, 0.0f), 3); // 2048 bytes: not a frame
    f.runBlock(64);
    const auto& messages = f.guiMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].id, 0);
    EXPECT_EQ(host::decodeFloat(messages[0].bytes), 48000.0f);
    EXPECT_EQ(messages[1].id, 1);
    EXPECT_EQ(messages[1].bytes.size(), 2056u);
}

// The amplitudes become the real parts of interleaved (re, im) bins with zero imaginary parts,
// encoded as floats.
host::Bytes frameOf(const std::vector<float>& amplitudes) {
    std::vector<float> bins(2 * amplitudes.size(), 0.0f);
    for (std::size_t k = 0; k < amplitudes.size(); ++k)
        bins[2 * k] = amplitudes[k];
    return host::encodeFloats(bins);
}

host::Bytes rateMessage(float rate) {
    return host::encodeFloat(rate);
}

struct View {
    explicit View(float width = 300.0f, float height = 200.0f) { view.place(width, height); }
    void paint() {
        rc.clearCalls();
        view.paint(rc);
    }
    std::vector<DrawCall> calls(const char* op) const { return rc.callsNamed(op); }
    // The spectrogram image's pixels and its size, from the last paint that made it.
    int imageId() const { return calls("makeBitmap").empty() ? 0 : calls("makeBitmap")[0].made; }
    std::uint32_t pixel(int image, int x, int y) const {
        const auto size = rc.imageSize(image);
        // Pixels are stored row by row, so (x, y) sits at y x width + x, using the image's own
        // width.
        return rc.pixels(image)->at(static_cast<std::size_t>(y) *
                                        static_cast<std::size_t>(size.width) +
                                    static_cast<std::size_t>(x));
    }
    host::ViewFixture view{kPluginPath, "KWZ_Spectrogram"};
    RecordingContext rc;
};

// Strips off (colours 4 and 6 transparent) and the rainbow map, so rows are easy to read.
void plainRainbow(View& v) {
    v.view.setText("colour4", "0");
    v.view.setText("colour6", "0");
    v.view.setBool("rainbow", true);
}

// With the default strip colours, a 300 x 200 view keeps a 265 x 180 image. The other 35 pixels go
// to the right strip and 20 to the bottom strip.
TEST(SpectrogramView, DefaultColoursLeaveRoomForTheStrips) {
    View v;
    v.paint();
    const auto bitmaps = v.calls("makeBitmap");
    ASSERT_EQ(bitmaps.size(), 1u);
    EXPECT_EQ(bitmaps[0].args, (std::vector<float>{265, 180}));
    const auto rects = v.calls("paintRect");
    // The strips are two rectangles: the right strip first, then the bottom one across the full
    // width.
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(std::vector<float>(rects[0].args.begin(), rects[0].args.begin() + 4),
              (std::vector<float>{264, 0, 299, 179}));
    EXPECT_EQ(std::vector<float>(rects[1].args.begin(), rects[1].args.begin() + 4),
              (std::vector<float>{0, 179, 299, 199}));
    const auto placed = v.calls("placeBitmap");
    ASSERT_EQ(placed.size(), 2u);
    // The second placement is the spectrogram itself, over 0, 0 to 264, 179, which is the image
    // size less one.
    EXPECT_EQ(std::vector<float>(placed[1].args.begin() + 1, placed[1].args.begin() + 5),
              (std::vector<float>{0, 0, 264, 179}));
    EXPECT_EQ(v.rc.liveObjects(), 2) << "the two cached images alone";

    View plain;
    // These strip colours turn both strips off, just as "0" does. The image then takes the whole
    // view.
    plain.view.setText("colour4", "00FFB000");
    plain.view.setText("colour6", "008080");
    plain.paint();
    EXPECT_EQ(plain.calls("makeBitmap").at(0).args, (std::vector<float>{300, 200}));
    EXPECT_TRUE(plain.calls("paintRect").empty());
}

TEST(SpectrogramView, TicksAndLabelsFollowTheFrequencyPositionScale) {
    View v;
    v.view.message(0, rateMessage(48000.0f));
    v.paint();
    const auto ticks = v.calls("drawSegment");
    ASSERT_EQ(ticks.size(), 16u) << "30000 and 40000 Hz lie above Nyquist";
    // 1000 Hz at p = 1 + log2(1/24)/8.
    const float p1000 = 1.0f + std::log2(1.0f / 24.0f) / 8.0f;
    // The tick's x is its position times 264, the plot's last column. The tick runs from y 180,
    // just under the plot, down to 184.
    EXPECT_NEAR(ticks[7].args[0], 264.0f * p1000, 1e-3f);
    EXPECT_EQ(ticks[7].args[1], 180.0f);
    EXPECT_EQ(ticks[7].args[3], 184.0f);
    std::vector<std::string> labels;
    for (const DrawCall& c : v.calls("paintLabel"))
        labels.push_back(c.text);
    // Labels start at 0 Hz, and 1500 Hz is written as 1.5K.
    EXPECT_EQ(labels.front(), "0");
    EXPECT_NE(std::find(labels.begin(), labels.end(), "1.5K"), labels.end());

    v.view.message(0, rateMessage(96000.0f));
    v.paint();
    // At 96000 Hz, Nyquist is 48000, so 30000 and 40000 Hz come within range: 16 + 2 = 18 ticks.
    EXPECT_EQ(v.calls("drawSegment").size(), 18u);
    // 40000 Hz gets its tick only: the 30K label reaches past it.
    EXPECT_EQ(v.calls("paintLabel").back().text, "30K");
}

// Each bad rate and the two-byte message are dropped, leaving the default 44100 Hz. The middle of
// the 265-pixel linear plot therefore maps to 22050 / 2 = 11025.
TEST(SpectrogramView, RatesThatAreNotPositiveNumbersAreIgnored) {
    View v;
    v.view.setBool("linearAxis", true);
    for (float rate : {0.0f, -48000.0f, kNaN})
        v.view.message(0, rateMessage(rate));
    v.view.message(0, {std::byte{0}, std::byte{0}});
    EXPECT_EQ(v.view.pointerDown(132.5f, 10.0f), 0);
    ASSERT_EQ(v.view.transmitted().size(), 1u);
    EXPECT_FLOAT_EQ(v.view.transmitted()[0].asFloat(), 44100.0f / 4.0f);
}

// Three frames arrive before one paint. The two silent ones are replaced by the red one, which
// alone becomes a row.
TEST(SpectrogramView, OnlyTheLastFrameBetweenTwoPaintsAddsARow) {
    View v(40.0f, 10.0f);
    plainRainbow(v);
    v.view.setBool("linearAxis", true);
    v.paint();
    const int image = v.imageId();
    v.view.message(1, frameOf(std::vector<float>(129, 0.0f)));
    v.view.message(1, frameOf(std::vector<float>(129, 0.0f)));
    v.view.message(1, frameOf(std::vector<float>(129, 1.0f))); // level 1: red
    v.paint();
    // Rows enter on the bottom line, y = 9. With the rainbow map, a level of 1 is opaque red.
    EXPECT_EQ(v.pixel(image, 20, 9), 0xFFFF0000u);
    EXPECT_EQ(v.pixel(image, 20, 8), 0xFF000000u) << "one row only; the fill above";
    // The newest row lies outside the placed rectangle until the next row pushes it up.
    EXPECT_EQ(v.calls("placeBitmap").at(0).args[4], 9.0f);
}

TEST(SpectrogramView, FrozenFramesUpdateTheLevelsButAddNoRows) {
    View v(40.0f, 10.0f);
    plainRainbow(v);
    v.paint();
    const int image = v.imageId();
    v.view.setBool("freeze", true);
    v.view.message(1, frameOf(std::vector<float>(129, 1.0f)));
    v.paint();
    // While frozen, the red frame's row is not drawn, and the bottom line keeps the black fill.
    EXPECT_EQ(v.pixel(image, 20, 9), 0xFF000000u);
    v.view.setBool("freeze", false);
    v.paint();
    EXPECT_EQ(v.pixel(image, 20, 9), 0xFF000000u) << "a frame that came while frozen is dropped";
    // A frame that arrives after thawing adds its row again.
    v.view.message(1, frameOf(std::vector<float>(129, 1.0f)));
    v.paint();
    EXPECT_EQ(v.pixel(image, 20, 9), 0xFFFF0000u);
}

TEST(SpectrogramView, NormalisingTakesEachFramesLargestLevelToOne) {
    for (bool normalise : {false, true}) {
        View v(40.0f, 10.0f);
        plainRainbow(v);
        v.view.setBool("normalise", normalise);
        v.paint();
        const int image = v.imageId();
        // Amplitude 0.1 everywhere: level 1 - 20/70, or 1 when normalised (pure red).
        v.view.message(1, frameOf(std::vector<float>(129, 0.1f)));
        v.paint();
        // Without normalising, the level of about 0.71 must fall short of pure red; with
        // normalising it must reach it.
        EXPECT_EQ(v.pixel(image, 20, 9) == 0xFFFF0000u, normalise);
    }
}

// The cursor is sent only on a press inside the plot and on a drag that follows one.
TEST(SpectrogramView, PressAndDragMoveTheCursorAndSendIt) {
    View v;
    v.view.setBool("linearAxis", true);
    v.view.message(0, rateMessage(48000.0f));
    EXPECT_EQ(v.view.pointerMove(100.0f, 10.0f), 0) << "no press, no claim";
    EXPECT_TRUE(v.view.transmitted().empty());
    EXPECT_EQ(v.view.pointerDown(400.0f, 10.0f), 0) << "outside the plot";
    EXPECT_TRUE(v.view.transmitted().empty());
    // The plot is 265 pixels wide: its middle maps x / 265.
    v.view.pointerDown(132.5f, 10.0f);
    ASSERT_EQ(v.view.transmitted().size(), 1u);
    // 132.5 / 265 = 0.5 of the linear axis, which ends at 24000 Hz.
    EXPECT_FLOAT_EQ(v.view.transmitted()[0].asFloat(), 12000.0f);
    EXPECT_TRUE(v.view.pointerClaimed());
    // 132 / 264 = 0.5 again, so 12000 is sent even though y lies far outside the view.
    EXPECT_EQ(v.view.pointerMove(132.0f, 500.0f), 1) << "a drag maps x / 264; y plays no part";
    EXPECT_FLOAT_EQ(v.view.transmitted().back().asFloat(), 12000.0f);
    // x = 414 lies far to the right of the plot, and the drag sends -1 in place of a frequency.
    EXPECT_EQ(v.view.pointerMove(264.0f + 150.0f, 10.0f), 1);
    EXPECT_EQ(v.view.transmitted().back().asFloat(), -1.0f);
    v.view.pointerUp(0.0f, 0.0f);
    EXPECT_FALSE(v.view.pointerClaimed());

    v.paint();
    // Only the 16 ticks are drawn; a cursor at -1 is not drawn.
    EXPECT_EQ(v.calls("drawSegment").size(), 16u) << "no cursor at -1";
    v.view.setFloat("cursorFrequency", 6000.0f);
    v.paint();
    const auto cursor = v.calls("drawSegment").back();
    // On the linear axis, 6000 Hz is a quarter of 24000: x = 264 x 0.25 = 66. The cursor line ends
    // on y 179, the plot's last row.
    EXPECT_FLOAT_EQ(cursor.args[0], 264.0f * 0.25f);
    EXPECT_EQ(cursor.args[3], 179.0f);
    v.view.setFloat("cursorFrequency", kNaN);
    v.paint();
    EXPECT_TRUE(v.calls("drawSegment").empty()) << "a NaN cursor draws nothing; strips are cached";
}

// Each row gives a view size, strips on or off, and whether a spectrogram image is made. Live
// objects are that image plus, when strips are on, the strip image.
TEST(SpectrogramView, PlotsTooSmallForAnImageDrawNoRows) {
    struct Row {
        const char* name;
        float width;
        float height;
        bool strips;
        bool image;
    };
    // 36 pixels leave one column beside the 35-pixel strip, and 30 leave none. A height of 20.5
    // leaves no row above the 20-pixel strip. 37 x 21 is the smallest size that makes an image
    // with strips on, and 2 x 1 the smallest with them off.
    for (const Row& row :
         {Row{"OneColumnWithStrips", 36.0f, 100.0f, true, false},
          Row{"NarrowerThanTheStrip", 30.0f, 100.0f, true, false},
          Row{"NoRowUnderTheStrip", 300.0f, 20.5f, true, false},
          Row{"SmallestWithStrips", 37.0f, 21.0f, true, true},
          Row{"OneColumn", 1.0f, 1.0f, false, false}, Row{"NaNWidth", kNaN, 50.0f, false, false},
          Row{"SmallestPlain", 2.0f, 1.0f, false, true}}) {
        SCOPED_TRACE(row.name);
        View v(row.width, row.height);
        if (!row.strips) {
            v.view.setText("colour4", "0");
            v.view.setText("colour6", "0");
        }
        v.view.message(1, frameOf(std::vector<float>(129, 1.0f)));
        v.paint();
        EXPECT_EQ(v.calls("makeBitmap").size(), row.image ? 1u : 0u);
        EXPECT_EQ(v.rc.liveObjects(), (row.image ? 1 : 0) + (row.strips ? 1 : 0));
    }
}

// 20000 bins are more than the largest frame the view takes. The shortened frame still reaches the
// last column, 39, in red.
TEST(SpectrogramView, FrameMessagesBeyondTheLargestFrameAreCutToIt) {
    View v(40.0f, 10.0f);
    plainRainbow(v);
    v.paint();
    const int image = v.imageId();
    v.view.message(1, frameOf(std::vector<float>(20000, 1.0f)));
    v.paint();
    EXPECT_EQ(v.pixel(image, 39, 9), 0xFFFF0000u);
}

} // namespace
