// The checks behind path_checks.h: per area, the same inputs through a path and the baseline.
#include "tests/spectral/path_checks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <type_traits>

#include "spectral/arithmetic/cpu_features.h"
#include "spectral/convolution/convolution_paths.h"
#include "spectral/framing/framing_paths.h"
#include "spectral/peaks/phasor.h"
#include "spectral/peaks/shift_kernel.h"
#include "spectral/peaks/spectrum_shift.h"
#include "spectral/transforms/fft_paths.h"
#include "spectral/transforms/spectral_tables.h"
#include "support/test_numbers.h"
#include "support/test_signals.h"

namespace path_checks {
namespace {

using spectral::ComplexBin;
using test_signals::noise;

// Pairs consecutive noise values as the real and imaginary parts of each bin, so the same count
// and seed always give the same bins, drawn from the same generator as the float tests.
std::vector<ComplexBin> noiseBins(std::size_t count, unsigned seed) {
    const std::vector<float> values = noise(2 * count, seed);
    std::vector<ComplexBin> bins(count);
    for (std::size_t i = 0; i < count; ++i)
        bins[i] = {values[2 * i], values[2 * i + 1]};
    return bins;
}

// Index of the first value whose bits differ, or -1.
std::ptrdiff_t firstOtherBits(std::span<const float> got, std::span<const float> want) {
    // Compares bit patterns rather than values: -0.0 and 0.0 count as different, and a NaN matches
    // a NaN with identical bits even though NaN != NaN. The loop runs over got's length, so want
    // must be at least as long.
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(want[i]))
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// The index counts floats, not bins: for a complex buffer, value 5 is the imaginary part of bin 2.
std::string differs(const std::string& what, std::ptrdiff_t at) {
    return what + " differs at value " + std::to_string(at);
}

// ------------------------------------------------------------------------------------------
// Transforms: every length, the whole buffer (signed zeros and the inverse's scratch element
// included), and the range test with one outstanding value at every position.

template <class Transform>
std::string compareTransform(const char* what, Transform path, Transform baseline, unsigned n,
                             std::size_t compared) {
    // 2n + 2 floats cover the largest span compared, n + 2 for the real transforms and 2n for the
    // complex ones. The seed 37 * n gives each length its own inputs, and they repeat from run to
    // run.
    std::vector<float> input = noise(2 * std::size_t{n} + 2, 37 * n);
    // A negative and a positive zero sit at fixed places, so a path that drops a zero's sign shows
    // up under the bit comparison.
    input[3] = -0.0f;
    input[4] = 0.0f;
    std::vector<float> got = input, want = input;
    // Picks the call form at compile time: transforms taking bins see the float buffer
    // reinterpreted as ComplexBin, and the rest take it as floats. got and want always go through
    // the same branch.
    if constexpr (std::is_invocable_v<Transform, ComplexBin*, unsigned>) {
        path(reinterpret_cast<ComplexBin*>(got.data()), n);
        baseline(reinterpret_cast<ComplexBin*>(want.data()), n);
    } else {
        path(got.data(), n);
        baseline(want.data(), n);
    }
    // Only the first `compared` floats are checked. For the real transforms at n = 4 that is 6 of
    // the 10 floats.
    const std::ptrdiff_t at =
        firstOtherBits(std::span(got).first(compared), std::span(want).first(compared));
    return at < 0 ? "" : differs(std::string(what) + " n " + std::to_string(n), at);
}

std::string compareRangeTests(const spectral::FftPath& path, const spectral::FftPath& baseline) {
    // Against the limit 2^100 this tries the limit itself, the float just below it, negative
    // infinity and NaN, so the paths must agree exactly at the boundary and on non-finite values.
    const float outstanding[] = {0x1p100f, std::nextafter(0x1p100f, 0.0f), -kInf, kNaN};
    const std::uint32_t limit = std::bit_cast<std::uint32_t>(0x1p100f);
    // Counts 0 to 75 include the empty input. The case at == count replaces nothing, so plain
    // noise is tried at every count too.
    for (std::size_t count = 0; count <= 75; ++count) {
        const std::vector<float> values = noise(count, static_cast<unsigned>(count));
        for (std::size_t at = 0; at <= count; ++at)
            for (const float value : outstanding) {
                std::vector<float> withOne = values;
                if (at < count)
                    withOne[at] = value;
                // Only agreement between the two boolean answers is checked, not which answer is
                // correct.
                if (path.allMagnitudesBelow(withOne.data(), count, limit) !=
                    baseline.allMagnitudesBelow(withOne.data(), count, limit))
                    return "range test, " + std::to_string(value) + " at " + std::to_string(at) +
                           " of " + std::to_string(count);
            }
    }
    return "";
}

std::string compareFft(const spectral::FftPath& path, const spectral::FftPath& baseline) {
    // Thirteen power-of-two lengths, 4 to 16384. At each length the four transforms run in the
    // listed order and the first non-empty message is returned. The range tests run only once
    // every length agrees.
    for (unsigned n = 4; n <= 16384; n *= 2) {
        const std::string found[] = {
            compareTransform("real forward", path.realForward, baseline.realForward, n, n + 2),
            compareTransform("real inverse", path.realInverse, baseline.realInverse, n, n + 2),
            compareTransform("complex forward", path.complexForward, baseline.complexForward, n,
                             2 * n),
            compareTransform("complex inverse", path.complexInverse, baseline.complexInverse, n,
                             2 * n)};
        for (const std::string& f : found)
            if (!f.empty())
                return f;
    }
    return compareRangeTests(path, baseline);
}

// ------------------------------------------------------------------------------------------
// Framing: lengths through the wide loops and their tails, at unaligned offsets, and nothing
// written past the samples.

std::string compareFraming(const spectral::FramingPath& path,
                           const spectral::FramingPath& baseline) {
    // Each output starts as a copy of start and the whole vector is compared, so any write past
    // count changes a bit and is caught. Offsets 0 to 2 misalign only the inputs; the outputs
    // always begin at their vector's start.
    const std::vector<float> samples = noise(80, 1), window = noise(80, 2), start = noise(80, 3);
    for (std::size_t offset = 0; offset < 3; ++offset)
        for (std::size_t count = 0; count + offset < samples.size(); ++count) {
            const float* x = samples.data() + offset;
            const float* w = window.data() + offset;
            std::vector<float> got = start, want = start;
            path.applyWindow(x, w, got.data(), count);
            baseline.applyWindow(x, w, want.data(), count);
            if (const std::ptrdiff_t at = firstOtherBits(got, want); at >= 0)
                return differs("applyWindow over " + std::to_string(count), at);
            // Resetting to start keeps addWindowed's result independent of what applyWindow wrote.
            got = start;
            want = start;
            path.addWindowed(x, w, got.data(), count);
            baseline.addWindowed(x, w, want.data(), count);
            if (const std::ptrdiff_t at = firstOtherBits(got, want); at >= 0)
                return differs("addWindowed over " + std::to_string(count), at);
        }
    return "";
}

// ------------------------------------------------------------------------------------------
// Spectrum shift: the blocks over source counts through whole blocks and their ends, and the
// tap maker for groups of every size with whole-bin shifts among them (whose taps, like those of
// lanes past the group, must be left alone).

std::span<const float> floatsOf(const std::vector<ComplexBin>& bins, std::size_t count) {
    // Views the first count bins as 2 * count floats, so firstOtherBits reports a float index.
    return std::span(reinterpret_cast<const float*>(bins.data()), 2 * count);
}

std::string compareShiftBlocks(const spectral::ShiftPath& path,
                               const spectral::ShiftPath& baseline) {
    // The value-initialised taps stay zero in the padding; only the kShiftTaps entries after
    // kShiftTapPad get noise.
    spectral::ShiftTaps taps{};
    const std::vector<float> tapValues = noise(2 * spectral::kShiftTaps, 4);
    for (int k = 0; k < spectral::kShiftTaps; ++k) {
        taps.re[spectral::kShiftTapPad + k] = tapValues[static_cast<std::size_t>(2 * k)];
        taps.im[spectral::kShiftTapPad + k] = tapValues[static_cast<std::size_t>(2 * k + 1)];
    }
    // Counts sit just below, at and just past multiples of 8, with 1000 as one long run.
    for (const std::ptrdiff_t count : {1, 2, 7, 8, 9, 31, 40, 41, 1000}) {
        // Gives the targets kShiftTaps - 1 more than count, plus 16 spare, so a write past the
        // targets a path reports done lands inside the compared area.
        const std::ptrdiff_t room = count + spectral::kShiftTaps - 1 + 16;
        const auto size = static_cast<std::size_t>(room);
        const std::vector<ComplexBin> sources = noiseBins(static_cast<std::size_t>(count), 5);
        const std::vector<ComplexBin> start = noiseBins(size, 6);
        for (const bool unitGain : {false, true}) {
            // The same sources and gain {0.6, -0.8} are run with and without unitGain.
            const spectral::ShiftSources s{sources.data(), count, {0.6f, -0.8f}, unitGain};
            std::vector<ComplexBin> got = start, want = start;
            const std::ptrdiff_t done = path.addBlocks(s, taps, got.data(), room);
            const std::ptrdiff_t wantDone = baseline.addBlocks(s, taps, want.data(), room);
            // A path may finish more or fewer targets; those both finished must agree, and the
            // rest be untouched.
            const auto both = static_cast<std::size_t>(std::min(done, wantDone));
            const std::string what = "blocks over " + std::to_string(count) + " sources";
            if (const std::ptrdiff_t at = firstOtherBits(floatsOf(got, both), floatsOf(want, both));
                at >= 0)
                return differs(what, at);
            // The tail past this path's own done count must equal start. The baseline's tail is
            // not checked here.
            const auto mine = static_cast<std::size_t>(done);
            if (const std::ptrdiff_t at = firstOtherBits(floatsOf(got, size).subspan(2 * mine),
                                                         floatsOf(start, size).subspan(2 * mine));
                at >= 0)
                return what + " wrote past the targets it reports done";
        }
    }
    return "";
}

std::string compareShiftTaps(const spectral::ShiftPath& path, const spectral::ShiftPath& baseline) {
    // The fixed seed 23 makes every round repeatable. The shift draws and the whole-bin draws
    // share this engine, so their order decides the values.
    std::mt19937 engine(23u);
    std::uniform_real_distribution<float> shift(-0.999f, 0.999f);
    const float* hann = spectral::spectralTables().hannWeights.data();
    for (int group = 1; group <= spectral::kMaxShiftGroup; ++group)
        for (int round = 0; round < 20; ++round) {
            spectral::ShiftGroupInputs inputs{};
            std::vector<spectral::ShiftInterpolator> start(spectral::kMaxShiftGroup);
            for (std::size_t j = 0; j < start.size(); ++j) {
                // Lanes at or past group get frac 0.5 and every lane starts with taps of 7.0. All
                // kMaxShiftGroup lanes are compared, so a path that writes beyond the group, or
                // treats a whole-bin lane differently from the baseline, differs.
                const float frac = static_cast<int>(j) < group ? shift(engine) : 0.5f;
                const ComplexBin e = spectral::halfCyclePhasor(frac);
                inputs.fracs[j] = frac;
                inputs.eRe[j] = e.re;
                inputs.eIm[j] = e.im;
                // About one lane in four is marked whole-bin, inside and outside the group alike.
                start[j].wholeBins = engine() % 4 == 0;
                std::fill(std::begin(start[j].taps.re), std::end(start[j].taps.re), 7.0f);
                std::fill(std::begin(start[j].taps.im), std::end(start[j].taps.im), 7.0f);
            }
            std::vector<spectral::ShiftInterpolator> got = start, want = start;
            path.makeTaps(inputs, hann, got.data(), group);
            baseline.makeTaps(inputs, hann, want.data(), group);
            for (std::size_t j = 0; j < got.size(); ++j) {
                const std::string what =
                    "taps, group of " + std::to_string(group) + ", lane " + std::to_string(j);
                if (const std::ptrdiff_t at = firstOtherBits(got[j].taps.re, want[j].taps.re);
                    at >= 0)
                    return differs(what + " re", at);
                if (const std::ptrdiff_t at = firstOtherBits(got[j].taps.im, want[j].taps.im);
                    at >= 0)
                    return differs(what + " im", at);
            }
        }
    return "";
}

std::string compareShift(const spectral::ShiftPath& path, const spectral::ShiftPath& baseline) {
    // The taps are checked only when the blocks agree, so at most one message comes back.
    const std::string blocks = compareShiftBlocks(path, baseline);
    return blocks.empty() ? compareShiftTaps(path, baseline) : blocks;
}

// ------------------------------------------------------------------------------------------
// Convolution: the dot product over every count through the 32- and 8-wide loops and the tail,
// and the split multiply-add over whole eights.

std::string compareConvolution(const spectral::ConvolutionPath& path,
                               const spectral::ConvolutionPath& baseline) {
    // Offset 1 misaligns both operands by one float. Counts run from 0 to 130 - offset, and each
    // result is compared as one float's bits.
    const std::vector<float> a = noise(140, 7), b = noise(140, 8);
    for (std::size_t offset = 0; offset < 2; ++offset)
        for (std::size_t count = 0; count + offset <= 130; ++count) {
            const float got = path.dot(a.data() + offset, b.data() + offset, count);
            const float want = baseline.dot(a.data() + offset, b.data() + offset, count);
            if (std::bit_cast<std::uint32_t>(got) != std::bit_cast<std::uint32_t>(want))
                return "dot product over " + std::to_string(count) + " values differs";
        }
    // x holds four 72-float arrays starting at 0, 72, 144 and 216, and acc holds two starting at 0
    // and 72. Counts step by 8 from 0 to 64, inside the 72.
    const std::vector<float> x = noise(4 * 72, 9), acc = noise(2 * 72, 10);
    for (std::size_t count = 0; count <= 64; count += 8) {
        std::vector<float> got = acc, want = acc;
        path.multiplyAdd(x.data(), x.data() + 72, x.data() + 144, x.data() + 216, got.data(),
                         got.data() + 72, count);
        baseline.multiplyAdd(x.data(), x.data() + 72, x.data() + 144, x.data() + 216, want.data(),
                             want.data() + 72, count);
        if (const std::ptrdiff_t at = firstOtherBits(got, want); at >= 0)
            return differs("multiply-add over " + std::to_string(count) + " bins", at);
    }
    return "";
}

// ------------------------------------------------------------------------------------------

template <class Path> std::string choiceProblem(const spectral::PathChoice<Path>& choice) {
    // The baseline is found by address, not by name. Three rules apply in order: the baseline
    // comes first, the chosen path is the last available one, and on an AVX2 processor that last
    // one is named "avx2".
    const auto available = choice.available();
    if (available.front() != &choice.baseline())
        return "the baseline does not come first";
    if (&choice.chosen() != available.back())
        return std::string("the public functions take ") + choice.chosen().name + ", not " +
               available.back()->name;
    if (spectral::processorHasAvx2() && std::string(available.back()->name) != "avx2")
        return "the processor has AVX2, yet the area did not choose that path";
    return "";
}

// Adds one row per available path, including the baseline, which is compared with itself. Both
// lambdas capture choice by reference, so the rows stay usable only while that object lives.
template <class Path>
void addArea(std::vector<PathRow>& rows, const char* area, const spectral::PathChoice<Path>& choice,
             std::string (*compare)(const Path&, const Path&)) {
    for (const Path* path : choice.available())
        rows.push_back({area, path->name,
                        [path, &choice, compare] { return compare(*path, choice.baseline()); },
                        [&choice] { return choiceProblem(choice); }});
}

} // namespace

// Rows are grouped by area in this fixed order, each area listing its baseline first.
std::vector<PathRow> everyPath() {
    std::vector<PathRow> rows;
    addArea(rows, "transforms", spectral::fftPaths(), compareFft);
    addArea(rows, "framing", spectral::framingPaths(), compareFraming);
    addArea(rows, "shift", spectral::shiftPaths(), compareShift);
    addArea(rows, "convolution", spectral::convolutionPaths(), compareConvolution);
    return rows;
}

} // namespace path_checks
