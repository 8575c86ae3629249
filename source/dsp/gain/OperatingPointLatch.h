#pragma once

#include <array>

// The gain computer's operating point as the meters and the level match read it: what the chain
// last latched of knee, ratio, detector level, threshold and excess, the reduction the final stage
// last took, and whether the external key drove it.
struct OperatingPointLatch
{
    double latchedKneeDb = 8.5;
    double latchedRatio = 1.5;
    double latchedDetectorLevelDb = -96.0;
    double latchedThresholdDb = -18.0;
    double latchedOverDb = -24.0;
    double latchedGainReductionDb = 0.0;
    bool latchedExternalKey = false;

    // The meters' resting point: silence under the default threshold, no reduction.
    void reset() noexcept { *this = OperatingPointLatch {}; }

    // Every value the stability guard tests.
    std::array<double, 6> values() const noexcept
    {
        return { latchedKneeDb,      latchedRatio,  latchedDetectorLevelDb,
                 latchedThresholdDb, latchedOverDb, latchedGainReductionDb };
    }
};
