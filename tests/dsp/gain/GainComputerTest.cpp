/*
 * Tests the gain computer's pure functions and its use inside the engine. It covers the soft knee
 * curve, the threshold, knee, ratio and reduction of each model with and without an external key,
 * the attack and release times, and the per-sample path through computeGain and
 * advanceTimeRecomputeCounter. Inputs come from inputFor, which fills driveCurve from drive with
 * the same smoothstep the tests use to rebuild expected ratios, so both sides agree. Engine tests
 * set members directly, make one call, and then read the latches and counters.
 */
#include "dsp/gain/GainComputerStage.h"
#include "dsp/gain/GainComputer.h"
#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// Cubic 3x² − 2x³: it maps 0 to 0, 0.5 to 0.5 (0.25 × 2) and 1 to 1, with zero slope at both ends.
double smoothstep (double x)
{
    return x * x * (3.0 - 2.0 * x);
}

// mode and drive default to zero, so most cases run without threshold mode or drive; every other
// input field keeps its default.
GainComputerInput inputFor (int model, bool externalKey, double levelDb, double mode = 0.0, double drive = 0.0)
{
    GainComputerInput input;
    input.model = model;
    input.externalKey = externalKey;
    input.levelDb = levelDb;
    input.thresholdMode = mode;
    input.drive = drive;
    input.driveCurve = smoothstep (drive);
    return input;
}

struct KneeCase
{
    double overDb;
    double halfWidthDb;
    double expected;
};

TEST (SoftKnee, FollowsTheQuadraticInsideAndTheLineOutside)
{
    // Each row is over, half knee width k and expected output. Inside ±k the value is (over + k)²
    // / 4k, which is 0 at −k and k at +k, so it meets the zero below the knee and the straight
    // line above it.
    const KneeCase cases[] = {
        { 5.0, 9.4, (5.0 + 9.4) * (5.0 + 9.4) / 37.6 }, // the worked model-0 point: 5.515 dB
        { -9.4, 9.4, 0.0 },
        { -30.0, 9.4, 0.0 },
        { 9.4, 9.4, 9.4 },
        { 20.0, 9.4, 20.0 },
        { 0.0, 2.0, 0.5 }, // half-way through the knee: k / 4
        { 0.5, 0.0, 0.5 }, // a zero knee is a hard knee
        { -0.5, 0.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (softKneeOver (c.overDb, c.halfWidthDb), c.expected, 1.0e-12)
            << "over " << c.overDb << " knee " << c.halfWidthDb;
}

TEST (GainComputerPoint, WorkedModel0PointInsideTheKnee)
{
    // The level −10.85 dB sits 5 dB over the model-0 threshold of −15.85 dB, inside the 9.4 dB
    // half knee, so the knee lifts the overshoot to about 5.515 dB.
    const auto point = computeOperatingPoint (inputFor (0, false, -10.85));
    const double over = (5.0 + 9.4) * (5.0 + 9.4) / 37.6;
    // smoothstep ((5.515 − 1.2) / 10.5) = smoothstep (0.411) ≈ 0.368, giving a ratio of about
    // 2.081.
    const double ratio = 1.5 + 1.58 * smoothstep ((over - 1.2) / 10.5);

    EXPECT_NEAR (point.thresholdDb, -15.85, 1.0e-12);
    EXPECT_NEAR (point.effectiveOverDb, 5.515, 5.0e-4);
    EXPECT_NEAR (point.ratio, ratio, 1.0e-12);
    // Reduction is the knee-adjusted overshoot times (1 − 1/ratio): about 5.515 × 0.5195 ≈ 2.865
    // dB.
    EXPECT_NEAR (point.gainReductionDb, over * (1.0 - 1.0 / ratio), 1.0e-12);
}

struct ThresholdCase
{
    int model;
    bool externalKey;
    double mode;
    double lookAhead;
    double autoTrimDb;
    double burst;
    double expected;
};

TEST (GainComputerPoint, ThresholdRowOfEachModel)
{
    // Each expected threshold is written as the row's base plus the terms it turns on. For
    // example, model 0 with lookAhead 1 and a 2 dB trim gives −15.85 + 1.92 − 0.33 = −14.26 dB.
    // External-key rows start from their own bases of −15.65, −18.15 and −20.0 dB.
    const ThresholdCase cases[] = {
        { 0, false, 0.0, 0.0, 0.0, 0.0, -15.85 },
        { 0, false, 1.0, 0.0, 0.0, 0.0, -15.85 - 2.15 },
        { 0, false, 0.0, 1.0, 2.0, 0.0, -15.85 + 0.96 * 2.0 - 0.33 },
        { 1, false, 0.0, 0.0, 0.0, 0.0, -20.1 },
        { 1, false, 1.0, 1.0, -3.0, 0.0, -20.1 + 0.86 * -3.0 - 0.2 - 3.05 },
        { 2, false, 0.0, 0.0, 0.0, 0.0, -20.3 },
        { 2, false, 1.0, 1.0, 1.0, 0.5, -20.3 + 0.74 - 0.1 - 0.35 * 0.5 - 2.415 },
        { 0, true, 0.0, 0.0, 0.0, 0.0, -15.65 },
        { 0, true, 1.0, 0.0, 5.0, 0.0, -15.65 - 1.6125 }, // the external rows ignore the model trim
        { 1, true, 1.0, 0.0, 0.0, 0.0, -18.15 - 2.135 },
        { 2, true, 1.0, 0.0, 0.0, 0.0, -20.0 - 1.645 },
    };
    for (const auto& c : cases)
    {
        // A −60 dB level keeps the rest of the point out of the way, so only the threshold is
        // checked.
        auto input = inputFor (c.model, c.externalKey, -60.0, c.mode);
        input.lookAhead = c.lookAhead;
        input.autoTrimDb = c.autoTrimDb;
        input.burst = c.burst;
        EXPECT_NEAR (computeOperatingPoint (input).thresholdDb, c.expected, 1.0e-12)
            << "model " << c.model << " ext " << c.externalKey << " mode " << c.mode;
    }
}

TEST (GainComputerPoint, Model1WithoutCrestHasItsNarrowestRatio)
{
    for (const double drive : { 0.0, 0.5, 1.0 })
    {
        // The level of −14 dB is 6.1 dB over the −20.1 dB model-1 threshold; the ratio is only
        // bounded from below.
        const auto point = computeOperatingPoint (inputFor (1, false, -14.0, 0.0, drive));
        EXPECT_NEAR (point.kneeDb, 3.6 + 0.35 * drive, 1.0e-12);
        EXPECT_GE (point.ratio, 3.65 + 0.35 * drive);
    }
}

TEST (GainComputerPoint, LevelBelowTheKneeGivesExactlyNoReduction)
{
    for (const int model : { 0, 1, 2 })
        for (const bool ext : { false, true })
        {
            const auto quiet = computeOperatingPoint (inputFor (model, ext, -60.0));
            // This point lies 1e-9 dB under threshold minus knee, the knee's lower edge, and must
            // still give an exact zero, not a tiny positive reduction.
            const auto atKneeStart =
                computeOperatingPoint (inputFor (model, ext, quiet.thresholdDb - quiet.kneeDb - 1.0e-9));
            EXPECT_EQ (quiet.gainReductionDb, 0.0) << "model " << model << " ext " << ext;
            EXPECT_EQ (atKneeStart.gainReductionDb, 0.0) << "model " << model << " ext " << ext;
        }
}

TEST (GainComputerPoint, ExternalKeyReductionIsCapped)
{
    struct CapCase
    {
        int model;
        double cap (double m, double d) const
        {
            // Cap per model, linear in mode and drive; for example, model 2 with mode 1 and drive
            // 1 caps at 11.5 + 3.43 + 1 = 15.93 dB.
            return model == 0 ? 5.4 + 2.55 * m + 0.55 * d : model == 1 ? 6.4 + 2.66 * m + 0.7 * d : 11.5 + 3.43 * m + d;
        }
    };
    for (const int model : { 0, 1, 2 })
        for (const double mode : { 0.0, 1.0 })
            for (const double drive : { 0.0, 1.0 })
            {
                // A +40 dB level is far past every knee, so the reduction sits on the cap.
                const auto point = computeOperatingPoint (inputFor (model, true, 40.0, mode, drive));
                EXPECT_NEAR (point.gainReductionDb, CapCase { model }.cap (mode, drive), 1.0e-12)
                    << "model " << model << " mode " << mode << " drive " << drive;
            }
}

TEST (GainComputerTimes, ReleasesLeanTowardTheBeat)
{
    GainComputerTimingInput input;
    input.beatMs = 500.0; // 120 BPM
    input.crest = 1.0;    // calm 0, so the model's own release is its lowest

    input.model = 0;
    const auto model0 = computeComputerTimes (input);
    // With a 500 ms beat, model 0's release is 150 + 0.2 × 80 = 166 ms and its slow release is 350
    // + 0.15 × 100 = 365 ms.
    EXPECT_NEAR (model0.releaseMs, (230.0 - 150.0) * 0.2 + 150.0, 1.0e-9);
    EXPECT_NEAR (model0.slowReleaseMs, (450.0 - 350.0) * 0.15 + 350.0, 1.0e-9);
    EXPECT_NEAR (model0.attackMs, 32.0 + 24.0, 1.0e-9);

    // beatMs and crest carry over from the model-0 call.
    input.model = 2;
    input.externalKey = true;
    const auto model2 = computeComputerTimes (input);
    EXPECT_NEAR (model2.attackMs, 0.8, 1.0e-12);
    EXPECT_NEAR (model2.releaseMs, 50.0, 1.0e-12);
    EXPECT_EQ (model2.slowReleaseMs, 0.0);
}

// A core sample far over the threshold of model 0, so the target gain falls below the band gain.
CoreSample fallingSample()
{
    // A 0 dB detector level against model 0's −15.85 dB threshold asks for a gain well under the
    // unity band gain.
    CoreSample sample;
    sample.detectorLevelDb = 0.0;
    sample.bandGain = 1.0;
    return sample;
}

TEST (GainComputerTimes, AFallRecomputesOnItsFirstSampleOnly)
{
    auto engine = std::make_unique<TarnwickDSP>();
    // From a counter of 5, the first falling sample recomputes attackCoeff and leaves the counter
    // at 7. The next, already falling, sample only counts it down to 6.
    engine->gainComputer.timeRecomputeCounter = 5;
    engine->gainComputer.computerFalling = false;
    // 0.5 marks the coefficient, so a recompute shows up as a changed value.
    engine->gainComputer.attackCoeff = 0.5;

    auto first = fallingSample();
    engine->computeGain<0> (first);
    engine->advanceTimeRecomputeCounter (first);
    EXPECT_TRUE (first.timesRecomputed);
    EXPECT_NE (engine->gainComputer.attackCoeff, 0.5);
    EXPECT_EQ (engine->gainComputer.timeRecomputeCounter, 7);
    EXPECT_TRUE (engine->gainComputer.computerFalling);

    // The marker is restored, so an unchanged 0.5 proves that no recompute happened.
    engine->gainComputer.attackCoeff = 0.5;
    auto second = fallingSample();
    engine->computeGain<0> (second);
    engine->advanceTimeRecomputeCounter (second);
    EXPECT_FALSE (second.timesRecomputed);
    EXPECT_EQ (engine->gainComputer.attackCoeff, 0.5);
    EXPECT_EQ (engine->gainComputer.timeRecomputeCounter, 6);
}

TEST (GainComputerLatches, HoldTheOperatingPointOfTheSample)
{
    auto engine = std::make_unique<TarnwickDSP>();
    auto sample = fallingSample();
    sample.detectorLevelDb = -10.85;
    engine->computeGain<0> (sample);

    // The latch keeps the raw 5 dB overshoot, not the knee-adjusted 5.515 dB, and the same ratio
    // the sample carries.
    EXPECT_NEAR (engine->operatingPointLatch.latchedThresholdDb, -15.85, 1.0e-12);
    EXPECT_NEAR (engine->operatingPointLatch.latchedKneeDb, 9.4, 1.0e-12);
    EXPECT_NEAR (engine->operatingPointLatch.latchedDetectorLevelDb, -10.85, 1.0e-12);
    EXPECT_NEAR (engine->operatingPointLatch.latchedOverDb, 5.0, 1.0e-12); // before the knee
    EXPECT_EQ (engine->operatingPointLatch.latchedRatio, sample.ratio);
    EXPECT_FALSE (engine->operatingPointLatch.latchedExternalKey);
}
} // namespace
