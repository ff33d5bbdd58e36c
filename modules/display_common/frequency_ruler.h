// The display family's one ruler over a frequency axis: where a frequency lies between two ends, as
// a fraction of the axis, and which frequency lies at a fraction, on the frequency position scale
// or a linear one. The analyser's and the spectrogram's plots and the scale position converter
// all map through it. (The curve modules' choice between those two scales is the spectral
// library's FrequencyAxis.)
#pragma once

#include "spectral/arithmetic/float_range.h"
#include "spectral/curves/scales.h"

namespace display {

// Frequencies are taken as x = 2f / rate (0 at DC, 1 at Nyquist), the ends at their positions on
// the scale. The scale position converter scales its ends and its value alike by one factor,
// x = k * f with k = 2 / rate (`Share::timesReciprocal`); that rounds differently in the last bit,
// and each form keeps the values its users already read. Fractions outside 0 to 1 and
// frequencies outside the ends follow the same formulas. Each mapping runs in single precision;
// where that leaves the float range on the way (a tiny rate, a far fraction) it runs again in
// double precision, held to the float range, so finite values in always give a finite value out.
class FrequencyRuler {
public:
    // How a frequency becomes its share of Nyquist.
    enum class Share { dividedByRate, timesReciprocal };

    // From lowHz to highHz at rateHz.
    FrequencyRuler(float rateHz, float lowHz, float highHz, bool linear,
                   Share share = Share::dividedByRate) noexcept
        : rateHz_(rateHz), lowHz_(lowHz), highHz_(highHz), linear_(linear), share_(share) {}

    // From 0 Hz to Nyquist, whose positions are 0 and 1 exactly at any rate.
    static FrequencyRuler wholeBand(float rateHz, bool linear) noexcept {
        FrequencyRuler axis(rateHz, 0.0f, 0.5f * rateHz, linear);
        axis.wholeBand_ = true;
        return axis;
    }

    // The fraction of the axis at which hz lies.
    float fractionAt(float hz) const noexcept {
        return spectral::evaluateHeld([this, hz]<typename T>(T) {
            const T lo = lowEnd<T>();
            return (positionOf(x<T>(hz)) - lo) / (highEnd<T>() - lo);
        });
    }

    // The frequency in Hz at fraction u of the axis.
    float frequencyAt(float u) const noexcept {
        return spectral::evaluateHeld(
            [this, u]<typename T>(T) { return nyquistShareAt<T>(u) * T(rateHz_) / T(2); });
    }

    // The frequency at fraction u of the axis as x = 2f / rate.
    float nyquistShareAt(float u) const noexcept {
        return spectral::evaluateHeld([this, u]<typename T>(T) { return nyquistShareAt<T>(u); });
    }

private:
    template <typename T> T x(float hz) const noexcept {
        if (share_ == Share::timesReciprocal)
            return T(2) / T(rateHz_) * T(hz);
        return T(2) * T(hz) / T(rateHz_);
    }
    template <typename T> T positionOf(T share) const noexcept {
        return linear_ ? share : spectral::frequencyToPosition(share);
    }
    template <typename T> T lowEnd() const noexcept {
        return wholeBand_ ? T(0) : positionOf(x<T>(lowHz_));
    }
    template <typename T> T highEnd() const noexcept {
        return wholeBand_ ? T(1) : positionOf(x<T>(highHz_));
    }
    // Over the whole band the position is u itself, its sign of zero included.
    template <typename T> T nyquistShareAt(float u) const noexcept {
        const T lo = lowEnd<T>();
        const T p = wholeBand_ ? T(u) : lo + (highEnd<T>() - lo) * T(u);
        return linear_ ? p : spectral::positionToFrequency(p);
    }

    float rateHz_;
    float lowHz_;
    float highHz_;
    bool linear_;
    Share share_;
    bool wholeBand_ = false;
};

} // namespace display
