/*
 * Runs the gain computer for one internal sample with the model fixed at compile time. computeGain
 * forms the level the model acts on, gets the operating point from computeOperatingPoint, latches
 * it into operatingPointLatch and turns its reduction into a target gain. Only on a cleared
 * counter or a turn to falling does it refresh the attack, release and slow-release coefficients
 * through updateComputerTimes. proposeGain then smooths from the band gain toward that target,
 * reading the coefficients and sample fields set before it, so that order must hold.
 */
#pragma once

// The gain computer's per-sample part of the feedback chain. Its definitions sit here, inline, so
// that the chain (Core.cpp) and every other caller compile them in, on every compiler and without
// link-time optimisation; the stage's per-host-sample and pure parts stay in GainComputer.cpp.
// Forcing GCC to inline them (always_inline, flatten) measured no faster than leaving it to decide.

#include "dsp/gain/GainComputer.h"
#include "dsp/maths/CoreMath.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>

// With the model fixed, the operating point's switches fold away.
template <int Model>
inline void TarnwickDSP::computeGain (CoreSample& sample)
{
    const bool ext = sample.externalKey;
    constexpr int model = Model;
    const double m = hostTerms.thresholdMode;
    const double la = chainTerms.lookAhead;

    double measured = sample.detectorLevelDb;
    // Under the external key, models 0 and 1 blend the key peak into their level and model 2 keeps
    // its detector level; for model 0 a key peak of -10 dB and a detector level of -20 dB give
    // 0.84 × -10 + 0.16 × -20 = -11.6 dB.
    if (ext && model == 0)
        measured = 0.84 * sample.keyPeakDb + 0.16 * sample.detectorLevelDb;
    else if (ext && model == 1)
        measured = 0.36 * coremath::decibels (sample.transientLevel) + 0.64 * sample.keyPeakDb;
    sample.measuredLevelDb = measured;
    sample.keyOffsetDb = keyOffset (measured, ext);
    sample.levelDb = measured + sample.keyOffsetDb;

    GainComputerInput input;
    input.model = model;
    input.externalKey = ext;
    input.levelDb = sample.levelDb;
    input.drive = driveAmount;
    input.driveCurve = chainTerms.driveCurve;
    input.thresholdMode = m;
    input.lookAhead = la;
    input.autoTrimDb = chainTerms.autoTrimShare * modelStatistics.blendedModelTrimDb;
    input.crest = sample.crest;
    input.burst = sample.burst;
    input.keyWeight = sample.keyWeight;
    const auto point = computeOperatingPoint (input);
    // Latched before the target gain's exponential, so none of it is held across that call.
    operatingPointLatch.latchedKneeDb = point.kneeDb;
    operatingPointLatch.latchedRatio = point.ratio;
    operatingPointLatch.latchedDetectorLevelDb = sample.levelDb;
    operatingPointLatch.latchedThresholdDb = point.thresholdDb;
    // The excess is taken before any knee, so it is not the point's effectiveOverDb.
    operatingPointLatch.latchedOverDb = sample.levelDb - point.thresholdDb;
    operatingPointLatch.latchedExternalKey = ext;

    sample.thresholdDb = point.thresholdDb;
    sample.kneeDb = point.kneeDb;
    sample.ratio = point.ratio;
    sample.gainReductionDb = point.gainReductionDb;
    // No reduction skips the exponential; a 6 dB reduction gives about 0.501.
    sample.targetGain = point.gainReductionDb > 0.0 ? coremath::gainFromDecibels (-point.gainReductionDb) : 1.0;
    // Only model 1 has punch; the other models store 0, which updateComputerTimes passes on.
    sample.punch = model == 1 ? computePunch (ext, sample.transientRatio, sample.transientAmount, sample.crest) : 0.0;

    const bool externalReduction = model == 2 && ext;
    // For model 2 under the key, falling means the new reduction is deeper than the one held in
    // model2ExtGrDb; otherwise it means the target gain is below the current band gain.
    sample.computerFalling =
        externalReduction ? point.gainReductionDb > gainComputer.model2ExtGrDb : sample.targetGain < sample.bandGain;
    // The stored direction is that of the last move, so a steady fall recomputes only once.
    sample.timesRecomputed =
        gainComputer.timeRecomputeCounter < 1 || (sample.computerFalling && ! gainComputer.computerFalling);
    if (sample.timesRecomputed)
        updateComputerTimes<Model> (sample);

    proposeGain<Model> (sample);
}

template <int Model>
void TarnwickDSP::updateComputerTimes (const CoreSample& sample)
{
    GainComputerTimingInput input;
    input.model = Model;
    input.externalKey = sample.externalKey;
    input.gainReductionDb = sample.gainReductionDb;
    input.bandReductionDb = sample.bandReductionDb;
    input.crest = sample.crest;
    input.burst = sample.burst;
    input.punch = sample.punch;
    input.drive = driveAmount;
    input.thresholdMode = hostTerms.thresholdMode;
    input.lookAhead = chainTerms.lookAhead;
    input.beatMs = beatMs;
    const auto times = computeComputerTimes (input);

    // Each memo recomputes only when the time or the rate changes; 10 ms at 0.01 ms per sample
    // gives 1 - exp(-0.001), about 0.001.
    gainComputer.attackCoeff = gainComputer.attackCoeffMemo (times.attackMs, msPerInternalSample);
    gainComputer.releaseCoeff = gainComputer.releaseCoeffMemo (times.releaseMs, msPerInternalSample);
    // A model with no slow release keeps the coefficient it had, which is 1 after reset.
    if (times.slowReleaseMs > 0.0)
        gainComputer.slowReleaseCoeff = gainComputer.slowReleaseCoeffMemo (times.slowReleaseMs, msPerInternalSample);
}

// Smooths the model's target gain from the current band gain; a long, deep reduction (low slow
// gain) blends the release toward the slow release.
template <int Model>
void TarnwickDSP::proposeGain (CoreSample& sample)
{
    const double g = sample.targetGain;
    const double l = sample.bandGain;
    const double calm = 1.0 - sample.crest;
    // G, the larger of 55% of the computed reduction and the band's reduction, feeds only model
    // 1's blend.
    const double G = std::max (0.55 * sample.gainReductionDb, sample.bandReductionDb);

    if constexpr (Model == 0)
    {
        // The slow gain falls with the attack and recovers with the slow release, so it stays low
        // only under long, deep reduction.
        coremath::follow (gainComputer.model0SlowGain, g,
                          g < gainComputer.model0SlowGain ? gainComputer.attackCoeff : gainComputer.slowReleaseCoeff);
        gainComputer.model0SlowGain = std::clamp (gainComputer.model0SlowGain, 0.05, 1.0);
        if (g < l)
        {
            sample.computerGain = l + (g - l) * gainComputer.attackCoeff;
            return;
        }
        // The blend grows as the slow gain drops: a slow gain of 0.8 gives 0.244, and below about
        // 0.787 it is held at 0.26.
        const double t = std::clamp (1.22 * (1.0 - gainComputer.model0SlowGain), 0.0, 0.26);
        sample.computerGain =
            l + (g - l) * (gainComputer.releaseCoeff + t * (gainComputer.slowReleaseCoeff - gainComputer.releaseCoeff));
        return;
    }

    if constexpr (Model == 1)
    {
        coremath::follow (gainComputer.model1SlowGain, g,
                          g < gainComputer.model1SlowGain ? gainComputer.attackCoeff : gainComputer.slowReleaseCoeff);
        gainComputer.model1SlowGain = std::clamp (gainComputer.model1SlowGain, 0.045, 1.0);
        if (l > g)
        {
            sample.computerGain = l + (g - l) * gainComputer.attackCoeff;
            return;
        }
        // t reaches 1 once the slow gain is below about 0.394.
        const double t = std::clamp (1.65 * (1.0 - gainComputer.model1SlowGain), 0.0, 1.0);
        // e rises with calm programme and deeper reduction; a crest of 0.5 and a G of 6 give 0.13
        // + 0.09 + 0.126 = 0.346.
        const double e = std::clamp (0.13 + 0.18 * calm + 0.021 * G, 0.1, 0.38);
        sample.computerGain = l + (g - l) * (gainComputer.releaseCoeff +
                                             t * e * (gainComputer.slowReleaseCoeff - gainComputer.releaseCoeff));
        return;
    }

    // Model 2 under the key smooths the reduction in dB instead of the gain, and its output
    // ignores the band gain. The cap is 11.5 + 3.43 m + drive, so a mode of 1 and a drive of 0.5
    // give 15.43 dB.
    if (sample.externalKey)
    {
        const double m = hostTerms.thresholdMode;
        coremath::follow (gainComputer.model2ExtGrDb, sample.gainReductionDb,
                          sample.gainReductionDb > gainComputer.model2ExtGrDb ? gainComputer.attackCoeff
                                                                              : gainComputer.releaseCoeff);
        gainComputer.model2ExtGrDb = std::clamp (gainComputer.model2ExtGrDb, 0.0, 11.5 + 3.43 * m + driveAmount);
        sample.computerGain =
            gainComputer.model2ExtGrDb > 0.0 ? coremath::gainFromDecibels (-gainComputer.model2ExtGrDb) : 1.0;
        return;
    }
    // Without the key, the held reduction decays toward zero, so a return to the key starts from
    // whatever is left.
    coremath::follow (gainComputer.model2ExtGrDb, 0.0, coeff50ms);
    gainComputer.model2ExtGrDb = std::clamp (gainComputer.model2ExtGrDb, 0.0, 24.0);
    // Attack when the target is below the band gain, release otherwise, with no slow blend.
    sample.computerGain = l + (g - l) * (g < l ? gainComputer.attackCoeff : gainComputer.releaseCoeff);
}
