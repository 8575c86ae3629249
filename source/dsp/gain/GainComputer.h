#pragma once

#include "dsp/maths/CoreMath.h"

#include <algorithm>
#include <array>

// The gain computer's pure parts: the operating point (threshold, knee, ratio, reduction) of one
// compressor model for one level, and the model's attack, release and slow-release times.

// Level over the threshold after a soft knee of the given half-width; inline because the band
// gains call it twice per internal sample.
inline double softKneeOver (double overDb, double halfWidthDb)
{
    const double k = std::max (halfWidthDb, 1.0e-4);
    if (overDb <= -k)
        return 0.0;
    if (overDb >= k)
        return overDb;
    return (overDb + k) * (overDb + k) / (4.0 * k);
}

struct GainComputerInput
{
    int model = 0;
    bool externalKey = false;
    double levelDb = -96.0;     // with the key offset under the external key
    double drive = 0.0;         // 0..1
    double driveCurve = 0.0;    // smoothstep (drive), taken with the drive rather than per level
    double thresholdMode = 0.0; // 0 Gentle .. 1 Push
    double lookAhead = 0.0;     // 1 with look-ahead on and no external key
    double autoTrimDb = 0.0;    // the model trim that stands in for the automatic gain while it is off
    double crest = 0.0;
    double burst = 0.0;
    double keyWeight = 0.0;
};

struct GainComputerPoint
{
    double thresholdDb = 0.0;
    double kneeDb = 0.0;
    double ratio = 1.0;
    double effectiveOverDb = 0.0;
    double gainReductionDb = 0.0;
};

GainComputerPoint computeOperatingPoint (const GainComputerInput& input);

struct GainComputerTimingInput
{
    int model = 0;
    bool externalKey = false;
    double gainReductionDb = 0.0;
    double bandReductionDb = 0.0;
    double crest = 0.0;
    double burst = 0.0;
    double punch = 0.0;
    double drive = 0.0;
    double thresholdMode = 0.0;
    double lookAhead = 0.0;
    double beatMs = 500.0;
};

struct GainComputerTimes
{
    double attackMs = 1.0;
    double releaseMs = 1.0;
    double slowReleaseMs = 0.0; // 0 where the model has none
};

// Model 1's punch from its transient ratio, transient amount and crest (0 under the external key).
double computePunch (bool externalKey, double transientRatio, double transientAmount, double crest);

GainComputerTimes computeComputerTimes (const GainComputerTimingInput& input);

// The gain computer's own state: the attack, release and slow-release coefficients with the memos
// that spare their exponentials and the counter that paces their refresh; the direction of the
// last move; and the slow gains of models 0 and 1 and model 2's reduction under the external key.
struct GainComputerState
{
    double attackCoeff = 1.0;
    double releaseCoeff = 1.0;
    double slowReleaseCoeff = 1.0;
    int timeRecomputeCounter = 0;
    coremath::TimeCoeffMemo attackCoeffMemo;
    coremath::TimeCoeffMemo releaseCoeffMemo;
    coremath::TimeCoeffMemo slowReleaseCoeffMemo;
    bool computerFalling = false;
    double model0SlowGain = 1.0;
    double model1SlowGain = 1.0;
    double model2ExtGrDb = 0.0;

    // Unit coefficients and a cleared counter make the next sample recompute every time; no
    // reduction held.
    void reset() noexcept { *this = GainComputerState {}; }

    // Every value the stability guard tests.
    std::array<double, 6> values() const noexcept
    {
        return { attackCoeff, releaseCoeff, slowReleaseCoeff, model0SlowGain, model1SlowGain, model2ExtGrDb };
    }
};
