#pragma once

#include <array>
#include <cstddef>

// The model statistics stage's own state: per model, the detector's mean square, the band
// reduction it produces (also as last seen with the automatic gain off) and the trim it would ask
// for; the active model's values, which the automatic gain and the threshold read; and the samples
// left of the faster following after a model change.
struct ModelStatistics
{
    std::array<double, 3> modelMs {};
    std::array<double, 3> modelGrDb {};
    std::array<double, 3> modelGrDbAutoOff {};
    std::array<double, 3> modelTrimDb {};
    double blendedModelMs = 0.0;
    double blendedModelGrDb = 0.0;
    double blendedModelTrimDb = 0.0;
    int modelFastPhaseCount = 0;

    void reset() noexcept { *this = ModelStatistics {}; }

    // What a reset that keeps the learnt state carries: all but the fast phase, which only a model
    // change starts.
    ModelStatistics learnt() const noexcept
    {
        ModelStatistics kept = *this;
        kept.modelFastPhaseCount = 0;
        return kept;
    }

    // Every value the stability guard tests.
    std::array<double, 15> values() const noexcept
    {
        std::array<double, 15> all {};
        std::size_t n = 0;
        for (const auto* perModel : { &modelMs, &modelGrDb, &modelGrDbAutoOff, &modelTrimDb })
            for (const double value : *perModel)
                all[n++] = value;
        all[n++] = blendedModelMs;
        all[n++] = blendedModelGrDb;
        all[n] = blendedModelTrimDb;
        return all;
    }
};
