#pragma once

#include "dsp/maths/CoreMath.h"

#include <array>
#include <cmath>

// The automatic input gain's own state. What it has learnt of the programme: its peak and loudness
// followers, each model's target and slow correction, and the gain it heads for. What it applies:
// the weight that follows the switch, the coefficient it follows with, and the gain in dB and as a
// factor, which the front end and the core read.
struct AutoInputGainState
{
    double autoGainPeakEnv = 0.0;
    double autoGainMsRaw = 0.0;
    double autoGainMsFiltered = 0.0;
    double autoGainHoldPeak = 0.0;
    std::array<double, 3> autoTrimTargetDb {};
    std::array<double, 3> autoTrimCorrectionDb {};
    double autoGainDb = 0.0;
    double autoInputWeight = 0.0;
    double autoInputWeightCoeff = 1.0;
    double autoGainAppliedDb = 0.0;
    double autoGainLinear = 1.0;

    // Nothing learnt and no gain applied; the weight snaps to the switch.
    void reset (bool enabled) noexcept
    {
        *this = AutoInputGainState {};
        autoInputWeight = enabled ? 1.0 : 0.0;
    }

    // The weight jumps to the switch and the learnt gain applies at once through it.
    void snapWeight (bool enabled) noexcept
    {
        autoInputWeight = enabled ? 1.0 : 0.0;
        autoGainAppliedDb = autoGainDb * autoInputWeight;
        autoGainLinear = std::abs (autoGainAppliedDb) < 1.0e-12 ? 1.0 : coremath::decibelsToGain (autoGainAppliedDb);
    }

    // Every value the stability guard tests.
    std::array<double, 14> values() const noexcept
    {
        return { autoGainPeakEnv,         autoGainMsRaw,           autoGainMsFiltered,  autoGainHoldPeak,
                 autoTrimTargetDb[0],     autoTrimTargetDb[1],     autoTrimTargetDb[2], autoTrimCorrectionDb[0],
                 autoTrimCorrectionDb[1], autoTrimCorrectionDb[2], autoGainDb,          autoInputWeight,
                 autoGainAppliedDb,       autoGainLinear };
    }
};
