#pragma once

#include <array>

// The side-chain detector's own state: the routed detector peak of the latest internal sample, the
// key bands' mean squares and envelopes, and the envelopes and level followers of each model's
// detector.
struct DetectorState
{
    static constexpr double silentDb = -96.0;

    double detectorPeak = 0.0;
    double bandMsLow = 0.0;
    double bandMsHigh = 0.0;
    double bandEnvLow = 0.0;
    double bandEnvHigh = 0.0;
    double model0BandMsLow = 0.0;
    double model0BandMsHigh = 0.0;
    double model1LevelMs = 0.0;
    double model1TransientFast = 0.0;
    double model1TransientSlow = 0.0;
    double model2LowEnvFast = 0.0;
    double model2LowEnvSlow = 0.0;
    double model2KeyEnv = 0.0;
    double model2LevelAdaptiveDb = silentDb;
    double model2LevelFixedDb = silentDb;

    // Silence: envelopes at zero, the level followers at the silent level.
    void reset() noexcept { *this = DetectorState {}; }

    // Every value the stability guard tests.
    std::array<double, 15> values() const noexcept
    {
        return { detectorPeak,        bandMsLow,
                 bandMsHigh,          bandEnvLow,
                 bandEnvHigh,         model0BandMsLow,
                 model0BandMsHigh,    model1LevelMs,
                 model1TransientFast, model1TransientSlow,
                 model2LowEnvFast,    model2LowEnvSlow,
                 model2KeyEnv,        model2LevelAdaptiveDb,
                 model2LevelFixedDb };
    }
};
