#include "dsp/maths/CoreMath.h"
#include "dsp/maths/TwoLanes.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <cmath>

namespace
{
// Summing the fade-in step n times can land a hair below 1; that still ends the ramp.
constexpr double fadeInEndTolerance = 1.0e-9;

// The output EQ follows a curve change at most once per interval, and only a change this large.
constexpr int curveRedesignInterval = 32;
constexpr double curveRedesignStep = 0.0015;

// How far each model pushes the drive shaper at full makeup.
constexpr double driveDepth[] { 0.58, 0.22, 0.18 };

// The delay ring's positions wrap with a mask: its size is a power of two.
static_assert ((TarnwickDSP::delayRingSize & (TarnwickDSP::delayRingSize - 1)) == 0);
constexpr int ringPositionMask = TarnwickDSP::delayRingSize - 1;

double onePoleMs (double milliseconds, double rate)
{
    return 1.0 - std::exp (-1000.0 / (milliseconds * rate));
}
} // namespace

TarnwickDSP::NativePostFrame TarnwickDSP::advanceNativeFrame (double inL, double inR)
{
    advanceFadeIn();
    paramSmoothers.advance (paramSmoothCoeff);
    smoothedBpm += (hostBpm - smoothedBpm) * tempoCoeff;
    updateSmoothedTerms();
    return advanceInput (inL, inR);
}

// At rest the smoothers and the tempo stand still, so the terms derived from them are those the
// last full step left.
TarnwickDSP::NativePostFrame TarnwickDSP::advanceNativeFrameAtRest (double inL, double inR)
{
    advanceFadeIn();
    return advanceInput (inL, inR);
}

void TarnwickDSP::advanceFadeIn()
{
    if (frontEnd.fadeInGain < 1.0)
        frontEnd.fadeInGain =
            frontEnd.fadeInGain + fadeInStep >= 1.0 - fadeInEndTolerance ? 1.0 : frontEnd.fadeInGain + fadeInStep;
}

// The style, the drive and the tempo-synced band releases, from the settings and the smoothed values.
void TarnwickDSP::updateSmoothedTerms()
{
    styleIndex = coremath::roundedIndex (styleSelection, 2.0);
    for (int model = 0; model < 3; ++model)
        styleWeights[static_cast<size_t> (model)] = model == styleIndex ? 1.0 : 0.0;

    driveAmount = std::clamp (paramSmoothers[makeupSmoother].current / 10.0, 0.0, 1.0);
    driveTanhArg = 1.0 + driveAmount * driveDepth[styleIndex];
    if (driveTanhArg != frontEnd.driveMemoArg)
    {
        frontEnd.driveMemoArg = driveTanhArg;
        frontEnd.driveMemoNorm = std::tanh (driveTanhArg);
    }
    driveTanhNorm = frontEnd.driveMemoNorm;

    // Model 2's band releases breathe with the tempo; model 0's are fixed.
    const double internalRate = sampleRate * oversamplingFactor;
    beatMs = 60000.0 / std::clamp (smoothedBpm, 80.0, 160.0);
    if (beatMs != frontEnd.releaseMemoBeatMs || internalRate != frontEnd.releaseMemoRate)
    {
        frontEnd.releaseMemoBeatMs = beatMs;
        frontEnd.releaseMemoRate = internalRate;
        frontEnd.releaseMemoCoeffs[0] = onePoleMs (std::clamp (0.19 * beatMs, 70.0, 175.0), internalRate);
        frontEnd.releaseMemoCoeffs[1] = onePoleMs (std::clamp (0.14 * beatMs, 45.0, 125.0), internalRate);
    }
    bandReleaseCoeffs[0] = frontEnd.releaseMemoCoeffs[0];
    bandReleaseCoeffs[1] = frontEnd.releaseMemoCoeffs[1];
    bandReleaseCoeffs[2] = coeff260ms;
    bandReleaseCoeffs[3] = coeff220ms;
}

TarnwickDSP::NativePostFrame TarnwickDSP::advanceInput (double inL, double inR)
{
    updateAutoInputGain (inL, inR);

    // A presence change is heard at once; a curve change is followed at most every 32 samples.
    const double curvoAmount = paramSmoothers[curvoEqSmoother].current;
    frontEnd.eqUpdateCounter = std::min (frontEnd.eqUpdateCounter + 1, curveRedesignInterval + 1);
    if (presenceIndex != frontEnd.eqLastPresenceIndex ||
        (frontEnd.eqUpdateCounter >= curveRedesignInterval &&
         std::abs (curvoAmount - frontEnd.eqLastCurvoAmount) > curveRedesignStep))
    {
        updateEQCoeffs();
        frontEnd.eqLastCurvoAmount = curvoAmount;
        frontEnd.eqLastPresenceIndex = presenceIndex;
        frontEnd.eqUpdateCounter = 0;
    }

    const double inputGain = paramSmoothers[inputTrimGainSmoother].current * autoInputGain.autoGainLinear;
    const int write = frontEnd.lookAheadWriteIndex;
    auto& written = frontEnd.inputRing[static_cast<size_t> (write)];
    const TwoLanes dry (inL, inR);
    (dry * TwoLanes (inputGain)).store (&written.trimmedL);
    dry.store (&written.dryL);

    const auto read = static_cast<size_t> ((write - lookAheadDelaySamples + delayRingSize) & ringPositionMask);
    const auto& delayed = frontEnd.inputRing[read];
    NativePostFrame frame;
    frame.trimmedInputL = delayed.trimmedL;
    frame.trimmedInputR = delayed.trimmedR;
    frame.dryInputL = delayed.dryL;
    frame.dryInputR = delayed.dryR;
    frame.inputGain = inputGain;
    frame.fadeInGain = frontEnd.fadeInGain;
    frame.mix = std::clamp (paramSmoothers[mixSmoother].current, 0.0, 1.0);
    frame.outputGain = paramSmoothers[outputTrimGainSmoother].current;

    frontEnd.lookAheadWriteIndex = (write + 1) & ringPositionMask;
    return frame;
}

// Nothing the core reads from the front end can move: the smoothers and the tempo are at rest and
// the automatic gain is off and settled at no gain. Nor does the front end read the core, which it
// does only to correct the automatic gain while that is on.
bool TarnwickDSP::frontEndIndependentOfCore() const
{
    return paramSmoothers.atRest && smoothedBpm == hostBpm && ! autoInputEnabled &&
           autoInputGain.autoInputWeight == 0.0 && std::isfinite (autoInputGain.autoGainDb);
}

// A presence change is taken on the next host sample; a curve that differs from its design by more
// than the step is taken when the interval has passed, which may be any later one.
bool TarnwickDSP::curveRedesignPending() const
{
    return std::abs (paramSmoothers[curvoEqSmoother].current - frontEnd.eqLastCurvoAmount) > curveRedesignStep;
}
