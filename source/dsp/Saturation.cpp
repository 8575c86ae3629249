/*
 * Provides the output colouring helpers: a soft clipper that bends magnitudes above a knee towards
 * a ceiling, a copy of one core sample's detector values and the engine's drive settings into the
 * colour input, and a stereo saturator that broadcasts the drive settings to two lanes and runs
 * the colour lane model. The saturator is compiled here only for models 0 and 1.
 */
#include "dsp/ColourLanes.h"
#include "dsp/CoreMath.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <cmath>

double TarnwickDSP::softClipAboveKnee (double x, double knee, double ceiling)
{
    // Non-finite input is silenced instead of being passed on.
    if (! std::isfinite (x))
        return 0.0;
    const double kn = std::max (std::abs (knee), softClipMinimumKnee);
    const double magnitude = std::abs (x);
    const double c = std::max (std::abs (ceiling), kn + 0.001);
    // The knee is at least softClipMinimumKnee and the ceiling at least 0.001 above it. For knee
    // 0.5, ceiling 1 and x = 0.8: (0.8 - 0.5) / 0.5 = 0.6, tanh gives about 0.537, and the output
    // is 0.5 + 0.5 * 0.537, about 0.768.
    const double clipped = std::min (kn + (c - kn) * coremath::tanhViaExp ((magnitude - kn) / (c - kn)), c);
    return x < 0.0 ? -clipped : clipped;
}

void TarnwickDSP::recordColourInput (const CoreSample& sample, ColourInput& colour) const
{
    colour.externalKey = sample.externalKey;
    colour.audioL = sample.audioL;
    colour.audioR = sample.audioR;
    colour.gain = gainApplied;
    colour.finalReductionDb = sample.finalReductionDb;
    colour.drive = driveAmount;
    colour.driveTanhArg = driveTanhArg;
    colour.driveTanhNorm = driveTanhNorm;
    colour.lowRms = sample.lowRms;
    colour.lowPeak = sample.lowPeak;
    colour.bandLevel = sample.bandLevel;
    colour.totalRms = sample.totalRms;
    colour.crest = sample.crest;
    colour.punch = sample.punch;
    colour.burst = sample.burst;
    colour.keyWeight = sample.keyWeight;
    colour.keyRatio = sample.keyRatio;
    colour.gainDrop = sample.gainDrop;
    colour.bandExcess = sample.bandExcess;
    colour.gainMotion = sample.gainMotion;
}

template <int Model>
TarnwickDSP::StereoSample TarnwickDSP::saturate (StereoSample in, const ColourInput& drive)
{
    // Each scalar drive value is broadcast to both lanes so left and right saturate identically.
    const auto both = [] (double x) { return TwoLanes (x); };
    const auto out = colourlanes::saturate<Model> (
        TwoLanes (in.left, in.right), { both (drive.drive), both (drive.driveTanhArg), both (drive.driveTanhNorm) });
    return { out.first(), out.second() };
}

// Only models 0 and 1 are instantiated, so no other Model value links from this file.
template TarnwickDSP::StereoSample TarnwickDSP::saturate<0> (StereoSample, const ColourInput&);
template TarnwickDSP::StereoSample TarnwickDSP::saturate<1> (StereoSample, const ColourInput&);
