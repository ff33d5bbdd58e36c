// The one shape of a load-time choice of code path: each area that has a faster form of its inner
// loops lists its baseline and its AVX2 form, and its public functions take the form the
// processor runs, fixed while the library loads.
#pragma once

#include <array>
#include <span>

#include "spectral/arithmetic/cpu_features.h"

namespace spectral {

// Use (fft.cpp; the kernels are templates over a lane type of vector_lanes.h or of the area's
// header of lane types, the AVX2 form's Path object lives in its *_avx2.cpp unit):
//   constinit PathChoice<FftPath> gFftPaths{kBaselineFftPath, kAvx2FftPath};
//   [[maybe_unused]] const bool gFftPathChosen = gFftPaths.chooseAtLoad();
//   const PathChoice<FftPath>& fftPaths() noexcept { return gFftPaths; } // for the tests
//   gFftPaths.chosen().realForward(buffer, n);                          // in the public function
// Path is a struct of a name and function pointers; every form gives the baseline's results bit
// for bit, so the choice changes the speed and never a value. tests/spectral/path_checks.cpp
// holds one row per area that runs every form against the baseline.
template <class Path> class PathChoice {
public:
    // Constant-initialised, so that a call made before the choice (while other units load) takes
    // the baseline.
    constexpr PathChoice(const Path& baseline, const Path& avx2) noexcept
        : forms_{&baseline, &avx2}, chosen_(&baseline) {}

    // The forms the processor runs, the baseline first. Safe at any time, the load included.
    std::span<const Path* const> available() const noexcept {
        return std::span(forms_).first(processorHasAvx2() ? 2 : 1);
    }

    const Path& baseline() const noexcept { return *forms_.front(); }

    // The form the area's public functions take: the last available one once chosen.
    const Path& chosen() const noexcept { return *chosen_; }

    // Run once by the area's unit while the library loads; returns true to initialise a flag.
    bool chooseAtLoad() noexcept {
        chosen_ = available().back();
        return true;
    }

private:
    std::array<const Path*, 2> forms_;
    const Path* chosen_;
};

} // namespace spectral
