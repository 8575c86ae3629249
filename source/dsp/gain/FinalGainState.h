#pragma once

#include "dsp/maths/CoreMath.h"

#include <array>

// The band gains and the final gain they feed: the low and high band's gains, the applied gain
// after the final smoother, that smoother's attack and release coefficients with the memos that
// spare their exponentials and the counter that paces their refresh, and the direction of its last
// move.
struct FinalGainState
{
    double gainLow = 1.0;
    double gainHigh = 1.0;
    double gainApplied = 1.0;
    double finalAttackCoeff = 1.0;
    double finalReleaseCoeff = 1.0;
    int gainRecomputeCounter = 0;
    coremath::TimeCoeffMemo finalAttackCoeffMemo;
    coremath::TimeCoeffMemo finalReleaseCoeffMemo;
    bool finalFalling = false;

    // Unity gains; unit coefficients and a cleared counter make the next sample recompute the times.
    void reset() noexcept { *this = FinalGainState {}; }

    // Every value the stability guard tests.
    std::array<double, 5> values() const noexcept
    {
        return { gainLow, gainHigh, gainApplied, finalAttackCoeff, finalReleaseCoeff };
    }
};
