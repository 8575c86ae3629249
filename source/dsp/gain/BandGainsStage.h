#pragma once

// The band gains' and groove hold's per-sample part of the feedback chain. Their definitions sit
// here, inline, so that the chain (Core.cpp) and every other caller compile them in; the final
// gain's times and smoother and the hold's clock stay in BandGains.cpp.

#include "dsp/gain/GainComputer.h"
#include "dsp/maths/CoreMath.h"
#include "dsp/maths/PairedMath.h"
#include "dsp/maths/TwoLanes.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <cmath>

// Helpers of the band gains and the final gain.
namespace bandgains
{
inline constexpr double minimumGain = 0.035;

inline double clampGain (double gain)
{
    return std::clamp (gain, minimumGain, 1.0);
}

inline double clampUnit (double x)
{
    return std::clamp (x, 0.0, 1.0);
}

// The low band in lane 0 and the high band in lane 1 take the scalar steps of softKneeOver and
// clampGain, NaN included.
inline TwoLanes softKneeOver (TwoLanes overDb, TwoLanes halfWidthDb)
{
    const TwoLanes k = max (TwoLanes (1.0e-4), halfWidthDb);
    const TwoLanes shifted = overDb + k;
    const TwoLanes inKnee = shifted * shifted / (4.0 * k);
    return select (overDb <= TwoLanes() - k, TwoLanes(), select (overDb >= k, overDb, inKnee));
}

inline TwoLanes clampGain (TwoLanes gain)
{
    return min (TwoLanes (1.0), max (TwoLanes (minimumGain), gain));
}
} // namespace bandgains

template <int Model>
void TarnwickDSP::updateBandGains (const CoreSample& sample, double proposal)
{
    constexpr auto& w = modelWeights<Model>;
    const bool modelTwoExternal = sample.externalKey && Model == 2;

    // Low band in lane 0, high band in lane 1.
    TwoLanes targets (1.0);
    double spread = 0.0;

    if (modelTwoExternal)
    {
        targets = TwoLanes (coremath::gainFromDecibels (-gainComputer.model2ExtGrDb));
    }
    else
    {
        const double offset = sample.externalKey ? sample.keyOffsetDb : 0.0;
        const double modelOffset = hostTerms.bandKeyFilterOn ? 1.35 * w[0] + 0.62 * w[1] + 0.42 * w[2]
                                                             : 1.15 * w[0] + 0.12 * w[1] + 0.1 * w[2];
        const double transientRatio = Model == 1 ? sample.transientRatio : 0.0;
        const double ratio = sample.ratio > 1.01 ? sample.ratio : 1.01;
        const double slope = 1.0 - 1.0 / ratio;

        const TwoLanes over = bandgains::softKneeOver (
            TwoLanes (sample.lowLevelDb + offset - (sample.thresholdDb + modelOffset),
                      sample.highLevelDb + offset -
                          (sample.thresholdDb - ((0.55 + 0.55 * transientRatio) * w[1] + 0.25 * w[2]))),
            TwoLanes (sample.kneeDb + 0.9, sample.kneeDb));
        // Below the knee a band asks for no reduction at all.
        const LaneMask reducing = over > TwoLanes();
        if (reducing.any())
            targets = select (reducing, paired::expOfNonPositive (-slope * over / coremath::decibelsPerNeper), targets);
        // A gated external key would move the proposal and the target apart the wrong way round:
        // the bands would rise while the key plays and fall when it stops, so EXT gets no spread.
        spread = sample.externalKey ? 0.0 : 0.46 * (proposal - sample.targetGain);
    }

    const TwoLanes target = targets + spread;
    const TwoLanes gains (finalGain.gainLow, finalGain.gainHigh);
    const TwoLanes moved =
        bandgains::clampGain (gains + (target - gains) * select (target < gains, TwoLanes (gainComputer.attackCoeff),
                                                                 TwoLanes (gainComputer.releaseCoeff)));
    finalGain.gainLow = moved.first();
    finalGain.gainHigh = moved.second();
}

template <int Model>
double TarnwickDSP::applyGrooveHold (const CoreSample& sample, double blended, double previousGain, double amount)
{
    if (amount <= 1.0e-5)
    {
        // Followers that have decayed to zero stay there until the hold runs again, so the usual
        // case costs one test.
        if (! grooveHold.grooveFollowersAtRest)
        {
            grooveHold.grooveFollowersAtRest =
                grooveHold.grooveTransientEnv == 0.0 && grooveHold.grooveLowCrestEnv == 0.0 &&
                grooveHold.grooveCalmEnv == 0.0 && grooveHold.grooveHoldTarget == 0.0 &&
                grooveHold.grooveActivityEnv == 0.0 && grooveHold.grooveTransientHold == 0.0 &&
                grooveHold.grooveMotionEnv == 0.0;
            if (! grooveHold.grooveFollowersAtRest)
                for (double* follower :
                     { &grooveHold.grooveTransientEnv, &grooveHold.grooveLowCrestEnv, &grooveHold.grooveCalmEnv,
                       &grooveHold.grooveHoldTarget, &grooveHold.grooveActivityEnv, &grooveHold.grooveTransientHold,
                       &grooveHold.grooveMotionEnv })
                    coremath::follow (*follower, 0.0, grooveCoeff260ms);
        }
        grooveHold.grooveHoldElapsedMs =
            std::min (grooveHoldClockLimitMs(), grooveHold.grooveHoldElapsedMs + msPerInternalSample);
        return blended;
    }
    grooveHold.grooveFollowersAtRest = false;

    constexpr auto& w = modelWeights<Model>;
    const bool external = sample.externalKey;
    const double la = lookAheadEnabled && ! external ? 1.0 : 0.0;
    const double crest = sample.crest;
    const double calm = 1.0 - crest;
    const double u = amount;
    double h = blended;

    // How transient, how bass-heavy and how busy the programme is right now.
    const double lowCrest = bandgains::clampUnit ((sample.lowMix / std::max (sample.lowRms, 1.0e-5) - 1.05) / 3.25);
    const double totalCrest =
        bandgains::clampUnit ((sample.bandLevel / std::max (sample.totalRms, 1.0e-5) - 1.04) / 3.0);
    const double highCrest = bandgains::clampUnit ((sample.highMix / std::max (sample.highRms, 1.0e-5) - 1.06) / 2.9);
    const double transient = bandgains::clampUnit (0.42 * totalCrest + 0.36 * highCrest + 0.22 * lowCrest);
    const double strike = bandgains::clampUnit (0.58 * crest + 0.3 * transient + 0.12 * lowCrest);
    const double depth = bandgains::clampUnit (sample.gainReductionDb / 9.0);
    const double motion =
        bandgains::clampUnit (18.0 * std::abs (h - previousGain) + 8.0 * std::max (sample.bandGain - h, 0.0));
    const double activity = bandgains::clampUnit (0.34 * motion + 0.44 * transient + 0.1 * crest + 0.12 * depth);

    coremath::follow (grooveHold.grooveTransientEnv, strike, grooveCoeff18ms, grooveCoeff90ms);
    coremath::follow (grooveHold.grooveLowCrestEnv, lowCrest, grooveCoeff18ms, grooveCoeff260ms);
    coremath::follow (grooveHold.grooveCalmEnv, calm, grooveCoeff90ms);
    coremath::follow (grooveHold.grooveActivityEnv, activity, grooveCoeff90ms, grooveCoeff420ms);
    coremath::follow (grooveHold.grooveTransientHold, transient, grooveCoeff90ms, grooveCoeff420ms);
    coremath::follow (grooveHold.grooveMotionEnv, motion, grooveCoeff420ms);
    grooveHold.grooveActivityEnv = bandgains::clampUnit (grooveHold.grooveActivityEnv);
    grooveHold.grooveTransientHold = bandgains::clampUnit (grooveHold.grooveTransientHold);
    grooveHold.grooveMotionEnv = bandgains::clampUnit (grooveHold.grooveMotionEnv);

    const double busy = std::min (
        coremath::smoothstep (grooveHold.grooveActivityEnv) * (0.62 + 0.38 * grooveHold.grooveTransientHold), 1.0);
    const double holdDrive = bandgains::clampUnit (
        (0.52 * grooveHold.grooveTransientEnv + 0.3 * transient + 0.18 * grooveHold.grooveLowCrestEnv) *
        (0.55 + 0.45 * depth));
    const double keyTerm = external && Model == 2 ? bandgains::clampUnit (0.28 + 0.72 * sample.keyWeight) : 0.0;

    coremath::follow (grooveHold.grooveHoldTarget,
                      bandgains::clampUnit ((0.12 * w[0] + 0.2 * w[1] + 0.26 * w[2]) * busy +
                                            (0.5 + 0.26 * depth) * holdDrive + 0.2 * grooveHold.grooveCalmEnv * w[0] +
                                            keyTerm),
                      grooveCoeff18ms, grooveCoeff260ms);
    grooveHold.grooveHoldTarget = bandgains::clampUnit (grooveHold.grooveHoldTarget);

    // A transient stronger than its own follower restarts the hold clock.
    if (lowCrest > 0.12 && strike > 0.3 && strike > grooveHold.grooveTransientEnv + 0.045)
        grooveHold.grooveHoldElapsedMs = 0.0;
    else
        grooveHold.grooveHoldElapsedMs =
            std::min (grooveHold.grooveHoldElapsedMs + msPerInternalSample, grooveHoldClockLimitMs());

    const double holdLength = grooveHoldLengthMs (external);
    const double remaining = bandgains::clampUnit (1.0 - grooveHold.grooveHoldElapsedMs / std::max (holdLength, 1.0));
    const double e8 = bandgains::clampUnit (grooveHold.grooveHoldTarget);
    const double f = 0.7 + 0.3 * e8;

    const double hold2 = (0.048 * coremath::smoothstep (remaining) + 0.052 + 0.078 * grooveHold.grooveLowCrestEnv +
                          0.058 * busy + 0.138 * sample.keyWeight) *
                         u * w[2] * f;
    const double hold0 =
        (0.045 + 0.075 * grooveHold.grooveCalmEnv + 0.055 * busy + 0.03 * la) * u * w[0] * (0.58 + 0.42 * e8);
    const double hold1 = u * w[1] * busy * (0.03 + 0.02 * la) * (0.62 + 0.38 * e8);

    if (h < previousGain)
    {
        // Slows the attack.
        const double j =
            std::min ((0.052 + 0.038 * la) * u * w[1] * holdDrive * f + 0.5 * hold0 + 0.55 * hold1 + 0.1 * hold2, 0.23);
        h += std::max (j, 0.0) * (previousGain - h);
    }
    else if (h > previousGain)
    {
        // Holds the release back toward the previous gain, then nudges it toward unity.
        const double hold = std::min (0.32 * hold1 + hold0 + hold2, 0.35);
        const double y1 =
            std::min ((0.72 * grooveHold.grooveTransientEnv + 0.28 * busy) * u * w[1] *
                          (1.0 - 0.72 * grooveHold.grooveCalmEnv) * (0.036 + 0.032 * la) * (0.65 + 0.35 * e8),
                      0.108);
        const double y2 = std::min (
            (0.012 * w[1] + 0.006 * w[0] + 0.01 * w[2]) * busy * u * (0.45 + 0.55 * grooveHold.grooveMotionEnv), 0.024);
        const double base = previousGain + (1.0 - std::max (hold, 0.0)) * (h - previousGain);
        h = base + (std::max (y1, 0.0) + std::max (y2, 0.0)) * (1.0 - base);
    }

    return bandgains::clampGain (h);
}

// The model's constants fold through every step.
template <int Model>
inline void TarnwickDSP::applyBandGainsAndGrooveHold (CoreSample& sample)
{
    const double proposal = bandgains::clampGain (sample.computerGain);
    updateBandGains<Model> (sample, proposal);

    constexpr auto& w = modelWeights<Model>;
    const double blendShare =
        std::clamp (0.12 * w[0] + 0.12 * w[1] + (sample.externalKey && Model == 2 ? 0.22 : 0.16) * w[2], 0.1, 0.24);
    const double blended = std::max (
        std::min ((1.0 - blendShare) * proposal + blendShare * std::min (finalGain.gainLow, finalGain.gainHigh), 1.0),
        bandgains::minimumGain);

    const double previousGain = finalGain.gainApplied;
    const double amount = hostTerms.grooveHoldAmount;
    const double held =
        chainTerms.grooveHoldResting ? blended : applyGrooveHold<Model> (sample, blended, previousGain, amount);
    updateFinalGain (held, previousGain);

    // Every gain here lies within bandgains::minimumGain..1 (or is NaN), so the drop and the excess lie within
    // 0..1 - bandgains::minimumGain and their blend within 0..1: none of them needs a clamp of its own.
    sample.gainDrop = std::max (previousGain - finalGain.gainApplied, 0.0);
    sample.bandExcess = std::max (sample.bandGain - held, 0.0);
    sample.gainMotion = 0.65 * sample.gainDrop + 0.35 * sample.bandExcess;
}
