#include "dsp/gain/GainComputer.h"
#include "dsp/maths/CoreMath.h"
#include "dsp/maths/PairedMath.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <cmath>

using coremath::smoothstep;

namespace
{
constexpr double minimumGain = 0.035;

double clampGain (double gain)
{
    return std::clamp (gain, minimumGain, 1.0);
}

double clampUnit (double x)
{
    return std::clamp (x, 0.0, 1.0);
}

void follow (double& state, double target, double coeff)
{
    state += (target - state) * coeff;
}

void followRisingFalling (double& state, double target, double risingCoeff, double fallingCoeff)
{
    state += (target - state) * (target > state ? risingCoeff : fallingCoeff);
}

// The low band in lane 0 and the high band in lane 1 take the scalar steps of softKneeOver and
// clampGain, NaN included.
TwoLanes softKneeOver (TwoLanes overDb, TwoLanes halfWidthDb)
{
    const TwoLanes k = max (TwoLanes (1.0e-4), halfWidthDb);
    const TwoLanes shifted = overDb + k;
    const TwoLanes inKnee = shifted * shifted / (4.0 * k);
    return select (overDb <= TwoLanes() - k, TwoLanes(), select (overDb >= k, overDb, inKnee));
}

TwoLanes clampGain (TwoLanes gain)
{
    return min (TwoLanes (1.0), max (TwoLanes (minimumGain), gain));
}
} // namespace

double TarnwickDSP::grooveHoldLengthMs (bool external) const
{
    return external ? std::max (std::min (0.38 * beatMs, 320.0), 90.0)
                    : std::max (std::min (0.24 * beatMs, 210.0), 90.0);
}

double TarnwickDSP::grooveHoldClockLimitMs() const
{
    return 1.5 * beatMs;
}

// Set to zero, with its followers at zero and its clock at its limit, the hold stays so and passes
// the gain through until the amount or the tempo moves, neither of which changes within a host
// sample. (Small amounts that still count as off take the hold's own test.)
bool TarnwickDSP::grooveHoldResting() const
{
    return paramSmoothers[grooveHoldSmoother].current <= 0.0 && grooveHold.grooveFollowersAtRest &&
           grooveHold.grooveHoldElapsedMs == grooveHoldClockLimitMs();
}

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

        const TwoLanes over =
            softKneeOver (TwoLanes (sample.lowLevelDb + offset - (sample.thresholdDb + modelOffset),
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
        clampGain (gains + (target - gains) * select (target < gains, TwoLanes (gainComputer.attackCoeff),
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
                    follow (*follower, 0.0, grooveCoeff260ms);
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
    const double lowCrest = clampUnit ((sample.lowMix / std::max (sample.lowRms, 1.0e-5) - 1.05) / 3.25);
    const double totalCrest = clampUnit ((sample.bandLevel / std::max (sample.totalRms, 1.0e-5) - 1.04) / 3.0);
    const double highCrest = clampUnit ((sample.highMix / std::max (sample.highRms, 1.0e-5) - 1.06) / 2.9);
    const double transient = clampUnit (0.42 * totalCrest + 0.36 * highCrest + 0.22 * lowCrest);
    const double strike = clampUnit (0.58 * crest + 0.3 * transient + 0.12 * lowCrest);
    const double depth = clampUnit (sample.gainReductionDb / 9.0);
    const double motion = clampUnit (18.0 * std::abs (h - previousGain) + 8.0 * std::max (sample.bandGain - h, 0.0));
    const double activity = clampUnit (0.34 * motion + 0.44 * transient + 0.1 * crest + 0.12 * depth);

    followRisingFalling (grooveHold.grooveTransientEnv, strike, grooveCoeff18ms, grooveCoeff90ms);
    followRisingFalling (grooveHold.grooveLowCrestEnv, lowCrest, grooveCoeff18ms, grooveCoeff260ms);
    follow (grooveHold.grooveCalmEnv, calm, grooveCoeff90ms);
    followRisingFalling (grooveHold.grooveActivityEnv, activity, grooveCoeff90ms, grooveCoeff420ms);
    followRisingFalling (grooveHold.grooveTransientHold, transient, grooveCoeff90ms, grooveCoeff420ms);
    follow (grooveHold.grooveMotionEnv, motion, grooveCoeff420ms);
    grooveHold.grooveActivityEnv = clampUnit (grooveHold.grooveActivityEnv);
    grooveHold.grooveTransientHold = clampUnit (grooveHold.grooveTransientHold);
    grooveHold.grooveMotionEnv = clampUnit (grooveHold.grooveMotionEnv);

    const double busy =
        std::min (smoothstep (grooveHold.grooveActivityEnv) * (0.62 + 0.38 * grooveHold.grooveTransientHold), 1.0);
    const double holdDrive =
        clampUnit ((0.52 * grooveHold.grooveTransientEnv + 0.3 * transient + 0.18 * grooveHold.grooveLowCrestEnv) *
                   (0.55 + 0.45 * depth));
    const double keyTerm = external && Model == 2 ? clampUnit (0.28 + 0.72 * sample.keyWeight) : 0.0;

    followRisingFalling (grooveHold.grooveHoldTarget,
                         clampUnit ((0.12 * w[0] + 0.2 * w[1] + 0.26 * w[2]) * busy + (0.5 + 0.26 * depth) * holdDrive +
                                    0.2 * grooveHold.grooveCalmEnv * w[0] + keyTerm),
                         grooveCoeff18ms, grooveCoeff260ms);
    grooveHold.grooveHoldTarget = clampUnit (grooveHold.grooveHoldTarget);

    // A transient stronger than its own follower restarts the hold clock.
    if (lowCrest > 0.12 && strike > 0.3 && strike > grooveHold.grooveTransientEnv + 0.045)
        grooveHold.grooveHoldElapsedMs = 0.0;
    else
        grooveHold.grooveHoldElapsedMs =
            std::min (grooveHold.grooveHoldElapsedMs + msPerInternalSample, grooveHoldClockLimitMs());

    const double holdLength = grooveHoldLengthMs (external);
    const double remaining = clampUnit (1.0 - grooveHold.grooveHoldElapsedMs / std::max (holdLength, 1.0));
    const double e8 = clampUnit (grooveHold.grooveHoldTarget);
    const double f = 0.7 + 0.3 * e8;

    const double hold2 = (0.048 * smoothstep (remaining) + 0.052 + 0.078 * grooveHold.grooveLowCrestEnv + 0.058 * busy +
                          0.138 * sample.keyWeight) *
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

    return clampGain (h);
}

void TarnwickDSP::refreshFinalGainTimes (bool external)
{
    withModel (styleIndex, [&] (auto model) { refreshFinalGainTimes<decltype (model)::value> (external); });
}

// The final smoother's times follow the model, the key, look-ahead and the groove amount, none of
// which moves within a host sample.
template <int Model>
void TarnwickDSP::refreshFinalGainTimes (bool external)
{
    constexpr auto& w = modelWeights<Model>;
    const double la = lookAheadEnabled && ! external ? 1.0 : 0.0;
    const double amount = hostTerms.grooveHoldAmount;
    const double base = (external ? 0.42 : 0.16) * w[1] + 2.6 * w[0] + 0.38 * w[2];
    const double attackMs = std::min (base + la * (0.55 * w[1] + 5.2 * w[0] + 1.1 * w[2] - base) +
                                          amount * (0.28 * la * w[1] + 0.85 * w[0] + (external ? 0.26 : 0.1) * w[2]),
                                      8.0);
    const double releaseMs = std::min ((4.8 + 1.7 * la + 0.9 * amount) * w[1] + (24.0 + 7.0 * amount) * w[0] +
                                           ((external ? 8.0 : 2.5) * amount + (external ? 16.0 : 8.5)) * w[2],
                                       42.0);
    hostTerms.finalAttackCoeff = finalGain.finalAttackCoeffMemo (std::max (attackMs, 0.1), msPerInternalSample);
    hostTerms.finalReleaseCoeff = finalGain.finalReleaseCoeffMemo (std::max (releaseMs, 3.0), msPerInternalSample);
}

void TarnwickDSP::updateFinalGain (double held, double previousGain)
{
    const bool falling = held < previousGain;

    if (finalGain.gainRecomputeCounter < 1 || (falling && ! finalGain.finalFalling))
    {
        finalGain.finalAttackCoeff = hostTerms.finalAttackCoeff;
        finalGain.finalReleaseCoeff = hostTerms.finalReleaseCoeff;
        finalGain.gainRecomputeCounter = 7;
    }
    else
    {
        finalGain.gainRecomputeCounter = std::max (finalGain.gainRecomputeCounter - 1, 0);
    }

    finalGain.gainApplied =
        clampGain (finalGain.gainApplied + (held - finalGain.gainApplied) *
                                               (falling ? finalGain.finalAttackCoeff : finalGain.finalReleaseCoeff));
    finalGain.finalFalling = falling;
}

// A chain stage, flattened under GCC like the gain computer, so the model's constants fold through
// every step.
TARNWICK_CHAIN_STAGE_BEGIN
template <int Model>
TARNWICK_CHAIN_STAGE void TarnwickDSP::applyBandGainsAndGrooveHold (CoreSample& sample)
{
    const double proposal = clampGain (sample.computerGain);
    updateBandGains<Model> (sample, proposal);

    constexpr auto& w = modelWeights<Model>;
    const double blendShare =
        std::clamp (0.12 * w[0] + 0.12 * w[1] + (sample.externalKey && Model == 2 ? 0.22 : 0.16) * w[2], 0.1, 0.24);
    const double blended = std::max (
        std::min ((1.0 - blendShare) * proposal + blendShare * std::min (finalGain.gainLow, finalGain.gainHigh), 1.0),
        minimumGain);

    const double previousGain = finalGain.gainApplied;
    const double amount = hostTerms.grooveHoldAmount;
    const double held =
        chainTerms.grooveHoldResting ? blended : applyGrooveHold<Model> (sample, blended, previousGain, amount);
    updateFinalGain (held, previousGain);

    // Every gain here lies within minimumGain..1 (or is NaN), so the drop and the excess lie within
    // 0..1 - minimumGain and their blend within 0..1: none of them needs a clamp of its own.
    sample.gainDrop = std::max (previousGain - finalGain.gainApplied, 0.0);
    sample.bandExcess = std::max (sample.bandGain - held, 0.0);
    sample.gainMotion = 0.65 * sample.gainDrop + 0.35 * sample.bandExcess;
}
TARNWICK_CHAIN_STAGE_END

template void TarnwickDSP::applyBandGainsAndGrooveHold<0> (CoreSample&);
template void TarnwickDSP::applyBandGainsAndGrooveHold<1> (CoreSample&);
template void TarnwickDSP::applyBandGainsAndGrooveHold<2> (CoreSample&);
template double TarnwickDSP::applyGrooveHold<0> (const CoreSample&, double, double, double);
template double TarnwickDSP::applyGrooveHold<1> (const CoreSample&, double, double, double);
template double TarnwickDSP::applyGrooveHold<2> (const CoreSample&, double, double, double);
