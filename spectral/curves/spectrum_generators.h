// Frames made from nothing: series of harmonic partials, lists of peaks given on the level and
// frequency scales, and Hann-windowed white noise, each one frame of a steady stream.
#pragma once

#include <cstdint>
#include <span>

#include "spectral/arithmetic/frame.h"
#include "spectral/curves/curve.h"

namespace spectral {

inline constexpr int kMaxPartials = 100;

// A series of partials above a fundamental of fundamentalBins: arithmetic (partial k at
// p0 * (1 + k * spacing)) or geometric (at p0 * spacing^k); with rollOff the amplitude falls as
// amplitude / (1 + k * spacing), or amplitude / spacing^k.
struct HarmonicSeries {
    float fundamentalBins = 0.0f;
    float amplitude = 0.0f;
    float spacing = 1.0f;
    bool geometric = false;
    bool rollOff = false;
};

// Clears frame and writes up to kMaxPartials partials as 17-tap kernels centred on the bin at or
// below each position, partial k at phases[k], which then advances by position * cyclesPerHopBin
// (folded into [0, 1)). No partial at all unless the fundamental is above 0 and the spacing above
// 0 (arithmetic) or above 1 (geometric); NaN counts as neither. Partials whose bin lies at or above
// the frame's top write nothing but still advance; a geometric series stops, without advancing
// further phases, at the first position above 1,000,000 bins. The im parts of DC and Nyquist are
// zeroed at the end. Bins whose sums leave the float range are held to it.
void synthesizeHarmonics(const HarmonicSeries& series, float cyclesPerHopBin,
                         std::span<float, kMaxPartials> phases,
                         std::span<ComplexBin> frame) noexcept;

// Clears frame and writes one 33-tap kernel (centred on the bin at or below its position) per
// point of the list, points mapped onto x 0..1 (frequency position, 1 at axisTop) and y 0..1
// (level position): point k sits at positionToFrequency(x * axisTop) * (bins - 1) * ratio bins
// with amplitude positionToLevel(y) and phase phases[k], which then advances by position *
// cyclesPerHopBin (folded into [0, 1)). Points with y <= 0 are skipped and keep their phases; the
// first point whose frequency lies above Nyquist before the ratio ends the list, later points
// keeping their phases; a point at or above the frame's top writes nothing but advances. A count
// of 0 gives an all-zero frame. The im parts of DC and Nyquist are zeroed at the end.
void synthesizePeakList(const CurvePoints& points, float axisTop, float ratio,
                        float cyclesPerHopBin, std::span<float, kMaxCurvePoints> phases,
                        std::span<ComplexBin> frame) noexcept;

// The amplitude a of the noise samples (uniform in [-a, a)): 10^(level / 20) for a level in dB,
// level * 0.1 for one in volts, times 2^(floor(log2(n) / 2) - 1) with sizeGain (8 for n = 256 and
// 512 up to 64 for 16384), held to a quarter of the largest double. n is a transform length from
// 256 to 16384.
double noiseAmplitude(float level, bool levelInDb, bool sizeGain, int n) noexcept;

// The generator state's mapping onto samples of amplitude a: s * scale + offset, s the state as an
// unsigned number.
struct NoiseMapping {
    double scale = 0.0;
    double offset = 0.0;
};

NoiseMapping noiseMapping(double amplitude) noexcept;

// Fills samples with window.size() = N windowed noise samples: sample j is the mapped state after
// j + 1 steps of the 32-bit xorshift (13, 17, 5) from state, times window[j], the mapping in double
// precision and held to the float range. state becomes the state after hopSamples steps, where the
// next frame of a stream advancing hopSamples per frame starts (it stays when hopSamples is 0 or at
// least N). samples must hold N floats; shorter spans are filled as far as they go.
void fillNoiseFrame(std::uint32_t& state, int hopSamples, NoiseMapping mapping,
                    std::span<const float> window, std::span<float> samples) noexcept;

} // namespace spectral
