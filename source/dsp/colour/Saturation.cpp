/*
 * Stores each internal sample's inputs in a record slot that the colour stretches later read back,
 * choosing the fields by model, and provides a tanh-shaped soft clip that bends a magnitude above
 * a knee toward a ceiling.
 */
#include "dsp/maths/CoreMath.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <cmath>

double TarnwickDSP::softClipAboveKnee (double x, double knee, double ceiling)
{
    // A non-finite input comes back as silence.
    if (! std::isfinite (x))
        return 0.0;
    const double kn = std::max (std::abs (knee), softClipMinimumKnee);
    const double magnitude = std::abs (x);
    // The ceiling stays at least 0.001 above the knee, so the divisor c - kn stays positive; the
    // final min keeps the result at or below the ceiling.
    const double c = std::max (std::abs (ceiling), kn + 0.001);
    // For example, with knee 1 and ceiling 2, an input of 1.5 gives 1 + tanh(0.5) ≈ 1.462.
    const double clipped = std::min (kn + (c - kn) * coremath::tanhViaExp ((magnitude - kn) / (c - kn)), c);
    return x < 0.0 ? -clipped : clipped;
}

template <int Model>
void TarnwickDSP::recordColourInput (const CoreSample& sample, int slot)
{
    auto& r = colourRecord;
    r.audioL[slot] = sample.audioL;
    r.audioR[slot] = sample.audioR;
    r.gain[slot] = finalGain.gainApplied;
    r.drive[slot] = driveAmount;
    r.driveTanhArg[slot] = driveTanhArg;
    r.driveTanhNorm[slot] = driveTanhNorm;
    // Models 0 and 2 each record totalRms; the other fields here are written by only one of the
    // branches.
    if constexpr (Model == 0)
    {
        r.lowRms[slot] = sample.lowRms;
        r.lowPeak[slot] = sample.lowPeak;
        r.bandLevel[slot] = sample.bandLevel;
        r.totalRms[slot] = sample.totalRms;
    }
    else
    {
        // The flag is stored as 1.0 or 0.0, because the record holds doubles.
        r.externalKey[slot] = sample.externalKey ? 1.0 : 0.0;
        r.gainMotion[slot] = sample.gainMotion;
    }
    if constexpr (Model == 1)
    {
        r.crest[slot] = sample.crest;
        r.punch[slot] = sample.punch;
    }
    if constexpr (Model == 2)
    {
        r.totalRms[slot] = sample.totalRms;
        r.burst[slot] = sample.burst;
        r.keyWeight[slot] = sample.keyWeight;
        r.keyRatio[slot] = sample.keyRatio;
        r.gainDrop[slot] = sample.gainDrop;
        r.bandExcess[slot] = sample.bandExcess;
    }
}

template void TarnwickDSP::recordColourInput<0> (const CoreSample&, int);
template void TarnwickDSP::recordColourInput<1> (const CoreSample&, int);
template void TarnwickDSP::recordColourInput<2> (const CoreSample&, int);
