#pragma once

#include "dsp/maths/TwoLanes.h"

// A stretch's per-sample values, aligned for the pairs and sized for an even count.
template <int Capacity>
struct alignas (16) LaneArray
{
    static constexpr int size = (Capacity + 1) / 2 * 2;

    TwoLanes pair (int index) const noexcept { return TwoLanes::load (values + index); }
    void setPair (int index, TwoLanes x) noexcept { x.store (values + index); }
    double operator[] (int index) const noexcept { return values[index]; }
    double& operator[] (int index) noexcept { return values[index]; }

    double values[size];
};

// Over an odd count, the last pair's second lane repeats the last sample.
template <typename... Values>
void padOddStretch (int count, Values&... values) noexcept
{
    if (count % 2 != 0)
        ((values[count] = values[count - 1]), ...);
}

// What the colour stage reads of a stretch of internal samples. The feedback chain records it, so
// the colour stage can run over the stretch after the chain instead of inside it: nothing in the
// chain reads the colour stage's results. One array per value, so that the stage's passes take two
// samples' value in one load; each model's chain records only the values its colour reads.
template <int Capacity>
struct ColourRecord
{
    using Values = LaneArray<Capacity>;

    Values externalKey; // 1 where the sample is keyed from the external input, else 0
    Values audioL, audioR;
    Values gain;             // the final gain as the sample left it
    Values finalReductionDb; // of that gain, taken by a pass after the chain
    // The drive terms of the host sample the internal sample belongs to.
    Values drive, driveTanhArg, driveTanhNorm;
    // The analysis the models' colours follow.
    Values lowRms, lowPeak, bandLevel, totalRms, crest, punch, burst, keyWeight, keyRatio, gainDrop, bandExcess,
        gainMotion;

    // Over an odd count, the last pair's second lane repeats the last sample.
    void padOddStretch (int count) noexcept
    {
        ::padOddStretch (count, externalKey, audioL, audioR, gain, finalReductionDb, drive, driveTanhArg, driveTanhNorm,
                         lowRms, lowPeak, bandLevel, totalRms, crest, punch, burst, keyWeight, keyRatio, gainDrop,
                         bandExcess, gainMotion);
    }
};
