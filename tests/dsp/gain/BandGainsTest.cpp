/*
 * Tests the gain stages that run after the gain computer: the final smoother's attack and release
 * coefficients and its recompute counter, the band gains, and the groove hold's length, clock and
 * followers. coeffForMs gives the one-pole coefficient for a time in ms at the 4 × 44.1 kHz
 * internal rate, so expected times can be compared with the engine's coefficients. updateFinalGain
 * writes the groove amount, refreshes the times, then updates, in that order. The stage helpers
 * turn the runtime model index into the compile-time constant the templated stages take. The last
 * group runs whole engines under EXT with a gated key and measures the output in 10 ms windows.
 */
#include "dsp/gain/BandGainsStage.h"
#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// 176400 Hz is 4 × 44100, the internal rate of engines prepared at 44.1 kHz by engineForModel.
constexpr double internalRate = 44100.0 * 4.0;

double coeffForMs (double milliseconds)
{
    // For 2.6 ms: 0.0026 × 176400 = 458.64 samples, so the coefficient is 1 − exp(−1/458.64) ≈
    // 0.00218.
    return 1.0 - std::exp (-1.0 / (milliseconds / 1000.0 * internalRate));
}

std::unique_ptr<TarnwickDSP> engineForModel (int model)
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (44100.0, 512, false);
    engine->styleIndex = model;
    engine->styleWeights = { model == 0 ? 1.0 : 0.0, model == 1 ? 1.0 : 0.0, model == 2 ? 1.0 : 0.0 };
    return engine;
}

// The final smoother's times are refreshed once per host sample, before the core's samples.
void updateFinalGain (TarnwickDSP& engine, double held, double previousGain, double amount, bool external)
{
    // The groove amount is written before refreshFinalGainTimes, so the times it computes reflect
    // it; groove 1.0 moves model 0's look-ahead attack from 5.2 to 6.05 ms.
    engine.hostTerms.grooveHoldAmount = amount;
    engine.refreshFinalGainTimes (external);
    engine.updateFinalGain (held, previousGain);
}

// The stages take the engine's model as a compile-time constant, as the core calls them.
double applyGrooveHold (TarnwickDSP& engine, const CoreSample& sample, double blended, double previousGain,
                        double amount)
{
    // withModel passes a type whose value member is the model index, so the lambda can use it as a
    // template argument.
    return TarnwickDSP::withModel (
        engine.styleIndex, [&] (auto model)
        { return engine.applyGrooveHold<decltype (model)::value> (sample, blended, previousGain, amount); });
}

void applyBandGainsAndGrooveHold (TarnwickDSP& engine, CoreSample& sample)
{
    TarnwickDSP::withModel (engine.styleIndex,
                            [&] (auto model) { engine.applyBandGainsAndGrooveHold<decltype (model)::value> (sample); });
}

struct FinalTimesCase
{
    int model;
    bool lookAhead;
    bool external;
    double grooveAmount;
    double attackMs;
    double releaseMs;
};

class FinalGainTimes : public ::testing::TestWithParam<FinalTimesCase>
{
};

TEST_P (FinalGainTimes, FollowModelLookAheadKeyAndGroove)
{
    const auto& c = GetParam();
    auto engine = engineForModel (c.model);
    engine->lookAheadEnabled = c.lookAhead;
    // A counter of 0 forces this call to recompute the coefficients.
    engine->finalGain.gainRecomputeCounter = 0;
    // A held gain of 0.5 below the previous 1.0 makes this a falling sample.
    updateFinalGain (*engine, 0.5, 1.0, c.grooveAmount, c.external);

    EXPECT_NEAR (engine->finalGain.finalAttackCoeff, coeffForMs (c.attackMs), 1.0e-12);
    EXPECT_NEAR (engine->finalGain.finalReleaseCoeff, coeffForMs (c.releaseMs), 1.0e-12);
}

INSTANTIATE_TEST_SUITE_P (WorkedNumbers, FinalGainTimes,
                          ::testing::Values (FinalTimesCase { 0, false, false, 0.0, 2.6, 24.0 },
                                             FinalTimesCase { 0, true, false, 0.0, 5.2, 24.0 },
                                             FinalTimesCase { 0, true, false, 1.0, 6.05, 31.0 },
                                             // Look-ahead does not count under EXT.
                                             FinalTimesCase { 0, true, true, 0.0, 2.6, 24.0 },
                                             FinalTimesCase { 1, false, false, 0.0, 0.16, 4.8 },
                                             FinalTimesCase { 1, false, true, 0.0, 0.42, 4.8 },
                                             FinalTimesCase { 2, false, false, 0.0, 0.38, 8.5 },
                                             FinalTimesCase { 2, false, true, 1.0, 0.64, 24.0 }));

TEST (FinalGain, RecomputesEveryEighthSampleOrWhenAFallBegins)
{
    auto engine = engineForModel (0);
    // A value that no recompute would leave behind, so a kept sentinel proves no recompute ran.
    constexpr double sentinel = 0.123;

    engine->finalGain.gainRecomputeCounter = 0;
    updateFinalGain (*engine, 1.0, 1.0, 0.0, false);
    // After a recompute the counter is reset to 7 and then counts down by one on each call.
    EXPECT_EQ (engine->finalGain.gainRecomputeCounter, 7);

    // Rising with the counter running keeps the coefficients.
    engine->finalGain.finalAttackCoeff = sentinel;
    updateFinalGain (*engine, 1.0, 1.0, 0.0, false);
    EXPECT_EQ (engine->finalGain.finalAttackCoeff, sentinel);
    EXPECT_EQ (engine->finalGain.gainRecomputeCounter, 6);

    // The first falling sample recomputes at once; the next one does not.
    updateFinalGain (*engine, 0.5, 1.0, 0.0, false);
    // A new fall recomputes even though the counter is still at 6, then resets it to 7.
    EXPECT_NEAR (engine->finalGain.finalAttackCoeff, coeffForMs (2.6), 1.0e-12);
    EXPECT_EQ (engine->finalGain.gainRecomputeCounter, 7);
    engine->finalGain.finalAttackCoeff = sentinel;
    // The previous gain is the gain just applied, so this is a continuing fall, not a new one.
    updateFinalGain (*engine, 0.4, engine->finalGain.gainApplied, 0.0, false);
    EXPECT_EQ (engine->finalGain.finalAttackCoeff, sentinel);
    EXPECT_EQ (engine->finalGain.gainRecomputeCounter, 6);
}

TEST (FinalGain, MovesByAttackWhenFallingAndReleaseWhenRising)
{
    auto engine = engineForModel (0);
    engine->finalGain.gainRecomputeCounter = 0;
    engine->finalGain.gainApplied = 1.0;
    updateFinalGain (*engine, 0.5, 1.0, 0.0, false);
    // One step from 1.0 toward 0.5 by the attack coefficient: 1 + (0.5 − 1) × c.
    EXPECT_NEAR (engine->finalGain.gainApplied, 1.0 - 0.5 * coeffForMs (2.6), 1.0e-12);
    EXPECT_TRUE (engine->finalGain.finalFalling);

    engine->finalGain.gainRecomputeCounter = 0;
    const double before = engine->finalGain.gainApplied;
    updateFinalGain (*engine, 1.0, before, 0.0, false);
    // A rise moves by the 24 ms release coefficient toward 1.0.
    EXPECT_NEAR (engine->finalGain.gainApplied, before + (1.0 - before) * coeffForMs (24.0), 1.0e-12);
    EXPECT_FALSE (engine->finalGain.finalFalling);
}

struct HoldLengthCase
{
    double beatMs;
    double internalKeyMs;
    double externalKeyMs;
};

class GrooveHoldLength : public ::testing::TestWithParam<HoldLengthCase>
{
};

TEST_P (GrooveHoldLength, FollowsTheBeatWithinItsLimits)
{
    const auto& c = GetParam();
    auto engine = engineForModel (2);
    engine->beatMs = c.beatMs;
    EXPECT_DOUBLE_EQ (engine->grooveHoldLengthMs (false), c.internalKeyMs);
    EXPECT_DOUBLE_EQ (engine->grooveHoldLengthMs (true), c.externalKeyMs);
}

// The expected lengths are 0.24 beats on the internal key and 0.38 beats on the external key; a
// 500 ms beat gives 120 and 190 ms. At a 1000 ms beat they stop at 210 and 320 ms instead of 240
// and 380.
INSTANTIATE_TEST_SUITE_P (Tempos, GrooveHoldLength,
                          ::testing::Values (HoldLengthCase { 500.0, 120.0, 190.0 }, // 120 BPM
                                             HoldLengthCase { 750.0, 180.0, 285.0 }, // 80 BPM and slower
                                             HoldLengthCase { 375.0, 90.0, 142.5 },  // 160 BPM and faster
                                             HoldLengthCase { 1000.0, 210.0, 320.0 }));

CoreSample transientSample (double computerGain)
{
    CoreSample sample;
    sample.computerGain = computerGain;
    sample.targetGain = computerGain;
    sample.bandGain = 1.0;
    sample.lowMix = 0.9;
    sample.lowRms = 0.2;
    sample.highMix = 0.8;
    sample.highRms = 0.2;
    sample.bandLevel = 0.9;
    sample.totalRms = 0.28;
    sample.crest = 0.8;
    sample.gainReductionDb = 6.0;
    return sample;
}

TEST (GrooveHold, OffPassesTheBlendedGainAndRunsOnlyItsClock)
{
    auto engine = engineForModel (0);
    engine->grooveHold.grooveTransientEnv = engine->grooveHold.grooveHoldTarget = 0.5;
    engine->grooveHold.grooveHoldElapsedMs = 0.0;
    const double step = engine->msPerInternalSample;

    // With the amount at 0 the blended 0.6 passes unchanged, while the clock advances by one
    // internal sample's milliseconds and both followers decay.
    EXPECT_EQ (applyGrooveHold (*engine, transientSample (0.5), 0.6, 0.9, 0.0), 0.6);
    EXPECT_DOUBLE_EQ (engine->grooveHold.grooveHoldElapsedMs, step);
    EXPECT_LT (engine->grooveHold.grooveTransientEnv, 0.5);
    EXPECT_LT (engine->grooveHold.grooveHoldTarget, 0.5);

    engine->grooveHold.grooveHoldElapsedMs = 1.5 * engine->beatMs;
    applyGrooveHold (*engine, transientSample (0.5), 0.6, 0.9, 0.0);
    // A clock already at 1.5 beats stays there, so 1.5 beats is its ceiling.
    EXPECT_DOUBLE_EQ (engine->grooveHold.grooveHoldElapsedMs, 1.5 * engine->beatMs);
}

// Followers at rest are left alone while the hold is off; after the hold has run again they must
// decay once more.
TEST (GrooveHold, OffAgainDecaysFollowersTheHoldLifted)
{
    auto engine = engineForModel (0);
    applyGrooveHold (*engine, transientSample (0.5), 0.6, 0.9, 0.0);
    // A single off call leaves the followers flagged as at rest.
    ASSERT_TRUE (engine->grooveHold.grooveFollowersAtRest);
    for (int i = 0; i < 200; ++i)
        applyGrooveHold (*engine, transientSample (0.5), 0.5, 0.5, 1.0);
    const double lifted = engine->grooveHold.grooveTransientEnv;
    ASSERT_GT (lifted, 0.0);

    applyGrooveHold (*engine, transientSample (0.5), 0.6, 0.9, 0.0);
    EXPECT_LT (engine->grooveHold.grooveTransientEnv, lifted);
}

// Set to zero and settled, the hold is skipped by the chain; its clock must still follow a tempo
// change down and up, under both block drivers (oversampled at 44.1 kHz, native at 192 kHz).
TEST (GrooveHold, SetToZeroItsClockFollowsTheTempo)
{
    for (const double rate : { 44100.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        auto engine = std::make_unique<TarnwickDSP>();
        // At 44.1 kHz the block is oversampled; at 192 kHz it runs natively, so both drivers must
        // advance the clock.
        engine->prepare (rate, 512, false);
        engine->setGrooveHold (0.0);
        std::vector<double> left (512), right (512), outLeft (512), outRight (512);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = 0.3 * std::sin (0.05 * static_cast<double> (i));
        const auto runSeconds = [&] (double seconds)
        {
            // Runs whole 512-sample blocks until at least seconds × rate samples have been
            // processed.
            for (int done = 0; done < seconds * rate; done += 512)
                engine->processBlockTyped<double> (left.data(), right.data(), nullptr, nullptr, outLeft.data(),
                                                   outRight.data(), 512, false);
        };

        for (const double bpm : { 120.0, 174.0, 72.0 })
        {
            engine->setHostTempo (bpm);
            runSeconds (2.0);
            // After 2 s at each tempo, the clock must sit at 1.5 beats of the current beat length,
            // whether the beat got shorter or longer.
            EXPECT_EQ (engine->grooveHold.grooveHoldElapsedMs, 1.5 * engine->beatMs) << bpm;
        }
        // 60000 / 72 would be 833.3 ms, yet 750 ms is expected, so the beat length is held at 750.
        EXPECT_EQ (engine->beatMs, 750.0);
    }
}

class GrooveHoldPerModel : public ::testing::TestWithParam<int>
{
};

TEST_P (GrooveHoldPerModel, HoldsTheGainTowardItsPreviousValue)
{
    auto engine = engineForModel (GetParam());
    // 2000 steady calls settle the hold's followers before the two probes.
    for (int i = 0; i < 2000; ++i)
        applyGrooveHold (*engine, transientSample (0.5), 0.5, 0.5, 1.0);

    // The blended gain falls to 0.5 from a previous 0.8; the hold must keep the result above 0.5
    // and no higher than 0.8.
    const double falling = applyGrooveHold (*engine, transientSample (0.5), 0.5, 0.8, 1.0);
    EXPECT_GT (falling, 0.5);
    EXPECT_LE (falling, 0.8);

    // Type 2 also nudges a release toward unity, so only Types 1 and 3 are bounded by the blended gain.
    const double rising = applyGrooveHold (*engine, transientSample (0.5), 0.8, 0.5, 1.0);
    EXPECT_GE (rising, 0.5);
    if (GetParam() != 1)
    {
        EXPECT_LT (rising, 0.8);
    }
}

TEST_P (GrooveHoldPerModel, EveryGainStaysWithinItsRange)
{
    auto engine = engineForModel (GetParam());
    // Forces the groove smoother's current value to 10, then refreshes the host-sample terms so
    // the hold runs at that amount.
    engine->paramSmoothers[TarnwickDSP::grooveHoldSmoother].current = 10.0;
    engine->refreshHostSampleTerms (false);
    std::mt19937 generator (7);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    for (int i = 0; i < 20000; ++i)
    {
        CoreSample sample;
        // The key source switches every 5000 samples: internal for 0–4999, external for 5000–9999,
        // and so on.
        sample.externalKey = (i / 5000) % 2 == 1;
        // Computer gains range from −0.2 to 1.3, beyond the 0–1 span on both sides.
        sample.computerGain = 1.5 * unit (generator) - 0.2;
        sample.targetGain = unit (generator);
        sample.bandGain = unit (generator);
        sample.lowMix = 8.0 * unit (generator);
        sample.lowRms = unit (generator);
        sample.highMix = 8.0 * unit (generator);
        sample.highRms = unit (generator);
        sample.bandLevel = 8.0 * unit (generator);
        sample.totalRms = unit (generator);
        sample.crest = unit (generator);
        // The band levels as the key's band split measures them.
        sample.lowLevelDb = 20.0 * std::log10 (0.28 * sample.lowMix + 0.72 * sample.lowRms);
        sample.highLevelDb = 20.0 * std::log10 (0.4 * sample.highMix + 0.6 * sample.highRms);
        sample.keyWeight = unit (generator);
        sample.keyOffsetDb = 24.0 * unit (generator) - 12.0;
        sample.thresholdDb = -40.0 * unit (generator);
        sample.kneeDb = 10.0 * unit (generator);
        sample.ratio = 1.0 + 6.0 * unit (generator);
        sample.gainReductionDb = 30.0 * unit (generator);
        // The external reduction is also randomised, so the EXT path sees varied values.
        engine->gainComputer.model2ExtGrDb = 30.0 * unit (generator);
        applyBandGainsAndGrooveHold (*engine, sample);

        for (const double gain :
             { engine->finalGain.gainLow, engine->finalGain.gainHigh, engine->finalGain.gainApplied })
        {
            // Every gain must stay between 0.035 and 1 however far out the inputs go.
            ASSERT_GE (gain, 0.035);
            ASSERT_LE (gain, 1.0);
        }
        ASSERT_GE (sample.gainMotion, 0.0);
        ASSERT_LE (sample.gainMotion, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P (AllTypes, GrooveHoldPerModel, ::testing::Values (0, 1, 2));

TEST (BandGains, TypeThreeUnderExtFollowsItsExternalReductionInBothBands)
{
    auto engine = engineForModel (2);
    engine->gainComputer.model2ExtGrDb = 6.0;
    CoreSample sample = transientSample (1.0);
    sample.externalKey = true;
    applyBandGainsAndGrooveHold (*engine, sample);
    // A 6 dB external reduction gives 10^(−6/20) ≈ 0.501 on both bands.
    EXPECT_NEAR (engine->finalGain.gainLow, std::pow (10.0, -6.0 / 20.0), 1.0e-12);
    EXPECT_NEAR (engine->finalGain.gainHigh, std::pow (10.0, -6.0 / 20.0), 1.0e-12);
}

TEST (BandGains, QuietBandsBlendUnityIntoTheProposal)
{
    // Far below the threshold both bands stay at unity, and the blend lifts the proposal by its band share.
    auto engine = engineForModel (0);
    engine->finalGain.gainApplied = 0.7;
    // A counter of 7 on a rising sample skips the recompute, so the forced release coefficient of
    // 1.0 is kept.
    engine->finalGain.gainRecomputeCounter = 7;
    // A release coefficient of 1.0 makes the smoother reach its target in one step, so the result
    // is the blend itself.
    engine->finalGain.finalReleaseCoeff = 1.0;
    CoreSample sample;
    sample.computerGain = sample.targetGain = 0.7;
    applyBandGainsAndGrooveHold (*engine, sample);
    EXPECT_DOUBLE_EQ (engine->finalGain.gainLow, 1.0);
    EXPECT_DOUBLE_EQ (engine->finalGain.gainHigh, 1.0);
    // 0.88 × 0.7 + 0.12 × 1.0 = 0.736, a rise from 0.7, so the forced coefficients stay in use.
    EXPECT_NEAR (engine->finalGain.gainApplied, 0.88 * 0.7 + 0.12, 1.0e-12);
}
} // namespace

// A key that plays for half a second and stops for half a second, under EXT, with a quiet tone on
// the main input: the output must dip while the key plays and come back up when it stops.
namespace
{
constexpr double gateRate = 48000.0;
constexpr int gateWindow = 480; // 10 ms, ten cycles of the 1 kHz tone
// 50 windows of 480 samples make 24000 samples, half a second per half-cycle.
constexpr int gateWindowsPerHalf = 50;
constexpr int gateCycles = 3;

enum class GatedKey
{
    noise,
    kick
};

double gatedKeyAt (GatedKey kind, int i, std::mt19937& random)
{
    const int half = gateWindow * gateWindowsPerHalf;
    // Odd half-cycles are silent, so the key plays for 0.5 s and stops for 0.5 s.
    if ((i / half) % 2 == 1)
        return 0.0;
    if (kind == GatedKey::noise)
        return std::uniform_real_distribution<double> (-1.0, 1.0) (random);
    // Each hit restarts every 12000 samples, 0.25 s, as a 60 Hz sine decaying with a 0.12 s time
    // constant.
    const double sinceHit = (i % (half / 2)) / gateRate; // two hits per gate
    return std::exp (-sinceHit / 0.12) * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * sinceHit);
}

struct Ducking
{
    double duringDb;       // mean level while the key plays, against the level just before it starts
    double deepestAfterDb; // deepest 10 ms level in the 200 ms after it stops, against the same
    double deepestDuringDb;
};

// Level of each 10 ms output window, then the last full gate cycle is measured.
Ducking measureDucking (int type, double thresholdMode, GatedKey kind)
{
    auto engine = std::make_unique<TarnwickDSP>();
    // The block size equals the window, so each processBlockTyped call yields exactly one level
    // value.
    engine->prepare (gateRate, gateWindow, false);
    engine->setScHPF (3.0);
    engine->setStyle (type);
    engine->setThresholdMode (thresholdMode);
    engine->reset();

    std::mt19937 random (7);
    // 2 × 50 × 3 = 300 windows, three seconds in all.
    const int windows = 2 * gateWindowsPerHalf * gateCycles;
    std::vector<double> main (gateWindow), key (gateWindow), outL (gateWindow), outR (gateWindow), levelDb;
    for (int w = 0; w < windows; ++w)
    {
        for (int i = 0; i < gateWindow; ++i)
        {
            const int n = w * gateWindow + i;
            main[static_cast<size_t> (i)] =
                0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * n / gateRate);
            key[static_cast<size_t> (i)] = gatedKeyAt (kind, n, random);
        }
        engine->processBlockTyped<double> (main.data(), main.data(), key.data(), key.data(), outL.data(), outR.data(),
                                           gateWindow, true);
        double sum = 0.0;
        for (const double y : outL)
            sum += y * y;
        // The 1e-30 offset keeps the logarithm finite on an all-zero window.
        levelDb.push_back (10.0 * std::log10 (sum / gateWindow + 1.0e-30));
    }

    // start = 300 − 100 = 200, the first window of the last key-on half. beforeDb is window 199,
    // the last window of the silent half before it.
    const int start = windows - 2 * gateWindowsPerHalf; // the key starts here and stops half-way
    const double beforeDb = levelDb[static_cast<size_t> (start - 1)];
    double during = 0.0;
    double deepestDuring = 0.0;
    for (int w = start; w < start + gateWindowsPerHalf; ++w)
    {
        during += levelDb[static_cast<size_t> (w)] - beforeDb;
        deepestDuring = std::min (deepestDuring, levelDb[static_cast<size_t> (w)] - beforeDb);
    }
    double deepestAfter = 0.0;
    // 20 windows cover the 200 ms after the key stops.
    for (int w = start + gateWindowsPerHalf; w < start + gateWindowsPerHalf + 20; ++w)
        deepestAfter = std::min (deepestAfter, levelDb[static_cast<size_t> (w)] - beforeDb);
    // Both deepest values start at 0, so only dips below the pre-key level count.
    return { during / gateWindowsPerHalf, deepestAfter, deepestDuring };
}

TEST (GatedExternalKey, DucksEveryTypeWhileItPlaysAndNotAfter)
{
    for (const auto kind : { GatedKey::noise, GatedKey::kick })
        for (int type = 0; type < 3; ++type)
            for (const double mode : { 0.0, 1.0 })
            {
                const auto ducking = measureDucking (type, mode, kind);
                const auto name = std::string (kind == GatedKey::noise ? "noise" : "kick") + " key, Type " +
                                  std::to_string (type + 1) + (mode > 0.5 ? " Push" : " Gentle");
                // While the key plays, the mean level must fall by more than 0.25 dB.
                EXPECT_LT (ducking.duringDb, -0.25) << name;
                // After the key stops, no window may dip more than 0.1 dB below the deepest window
                // seen while it played.
                EXPECT_GE (ducking.deepestAfterDb, ducking.deepestDuringDb - 0.1) << name;
            }
}
} // namespace
