#pragma once

#include <cmath>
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

// The settings that choose a context and that its entry is learnt under: they change only between
// blocks, so the level match reads them once a block.
struct MatchSettings
{
    int key = 0;
    int model = 0;
    bool externalKey = false;
    double makeupAmount = 0.0;
    double curvoEQAmount = 0.5;
    double grooveHoldAmount = 0.0;
    std::int32_t presenceIndex = 0;
    std::int32_t lowFocusIndex = 0;

    // Whether what the entry learnt still applies under these settings.
    bool fit (const MatchContextEntry& entry) const noexcept
    {
        return std::abs (entry.makeupAmount - makeupAmount) <= 1.25 &&
               std::abs (entry.curvoEQAmount - curvoEQAmount) <= 0.1 &&
               std::abs (entry.grooveHoldAmount - grooveHoldAmount) <= 1.5 && entry.presenceIndex == presenceIndex &&
               entry.lowFocusIndex == lowFocusIndex;
    }

    void stampInto (MatchContextEntry& entry) const noexcept
    {
        entry.makeupAmount = makeupAmount;
        entry.curvoEQAmount = curvoEQAmount;
        entry.grooveHoldAmount = grooveHoldAmount;
        entry.presenceIndex = presenceIndex;
        entry.lowFocusIndex = lowFocusIndex;
    }
};
