// Speed of the four FFTs for n = 256..16384, beside FFTW and KissFFT in the same run; the real
// pair also by the baseline path, which processors without AVX2 take.
//
// Our transforms work in place, so each iteration first copies a fixed input into the work buffer
// (repeating a scaled transform on its own output would drift into subnormals or overflow). The
// copy is a few percent of a transform and is left in the timing: it only counts against us.
// The reference libraries run out of place on the fixed input (FFTW's c2r destroys its input, so
// it gets the same copy). FFTW plans with FFTW_MEASURE outside the timed loop.
#include "spectral/transforms/fft.h"
#include "spectral/transforms/fft_paths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#ifdef KWZ_HAVE_FFTW
#include <fftw3.h>
#endif
#ifdef KWZ_HAVE_KISSFFT
#include <kissfft/kiss_fft.h>
#include <kissfft/kiss_fftr.h>
#endif

namespace {

using spectral::ComplexBin;

std::vector<float> noise(std::size_t count) {
    std::mt19937 engine(42);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (float& x : v)
        x = dist(engine);
    return v;
}

// Transform buffers on 64-byte boundaries, as the modules' frame buffers lie (FFTW's arrays come
// aligned from fftwf_malloc): a buffer that happens to start mid-line would time the cache lines
// its loads straddle.
template <class T> struct AlignedBuffer {
    struct alignas(64) Line {
        unsigned char bytes[64];
    };
    std::vector<Line> lines;
    explicit AlignedBuffer(std::size_t count) : lines((count * sizeof(T) + 63) / 64) {}
    T* data() { return reinterpret_cast<T*>(lines.data()); }
};

unsigned lengthOf(const benchmark::State& state) {
    return static_cast<unsigned>(state.range(0));
}

// Times one transform per iteration; `transform` returns the memory its result went to.
template <class Transform> void timeTransform(benchmark::State& state, Transform transform) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(transform());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The spectrum of noise, so the inverse transforms get realistic bins.
std::vector<float> realSpectrum(unsigned n) {
    std::vector<float> buffer = noise(n + 2);
    spectral::realFftForward(buffer.data(), n);
    return buffer;
}

void realForward(benchmark::State& state, void (*transform)(float*, unsigned) noexcept) {
    const unsigned n = lengthOf(state);
    const std::vector<float> input = noise(n + 2);
    AlignedBuffer<float> buffer(n + 2);
    timeTransform(state, [&] {
        std::copy(input.begin(), input.end(), buffer.data());
        transform(buffer.data(), n);
        return buffer.data();
    });
}

void realInverse(benchmark::State& state, void (*transform)(float*, unsigned) noexcept) {
    const unsigned n = lengthOf(state);
    const std::vector<float> input = realSpectrum(n);
    AlignedBuffer<float> buffer(n + 2);
    timeTransform(state, [&] {
        std::copy(input.begin(), input.end(), buffer.data());
        transform(buffer.data(), n);
        return buffer.data();
    });
}

void BM_RealForward(benchmark::State& state) {
    realForward(state, spectral::realFftForward);
}
void BM_RealInverse(benchmark::State& state) {
    realInverse(state, spectral::realFftInverse);
}
void BM_RealForwardBaseline(benchmark::State& state) {
    realForward(state, spectral::kBaselineFftPath.realForward);
}
void BM_RealInverseBaseline(benchmark::State& state) {
    realInverse(state, spectral::kBaselineFftPath.realInverse);
}

template <bool Inverse> void BM_Complex(benchmark::State& state) {
    const unsigned n = lengthOf(state);
    const std::vector<float> values = noise(2 * n);
    std::vector<ComplexBin> input(n), buffer(n);
    for (unsigned i = 0; i < n; ++i)
        input[i] = {values[2 * i], values[2 * i + 1]};
    timeTransform(state, [&] {
        std::copy(input.begin(), input.end(), buffer.begin());
        if constexpr (Inverse)
            spectral::complexFftInverse(buffer.data(), n);
        else
            spectral::complexFftForward(buffer.data(), n);
        return buffer.data();
    });
}

void BM_ComplexForward(benchmark::State& state) {
    BM_Complex<false>(state);
}
void BM_ComplexInverse(benchmark::State& state) {
    BM_Complex<true>(state);
}

#define KWZ_FFT_SIZES RangeMultiplier(2)->Range(256, 16384)

BENCHMARK(BM_RealForward)->KWZ_FFT_SIZES;
BENCHMARK(BM_RealInverse)->KWZ_FFT_SIZES;
BENCHMARK(BM_RealForwardBaseline)->KWZ_FFT_SIZES;
BENCHMARK(BM_RealInverseBaseline)->KWZ_FFT_SIZES;
BENCHMARK(BM_ComplexForward)->KWZ_FFT_SIZES;
BENCHMARK(BM_ComplexInverse)->KWZ_FFT_SIZES;

#ifdef KWZ_HAVE_FFTW

// fftwf_malloc'd arrays, so FFTW may use its aligned SIMD codelets.
template <class T> struct FftwArray {
    T* data;
    explicit FftwArray(std::size_t count)
        : data(static_cast<T*>(fftwf_malloc(sizeof(T) * count))) {}
    ~FftwArray() { fftwf_free(data); }
    FftwArray(const FftwArray&) = delete;
    FftwArray& operator=(const FftwArray&) = delete;
};

void BM_FftwRealForward(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    FftwArray<float> in(static_cast<std::size_t>(n));
    FftwArray<fftwf_complex> out(static_cast<std::size_t>(n / 2 + 1));
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data, out.data, FFTW_MEASURE);
    const std::vector<float> input = noise(static_cast<std::size_t>(n));
    std::copy(input.begin(), input.end(), in.data);
    timeTransform(state, [&] {
        fftwf_execute(plan);
        return out.data;
    });
    fftwf_destroy_plan(plan);
}

void BM_FftwRealInverse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    FftwArray<fftwf_complex> in(static_cast<std::size_t>(n / 2 + 1));
    FftwArray<float> out(static_cast<std::size_t>(n));
    const fftwf_plan plan = fftwf_plan_dft_c2r_1d(n, in.data, out.data, FFTW_MEASURE);
    const std::vector<float> input = realSpectrum(static_cast<unsigned>(n));
    auto* spectrum = reinterpret_cast<float*>(in.data);
    timeTransform(state, [&] {
        std::copy(input.begin(), input.end(), spectrum);
        fftwf_execute(plan);
        return out.data;
    });
    fftwf_destroy_plan(plan);
}

void BM_FftwComplexForward(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    FftwArray<fftwf_complex> in(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(n));
    const fftwf_plan plan = fftwf_plan_dft_1d(n, in.data, out.data, FFTW_FORWARD, FFTW_MEASURE);
    const std::vector<float> input = noise(2 * static_cast<std::size_t>(n));
    std::copy(input.begin(), input.end(), reinterpret_cast<float*>(in.data));
    timeTransform(state, [&] {
        fftwf_execute(plan);
        return out.data;
    });
    fftwf_destroy_plan(plan);
}

BENCHMARK(BM_FftwRealForward)->KWZ_FFT_SIZES;
BENCHMARK(BM_FftwRealInverse)->KWZ_FFT_SIZES;
BENCHMARK(BM_FftwComplexForward)->KWZ_FFT_SIZES;

#endif // KWZ_HAVE_FFTW

#ifdef KWZ_HAVE_KISSFFT

void BM_KissRealForward(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    const std::vector<float> input = noise(static_cast<std::size_t>(n));
    std::vector<kiss_fft_cpx> out(static_cast<std::size_t>(n / 2 + 1));
    timeTransform(state, [&] {
        kiss_fftr(cfg, input.data(), out.data());
        return out.data();
    });
    kiss_fftr_free(cfg);
}

void BM_KissRealInverse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 1, nullptr, nullptr);
    const std::vector<float> spectrum = realSpectrum(static_cast<unsigned>(n));
    std::vector<kiss_fft_cpx> in(static_cast<std::size_t>(n / 2 + 1));
    for (std::size_t k = 0; k < in.size(); ++k)
        in[k] = {spectrum[2 * k], spectrum[2 * k + 1]};
    std::vector<float> out(static_cast<std::size_t>(n));
    timeTransform(state, [&] {
        kiss_fftri(cfg, in.data(), out.data());
        return out.data();
    });
    kiss_fftr_free(cfg);
}

void BM_KissComplexForward(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const kiss_fft_cfg cfg = kiss_fft_alloc(n, 0, nullptr, nullptr);
    const std::vector<float> values = noise(2 * static_cast<std::size_t>(n));
    std::vector<kiss_fft_cpx> in(static_cast<std::size_t>(n)), out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = {values[2 * i], values[2 * i + 1]};
    timeTransform(state, [&] {
        kiss_fft(cfg, in.data(), out.data());
        return out.data();
    });
    kiss_fft_free(cfg);
}

BENCHMARK(BM_KissRealForward)->KWZ_FFT_SIZES;
BENCHMARK(BM_KissRealInverse)->KWZ_FFT_SIZES;
BENCHMARK(BM_KissComplexForward)->KWZ_FFT_SIZES;

#endif // KWZ_HAVE_KISSFFT

} // namespace

BENCHMARK_MAIN();
