/*
 * Turns a GainComputerInput into the gain computer's operating point and timing. A per-model
 * threshold and knee give the soft-knee overshoot, a ratio that may depend on that overshoot, and
 * the reduction, which is capped only under the external key. computeComputerTimes derives attack
 * and release per model, leaning most releases toward a tempo-limited beat time. The TarnwickDSP
 * members offset the external key level and pace the time recompute counter.
 */
#include "dsp/gain/GainComputer.h"

#include "dsp/maths/CoreMath.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <cmath>

using coremath::smoothstep;

namespace
{
struct Row
{
    double thresholdDb;
    double kneeDb;
};

// Any model other than 0 or 1 takes the default row. For example, model 0 under the external key
// with thresholdMode 1 gives a threshold of -15.65 - 1.6125 = -17.2625 dB and a knee of 10.5 dB.
Row thresholdAndKnee (const GainComputerInput& in)
{
    const double m = in.thresholdMode;
    const double d = in.drive;

    if (in.externalKey)
    {
        switch (in.model)
        {
            case 0:
                return { -15.65 - 1.6125 * m, 10.5 };
            case 1:
                return { -18.15 - 2.135 * m, std::clamp (2.4 - 0.45 * m + 0.22 * d, 1.55, 2.85) };
            default:
                return { -20.0 - 1.645 * m, std::clamp (1.05 - 0.38 * in.keyWeight - 0.12 * m, 0.42, 1.05) };
        }
    }

    switch (in.model)
    {
        case 0:
            return { -15.85 + 0.96 * in.autoTrimDb - 0.33 * in.lookAhead - 2.15 * m, 9.4 };
        case 1:
            return { -20.1 + 0.86 * in.autoTrimDb - 0.2 * in.lookAhead - 3.05 * m,
                     std::clamp (3.6 - 1.15 * in.crest + 0.35 * d, 2.05, 4.2) };
        default:
            return { -20.3 + 0.74 * in.autoTrimDb - 0.1 * in.lookAhead - 0.35 * in.burst - 2.415 * m,
                     std::clamp (0.92 - 0.16 * in.burst - 0.04 * m, 0.55, 0.96) };
    }
}

// o is the effective overshoot, which only the internal-key rows read. For example, model 1 with
// crest 0.5, drive 0 and o 10 gives 3.65 + 0.375 + 0.3 = 4.325, inside 3..6.15.
double ratioFor (const GainComputerInput& in, double o)
{
    const double m = in.thresholdMode;
    const double d = in.drive;

    if (in.externalKey)
    {
        switch (in.model)
        {
            case 0:
                return std::clamp (1.38 + 0.99 * m + 0.22 * d, 1.32, 2.95);
            case 1:
                return std::clamp (2.25 + 1.785 * m + 0.32 * d, 2.05, 5.45);
            default:
                return std::clamp (2.1 + 1.855 * m + 0.18 * d, 2.0, 5.05);
        }
    }

    switch (in.model)
    {
        case 0:
            return std::clamp (1.5 + 1.58 * smoothstep ((o - 1.2) / 10.5) +
                                   0.32 * in.driveCurve * std::clamp ((o - 0.65) / 8.2, 0.0, 1.0),
                               1.48, 3.55);
        case 1:
            return std::clamp (3.65 + 0.75 * in.crest + 0.35 * d + 0.03 * o, 3.0, 6.15);
        default:
            return std::clamp (3.15 + 0.045 * o + 1.05 * in.burst + 0.38 * m, 3.0, 7.6);
    }
}

// Under the external key each model caps its reduction.
double reductionCap (const GainComputerInput& in)
{
    const double m = in.thresholdMode;
    const double d = in.drive;
    switch (in.model)
    {
        case 0:
            return 5.4 + 2.55 * m + 0.55 * d;
        case 1:
            return 6.4 + 2.66 * m + 0.7 * d;
        default:
            return 11.5 + 3.43 * m + d;
    }
}

// Release and slow release of models 0 and 1 lean toward a beat-derived time.
double towardBeat (double beatTerm, double own, double weight)
{
    // Weight 0 keeps the model's own time and 1 takes the beat term. For example, own 200 ms, beat
    // 230 ms and weight 0.2 give 206 ms.
    return (beatTerm - own) * weight + own;
}

double tempoLimited (double beatMs, double scale, double floorMs, double ceilingMs)
{
    // The max comes after the min, so the floor wins if it ever exceeds the ceiling. For example,
    // beatMs 500 and scale 0.46 give 230 ms, inside 170..325.
    return std::max (std::min (scale * beatMs, ceilingMs), floorMs);
}
} // namespace

GainComputerPoint computeOperatingPoint (const GainComputerInput& input)
{
    const auto [thresholdDb, kneeDb] = thresholdAndKnee (input);
    GainComputerPoint point;
    point.thresholdDb = thresholdDb;
    point.kneeDb = kneeDb;
    // The overshoot must exist before the ratio, because every internal-key ratio reads it.
    point.effectiveOverDb = softKneeOver (input.levelDb - thresholdDb, kneeDb);
    point.ratio = ratioFor (input, point.effectiveOverDb);

    // For example, an overshoot of 6 dB at ratio 3 asks for 6 * (2/3) = 4 dB of reduction.
    const double reduction = point.effectiveOverDb * (1.0 - 1.0 / point.ratio);
    // With the internal key the reduction passes unclamped; with the external key it lies within
    // zero and the model's cap.
    point.gainReductionDb = input.externalKey ? std::clamp (reduction, 0.0, reductionCap (input)) : reduction;
    return point;
}

double computePunch (bool externalKey, double transientRatio, double transientAmount, double crest)
{
    // The external key never gets punch.
    return externalKey ? 0.0 : smoothstep (0.16 * transientRatio + 0.74 * transientAmount + 0.1 * crest);
}

GainComputerTimes computeComputerTimes (const GainComputerTimingInput& in)
{
    const double crest = in.crest;
    const double calm = 1.0 - crest;
    // G takes whichever is larger: 55% of the computer's reduction or the band reduction.
    const double G = std::max (0.55 * in.gainReductionDb, in.bandReductionDb);
    const double d = in.drive;
    const double m = in.thresholdMode;
    GainComputerTimes times;

    if (in.model == 0)
    {
        times.attackMs = std::clamp (32.0 + 24.0 * crest + 1.1 * G, 25.0, 70.0);
        const double L = std::clamp (150.0 + 65.0 * calm + 12.0 * G, 125.0, 290.0);
        times.releaseMs = towardBeat (tempoLimited (in.beatMs, 0.46, 170.0, 325.0), L, 0.2);
        const double S = std::clamp (350.0 + 180.0 * calm + 28.0 * G, 320.0, 880.0);
        times.slowReleaseMs = towardBeat (tempoLimited (in.beatMs, 0.9, 360.0, 730.0), S, 0.15);
        return times;
    }

    if (in.model == 1)
    {
        const double p = in.punch;
        // q blends the attack between its slow end (q = 0) and its fast end (q = 1). More punch
        // pushes it toward the slow end.
        const double q = smoothstep (
            std::min (0.34 * crest + 0.2 * d + 0.26 * std::min (in.gainReductionDb / 7.5, 1.0) - 0.18 * p, 1.0));
        if (in.externalKey)
        {
            const double slowAttack = std::clamp (2.2 + 0.45 * (1.0 - m) + 0.1 * d, 1.55, 2.85);
            const double fastAttack = std::clamp (1.35 + 0.25 * calm, 1.25, 1.75);
            times.attackMs = std::clamp (slowAttack + (fastAttack - slowAttack) * q, 1.45, 3.05);
            times.releaseMs = std::clamp (48.0 + 18.0 * m + 1.4 * G, 42.0, 86.0);
            times.slowReleaseMs = std::clamp (105.0 + 34.0 * m + 3.2 * G, 90.0, 185.0);
            return times;
        }
        const double slowAttack =
            std::clamp (8.8 - 3.2 * crest + 1.9 * calm + 0.1 * G + (1.4 + 1.1 * d) * p, 3.2, 16.0);
        const double fastAttack = std::clamp (0.085 + 0.56 * calm + 0.22 * in.lookAhead + 0.32 * p, 0.075, 1.15);
        times.attackMs = std::clamp (slowAttack + (fastAttack - slowAttack) * q, 0.055, 15.0);
        const double L = std::clamp (62.0 + 16.0 * crest + 5.2 * G - 20.0 * p, 36.0, 155.0);
        times.releaseMs = towardBeat (tempoLimited (in.beatMs, 0.24, 90.0, 170.0), L, 0.2);
        const double K = std::clamp (140.0 + 130.0 * calm + 18.0 * G, 120.0, 430.0);
        times.slowReleaseMs = towardBeat (tempoLimited (in.beatMs, 0.42, 155.0, 330.0), K, 0.3);
        return times;
    }

    // Model 2, and any model past 1, sets no slowReleaseMs, so that field keeps its default.
    if (in.externalKey)
    {
        times.attackMs = 0.8;
        times.releaseMs = std::clamp (0.1 * in.beatMs, 42.0, 75.0);
        return times;
    }
    const double F = std::clamp (70.0 + 25.0 * calm - 24.0 * in.burst, 45.0, 115.0);
    // For example, beatMs 500 with calm 1 and burst 0 gives a beat term of 0.15 * 500 = 75 ms and
    // F = 95 ms. The weight of 0.6 then yields 95 - 0.6 * 20 = 83 ms.
    times.releaseMs = towardBeat (tempoLimited (in.beatMs, 0.12 + 0.03 * calm, 48.0, 125.0), F, 0.6);
    times.attackMs = std::clamp (4.8 - 3.4 * in.burst + 0.045 * G, 0.8, 9.5);
    return times;
}

// Under the external key the level is offset by the learnt key gain and held under the model's
// key peak ceiling, both only as far as the automatic input gain is on.
double TarnwickDSP::keyOffset (double levelDb, bool useExternalKey) const
{
    if (! useExternalKey)
        return 0.0;
    // With the automatic input gain fully off, the weight is 0, so the learnt gain, the ceiling
    // and the limiter all drop out and only the external trim remains.
    const double k = keyCalibration.keyGainSmoothedDb * autoInputGain.autoInputWeight;
    const double y = levelDb + k;
    const double ceiling = externalKeyPeakCeilingDb (styleIndex);
    const double over = y - ceiling;
    // This is a quadratic soft ceiling 4 dB wide. For example, a level exactly at the ceiling
    // (over = 0) comes out 4 / 8 = 0.5 dB below it.
    const double limited = over <= -2.0 ? y : over >= 2.0 ? ceiling : ceiling - (2.0 - over) * (2.0 - over) / 8.0;
    return k + paramSmoothers[externalTrimDbSmoother].current + autoInputGain.autoInputWeight * (limited - y);
}

// Runs after the external-key calibration: the times are refreshed at least every eighth sample.
void TarnwickDSP::advanceTimeRecomputeCounter (const CoreSample& sample)
{
    gainComputer.computerFalling = sample.computerFalling;
    // The counter counts down and saturates at zero. A recompute reloads it to 7.
    gainComputer.timeRecomputeCounter =
        sample.timesRecomputed ? 7 : std::max (gainComputer.timeRecomputeCounter - 1, 0);
}
