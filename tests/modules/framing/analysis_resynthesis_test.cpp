// Audio to frames and back: the staggered analysis with its gate, the overlap-add resynthesis
// with its voices and measured overlap, and the two chained.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "spectral/framing/framing_windows.h"
#include "support/frames.h"
#include "support/part_fixture.h"
#include "support/paths.h"
#include "support/test_numbers.h"

namespace {

using test_frames::PrintTo; // table rows print as their names

int codeOf(int n) {
    return static_cast<int>(std::log2(n)) - 8;
}

// A test signal without periodicities that could hide a misplaced fill.
float signalAt(std::int64_t t) {
    const double x = static_cast<double>(t);
    return static_cast<float>(0.5 * std::sin(0.0123 * x) + 0.3 * std::sin(0.377 * x + 1.0) +
                              0.1 * std::cos(0.00071 * x * x / 64.0));
}

std::vector<float> testSignal(std::int64_t length) {
    std::vector<float> s(static_cast<std::size_t>(length));
    for (std::int64_t t = 0; t < length; ++t)
        s[static_cast<std::size_t>(t)] = signalAt(t);
    return s;
}

// Runs the input through the fixture's audio input in blocks of blockSize samples.
void feed(host::PartFixture& f, std::span<const float> input, std::int32_t blockSize) {
    for (std::size_t start = 0; start < input.size();
         start += static_cast<std::size_t>(blockSize)) {
        const auto frames = static_cast<std::int32_t>(
            std::min<std::size_t>(static_cast<std::size_t>(blockSize), input.size() - start));
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(start), frames,
                    f.audio("audioIn").begin());
        f.runBlock(frames);
    }
}

void feedConstant(host::PartFixture& f, float value, std::int64_t length,
                  std::int32_t blockSize = 256) {
    feed(f, std::vector<float>(static_cast<std::size_t>(length), value), blockSize);
}

using test_frames::grid;
using test_frames::timesOf;

std::int64_t countSentAfter(const host::PartFixture& f, std::int64_t time) {
    const auto sent = f.sentOn("frameOut");
    return std::count_if(sent.begin(), sent.end(), [&](const auto& v) { return v.time >= time; });
}

// An analysis part configured at sample 0 of its first block, gate running.
struct Analysis {
    host::PartFixture f{kPluginPath, "KWZ_Audio2FFT"};
    Analysis(int n, int overlapCode, bool windowOn, int mode = 1) {
        f.setInt("sizeCode", codeOf(n));
        f.setInt("overlapCode", overlapCode);
        f.setInt("mode", mode);
        f.setInt("windowSwitch", windowOn ? 1 : 0);
    }
};

// Oracle: the frame of samples input[t0..t0+N-1] (Hann-windowed when asked) by a naive DFT in
// double precision, with the frame's bin scaling.
std::vector<float> naiveFrame(std::span<const float> input, std::int64_t t0, int n, bool windowOn) {
    std::vector<float> frame(static_cast<std::size_t>(n + 2));
    for (int k = 0; k <= n / 2; ++k) {
        std::complex<double> sum;
        for (int t = 0; t < n; ++t) {
            const double w = windowOn ? 0.5 * (1.0 - std::cos(kTwoPi * t / n)) : 1.0;
            const double x = static_cast<double>(input[static_cast<std::size_t>(t0 + t)]) * w;
            sum += x * std::polar(1.0, -kTwoPi * k * t / n);
        }
        const double scale = (k == 0 || k == n / 2) ? 1.0 / n : 2.0 / n;
        frame[static_cast<std::size_t>(2 * k)] = static_cast<float>(sum.real() * scale);
        frame[static_cast<std::size_t>(2 * k + 1)] = static_cast<float>(sum.imag() * scale);
    }
    return frame;
}

// Bins of signals of amplitude <= 1: a float FFT of up to 1024 points stays within about 1e-6 of
// the exact values; 2e-5 leaves room without hiding a sample taken from the wrong fill (which
// changes bins by orders of magnitude more).
constexpr float kBinTolerance = 2e-5f;

void expectFrameOf(const host::SentValue& sent, std::span<const float> input, int n,
                   bool windowOn) {
    const std::vector<float> got = sent.asFloats();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(n + 2));
    const std::vector<float> want = naiveFrame(input, sent.time - n, n, windowOn);
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], kBinTolerance) << "frame at " << sent.time << " float " << i;
}

// ---- Analysis ----

struct StaggerCase {
    const char* name;
    int n;
    int overlapCode;
    bool windowOn;
};

class AnalysisStagger : public ::testing::TestWithParam<StaggerCase> {};

TEST_P(AnalysisStagger, SendsEachFillAtTheSampleAfterItAndHoldsThatFill) {
    const StaggerCase c = GetParam();
    Analysis a(c.n, c.overlapCode, c.windowOn);
    const int hop = c.n / (2 << c.overlapCode);
    const auto input = testSignal(c.n + 6 * hop + 1);
    feed(a.f, input, 100);

    const auto sent = a.f.sentOn("frameOut");
    EXPECT_EQ(timesOf(sent), grid(c.n, hop, 7));
    for (const auto& frame : sent)
        expectFrameOf(frame, input, c.n, c.windowOn);
}

INSTANTIATE_TEST_SUITE_P(Shapes, AnalysisStagger,
                         ::testing::Values(StaggerCase{"N1024_K4_window", 1024, 1, true},
                                           StaggerCase{"N1024_K4_plain", 1024, 1, false},
                                           StaggerCase{"N256_K2_window", 256, 0, true},
                                           StaggerCase{"N512_K2_plain", 512, 0, false},
                                           StaggerCase{"N256_K8_window", 256, 2, true}),
                         test_frames::RowName{});

TEST(Analysis, ConstantInputGivesDcOnlyWithoutWindowAndThreeBinsWithIt) {
    struct Case {
        bool windowOn;
        std::vector<float> firstBins; // bins 0 and 1, re and im; every other bin is 0
    };
    for (const Case& c :
         {Case{false, {1.0f, 0.0f, 0.0f, 0.0f}}, Case{true, {0.5f, 0.0f, -0.5f, 0.0f}}}) {
        SCOPED_TRACE(c.windowOn);
        Analysis a(1024, 1, c.windowOn);
        feedConstant(a.f, 1.0f, 2000);
        const auto sent = a.f.sentOn("frameOut");
        ASSERT_FALSE(sent.empty());
        for (const auto& frame : sent) {
            const auto bins = frame.asFloats();
            for (std::size_t i = 0; i < bins.size(); ++i)
                ASSERT_NEAR(bins[i], i < 4 ? c.firstBins[i] : 0.0f, 1e-6f) << i;
        }
    }
}

TEST(Analysis, StopRunsOutExactlyTheFillsBegunBeforeIt) {
    for (int overlapCode : {0, 1, 2}) {
        SCOPED_TRACE(overlapCode);
        Analysis a(256, overlapCode, true);
        feedConstant(a.f, 0.25f, 1000);
        a.f.setInt("mode", 0, 37);
        feedConstant(a.f, 0.25f, 3000);
        EXPECT_EQ(countSentAfter(a.f, 1037), 2 << overlapCode);
        EXPECT_EQ(countSentAfter(a.f, 1037 + 256), 0) << "every fill begun before the stop is done";
    }
}

TEST(Analysis, FollowingAnInputThatDoesNotStreamSendsNothing) {
    Analysis a(256, 1, true, 2);
    feedConstant(a.f, 0.25f, 2000);
    EXPECT_TRUE(a.f.sentOn("frameOut").empty());

    // Streaming resumes the fills that kept running; a later stop owes one more frame.
    a.f.startStreaming("audioIn", 10);
    feedConstant(a.f, 0.25f, 1000);
    const auto resumed = a.f.sentOn("frameOut");
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed.front().time, 2048);
    a.f.stopStreaming("audioIn", 0);
    feedConstant(a.f, 0.25f, 1000);
    EXPECT_EQ(countSentAfter(a.f, 3000), 1);
}

TEST(Analysis, ChangingOnlyTheOverlapRestartsTheStagger) {
    Analysis a(1024, 1, false);
    const auto input = testSignal(6000);
    feed(a.f, std::span(input).first(1500), 1500);
    a.f.setInt("overlapCode", 0, 0); // K = 2 from sample 1500 on
    feed(a.f, std::span(input).subspan(1500), 64);

    const auto sent = a.f.sentOn("frameOut");
    std::vector<host::SentValue> after;
    std::copy_if(sent.begin(), sent.end(), std::back_inserter(after),
                 [](const auto& v) { return v.time >= 1500; });
    EXPECT_EQ(timesOf(after), grid(1500 + 1024, 512, 7));
    for (const auto& frame : after)
        expectFrameOf(frame, input, 1024, false);
}

// Out-of-range choices are ignored: the running size and stagger go on untouched.
TEST(Analysis, ChoicesOutsideTheValidCodesAreIgnored) {
    struct Case {
        const char* pin;
        std::int32_t value;
    };
    for (const Case c :
         {Case{"sizeCode", 7}, Case{"sizeCode", -1}, Case{"sizeCode", 1000}, Case{"overlapCode", 3},
          Case{"overlapCode", -1}, Case{"overlapCode", 99}}) {
        SCOPED_TRACE(std::string(c.pin) + " = " + std::to_string(c.value));
        Analysis a(256, 1, true);
        feedConstant(a.f, 0.5f, 700);
        a.f.setInt(c.pin, c.value, 3);
        feedConstant(a.f, 0.5f, 700);
        const auto sent = a.f.sentOn("frameOut");
        EXPECT_EQ(timesOf(sent), grid(256, 64, 18));
        for (const auto& frame : sent)
            EXPECT_EQ(frame.bytes.size(), 129u * 8u);
    }
}

TEST(Analysis, SendsNothingUntilAValidSizeIsChosen) {
    host::PartFixture f(kPluginPath, "KWZ_Audio2FFT");
    f.setInt("overlapCode", 1); // an overlap alone: K = 4 with N = 0
    f.setInt("mode", 1);
    feedConstant(f, 0.5f, 3000);
    f.setInt("sizeCode", 42);
    f.setInt("overlapCode", 7);
    feedConstant(f, 0.5f, 3000);
    EXPECT_TRUE(f.sentOn("frameOut").empty());

    f.setInt("sizeCode", 0, 0);
    feedConstant(f, 0.5f, 600);
    EXPECT_EQ(timesOf(f.sentOn("frameOut")), grid(6000 + 256, 64, 6));
}

TEST(Analysis, ProcessesWithoutAllocatingAfterTheFirstFrame) {
    Analysis a(1024, 2, true);
    feedConstant(a.f, 0.5f, 1100);
    for (int block = 0; block < 40; ++block) {
        feedConstant(a.f, 0.5f, 256, 256);
        ASSERT_EQ(a.f.partAllocationsInLastBlock(), 0u) << block;
    }
}

// ---- Resynthesis ----

// A frame of N whose only bin is DC = level: every voice plays `level` times the window.
std::vector<float> dcFrame(int n, float level) {
    std::vector<float> bins(static_cast<std::size_t>(n + 2), 0.0f);
    bins[0] = level;
    return bins;
}

std::vector<float> synthesisWindow(int n, int overlap) {
    std::vector<float> w(static_cast<std::size_t>(n));
    spectral::fillOverlapAddWindow(w, overlap);
    return w;
}

struct TimedFrame {
    std::int64_t time;
    std::vector<float> bins;
};

// Sends the frames at their times through blocks of blockSize and runs to `length` samples.
void play(host::PartFixture& f, const std::vector<TimedFrame>& frames, std::int64_t length,
          std::int32_t blockSize = 64) {
    std::size_t next = 0;
    while (f.now() < length) {
        const auto frames64 = std::min<std::int64_t>(blockSize, length - f.now());
        const auto blockFrames = static_cast<std::int32_t>(frames64);
        for (; next < frames.size() && frames[next].time < f.now() + blockFrames; ++next)
            f.setFloats("frameIn", frames[next].bins,
                        static_cast<std::int32_t>(frames[next].time - f.now()));
        f.runBlock(blockFrames);
    }
}

// Single DC voices come back as level x window exactly enough: the inverse of a DC-only frame is
// constant to within float rounding.
void expectVoiceOutput(const std::vector<float>& out, std::int64_t from, std::int64_t to,
                       std::int64_t voiceStart, const std::vector<float>& window) {
    for (std::int64_t t = from; t < to; ++t)
        ASSERT_NEAR(out[static_cast<std::size_t>(t)],
                    window[static_cast<std::size_t>(t - voiceStart)], 1e-6f)
            << t;
}

std::vector<host::StreamingChange> onOff(const host::PartFixture& f, std::int64_t on,
                                         std::int64_t off) {
    const std::int32_t out = f.pin("audioOut");
    return {{out, on, true}, {out, off, false}};
}

void expectStreaming(const host::PartFixture& f, const std::vector<host::StreamingChange>& want) {
    const auto& got = f.streamingChanges();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].pinId, want[i].pinId);
        EXPECT_EQ(got[i].time, want[i].time);
        EXPECT_EQ(got[i].streaming, want[i].streaming);
    }
}

TEST(Resynthesis, StreamsFromTheFrameToTheSampleAfterItsVoiceEnds) {
    for (std::int32_t blockSize : {1, 64, 300}) {
        SCOPED_TRACE(blockSize);
        host::PartFixture f(kPluginPath, "KWZ_FFT2Audio");
        play(f, {{100, dcFrame(256, 1.0f)}}, 1000, blockSize);
        expectStreaming(f, onOff(f, 100, 356));
        const auto& out = f.recorded("audioOut");
        expectVoiceOutput(out, 100, 356, 100, synthesisWindow(256, 2));
        EXPECT_TRUE(std::all_of(out.begin() + 356, out.end(), [](float v) { return v == 0.0f; }));
    }
}

TEST(Resynthesis, IgnoresFramesThatFailTheFrameTest) {
    host::PartFixture f(kPluginPath, "KWZ_FFT2Audio");
    std::vector<TimedFrame> frames;
    for (std::size_t floats : {0u, 2u, 250u, 260u, 16388u, 32772u})
        frames.push_back(
            {static_cast<std::int64_t>(frames.size() * 10), std::vector<float>(floats, 1.0f)});
    play(f, frames, 500);
    EXPECT_TRUE(f.streamingChanges().empty());
    const auto& out = f.recorded("audioOut");
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
}

// 1024 / 114 = 8: eight voices fill up, the ninth frame finds none free.
TEST(Resynthesis, DropsANinthFrameWhileEightVoicesPlay) {
    host::PartFixture f(kPluginPath, "KWZ_FFT2Audio");
    std::vector<TimedFrame> frames;
    for (int i = 0; i < 9; ++i)
        frames.push_back({i * 114, dcFrame(1024, 1.0f)});
    play(f, frames, 3000);
    expectStreaming(f, onOff(f, 0, 7 * 114 + 1024));
}

// 1024 / 300 = 3 is no overlap: each frame after the first silences the voice before it.
TEST(Resynthesis, AnUnusableSpacingSilencesTheVoicesBeforeTheFrame) {
    host::PartFixture f(kPluginPath, "KWZ_FFT2Audio");
    play(f, {{0, dcFrame(1024, 1.0f)}, {300, dcFrame(1024, 1.0f)}, {600, dcFrame(1024, 1.0f)}},
         2000);
    const auto window = synthesisWindow(1024, 2);
    const auto& out = f.recorded("audioOut");
    expectVoiceOutput(out, 0, 300, 0, window);
    expectVoiceOutput(out, 300, 600, 300, window);
    expectVoiceOutput(out, 600, 1624, 600, window);
    expectStreaming(f, onOff(f, 0, 1624));
}

// A frame of another size starts alone, windowed for the overlap measured before it.
TEST(Resynthesis, AFrameOfAnotherSizeStartsAFreshRun) {
    host::PartFixture f(kPluginPath, "KWZ_FFT2Audio");
    play(f, {{0, dcFrame(1024, 1.0f)}, {256, dcFrame(1024, 1.0f)}, {512, dcFrame(512, 1.0f)}},
         2000);
    const auto& out = f.recorded("audioOut");
    expectVoiceOutput(out, 512, 1024, 512, synthesisWindow(512, 4));
    expectStreaming(f, onOff(f, 0, 1024));
}

// ---- The chain ----

// Analysis feeding resynthesis block by block, each frame delivered at the time it was sent.
std::vector<float> runChain(std::span<const float> input, int n, int overlapCode,
                            std::int32_t blockSize, bool checkAllocations = false) {
    Analysis a(n, overlapCode, true);
    host::PartFixture r(kPluginPath, "KWZ_FFT2Audio");
    std::size_t forwarded = 0;
    for (std::size_t start = 0; start < input.size();
         start += static_cast<std::size_t>(blockSize)) {
        const auto frames = static_cast<std::int32_t>(
            std::min<std::size_t>(static_cast<std::size_t>(blockSize), input.size() - start));
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(start), frames,
                    a.f.audio("audioIn").begin());
        a.f.runBlock(frames);
        // The analysis sends on its frame output only.
        const auto& sent = a.f.sent();
        for (; forwarded < sent.size(); ++forwarded)
            r.set("frameIn", sent[forwarded].bytes,
                  static_cast<std::int32_t>(sent[forwarded].time - r.now()));
        r.runBlock(frames);
        if (checkAllocations && start > static_cast<std::size_t>(3 * n)) {
            EXPECT_EQ(a.f.partAllocationsInLastBlock(), 0u) << start;
            EXPECT_EQ(r.partAllocationsInLastBlock(), 0u) << start;
        }
    }
    return r.recorded("audioOut");
}

// Once K frames overlap (from N + N - N/K on), the output is the input N samples earlier. The
// windows sum to 1 within 1e-6 and each float transform pair adds about 1e-6 on samples <= 1.
TEST(Chain, ResynthesisOfAnalysedAudioIsTheInputDelayedByOneFrame) {
    struct Case {
        int n;
        int overlapCode;
    };
    for (const Case c : {Case{1024, 1}, Case{256, 0}, Case{2048, 2}}) {
        const int overlap = 2 << c.overlapCode;
        SCOPED_TRACE(std::to_string(c.n) + " K=" + std::to_string(overlap));
        const auto input = testSignal(6 * c.n);
        const auto out = runChain(input, c.n, c.overlapCode, 128, true);
        ASSERT_EQ(out.size(), input.size());
        for (std::size_t t = static_cast<std::size_t>(2 * c.n - c.n / overlap); t < out.size(); ++t)
            ASSERT_NEAR(out[t], input[t - static_cast<std::size_t>(c.n)], 2e-5f) << t;
    }
}

TEST(Chain, GivesTheSameOutputForEveryHostBlockSize) {
    const auto input = testSignal(6000);
    const auto reference = runChain(input, 1024, 1, 4096);
    for (std::int32_t blockSize : {1, 17, 64}) {
        SCOPED_TRACE(blockSize);
        EXPECT_EQ(runChain(input, 1024, 1, blockSize), reference);
    }
}

} // namespace
