#pragma once

#include <array>

// What the automatic input gain has learnt of the programme: its peak and loudness followers, each
// model's target and slow correction, and the gain it heads for. The gain as applied follows the
// switch on the engine, which the core reads.
struct AutoInputGainState
{
    double autoGainPeakEnv = 0.0;
    double autoGainMsRaw = 0.0;
    double autoGainMsFiltered = 0.0;
    double autoGainHoldPeak = 0.0;
    std::array<double, 3> autoTrimTargetDb {};
    std::array<double, 3> autoTrimCorrectionDb {};
    double autoGainDb = 0.0;

    void reset() noexcept { *this = AutoInputGainState {}; }

    // Every value the stability guard tests.
    std::array<double, 11> values() const noexcept
    {
        return { autoGainPeakEnv,         autoGainMsRaw,           autoGainMsFiltered,  autoGainHoldPeak,
                 autoTrimTargetDb[0],     autoTrimTargetDb[1],     autoTrimTargetDb[2], autoTrimCorrectionDb[0],
                 autoTrimCorrectionDb[1], autoTrimCorrectionDb[2], autoGainDb };
    }
};
