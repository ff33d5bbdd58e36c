// The code paths chosen at load, run where the plug-in runs: every transform path and every form
// of the spectrum shift's blocks against the baseline, bit for bit. Cross builds carry no test
// framework, so this is one plain program; it exits with 1 on the first difference and fails as
// well where the processor has AVX2 but the library did not take the AVX2 path.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "spectral/cpu_features.h"
#include "spectral/fft_paths.h"
#include "spectral/framing_paths.h"
#include "spectral/phasor.h"
#include "spectral/shift_kernel.h"
#include "spectral/spectral_tables.h"

namespace {

using spectral::ComplexBin;

std::vector<float> noise(std::size_t count, std::mt19937& engine) {
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (float& x : v)
        x = dist(engine);
    return v;
}

bool sameBits(std::span<const float> a, std::span<const float> b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i]))
            return false;
    return true;
}

using RealTransform = void (*)(float*, unsigned) noexcept;
using ComplexTransform = void (*)(ComplexBin*, unsigned) noexcept;

bool sameAsBaseline(std::span<const float> input, std::size_t compared, auto transform,
                    auto baseline, unsigned n) {
    std::vector<float> got(input.begin(), input.end()), want = got;
    if constexpr (std::is_same_v<decltype(transform), ComplexTransform>) {
        transform(reinterpret_cast<ComplexBin*>(got.data()), n);
        baseline(reinterpret_cast<ComplexBin*>(want.data()), n);
    } else {
        transform(got.data(), n);
        baseline(want.data(), n);
    }
    return sameBits(std::span(got).first(compared), std::span(want).first(compared));
}

// The range test with one value at or beyond the limit at every position of spans that pass
// through the wide loops and their tails.
bool rangeTestAgrees(const spectral::FftPath& path, std::mt19937& engine) {
    const spectral::FftPath& baseline = spectral::baselineFftPath();
    const std::uint32_t limit = std::bit_cast<std::uint32_t>(0x1p100f);
    for (std::size_t count = 0; count <= 75; ++count) {
        std::vector<float> values = noise(count, engine);
        for (std::size_t at = 0; at <= count; ++at) {
            std::vector<float> withOne = values;
            if (at < count)
                withOne[at] = at % 2 == 0 ? 0x1p100f : -std::numeric_limits<float>::infinity();
            if (path.allMagnitudesBelow(withOne.data(), count, limit) !=
                baseline.allMagnitudesBelow(withOne.data(), count, limit))
                return false;
        }
    }
    return true;
}

bool checkFftPaths(std::mt19937& engine) {
    const spectral::FftPath& baseline = spectral::baselineFftPath();
    bool ok = true;
    for (const spectral::FftPath& path : spectral::availableFftPaths()) {
        for (unsigned n = 4; n <= 16384; n *= 2) {
            const std::vector<float> input = noise(2 * std::size_t{n} + 2, engine);
            const struct {
                const char* name;
                bool same;
            } results[] = {
                {"real forward",
                 sameAsBaseline(input, n + 2, path.realForward, baseline.realForward, n)},
                {"real inverse",
                 sameAsBaseline(input, n + 2, path.realInverse, baseline.realInverse, n)},
                {"complex forward",
                 sameAsBaseline(input, 2 * n, path.complexForward, baseline.complexForward, n)},
                {"complex inverse",
                 sameAsBaseline(input, 2 * n, path.complexInverse, baseline.complexInverse, n)},
            };
            for (const auto& r : results)
                if (!r.same) {
                    std::printf("%s path, n = %u: %s differs from the baseline\n", path.name, n,
                                r.name);
                    ok = false;
                }
        }
        if (!rangeTestAgrees(path, engine)) {
            std::printf("%s path: the range test differs from the baseline\n", path.name);
            ok = false;
        }
        std::printf("transform path %s checked\n", path.name);
    }
    return ok;
}

bool checkShiftBlocks(std::mt19937& engine) {
    const std::span<const spectral::ShiftBlocks> forms = spectral::availableShiftBlocks();
    if (forms.empty())
        return true;
    spectral::ShiftTaps taps{};
    const std::vector<float> tapValues = noise(2 * spectral::kShiftTaps, engine);
    for (int k = 0; k < spectral::kShiftTaps; ++k) {
        taps.re[spectral::kShiftTapPad + k] = tapValues[static_cast<std::size_t>(2 * k)];
        taps.im[spectral::kShiftTapPad + k] = tapValues[static_cast<std::size_t>(2 * k + 1)];
    }
    bool ok = true;
    for (const std::ptrdiff_t count : {1, 7, 8, 9, 40, 41, 1000}) {
        const std::ptrdiff_t room = count + spectral::kShiftTaps - 1 + 16;
        const std::vector<float> sourceValues = noise(2 * static_cast<std::size_t>(count), engine);
        const std::vector<float> targetValues = noise(2 * static_cast<std::size_t>(room), engine);
        const auto* sources = reinterpret_cast<const ComplexBin*>(sourceValues.data());
        std::vector<float> want = targetValues;
        const std::ptrdiff_t wantDone =
            forms.front()({sources, count, {0.6f, -0.8f}, false}, taps,
                          reinterpret_cast<ComplexBin*>(want.data()), room);
        for (const spectral::ShiftBlocks form : forms) {
            std::vector<float> got = targetValues;
            const std::ptrdiff_t done = form({sources, count, {0.6f, -0.8f}, false}, taps,
                                             reinterpret_cast<ComplexBin*>(got.data()), room);
            // A form may finish more or fewer targets; those both finished must agree.
            const auto compared = static_cast<std::size_t>(2 * std::min(done, wantDone));
            if (!sameBits(std::span(got).first(compared), std::span(want).first(compared))) {
                std::printf("shift blocks, %td sources: a form differs from the baseline\n", count);
                ok = false;
            }
        }
    }
    std::printf("%zu forms of the shift blocks checked\n", forms.size());
    return ok;
}

bool checkShiftTapMakers(std::mt19937& engine) {
    const std::span<const spectral::ShiftTapMaker> forms = spectral::availableShiftTapMakers();
    if (forms.empty())
        return true;
    const float* hann = spectral::spectralTables().hannWeights.data();
    bool ok = true;
    for (int group = 1; group <= spectral::kMaxShiftGroup; ++group) {
        const std::vector<float> fracs = noise(spectral::kMaxShiftGroup, engine);
        spectral::ShiftGroupInputs inputs{};
        for (std::size_t j = 0; j < fracs.size(); ++j) {
            const ComplexBin e = spectral::halfCyclePhasor(fracs[j]);
            inputs.fracs[j] = fracs[j];
            inputs.eRe[j] = e.re;
            inputs.eIm[j] = e.im;
        }
        std::vector<spectral::ShiftInterpolator> want(spectral::kMaxShiftGroup);
        for (spectral::ShiftInterpolator& shift : want)
            shift.wholeBins = false;
        const std::vector<spectral::ShiftInterpolator> initial = want;
        forms.front()(inputs, hann, want.data(), group);
        for (const spectral::ShiftTapMaker form : forms) {
            std::vector<spectral::ShiftInterpolator> got = initial;
            form(inputs, hann, got.data(), group);
            for (std::size_t j = 0; j < got.size(); ++j)
                if (!sameBits(got[j].taps.re, want[j].taps.re) ||
                    !sameBits(got[j].taps.im, want[j].taps.im)) {
                    std::printf("shift taps, group of %d: a form differs from the baseline\n",
                                group);
                    ok = false;
                }
        }
    }
    std::printf("%zu forms of the shift tap maker checked\n", forms.size());
    return ok;
}

// The framing's window loops, over lengths that pass through the wide loops and their tails.
bool checkFramingPaths(std::mt19937& engine) {
    const spectral::FramingPath& baseline = spectral::availableFramingPaths().front();
    const std::vector<float> samples = noise(80, engine), window = noise(80, engine),
                             start = noise(80, engine);
    bool ok = true;
    for (const spectral::FramingPath& path : spectral::availableFramingPaths()) {
        for (std::size_t count = 0; count < 79; ++count) {
            std::vector<float> applied = start, added = start;
            std::vector<float> wantApplied = start, wantAdded = start;
            path.applyWindow(samples.data() + 1, window.data() + 1, applied.data(), count);
            path.addWindowed(samples.data() + 1, window.data() + 1, added.data(), count);
            baseline.applyWindow(samples.data() + 1, window.data() + 1, wantApplied.data(), count);
            baseline.addWindowed(samples.data() + 1, window.data() + 1, wantAdded.data(), count);
            if (!sameBits(applied, wantApplied) || !sameBits(added, wantAdded)) {
                std::printf("%s framing path, %zu samples: differs from the baseline\n", path.name,
                            count);
                ok = false;
            }
        }
        std::printf("framing path %s checked\n", path.name);
    }
    return ok;
}

} // namespace

int main() {
    std::mt19937 engine(20261214);
    bool ok = checkFftPaths(engine);
    ok = checkShiftBlocks(engine) && ok;
    ok = checkShiftTapMakers(engine) && ok;
    ok = checkFramingPaths(engine) && ok;
    const std::string_view chosen = spectral::availableFftPaths().back().name;
    std::printf("the transforms take the %s path\n", chosen.data());
    if (spectral::processorHasAvx2() && chosen != "avx2") {
        std::printf("the processor has AVX2, yet the library did not choose that path\n");
        ok = false;
    }
    return ok ? 0 : 1;
}
