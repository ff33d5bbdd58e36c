// The spectrum analyser: the rate limit on the host's sample clock and the rate message, the
// view's axis, marker, readouts and pointer, its drawing, the frame dump's files byte by byte,
// and what it does with frames, messages, sizes and paths it cannot use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/engine.h"
#include "modules/display_common/frame_dump.h"
#include "spectral/curves/scales.h"
#include "spectral/transforms/fft.h"
#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/scratch_files.h"
#include "support/test_numbers.h"
#include "support/view_fixture.h"

namespace {

using host::drawing::DrawCall;
using host::drawing::RecordingContext;
using nlohmann::json;

// A frame of n bins, all zero but the given (re, im) bins.
struct FrameBins {
    // 2n floats: bin k's real part sits at 2k and its imaginary part at 2k + 1.
    explicit FrameBins(std::size_t n) : floats(2 * n, 0.0f) {}
    // Returns the frame itself so bins can be set in a chain.
    FrameBins& bin(std::size_t k, float re, float im = 0.0f) {
        floats[2 * k] = re;
        floats[2 * k + 1] = im;
        return *this;
    }
    std::vector<float> floats;
};

// ---- Processing part --------------------------------------------------------------------------

std::vector<std::int64_t> passTimes(const host::PartFixture& f) {
    // Collects the sample times of every frame passed on frameOut, in the order they were sent.
    std::vector<std::int64_t> times;
    for (const host::SentValue& s : f.sentOn("frameOut"))
        times.push_back(s.time);
    return times;
}

TEST(SpAnalyzer, CountsWholeMillisecondsOnTheHostsSampleClockAndPassesTheFirstFrame) {
    host::PartFixture f(kPluginPath, "KWZ_SpAnalyzer"); // 48000 Hz: 100 ms are 4800 samples
    // Choice 3 limits passes to one per 100 ms, which is 4800 samples at 48000 Hz, counted in
    // whole milliseconds.
    f.setInt("rateChoice", 3);
    const std::vector<float> frame = FrameBins(257).bin(3, 0.5f, -0.25f).floats;
    // The first frame passes although the clock has only just started.
    f.setFloats("frameIn", frame, 10);
    f.setFloats("frameIn", frame, 10 + 4795); // 99.9 ms: 99 whole milliseconds, dropped
    f.setFloats("frameIn", frame, 10 + 4800); // 100 ms: passes
    // Two blocks of 4096 samples reach sample 8192, past all three frames.
    f.runBlock(4096);
    f.runBlock(4096);
    // Sample 4805 is 99.9 ms after 10 and is dropped. Sample 4810 is a full 100 ms after it and
    // passes.
    EXPECT_EQ(passTimes(f), (std::vector<std::int64_t>{10, 4810}));
    for (const host::SentValue& s : f.sentOn("frameOut"))
        EXPECT_EQ(s.bytes, host::encodeFloats(frame)) << "passed byte for byte";
}

TEST(SpAnalyzer, ThinsASteadyStreamAndKeepsTheRateForChoicesOutsideTheTable) {
    // Choice 0 passes one frame every 48000 samples. Choice 5 lies beyond the table and -1 below
    // it, and each keeps the rate chosen before it: one and two passes per second. Choice 4 sets
    // no limit.
    struct Row {
        const char* name;
        std::vector<std::int32_t> choices; // set in turn before the stream
        std::vector<std::int64_t> passes;
    };
    for (const Row& row : {Row{"OnePerSecond", {0}, {0, 48000, 96000}},
                           Row{"ChoiceBeyondTheTableKeepsOne", {0, 5}, {0, 48000, 96000}},
                           Row{"NegativeChoiceKeepsTwo", {1, -1}, {0, 24000, 48000, 72000, 96000}},
                           Row{"NoLimit", {4}, {}}}) {
        SCOPED_TRACE(row.name);
        host::PartFixture f(kPluginPath, "KWZ_SpAnalyzer");
        for (const std::int32_t choice : row.choices) {
            f.setInt("rateChoice", choice);
            // A one-sample block lets each choice take effect before the next one is set.
            f.runBlock(1);
        }
        // Pass times are measured from here, after the blocks run for the choices.
        const std::int64_t start = f.now();
        // 50 frames per second for two seconds and a bit.
        const std::vector<float> frame = FrameBins(129).bin(1, 1.0f).floats;
        // Frames run from 0 to 96000 in steps of 960 samples, 20 ms at 48000 Hz: 101 frames in
        // all.
        for (std::int32_t t = 0; t <= 96000; t += 960)
            f.setFloats("frameIn", frame, t);
        // 25 blocks of 4000 samples run 100000 samples, past the last frame at 96000.
        for (int b = 0; b < 25; ++b)
            f.runBlock(4000);
        std::vector<std::int64_t> passes = passTimes(f);
        for (std::int64_t& t : passes)
            t -= start;
        // With no limit, all 101 frames pass.
        if (row.passes.empty())
            EXPECT_EQ(passes.size(), 101u);
        else
            EXPECT_EQ(passes, row.passes);
    }
}

TEST(SpAnalyzer, SendsTheRateWithTheFirstFrameUpdateValidOrNotAndThenOnlyWhenItChanges) {
    host::PartFixture f(kPluginPath, "KWZ_SpAnalyzer");
    f.setInt("rateChoice", 2);
    f.runBlock(64);
    EXPECT_TRUE(f.guiMessages().empty()) << "the rate choice alone sends nothing";
    EXPECT_TRUE(f.sent().empty());
    // Six floats are three bins, which is not a frame. The rate is still sent with this first
    // frame update, and only the frame at 20 passes.
    f.setFloats("frameIn", std::vector<float>(6, 1.0f), 5); // not a frame
    f.setFloats("frameIn", FrameBins(129).floats, 20);
    f.runBlock(64);
    ASSERT_EQ(f.guiMessages().size(), 1u);
    EXPECT_EQ(f.guiMessages()[0].id, 0);
    EXPECT_EQ(host::decodeFloat(f.guiMessages()[0].bytes), 48000.0f);
    // The frames were set after a 64-sample block, so offset 20 lands on sample 64 + 20.
    EXPECT_EQ(passTimes(f), (std::vector<std::int64_t>{64 + 20}));

    // A host whose rate is not a number: told once, not with every frame.
    host::PartFixture::Options options;
    // Three frames at a NaN host rate still bring a single rate message, though NaN never compares
    // equal to itself.
    options.sampleRate = kNaN;
    host::PartFixture g(kPluginPath, "KWZ_SpAnalyzer", options);
    for (std::int32_t t = 0; t < 3; ++t)
        g.setFloats("frameIn", FrameBins(129).floats, t);
    g.runBlock(64);
    EXPECT_EQ(g.guiMessages().size(), 1u);
}

// The engine runs the part on its own sample clock: the same passes whatever the block size.
TEST(SpAnalyzer, PassesAtTheSameSamplesInTheEngineWhateverTheBlockSize) {
    // Both runs build the same patch from the plugin and the default catalogue and differ only in
    // block size.
    std::string error;
    auto library = host::PluginLibrary::open(kPluginPath, error);
    ASSERT_TRUE(library) << error;
    host::Catalogue catalogue;
    ASSERT_TRUE(catalogue.load(host::Catalogue::defaultFolder(), error)) << error;
    const auto folder = std::filesystem::temp_directory_path() / "kwz_analyser_engine";
    std::filesystem::create_directories(folder);
    // 30000 samples of the demo signal at 48000 Hz feed KWZ_Audio2FFT. Its frames go to the
    // analyser at choice 3, and the analyser's frameOut is tapped into passed.jsonl in the folder.
    const json patch{
        {"sampleRate", 48000},
        {"length", 30000},
        {"inputs", {{"in", {{"signal", "demo"}}}}},
        {"modules",
         {{"analysis", {{"type", "KWZ_Audio2FFT"}, {"pins", {{"sizeCode", 2}, {"mode", 1}}}}},
          {"analyser", {{"type", "KWZ_SpAnalyzer"}, {"pins", {{"rateChoice", 3}}}}}}},
        {"wires", json::array({json::array({"in", "analysis.audioIn"}),
                               json::array({"analysis.frameOut", "analyser.frameIn"})})},
        {"taps", {{"analyser.frameOut", "passed.jsonl"}}}};
    std::vector<std::vector<std::int64_t>> runs;
    for (const int block : {64, 1000}) {
        host::Engine engine(*library, catalogue);
        host::EngineSettings settings;
        settings.blockSize = block;
        engine.build(host::parsePatch(patch, folder / "patch.json"), settings);
        engine.run();
        engine.writeOutputs();
        std::vector<std::int64_t> times;
        // Each tap line is one JSON record. Those whose bytes field is not 0 count as passes, and
        // their t is kept.
        std::ifstream in(folder / "passed.jsonl");
        for (std::string line; std::getline(in, line);)
            if (json::parse(line)["bytes"] != 0)
                times.push_back(json::parse(line)["t"].get<std::int64_t>());
        runs.push_back(times);
    }
    // The folder is removed before the checks, so a failing check leaves nothing behind.
    std::filesystem::remove_all(folder);
    // At least five passes must occur in 30000 samples, at the same times for both block sizes.
    ASSERT_GE(runs[0].size(), 5u);
    EXPECT_EQ(runs[0], runs[1]);
    for (std::size_t i = 1; i < runs[0].size(); ++i)
        EXPECT_GE(runs[0][i] - runs[0][i - 1], 4800) << "at least 100 ms apart";
}

// ---- The view ---------------------------------------------------------------------------------

struct View {
    explicit View(float width = 300.0f, float height = 200.0f) { view.place(width, height); }
    void paint() {
        rc.clearCalls();
        view.paint(rc);
    }
    std::vector<DrawCall> calls(const char* op) const { return rc.callsNamed(op); }
    // Message 0 carries the sample rate as one encoded float.
    void rate(float hz) { view.message(0, host::encodeFloat(hz)); }
    void frame(const FrameBins& bins) { view.setFloats("frameIn", bins.floats); }
    // The last value the view sent on a pin, or NaN when it sent none.
    float last(const char* pin) const {
        // The search runs newest first, so the last value sent on the pin wins. markerBin is sent
        // as an integer and read as one.
        const std::int32_t id = view.pin(pin);
        for (auto it = view.transmitted().rbegin(); it != view.transmitted().rend(); ++it)
            if (it->pinId == id)
                return std::string_view(pin) == "markerBin" ? static_cast<float>(it->asInt())
                                                            : it->asFloat();
        return kNaN;
    }
    // The value a pin holds, sent or not.
    float value(const char* pin) const { return host::decodeFloat(view.pinValue(pin)); }
    std::size_t sentCount(const char* pin) const {
        std::size_t count = 0;
        for (const host::SentValue& s : view.transmitted())
            count += s.pinId == view.pin(pin) ? 1u : 0u;
        return count;
    }
    // No labels, grid or fill: the curve alone over the whole view.
    void curveOnly() {
        view.setText("labelColour", "0");
        view.setText("gridColour", "0");
        view.setText("fillColour", "0");
    }
    host::ViewFixture view{kPluginPath, "KWZ_SpAnalyzer"};
    RecordingContext rc;
};

TEST(SpAnalyzerView, ReadsTheMarkerBinAndThePeakThere) {
    View v;
    v.rate(48000.0f);
    // An on-bin cosine through the Hann window: half its amplitude on bin 43, a quarter beside.
    v.frame(FrameBins(1025).bin(42, -0.25f).bin(43, 0.5f).bin(44, -0.25f));
    v.view.setFloat("markerFrequency", 1000.0f);
    EXPECT_EQ(v.last("markerBin"), 43.0f) << "trunc(1000 x 2 / 48000 x 1024 + 0.5)";
    // The marker's magnitude is bin 43's, 0.5, and its level is 20 log10 0.5 = -6.0206 dB.
    EXPECT_FLOAT_EQ(v.last("markerMagnitude"), 0.5f);
    EXPECT_NEAR(v.last("markerLevel"), -6.0206f, 1e-4f);
    // The peak is found near bin 43: 43 / 1024 x 24000 = 1007.81 Hz, within 0.01.
    EXPECT_NEAR(v.last("peakFrequency"), 43.0f / 1024.0f * 24000.0f, 0.01f);
    const float peakDb = v.last("peakLevel");

    // In volts the readouts are sent again. The marker's 0.5 becomes 5, ten times the magnitude,
    // and the peak's level becomes 10 x 10^(dB / 20).
    v.view.setBool("voltsScale", true);
    EXPECT_FLOAT_EQ(v.last("markerLevel"), 5.0f) << "sent again in the new unit";
    EXPECT_NEAR(v.last("peakLevel"), 10.0f * std::pow(10.0f, peakDb / 20.0f), 1e-3f);

    // Equal to its left neighbour: not a peak, and the peak readouts go back to 0.
    v.frame(FrameBins(1025).bin(42, 0.5f).bin(43, 0.5f));
    EXPECT_EQ(v.last("peakFrequency"), 0.0f);
    EXPECT_EQ(v.last("peakLevel"), 0.0f);
    // The phase is read from the pin's held value, not from the last value sent.
    EXPECT_EQ(v.value("peakPhase"), 0.0f);
}

// A cosine of amplitude 1e20 on bin 43: the squares of its bins leave the float range, its level
// does not.
TEST(SpAnalyzerView, APeakWhoseBinsSquaresOverflowHasAFiniteLevel) {
    // 0.5e20 squared is 2.5e39, beyond the float maximum near 3.4e38. The level is still 20 log10
    // 0.5e20, about 394 dB.
    View v;
    v.rate(48000.0f);
    v.frame(FrameBins(1025).bin(42, -0.25e20f).bin(43, 0.5e20f).bin(44, -0.25e20f));
    v.view.setFloat("markerFrequency", 1000.0f);
    EXPECT_NEAR(v.last("peakLevel"), 20.0 * std::log10(0.5e20), 1e-3);
    EXPECT_NEAR(v.last("peakFrequency"), 43.0f / 1024.0f * 24000.0f, 0.01f);
    v.view.setBool("voltsScale", true);
    // In volts the level is 0.5e20 x 10 = 0.5e21.
    EXPECT_FLOAT_EQ(v.last("peakLevel"), 0.5e21f);
}

// The readouts of a peak, bit for bit: one whose bins' squares overflow is measured again at the
// headroom (each bin scaled by 2^-68 exactly, the amplitude scaled back), a tiny one as it is.
struct ReadoutBits {
    float frequency;
    float levelDb;
    float levelVolts;
    float phaseRadians;
};

// Sends one frame at 48000 Hz and puts the marker at 1000 Hz. It reads the peak's frequency, dB
// level and phase, then switches to volts for the level.
ReadoutBits peakReadouts(const FrameBins& frame) {
    View v;
    v.rate(48000.0f);
    v.frame(frame);
    v.view.setFloat("markerFrequency", 1000.0f);
    ReadoutBits bits{v.last("peakFrequency"), v.last("peakLevel"), 0.0f, v.last("peakPhase")};
    v.view.setBool("voltsScale", true);
    bits.levelVolts = v.last("peakLevel");
    return bits;
}

void expectBits(const ReadoutBits& got, const ReadoutBits& want) {
    using test_frames::sameBits;
    // sameBits compares the floats bit by bit, and a failure prints the value as a hex float.
    EXPECT_TRUE(sameBits(got.frequency, want.frequency)) << std::hexfloat << got.frequency;
    EXPECT_TRUE(sameBits(got.levelDb, want.levelDb)) << std::hexfloat << got.levelDb;
    EXPECT_TRUE(sameBits(got.levelVolts, want.levelVolts)) << std::hexfloat << got.levelVolts;
    EXPECT_TRUE(sameBits(got.phaseRadians, want.phaseRadians)) << std::hexfloat << got.phaseRadians;
}

TEST(SpAnalyzerView, APeakMeasuredAgainAtTheHeadroomKeepsItsBits) {
    // The complex bins around 43 are given once at 1e20, where the squares overflow, and once at
    // 1e-20. Each set of readouts must match its bit patterns exactly.
    expectBits(peakReadouts(FrameBins(1025)
                                .bin(42, -0.25e20f, 0.1e20f)
                                .bin(43, 0.5e20f, -0.2e20f)
                                .bin(44, -0.3e20f, 0.05e20f)),
               {0x1.f856e8p+9f, 0x1.8aa1b4p+8f, 0x1.d38024p+68f, -0x1.fc91cap-2f});
    expectBits(peakReadouts(FrameBins(1025)
                                .bin(42, -0.25e-20f, 0.1e-20f)
                                .bin(43, 0.5e-20f, -0.2e-20f)
                                .bin(44, -0.3e-20f, 0.05e-20f)),
               {0x1.f856eep+9f, -0x1.955e4ep+8f, 0x1.fd0fe8p-65f, -0x1.fc9958p-2f});
}

// With no rate message the view uses 44100 Hz. Marker bin 5000 is held to 1024, the last of 1025
// bins, at Nyquist, 22050 Hz. A negative bin goes to 0 and 0 Hz.
TEST(SpAnalyzerView, MarkerBinsAreHeldToTheFrame) {
    View v; // 44100 Hz
    v.frame(FrameBins(1025));
    v.view.set("markerBin", host::encodeInt(5000));
    EXPECT_FLOAT_EQ(v.last("markerFrequency"), 22050.0f);
    EXPECT_EQ(v.last("markerBin"), 1024.0f);
    v.view.set("markerBin", host::encodeInt(-3));
    EXPECT_EQ(v.last("markerFrequency"), 0.0f);
    EXPECT_EQ(v.last("markerBin"), 0.0f);
}

TEST(SpAnalyzerView, PressDragAndFineDragMoveTheMarker) {
    View v; // 300 x 200 with labels: a plot of 265 x 180
    v.view.setBool("linearAxis", true);
    // A maximum frequency of -1 makes the axis end at Nyquist, 24000 Hz at a rate of 48000.
    v.view.setFloat("maxFrequency", -1.0f);
    v.rate(48000.0f);
    v.frame(FrameBins(1025));
    // x = 280 lies in the 35-pixel label strip to the right of the plot.
    EXPECT_EQ(v.view.pointerDown(280.0f, 10.0f), 0);
    EXPECT_EQ(v.sentCount("markerFrequency"), 0u) << "a press in the label strip does nothing";
    v.view.pointerDown(132.5f, 10.0f); // a press maps x / 265
    EXPECT_FLOAT_EQ(v.last("markerFrequency"), 12000.0f);
    EXPECT_TRUE(v.view.pointerClaimed());
    // Fine adjustment: 50 pixels move the marker 5, and a drag maps over 264.
    EXPECT_EQ(v.view.pointerMove(182.5f, 10.0f, 0x20000), 1);
    // The fine drag moves the marker from 132.5 to 137.5 pixels, and drag positions map over 264:
    // 137.5 / 264 x 24000 = 12500.
    EXPECT_FLOAT_EQ(v.last("markerFrequency"), 137.5f / 264.0f * 24000.0f);
    // 101 pixels beyond the last column: removed; back within 100: at the right edge.
    v.view.pointerMove(182.5f + (365.0f - 137.5f), 10.0f);
    // A plain drag moves by the full 227.5 pixels, taking the marker to 365, which is 101 past
    // column 264. The marker is removed and sent as -1.
    EXPECT_EQ(v.last("markerFrequency"), -1.0f);
    EXPECT_EQ(v.last("markerBin"), 0.0f) << "the readouts run once more, at bin 0";
    // 100 pixels back leaves the marker at 265, within 100 of the edge, so it is held at column
    // 264, 24000 Hz.
    v.view.pointerMove(182.5f + (365.0f - 137.5f) - 100.0f, 10.0f);
    EXPECT_FLOAT_EQ(v.last("markerFrequency"), 24000.0f);
    // A NaN x leaves the marker where it was.
    v.view.pointerMove(kNaN, 10.0f);
    EXPECT_FLOAT_EQ(v.last("markerFrequency"), 24000.0f) << "a position that is not a number";
    v.view.pointerUp(0.0f, 0.0f);
    EXPECT_FALSE(v.view.pointerClaimed());
    EXPECT_EQ(v.view.pointerMove(10.0f, 10.0f), 0) << "no claim, no drag";
}

// 36 pixels less the 35-pixel label strip leave one column. A drag's span, the columns less one,
// is then 0, and the marker goes to the axis' low end.
TEST(SpAnalyzerView, APlotOfOneColumnHasNoDragSpan) {
    View v(36.0f, 100.0f); // labels on: the plot is one column wide
    v.frame(FrameBins(129));
    v.view.pointerDown(0.5f, 10.0f);
    v.view.pointerMove(0.0f, 10.0f);
    EXPECT_EQ(v.last("markerFrequency"), 0.0f) << "the axis' left end, not NaN";
    v.paint();
    // One column is too narrow for a curve, so no path is made.
    EXPECT_TRUE(v.calls("makePath").empty());
}

TEST(SpAnalyzerView, BlobsThatAreNotFramesShowAsNoFrame) {
    // None of these bin counts is taken as a frame, while 129 is. The valid frame gives bin 10 a
    // magnitude, then each invalid blob clears the readouts and the curve.
    for (const std::size_t bins : {1u, 2u, 5u, 300u, 16386u}) {
        SCOPED_TRACE(bins);
        View v;
        v.frame(FrameBins(129).bin(10, 1.0f));
        // Bin 10 of a 129-bin frame, frame size 256, at 44100 Hz lies at 10 x 44100 / 256 Hz.
        v.view.setFloat("markerFrequency", 10.0f * 44100.0f / 256.0f);
        EXPECT_NE(v.last("markerMagnitude"), 0.0f);
        v.frame(FrameBins(bins).bin(0, 1.0f).bin(bins - 1, 1.0f));
        EXPECT_EQ(v.last("markerMagnitude"), 0.0f);
        EXPECT_EQ(v.last("markerBin"), 0.0f);
        v.paint();
        EXPECT_TRUE(v.calls("makePath").empty()) << "no curve";
    }
}

// Zero, negative, NaN and infinite rates and the two-byte message are all dropped. The axis still
// ends at 22050 Hz, so the middle of the plot reads 11025.
TEST(SpAnalyzerView, RatesThatAreNotPositiveNumbersAreIgnored) {
    View v;
    v.view.setBool("linearAxis", true);
    v.view.setFloat("maxFrequency", -1.0f);
    for (const float rate : {0.0f, -48000.0f, kNaN, kInf})
        v.rate(rate);
    v.view.message(0, {std::byte{0}, std::byte{0}});
    v.view.pointerDown(132.5f, 10.0f);
    EXPECT_FLOAT_EQ(v.last("markerFrequency"), 44100.0f / 4.0f);
}

TEST(SpAnalyzerView, TheAxisKeepsItsLowEndBelowItsHighEnd) {
    View v;
    v.view.setBool("linearAxis", true);
    // Clears the requests left from placing the view and setting the axis.
    v.view.takeRepaintRequests();
    v.view.setFloat("minFrequency", 30000.0f);
    EXPECT_EQ(v.view.takeRepaintRequests(), 0) << "beyond the high end: ignored";
    v.view.setFloat("minFrequency", 20000.0f);
    v.view.setFloat("maxFrequency", 100.0f);
    EXPECT_EQ(v.view.takeRepaintRequests(), 2) << "at or below the low end: unchanged, redrawn";
    v.view.pointerDown(0.0f, 10.0f);
    // x = 0 is the low end, now 20000 Hz.
    EXPECT_FLOAT_EQ(v.last("markerFrequency"), 20000.0f);
    // Following the rate down to 4000 Hz would leave the low end above it: it goes to 0.
    v.view.setFloat("maxFrequency", -1.0f);
    // At 8000 Hz the axis follows Nyquist down to 4000, below the low end of 20000. The low end
    // drops to 0, and the middle reads 2000.
    v.rate(8000.0f);
    v.view.pointerDown(132.5f, 10.0f);
    EXPECT_FLOAT_EQ(v.last("markerFrequency"), 2000.0f);
    // An infinite high end is bounded, so a press still maps to a finite frequency.
    v.view.setFloat("maxFrequency", kInf);
    v.view.pointerDown(132.5f, 10.0f);
    EXPECT_TRUE(std::isfinite(v.last("markerFrequency"))) << "the high end is bounded";
}

// At the default 44100 Hz with 129 bins, bin 64 lies at 64 x 22050 / 128 = 11025 Hz.
TEST(SpAnalyzerView, TheRateMessageRedrawsTheCurveAndRerunsTheReadouts) {
    View v;
    v.frame(FrameBins(129).bin(64, 1.0f));
    v.view.setFloat("markerFrequency", 11025.0f);
    EXPECT_EQ(v.last("markerBin"), 64.0f);
    v.paint();
    // The default colours give two paths.
    EXPECT_EQ(v.calls("makePath").size(), 2u);
    v.rate(88200.0f);
    // At 88200 Hz the same 11025 Hz falls on bin 11025 / 44100 x 128 = 32.
    EXPECT_EQ(v.last("markerBin"), 32.0f);
    v.paint();
    EXPECT_EQ(v.calls("makePath").size(), 2u) << "the curve is drawn again";
}

// ---- Drawing ------------------------------------------------------------------------------------

TEST(SpAnalyzerViewDrawing, WithoutAFrameOnlyBackgroundGridAndMarker) {
    // With a maximum of -1 and a rate of 48000, the axis runs to 24000 Hz, so the 30000 and 40000
    // Hz grid lines fall above it.
    View v;
    v.view.setFloat("maxFrequency", -1.0f);
    v.rate(48000.0f);
    v.view.setFloat("markerFrequency", 1000.0f);
    v.paint();
    const auto rects = v.calls("paintRect");
    ASSERT_EQ(rects.size(), 3u) << "the gradient and the two strips";
    EXPECT_EQ(std::vector<float>(rects[0].args.begin(), rects[0].args.begin() + 4),
              (std::vector<float>{0, 0, 264, 179}));
    EXPECT_TRUE(v.calls("makePath").empty());
    // 18 grid frequencies less 30000 and 40000 Hz, 8 level lines and the marker.
    const auto segments = v.calls("drawSegment");
    ASSERT_EQ(segments.size(), 16u + 8u + 1u);
    const float p1000 = 1.0f + std::log2(1.0f / 24.0f) / 8.0f;
    // The marker is the last segment, at the position of 1000 Hz on the log axis.
    EXPECT_NEAR(segments.back().args[0], 264.0f * p1000, 1e-3f);
    std::vector<std::string> labels;
    for (const DrawCall& c : v.calls("paintLabel"))
        labels.push_back(c.text);
    // The eight level labels come last: 0 dB down to -60 dB in steps of ten, then -oo at the
    // bottom.
    EXPECT_EQ(std::vector<std::string>(labels.end() - 8, labels.end()),
              (std::vector<std::string>{"0 dB", "-10 dB", "-20 dB", "-30 dB", "-40 dB", "-50 dB",
                                        "-60 dB", "-oo"}));
    EXPECT_EQ(v.rc.liveObjects(), 1) << "the grid image alone";

    View plain;
    plain.view.setText("labelColour", "00FFB000");
    plain.view.setText("gridColour", "0");
    plain.paint();
    // With these label and grid colours there is no grid image, and the background spans the whole
    // 300-pixel width, right edge 299.
    EXPECT_TRUE(plain.calls("makeScratchSurface").empty()) << "no grid image at all";
    EXPECT_EQ(plain.calls("paintRect").at(0).args[2], 299.0f);
}

TEST(SpAnalyzerViewDrawing, TheWalkFoldsSkippedBinsAndEndsBeyondTheFrame) {
    // An 11 x 11 view showing only the curve has columns 0 to 10 and rows 0 to 10, with the bottom
    // at y = 10.
    View v(11.0f, 11.0f);
    v.curveOnly();
    v.view.setBool("linearAxis", true);
    // At 25600 Hz Nyquist is 12800, and the 129 bins are 100 Hz apart. Column c lies at bin 12.8
    // c, which gives bin 12 for column 1.
    v.rate(25600.0f);
    v.view.setFloat("maxFrequency", -1.0f);
    // Bin 7 lies between the points of columns 0 (bin 0) and 1 (bin 12): column 1 shows it.
    v.frame(FrameBins(129).bin(7, 1.0f));
    v.paint();
    const auto figures = v.calls("newFigure");
    ASSERT_EQ(figures.size(), 1u);
    // The figure starts at column 0 on the bottom edge, since bin 0 is zero.
    EXPECT_EQ(figures[0].args, (std::vector<float>{0, 10, 1}));
    auto lines = v.calls("appendLine");
    ASSERT_EQ(lines.size(), 10u);
    // A level of 1 sits 0.875 of the height up for each position unit that levelToPosition gives.
    const float atOne = 10.0f - 0.875f * spectral::levelToPosition(1.0f) * 10.0f;
    EXPECT_FLOAT_EQ(lines[0].args[1], atOne);
    // Column 2 shows no bin above zero, so the line returns to the bottom edge.
    EXPECT_EQ(lines[1].args[1], 10.0f);

    // The axis up to twice Nyquist: bin 153 at column 6 lies beyond the frame; the line drops
    // there to the bottom edge and runs along it.
    v.view.setFloat("maxFrequency", 25600.0f);
    v.paint();
    lines = v.calls("appendLine");
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5].args, (std::vector<float>{6, 10}));
    EXPECT_EQ(lines[6].args, (std::vector<float>{6, 10}));
    EXPECT_EQ(lines[7].args, (std::vector<float>{10, 10}));
    EXPECT_EQ(v.calls("outlinePath").at(0).args[2], 1.0f) << "line width";

    // Widths are held to 1 .. 4; a width already in force draws nothing new.
    for (const auto& [width, drawn] : {std::pair{9, 4.0f}, {0, 1.0f}, {1, 0.0f}, {3, 3.0f}}) {
        v.view.set("lineWidth", host::encodeInt(width));
        v.paint();
        const auto outlines = v.calls("outlinePath");
        EXPECT_EQ(outlines.empty() ? 0.0f : outlines.at(0).args[2], drawn) << width;
    }
}

TEST(SpAnalyzerViewDrawing, PhasesFillsAndPlotsTooSmallForACurve) {
    View v(11.0f, 11.0f);
    v.view.setText("labelColour", "0");
    v.view.setBool("showPhase", true);
    // Bin 0 with only an imaginary part of 1 has a phase of +pi/2.
    v.frame(FrameBins(129).bin(0, 0.0f, 1.0f));
    v.paint();
    EXPECT_EQ(v.calls("makePath").size(), 1u) << "phase: one line, no fill";
    EXPECT_NEAR(v.calls("newFigure").at(0).args[1], 10.0f / 3.0f, 1e-3f) << "+pi/2";

    v.view.setBool("showPhase", false);
    // Filling above gives a second path, which is painted once.
    v.view.setBool("fillAbove", true);
    v.paint();
    EXPECT_EQ(v.calls("makePath").size(), 2u);
    EXPECT_EQ(v.calls("paintPath").size(), 1u);

    // One column, a height under two rows, or a NaN width gives no curve, only the background.
    for (const auto& [w, h] : {std::pair{1.0f, 50.0f}, {50.0f, 1.5f}, {kNaN, 50.0f}}) {
        View small(w, h);
        small.view.setText("labelColour", "0");
        small.frame(FrameBins(129).bin(3, 1.0f));
        small.paint();
        EXPECT_TRUE(small.calls("makePath").empty());
        EXPECT_TRUE(small.calls("appendLine").empty());
        EXPECT_EQ(small.calls("paintRect").size(), 1u) << "the background still";
    }
}

// ---- Dump ---------------------------------------------------------------------------------------

class SpAnalyzerDump : public ::testing::Test {
protected:
    // Each test gets its own folder in the temporary directory, named after the test and emptied
    // before use.
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("kwz_dump_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The names the dump gives its files for base: the raw frame, the table, the time signal.
    static std::string named(const std::string& base, std::wstring_view suffix) {
        std::string name = base;
        for (const wchar_t c : suffix)
            name += static_cast<char>(c);
        return name;
    }
    static std::string rawFrameFile(const std::string& base) {
        return named(base, display::kRawFrameSuffix);
    }
    static std::string tableFile(const std::string& base) {
        return named(base, display::kTableSuffix);
    }
    static std::string signalFile(const std::string& base) {
        return named(base, display::kTimeSignalSuffix);
    }
    static std::vector<std::string> dumpFiles(const std::string& base) {
        return {rawFrameFile(base), tableFile(base), signalFile(base)};
    }
    // Sets the path, then notifies the trigger true, which runs the dump.
    void dump(View& v, const std::string& base) {
        v.view.setText("dumpPath", (folder / base).string());
        v.view.setBool("dumpTrigger", true);
    }

    std::filesystem::path folder;
};

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    // Copies the four bytes at the offset in the machine's own byte order.
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

TEST_F(SpAnalyzerDump, WritesTheRawFrameTheTableAndTheTimeSignal) {
    View v;
    v.rate(48000.0f);
    const FrameBins frame = FrameBins(1025).bin(0, 0.25f).bin(5, 0.5f, -0.5f).bin(700, 0.1f);
    v.frame(frame);
    dump(v, "frame");
    // The three files share the base name: the raw frame, the table and the time signal.
    EXPECT_EQ(test_files::namesIn(folder), dumpFiles("frame"));

    const std::string rawFrame = test_files::contentsOf(folder / rawFrameFile("frame"));
    // 1025 bins of two floats make 1025 x 8 = 8200 bytes, the frame's floats just as given.
    ASSERT_EQ(rawFrame.size(), 8200u);
    EXPECT_EQ(std::memcmp(rawFrame.data(), frame.floats.data(), rawFrame.size()), 0);

    const std::string wav = test_files::contentsOf(folder / signalFile("frame"));
    // 2048 samples of 4 bytes each follow a 44-byte header.
    ASSERT_EQ(wav.size(), 44u + 4u * 2048u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size counts everything after its own eight bytes: 36 + 8192.
    EXPECT_EQ(le32(wav, 4), 36u + 4u * 2048u);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le32(wav, 20), 3u | 1u << 16) << "IEEE float, one channel";
    EXPECT_EQ(le32(wav, 24), 48000u);
    // The byte rate is 48000 x 4 = 192000.
    EXPECT_EQ(le32(wav, 28), 192000u);
    EXPECT_EQ(le32(wav, 32), 4u | 32u << 16) << "block size 4, 32 bits";
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le32(wav, 40), 4u * 2048u);
    std::vector<float> signal = frame.floats;
    // The signal must equal the inverse transform of the frame's 2048 points, byte for byte.
    spectral::realFftInverse(signal.data(), 2048);
    EXPECT_EQ(std::memcmp(wav.data() + 44, signal.data(), 4 * 2048), 0);

    const std::string table = test_files::contentsOf(folder / tableFile("frame"));
    // The table begins with a newline and a header that gives 1025 bins, frame size 2048 and the
    // rate.
    EXPECT_EQ(table.rfind("\nSPECTRUM ANALYZER FRAME DUMP - 1025 Bins (Frame Size = 2048) - "
                          "Sample Rate = 48000\n\n",
                          0),
              0u);
    EXPECT_TRUE(table.ends_with("\n-- END --\n"));
    // Three header lines, one line for each bin, and two closing lines.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3 + 1025 + 2);
    // Bin numbers are right-aligned in five places.
    EXPECT_NE(table.find("\n    5 "), std::string::npos);
    // Bin 5 shows X = 0.5, Y = -0.5 and R = sqrt(0.5), printed to ten places.
    EXPECT_NE(table.find("X= 0.5000000000 Y=-0.5000000000 R=0.7071067691"), std::string::npos);
}

std::string lineOf(const std::string& table, int bin) {
    // Finds the line that starts with the bin number right-aligned in five places and returns it
    // without its newline.
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "\n%5d ", bin);
    const std::size_t start = table.find(prefix);
    return table.substr(start + 1, table.find('\n', start + 1) - start - 1);
}

// Characters 6 to 15 of a bin's line hold its ten-character bar.
TEST_F(SpAnalyzerDump, LevelBarsAndPeaks) {
    View v;
    v.rate(48000.0f);
    v.frame(FrameBins(129)
                .bin(0, 1.0f)
                .bin(1, 0.5f)
                .bin(10, 1.0f)
                .bin(20, 2.0f)
                .bin(30, 0.001f)
                .bin(40, 0.0005f)
                .bin(50, 3.0f)
                .bin(60, 0.5f)
                .bin(61, 0.5f));
    dump(v, "bars");
    const std::string table = test_files::contentsOf(folder / tableFile("bars"));
    EXPECT_EQ(lineOf(table, 10).substr(6, 10), "********* ") << "0 dB: just below position 1";
    // 2.0 is +6 dB and fills the bar.
    EXPECT_EQ(lineOf(table, 20).substr(6, 10), "**********");
    // 0.001 is -60 dB: one star.
    EXPECT_EQ(lineOf(table, 30).substr(6, 10), "*         ");
    // 0.0005 is about -66 dB: no star.
    EXPECT_EQ(lineOf(table, 40).substr(6, 10), "          ");
    EXPECT_EQ(lineOf(table, 50).substr(6, 10), "          ") << "+9.5 dB is past the bar";
    // Bin 11 is zero.
    EXPECT_EQ(lineOf(table, 11).substr(6, 10), "          ");
    EXPECT_NE(lineOf(table, 0).find(" PEAK ("), std::string::npos) << "bin 0 above bin 1";
    EXPECT_NE(lineOf(table, 20).find(" PEAK ("), std::string::npos);
    EXPECT_EQ(lineOf(table, 60).find("PEAK"), std::string::npos) << "a plateau is no peak";
    EXPECT_EQ(lineOf(table, 61).find("PEAK"), std::string::npos);
}

// The readouts take a bin as a peak when it is above its left neighbour and not below its right
// one, so the left bin of a plateau is a peak; the dump takes one above both, so neither is.
TEST_F(SpAnalyzerDump, TheReadoutsMarkAPlateausLeftBinAndTheDumpNeither) {
    View v;
    v.rate(48000.0f);
    // A plateau of two equal bins, 42 and 43.
    v.frame(FrameBins(1025).bin(42, 0.5f).bin(43, 0.5f));
    v.view.set("markerBin", host::encodeInt(42));
    // Bin 42 is above bin 41 and equal to bin 43, so the readouts find a peak there.
    EXPECT_NE(v.last("peakLevel"), 0.0f);
    v.view.set("markerBin", host::encodeInt(43));
    // Bin 43 equals its left neighbour, so there is no peak.
    EXPECT_EQ(v.last("peakLevel"), 0.0f);
    dump(v, "plateau");
    const std::string table = test_files::contentsOf(folder / tableFile("plateau"));
    // The dump needs a bin above both neighbours, so it marks neither 42 nor 43.
    EXPECT_EQ(lineOf(table, 42).find("PEAK"), std::string::npos);
    EXPECT_EQ(lineOf(table, 43).find("PEAK"), std::string::npos);
}

TEST_F(SpAnalyzerDump, NothingWithoutAPathOrAFrame) {
    // First a path with no frame, then a frame with an empty path. The trigger runs the dump each
    // time, and nothing is written.
    View v;
    dump(v, "none");
    v.view.setText("dumpPath", "");
    v.frame(FrameBins(129));
    v.view.setBool("dumpTrigger", true);
    EXPECT_TRUE(test_files::namesIn(folder).empty());
}

TEST_F(SpAnalyzerDump, KeepsEveryCharacterOfThePath) {
    View v;
    v.frame(FrameBins(129).bin(1, 1.0f));
    // The path's bytes beyond ASCII must reach the three file names unchanged.
    dump(v, "dump \xCE\xA9\xE9\x9F\xB3\xF0\x9F\x8E\xB5");
    EXPECT_EQ(test_files::namesIn(folder), dumpFiles("dump \xCE\xA9\xE9\x9F\xB3\xF0\x9F\x8E\xB5"));
}

TEST_F(SpAnalyzerDump, RefusesDirectoriesAndDevicesAndLeavesNoPartialFile) {
    View v;
    v.frame(FrameBins(129).bin(1, 1.0f));
    // A directory stands where the raw frame file goes, and a null device where the table goes.
    std::filesystem::create_directory(folder / rawFrameFile("x"));
    if (!test_files::makeNullDevice(folder / tableFile("x")))
        GTEST_SKIP() << "cannot make a device node here (not root)";
    dump(v, "x");
    // Both are left as they were, and the time signal is written beside them with nothing else.
    EXPECT_TRUE(std::filesystem::is_directory(folder / rawFrameFile("x")));
    EXPECT_TRUE(std::filesystem::is_character_file(folder / tableFile("x")));
    EXPECT_EQ(test_files::namesIn(folder), dumpFiles("x"));

    // A folder that does not exist: nothing written, nothing left.
    dump(v, "missing/y");
    // Still only the three names from before: nothing was made for the folder that does not exist.
    EXPECT_EQ(test_files::namesIn(folder).size(), 3u);

    // The dump runs each time the trigger is notified true, replacing the files whole.
    std::ofstream(folder / rawFrameFile("z")) << std::string(100000, 'q');
    dump(v, "z");
    // The 100000-byte file is replaced whole by 129 x 8 = 1032 bytes, not written over in part.
    EXPECT_EQ(std::filesystem::file_size(folder / rawFrameFile("z")), 129u * 8u);
}

// A pipe where a file of the dump goes is left a pipe with nothing written into it, and the other
// files are written.
TEST_F(SpAnalyzerDump, WritesNothingIntoAPipe) {
    View v;
    v.frame(FrameBins(129).bin(1, 1.0f));
    // A named pipe stands where the raw frame goes, and the watch counts what writers put into it.
    test_files::WatchedFifo pipe(folder / rawFrameFile("p"),
                                 test_files::WatchedFifo::Watch::writers);
    ASSERT_TRUE(pipe.made());
    dump(v, "p");
    EXPECT_EQ(pipe.bytesWritten(), 0u);
    EXPECT_TRUE(std::filesystem::is_fifo(folder / rawFrameFile("p")));
    // The table and the time signal are still written.
    EXPECT_EQ(test_files::namesIn(folder), dumpFiles("p"));
}

// A file already there is replaced as the frame saver replaces its file: through a link, the file
// it names, the link kept; and with the replaced file's permission bits.
TEST_F(SpAnalyzerDump, ReplacesWhatALinkNamesAndKeepsTheReplacedFilesPermissions) {
    namespace fs = std::filesystem;
    View v;
    v.frame(FrameBins(129).bin(1, 1.0f));
    fs::create_directory(folder / "elsewhere");
    std::ofstream(folder / "elsewhere" / "table.txt") << "old";
    // The table's name becomes a link to elsewhere/table.txt, and the raw frame file is left with
    // owner read and write only.
    fs::create_symlink(folder / "elsewhere" / "table.txt", folder / tableFile("l"));
    std::ofstream(folder / rawFrameFile("l")) << "old";
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(folder / rawFrameFile("l"), ownerOnly);
    dump(v, "l");
    // The link stays a link, and the file it names now holds the table.
    EXPECT_TRUE(fs::is_symlink(folder / tableFile("l")));
    EXPECT_TRUE(test_files::contentsOf(folder / "elsewhere" / "table.txt")
                    .starts_with("\nSPECTRUM ANALYZER"));
    // The replaced raw frame keeps its owner-only bits and holds the new 1032 bytes.
    EXPECT_EQ(fs::status(folder / rawFrameFile("l")).permissions() & fs::perms::all, ownerOnly);
    EXPECT_EQ(fs::file_size(folder / rawFrameFile("l")), 129u * 8u);
    std::vector<std::string> expected = dumpFiles("l");
    expected.insert(expected.begin(), "elsewhere");
    // "elsewhere" lists first, and no other name is left in the folder.
    EXPECT_EQ(test_files::namesIn(folder), expected);
    // "elsewhere" still holds a single entry, so nothing was left beside table.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "elsewhere"), fs::directory_iterator()),
              1);
}

} // namespace
