#pragma once

#include "dsp/output/MatchContext.h"

#include <array>

// The output level match's own state: the running dry and wet averages and the gain they steer, the
// onset compensation after a silence, the learnt contexts and the counters that pace them.
struct LevelMatchState
{
    static constexpr int contextCount = 192;

    double dryFastMs = 0.0;
    double wetFastMs = 0.0;
    double drySlowMs = 0.0;
    double wetSlowMs = 0.0;
    double matchGainDb = 0.0;
    double matchTargetDb = 0.0;
    double matchRampTargetDb = 0.0;
    double matchAppliedDb = 0.0;
    double matchGainLinear = 1.0;
    // Input and result of the last match gain exponential: a steady applied gain costs none.
    double matchGainMemoDb = 0.0;
    double matchGainMemoLinear = 1.0;
    // The follower of the audition switch.
    double matchWeight = 1.0;
    double onsetCompDb = 0.0;
    double onsetHeldDb = 0.0;
    double onsetGrSmoothDb = 0.0;
    int silentSampleCount = 0;
    int onsetCount = 0;
    int onsetHoldCount = 0;
    bool signalActive = false;
    bool autoInputFastPending = false;
    bool lookAheadCarry = false;
    bool matchStatsHeld = false;
    std::array<MatchContextEntry, contextCount> matchContextState {};
    int lastContextKey = -1;
    int matchRampCount = 0;
    int matchTick = 0;
    int fastPhaseCount = 0;

    // Nothing learnt, no context entered; the weight snaps to the audition switch.
    void reset (bool auditionEnabled) noexcept
    {
        matchContextState.fill (MatchContextEntry {});
        dryFastMs = wetFastMs = drySlowMs = wetSlowMs = 0.0;
        matchGainDb = matchTargetDb = matchRampTargetDb = matchAppliedDb = 0.0;
        matchGainLinear = 1.0;
        matchGainMemoDb = 0.0;
        matchGainMemoLinear = 1.0;
        matchWeight = auditionEnabled ? 1.0 : 0.0;
        onsetCompDb = onsetHeldDb = onsetGrSmoothDb = 0.0;
        silentSampleCount = onsetCount = onsetHoldCount = 0;
        signalActive = autoInputFastPending = lookAheadCarry = matchStatsHeld = false;
        lastContextKey = -1;
        matchRampCount = matchTick = fastPhaseCount = 0;
    }

    // Every value the stability guard tests, the contexts' included.
    std::array<double, 13> values() const noexcept
    {
        return { dryFastMs,     wetFastMs,       drySlowMs,      wetSlowMs,         matchGainDb,
                 matchTargetDb, matchGainLinear, matchAppliedDb, matchRampTargetDb, onsetCompDb,
                 onsetHeldDb,   onsetGrSmoothDb, matchWeight };
    }
};
