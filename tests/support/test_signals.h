// Seeded random signals for the tests that compare against direct convolutions: the same samples
// on every run and every machine.
#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace test_signals {

// Uniform noise in [-1, 1).
inline std::vector<float> noise(std::size_t length, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(length);
    for (float& x : v)
        x = u(rng);
    return v;
}

// Noise under a decay of e^-3 over its length, like a room's response: late taps small beside
// early ones.
inline std::vector<float> decayingNoise(std::size_t length, unsigned seed) {
    std::vector<float> h = noise(length, seed);
    for (std::size_t k = 0; k < length; ++k)
        h[k] *= std::exp(-3.0f * static_cast<float>(k) / static_cast<float>(length));
    return h;
}

} // namespace test_signals
