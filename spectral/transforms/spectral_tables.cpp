// The process-wide spectral tables and the initialiser that fills them at load.
#include "spectral/transforms/spectral_tables.h"

#include <cmath>
#include <numbers>

namespace spectral {

void buildSpectralTables(SpectralTables& tables) {
    const double step = 2.0 * std::numbers::pi / kCircleSize;

    tables.quarterTwiddles[0] = {1.0f, 0.0f};
    double angle = 0.0;
    for (std::size_t k = 1; k < tables.quarterTwiddles.size(); ++k) {
        angle += step;
        tables.quarterTwiddles[k] = {static_cast<float>(std::cos(angle)),
                                     static_cast<float>(std::sin(angle))};
    }

    std::uint32_t r = 0;
    for (std::uint32_t i = 0; i < tables.bitReversal.size(); ++i) {
        tables.bitReversal[i] = r;
        r ^= 8192u - 8192u / ((i ^ (i + 1u)) + 1u);
    }

    tables.unitCircle[0] = {1.0f, 0.0f};
    for (std::size_t k = 1; k < tables.unitCircle.size(); ++k) {
        const double a = static_cast<double>(k) * step;
        tables.unitCircle[k] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    }

    for (std::size_t j = 0; j < tables.hannWeights.size(); ++j) {
        const double a = static_cast<double>(j + 1) * (2.0 * std::numbers::pi / 34.0);
        tables.hannWeights[j] = static_cast<float>((1.0 - std::cos(a)) / 2.0);
    }
    tables.hannWeights[0] = 0.008513451f;
}

namespace {

SpectralTables buildAtLoad() {
    SpectralTables tables{};
    buildSpectralTables(tables);
    return tables;
}

// Built during static initialisation of the library, before any module is registered or created;
// initialisers of other files that read the tables at load find them through their first use.
[[maybe_unused]] const bool gBuiltAtLoad = (spectralTables(), true);

} // namespace

const SpectralTables& spectralTables() {
    static const SpectralTables tables = buildAtLoad();
    return tables;
}

} // namespace spectral
