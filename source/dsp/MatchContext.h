#pragma once

#include <cstdint>

// What the output level match learnt for one context of settings, with the settings it was learnt
// under so that a changed context is not restored with a stale gain.
struct MatchContextEntry
{
    double dryFastMs = 0.0;
    double wetFastMs = 0.0;
    double drySlowMs = 0.0;
    double wetSlowMs = 0.0;
    double matchGainDb = 0.0;
    double matchTargetDb = 0.0;
    double confidence = 0.0;
    double makeupAmount = 0.0;
    double curvoEQAmount = 0.5;
    double grooveHoldAmount = 0.0;
    std::int32_t presenceIndex = 0;
    std::int32_t lowFocusIndex = 0;
    bool valid = false;
};
