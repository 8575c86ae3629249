/*
 * Tests the engine's two reset paths and its stability guard. Helpers prepare an engine, fill it
 * with learnt match contexts and running gains, or push every stage away from its prepared values
 * by running a keyed block and changing the model. Each test then calls reset(),
 * resetKeepingLearntState(), runStabilityGuard() or recoverFromUnsafeState() and compares fields
 * with fixed numbers or with a freshly prepared engine. The guard tests plant NaN, infinity or
 * values just past plus or minus 1e6 in single fields. They check that engineStateIsUnsafe() flags
 * them, that a recovery zeroes the tripping sample and drops what was learnt, and that the audio
 * path keeps playing afterwards.
 */
#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// Non-finite values used to probe the clamping in resetKeepingLearntState and the stability
// checks.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Heap-allocated engine prepared with 512-sample blocks; every test here passes false as the third
// prepare argument.
std::unique_ptr<TarnwickDSP> preparedEngine (double sampleRate = 44100.0)
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (sampleRate, 512, false);
    return engine;
}

// Gives the engine something learnt: a few valid contexts and running match and input-gain state.
void learnSomething (TarnwickDSP& engine)
{
    // Keys 0, 17 and 191 become valid contexts; 17 is also made the last key, and later tests read
    // its validity to tell whether learnt state survived.
    for (const int key : { 0, 17, 191 })
    {
        auto& entry = engine.levelMatch.matchContextState[static_cast<std::size_t> (key)];
        entry.valid = true;
        entry.confidence = 0.9;
        // Gives each context a distinct gain: key 17 gets -3.0 + 0.17 = -2.83 dB.
        entry.matchGainDb = -3.0 + key * 0.01;
        entry.dryFastMs = 0.02;
    }
    // The running values below are what resetKeepingLearntState carries over (and clamps), and
    // what reset() must clear.
    engine.levelMatch.lastContextKey = 17;
    engine.levelMatch.matchGainDb = 2.5;
    engine.levelMatch.matchTargetDb = 3.0;
    engine.autoInputGain.autoGainDb = 6.0;
    engine.levelMatch.dryFastMs = 0.04;
    engine.levelMatch.onsetGrSmoothDb = 3.0;
    engine.modelStatistics.modelMs = { 0.1, 0.2, 0.3 };
}

// A full reset forgets every learnt context and returns running state to its start, including the
// unity final gain and a fade-in at zero.
TEST (Reset, ClearsLearntStateAndRunningState)
{
    auto engine = preparedEngine();
    learnSomething (*engine);
    // Running-state fields from several stages are set by hand so that each assertion below has
    // something to undo.
    engine->frontEnd.fadeInGain = 1.0;
    engine->finalGain.gainApplied = 0.5;
    engine->frontEnd.inputRing[10].trimmedL = 0.3;
    engine->midLowShelf.state1 = 0.2;
    engine->outputStage.crossfadeCount = 40;
    engine->operatingPointLatch.latchedGainReductionDb = 6.0;

    engine->reset();

    // ASSERT stops at the first context still marked valid instead of reporting every entry of the
    // table.
    for (const auto& entry : engine->levelMatch.matchContextState)
        ASSERT_FALSE (entry.valid);
    // -1 means no context is remembered as the last one.
    EXPECT_EQ (engine->levelMatch.lastContextKey, -1);
    EXPECT_EQ (engine->levelMatch.matchGainDb, 0.0);
    EXPECT_EQ (engine->autoInputGain.autoGainDb, 0.0);
    EXPECT_EQ (engine->modelStatistics.modelMs[2], 0.0);
    EXPECT_EQ (engine->frontEnd.fadeInGain, 0.0);
    // The final gain restarts at unity (1.0), not at zero, while the fade-in restarts at zero.
    EXPECT_EQ (engine->finalGain.gainApplied, 1.0);
    EXPECT_EQ (engine->frontEnd.inputRing[10].trimmedL, 0.0);
    EXPECT_EQ (engine->midLowShelf.state1, 0.0);
    EXPECT_EQ (engine->outputStage.crossfadeCount, 0);
    EXPECT_EQ (engine->operatingPointLatch.latchedGainReductionDb, 0.0);
}

// Moves every stage's state away from its start: music with an external key, a model change, and
// the flags and counters that audio leaves at rest set by hand.
void disturbEveryStage (TarnwickDSP& engine)
{
    // Index 3 of the sidechain filter selects the external key and style 2 switches models, which
    // starts the model's fast phase.
    engine.setScHPF (3.0);
    engine.setStyle (2.0);
    // 2048 samples are enough for the key level, detector peak and fast-phase counter to move away
    // from zero.
    constexpr int length = 2048;
    std::vector<float> main (length), key (length), left (length), right (length);
    for (int i = 0; i < length; ++i)
    {
        // Main and key use different frequencies and levels so that the key-driven state differs
        // from the main-driven state.
        main[static_cast<size_t> (i)] = static_cast<float> (0.7 * std::sin (0.031 * i));
        key[static_cast<size_t> (i)] = static_cast<float> (0.9 * std::sin (0.0071 * i));
    }
    // Main feeds both input channels and the key both key channels; the trailing true, where the
    // signal-path tests pass false with null key buffers, runs this block with the key.
    engine.processBlockTyped<float> (main.data(), main.data(), key.data(), key.data(), left.data(), right.data(),
                                     length, true);
    // These flags and counters are set by hand because the block alone leaves them at their
    // resting values.
    engine.finalGain.finalFalling = true;
    engine.finalGain.gainRecomputeCounter = 5;
    engine.finalGain.gainHigh = 0.25;
    engine.operatingPointLatch.latchedExternalKey = true;
    engine.operatingPointLatch.latchedGainReductionDb = 7.0;
    engine.colourState.deltaL = 0.125;
}

// A reset takes each stage's state whole back to where a preparation leaves it, whatever the
// stage's own defaults are.
TEST (Reset, EveryStageStateReturnsToWhereAPreparationLeavesIt)
{
    auto engine = preparedEngine();
    disturbEveryStage (*engine);
    // Guards against a vacuous pass: if the block did not move these values, matching a fresh
    // engine would prove nothing.
    ASSERT_NE (engine->keyLevel.keyLevelEnv, 0.0) << "the key level must have moved for this test to mean anything";
    ASSERT_GT (engine->modelStatistics.modelFastPhaseCount, 0);
    ASSERT_NE (engine->detectorState.detectorPeak, 0.0);

    engine->reset();
    // A freshly prepared engine is the reference, so the test holds whatever defaults each stage's
    // own type declares.
    const auto fresh = preparedEngine();

    EXPECT_EQ (engine->detectorState.values(), fresh->detectorState.values());
    EXPECT_EQ (engine->modelStatistics.values(), fresh->modelStatistics.values());
    // Counters and flags are compared field by field next to the values() snapshots of their
    // stages.
    EXPECT_EQ (engine->modelStatistics.modelFastPhaseCount, fresh->modelStatistics.modelFastPhaseCount);
    EXPECT_EQ (engine->gainComputer.values(), fresh->gainComputer.values());
    EXPECT_EQ (engine->operatingPointLatch.values(), fresh->operatingPointLatch.values());
    EXPECT_EQ (engine->operatingPointLatch.latchedExternalKey, fresh->operatingPointLatch.latchedExternalKey);
    EXPECT_EQ (engine->keyCalibration.values(), fresh->keyCalibration.values());
    EXPECT_EQ (engine->keyLevel.values(), fresh->keyLevel.values());
    EXPECT_EQ (engine->finalGain.values(), fresh->finalGain.values());
    EXPECT_EQ (engine->finalGain.gainRecomputeCounter, fresh->finalGain.gainRecomputeCounter);
    EXPECT_EQ (engine->finalGain.finalFalling, fresh->finalGain.finalFalling);
    EXPECT_EQ (engine->grooveHold.values(), fresh->grooveHold.values());
    EXPECT_EQ (engine->colourState.values(), fresh->colourState.values());
}

// The detector peak seeds a model switched in after the reset; the fast following after a model
// change belongs to that change and ends with the reset.
TEST (Reset, KeepingLearntStateCarriesTheDetectorPeakButNotTheFastPhase)
{
    auto engine = preparedEngine();
    disturbEveryStage (*engine);
    // Snapshots taken before the reset; these two learnt values must come through unchanged.
    const double peak = engine->detectorState.detectorPeak;
    const auto meanSquares = engine->modelStatistics.modelMs;
    ASSERT_GT (engine->modelStatistics.modelFastPhaseCount, 0);

    // Unlike reset(), this path keeps the detector peak and the model mean squares, yet still ends
    // the fast phase and restarts the final gain and key level.
    engine->resetKeepingLearntState();

    EXPECT_EQ (engine->detectorState.detectorPeak, peak);
    EXPECT_EQ (engine->modelStatistics.modelMs, meanSquares);
    EXPECT_EQ (engine->modelStatistics.modelFastPhaseCount, 0);
    EXPECT_EQ (engine->finalGain.gainApplied, 1.0);
    EXPECT_EQ (engine->keyLevel.keyLevelEnv, 0.0);
}

TEST (Reset, KeepsConfigurationAndSnapsFollowersToTheirSwitches)
{
    // At 96 kHz the engine runs at 2x inside (checked below), unlike the 4x used at 44.1 kHz.
    auto engine = preparedEngine (96000.0);
    engine->setLookAhead (true);
    engine->setInputTrim (6.0);
    engine->setLowFocus (2.0);
    engine->setStyle (1.0);
    engine->bypassed = true;
    engine->listenEnabled = true;
    engine->auditionMatchEnabled = false;
    engine->autoInputEnabled = true;
    engine->activeSlotIndex = 2;
    // Captured after look-ahead is switched on, so the reset must keep the look-ahead latency, not
    // fall back to the latency without it.
    const int latency = engine->latencySamples;
    // From -1 the next segment would be 0; reset() moves past it to 1.
    engine->telemetry.segmentId = -1;

    engine->reset();

    EXPECT_EQ (engine->sampleRate, 96000.0);
    EXPECT_EQ (engine->oversamplingFactor, 2);
    EXPECT_EQ (engine->latencySamples, latency);
    EXPECT_EQ (engine->activeSlotIndex, 2);
    // Followers jump straight to their switches on a reset: bypassed gives mix 1, listen gives
    // weight 1, audition off gives match weight 0 and auto input on gives weight 1.
    EXPECT_EQ (engine->outputStage.bypassMix, 1.0) << "a bypassed engine stays fully bypassed";
    EXPECT_EQ (engine->outputStage.listenWeight, 1.0);
    EXPECT_EQ (engine->levelMatch.matchWeight, 0.0);
    EXPECT_EQ (engine->autoInputGain.autoInputWeight, 1.0);
    // Low focus 2.0 selects the third weight alone, just as style 1 selects the second.
    EXPECT_EQ (engine->outputStage.lowFocusWeights, (std::array<double, 3> { 0.0, 0.0, 1.0 }));
    EXPECT_EQ (engine->styleIndex, 1);
    EXPECT_EQ (engine->styleWeights, (std::array<double, 3> { 0.0, 1.0, 0.0 }));
    // The input-trim smoother targets the linear gain of 6 dB, 10^(6/20), about 1.995.
    EXPECT_NEAR (engine->paramSmoothers[TarnwickDSP::inputTrimGainSmoother].target, std::pow (10.0, 6.0 / 20.0),
                 1.0e-12);
    EXPECT_EQ (engine->telemetry.segmentId, 1) << "segments skip 0";
}

TEST (Reset, KeepingLearntStateCarriesContextsAndClampedGains)
{
    // Each case gives the carried values and what they must become. The ranges are: match gain -24
    // to 8.75 dB, auto gain -12 to 24 dB, dry fast mean square 0 to 64, onset smoothing 0 to 24
    // dB. Non-finite values become 0.
    struct Case
    {
        const char* name;
        double matchGainDb, autoGainDb, dryFastMs, onsetGrSmoothDb;
        double expectedMatchGainDb, expectedAutoGainDb, expectedDryFastMs, expectedOnsetGrSmoothDb;
    };
    const Case cases[] = {
        { "in range", 2.5, 6.0, 0.04, 3.0, 2.5, 6.0, 0.04, 3.0 },
        { "above range", 30.0, 40.0, 100.0, 50.0, 8.75, 24.0, 64.0, 24.0 },
        { "below range", -30.0, -40.0, -1.0, -2.0, -24.0, -12.0, 0.0, 0.0 },
        { "not finite", nan, inf, nan, -inf, 0.0, 0.0, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        // A fresh engine per case, so no clamped value leaks into the next case.
        auto engine = preparedEngine();
        learnSomething (*engine);
        engine->levelMatch.matchGainDb = c.matchGainDb;
        engine->autoInputGain.autoGainDb = c.autoGainDb;
        engine->levelMatch.dryFastMs = c.dryFastMs;
        engine->levelMatch.onsetGrSmoothDb = c.onsetGrSmoothDb;
        engine->autoInputEnabled = true;
        engine->frontEnd.fadeInGain = 1.0;
        // Copy of the table before the reset, compared entry by entry for validity afterwards.
        const auto learntTable = engine->levelMatch.matchContextState;

        engine->resetKeepingLearntState();

        SCOPED_TRACE (c.name);
        for (std::size_t k = 0; k < learntTable.size(); ++k)
            ASSERT_EQ (engine->levelMatch.matchContextState[k].valid, learntTable[k].valid);
        // The last context key survives this reset, where reset() sets it to -1.
        EXPECT_EQ (engine->levelMatch.lastContextKey, 17);
        EXPECT_EQ (engine->levelMatch.matchGainDb, c.expectedMatchGainDb);
        // The match ramp starts at its target, so the carried gain applies without a ramp.
        EXPECT_EQ (engine->levelMatch.matchRampTargetDb, c.expectedMatchGainDb);
        EXPECT_EQ (engine->autoInputGain.autoGainDb, c.expectedAutoGainDb);
        EXPECT_EQ (engine->levelMatch.dryFastMs, c.expectedDryFastMs);
        // The held onset value is seeded from the clamped onset smoothing.
        EXPECT_EQ (engine->levelMatch.onsetHeldDb, c.expectedOnsetGrSmoothDb);
        EXPECT_TRUE (engine->levelMatch.matchStatsHeld);
        EXPECT_EQ (engine->frontEnd.fadeInGain, 0.0) << "the running state restarts";

        // The applied gains are rebuilt from what was carried.
        EXPECT_EQ (engine->autoInputGain.autoGainAppliedDb, c.expectedAutoGainDb);
        // The applied match gain is the match gain less the auto gain: in range 2.5 - 6 = -3.5 dB;
        // above range 8.75 - 24 = -15.25 dB.
        EXPECT_DOUBLE_EQ (engine->levelMatch.matchAppliedDb, c.expectedMatchGainDb - c.expectedAutoGainDb);
        // The linear match gain follows from the applied dB: -3.5 dB gives 10^(-3.5/20), about
        // 0.668.
        EXPECT_NEAR (engine->levelMatch.matchGainLinear, std::pow (10.0, engine->levelMatch.matchAppliedDb / 20.0),
                     1.0e-12);
        // The silence counter starts full, at the engine's silence limit.
        EXPECT_EQ (engine->levelMatch.silentSampleCount, engine->silenceLimit);
    }
}

// The external-key calibration is not kept as learnt state: its smoothed gain, validity and style
// all restart.
TEST (Reset, KeepingLearntStateRestartsTheExternalKeyCalibration)
{
    auto engine = preparedEngine();
    engine->keyCalibration.keyGainSmoothedDb = -6.0;
    engine->keyCalibration.keyCalValid = true;
    engine->keyCalibration.keyCalStyle = 1;

    engine->resetKeepingLearntState();

    EXPECT_EQ (engine->keyCalibration.keyGainSmoothedDb, 0.0);
    EXPECT_FALSE (engine->keyCalibration.keyCalValid);
    // A calibration style of -1 marks no model calibrated yet.
    EXPECT_EQ (engine->keyCalibration.keyCalStyle, -1);
}

// biquadStateIsUnsafe must look at all twelve coefficient, target and state fields, each through a
// pointer to member.
TEST (StabilityGuard, EveryBiquadFieldIsChecked)
{
    using Field = double TarnwickDSP::Biquad::*;
    const Field fields[] = { &TarnwickDSP::Biquad::b0,       &TarnwickDSP::Biquad::b1,
                             &TarnwickDSP::Biquad::b2,       &TarnwickDSP::Biquad::a1,
                             &TarnwickDSP::Biquad::a2,       &TarnwickDSP::Biquad::targetB0,
                             &TarnwickDSP::Biquad::targetB1, &TarnwickDSP::Biquad::targetB2,
                             &TarnwickDSP::Biquad::targetA1, &TarnwickDSP::Biquad::targetA2,
                             &TarnwickDSP::Biquad::state1,   &TarnwickDSP::Biquad::state2 };
    for (const auto field : fields)
    {
        // NaN, either infinity and any magnitude just past 1e6 count as unsafe.
        for (const double value : { nan, inf, -inf, 1.000001e6, -1.000001e6 })
        {
            TarnwickDSP::Biquad filter;
            filter.*field = value;
            EXPECT_TRUE (TarnwickDSP::biquadStateIsUnsafe (filter)) << value;
        }
        // A default filter with exactly -1e6 in one field passes, so the limit itself is accepted
        // and the default values are safe.
        TarnwickDSP::Biquad filter;
        filter.*field = -1.0e6;
        EXPECT_FALSE (TarnwickDSP::biquadStateIsUnsafe (filter));
    }
}

// The learnt table is tested two numbers at a time: each number of the first and the last context
// counts, the limit itself is still safe and the first double beyond it is not.
TEST (StabilityGuard, EveryNumberOfEveryLearntContextIsChecked)
{
    using Field = double TarnwickDSP::MatchContextEntry::*;
    using Entry = TarnwickDSP::MatchContextEntry;
    // Every numeric member of a learnt context, reached through pointers to members.
    const Field fields[] = { &Entry::dryFastMs,     &Entry::wetFastMs,       &Entry::drySlowMs,  &Entry::wetSlowMs,
                             &Entry::matchGainDb,   &Entry::matchTargetDb,   &Entry::confidence, &Entry::makeupAmount,
                             &Entry::curvoEQAmount, &Entry::grooveHoldAmount };
    // The smallest double above 1e6, just past the accepted limit.
    const double beyond = std::nextafter (1.0e6, inf);
    struct Case
    {
        double value;
        bool unsafe;
    };
    auto engine = preparedEngine();
    // The prepared engine must pass first, so each flag below comes from the single planted
    // number.
    ASSERT_FALSE (engine->engineStateIsUnsafe());
    // The first and last contexts bound the table, so a check that skips either end of the table
    // fails here.
    for (const std::size_t key : { std::size_t { 0 }, std::size_t { TarnwickDSP::numMatchContexts - 1 } })
        for (const auto field : fields)
            for (const auto& c : { Case { 1.0e6, false }, Case { -1.0e6, false }, Case { beyond, true },
                                   Case { -beyond, true }, Case { nan, true }, Case { -inf, true } })
            {
                // A reference into the engine's table, restored after each case so that only one
                // number is ever off at a time.
                auto& number = engine->levelMatch.matchContextState[key].*field;
                const double before = number;
                number = c.value;
                EXPECT_EQ (engine->engineStateIsUnsafe(), c.unsafe) << "context " << key << " value " << c.value;
                number = before;
            }
}

// Each value of the detector's peak, the gain computer's latch, the key level, the band and final
// gains and the removed signal: NaN and infinity are caught, the limit itself is not.
TEST (StabilityGuard, EveryValueOfTheChainsLatchesAndGainsIsChecked)
{
    using Access = std::function<double&(TarnwickDSP&)>;
    // Each accessor returns a reference into a different stage, so one loop can plant and restore
    // values anywhere.
    const std::vector<std::pair<const char*, Access>> values = {
        { "detector peak", [] (TarnwickDSP& e) -> double& { return e.detectorState.detectorPeak; } },
        { "latched knee", [] (TarnwickDSP& e) -> double& { return e.operatingPointLatch.latchedKneeDb; } },
        { "latched ratio", [] (TarnwickDSP& e) -> double& { return e.operatingPointLatch.latchedRatio; } },
        { "latched level", [] (TarnwickDSP& e) -> double& { return e.operatingPointLatch.latchedDetectorLevelDb; } },
        { "latched threshold", [] (TarnwickDSP& e) -> double& { return e.operatingPointLatch.latchedThresholdDb; } },
        { "latched over", [] (TarnwickDSP& e) -> double& { return e.operatingPointLatch.latchedOverDb; } },
        { "latched reduction",
          [] (TarnwickDSP& e) -> double& { return e.operatingPointLatch.latchedGainReductionDb; } },
        { "key level", [] (TarnwickDSP& e) -> double& { return e.keyLevel.keyLevelEnv; } },
        { "low band gain", [] (TarnwickDSP& e) -> double& { return e.finalGain.gainLow; } },
        { "high band gain", [] (TarnwickDSP& e) -> double& { return e.finalGain.gainHigh; } },
        { "applied gain", [] (TarnwickDSP& e) -> double& { return e.finalGain.gainApplied; } },
        { "final attack", [] (TarnwickDSP& e) -> double& { return e.finalGain.finalAttackCoeff; } },
        { "final release", [] (TarnwickDSP& e) -> double& { return e.finalGain.finalReleaseCoeff; } },
        { "removed left", [] (TarnwickDSP& e) -> double& { return e.colourState.deltaL; } },
        { "removed right", [] (TarnwickDSP& e) -> double& { return e.colourState.deltaR; } },
    };
    auto engine = preparedEngine();
    ASSERT_FALSE (engine->engineStateIsUnsafe());
    for (const auto& [name, access] : values)
        for (const auto& [value, unsafe] : { std::pair { nan, true }, std::pair { -inf, true },
                                             std::pair { 1.0e6, false }, std::pair { -1.0e6, false } })
        {
            double& number = access (*engine);
            const double before = number;
            number = value;
            EXPECT_EQ (engine->engineStateIsUnsafe(), unsafe) << name << " at " << value;
            number = before;
        }
}

// The output limit is a magnitude of 8: exactly plus or minus 8 passes, while anything just beyond
// it, NaN or infinity trips a recovery.
TEST (StabilityGuard, RunawayOutputRecoversInTheSameSample)
{
    struct Case
    {
        double left, right;
        bool recovers;
    };
    for (const auto& c : { Case { 8.0, -8.0, false }, Case { 8.0000001, 0.0, true }, Case { 0.0, -8.0000001, true },
                           Case { nan, 0.0, true }, Case { 0.0, inf, true } })
    {
        auto engine = preparedEngine();
        learnSomething (*engine);
        double left = c.left;
        double right = c.right;
        // The sample is passed by reference so a recovery can zero it in place; the two trailing
        // arguments are 0 in every call here.
        engine->runStabilityGuard (left, right, 0.0, 0.0);

        EXPECT_EQ (engine->stabilityRecoveries, c.recovers ? 1u : 0u) << c.left << ", " << c.right;
        // Context 17 comes from learnSomething, so its validity shows whether a recovery dropped
        // the learnt state.
        EXPECT_EQ (engine->levelMatch.matchContextState[17].valid, ! c.recovers) << "a recovery keeps nothing learnt";
        if (c.recovers)
            EXPECT_TRUE (left == 0.0 && right == 0.0);
        else
            EXPECT_TRUE (left == c.left && right == c.right);
    }
}

// With the check counter cleared, planted damage is found and recovered on exactly the 256th guard
// call.
TEST (StabilityGuard, UnsafeStateIsFoundWithin256Samples)
{
    // One example per kind of state the full check covers.
    const std::vector<std::pair<const char*, std::function<void (TarnwickDSP&)>>> injections = {
        { "filter state", [] (TarnwickDSP& e) { e.keyCrossover[2].state1[1] = nan; } },
        { "filter target", [] (TarnwickDSP& e) { e.presenceDip.targetA1 = 2.0e6; } },
        { "learnt context", [] (TarnwickDSP& e) { e.levelMatch.matchContextState[150].wetSlowMs = inf; } },
        { "level match", [] (TarnwickDSP& e) { e.levelMatch.matchGainLinear = nan; } },
        { "model envelope", [] (TarnwickDSP& e) { e.detectorState.model2LowEnvSlow = -inf; } },
        { "key calibration counter", [] (TarnwickDSP& e) { e.keyCalibration.keyCalStyle = 3; } },
        { "smoother", [] (TarnwickDSP& e) { e.paramSmoothers[TarnwickDSP::mixSmoother].current = nan; } },
        { "latch", [] (TarnwickDSP& e) { e.operatingPointLatch.latchedRatio = nan; } },
    };
    for (const auto& [name, inject] : injections)
    {
        auto engine = preparedEngine();
        learnSomething (*engine);
        // Clearing the counter makes the count of calls until the full check runs known.
        engine->stabilityGuard.unsafeCheckCounter = 0;
        inject (*engine);

        int samples = 0;
        double left = 0.5, right = -0.5;
        // Stops at the first recovery; the 300-call cap keeps a missed detection from looping
        // forever.
        while (engine->stabilityRecoveries == 0 && samples < 300)
        {
            // Refilled on each call, since a recovery zeroes the sample in place.
            left = 0.5;
            right = -0.5;
            engine->runStabilityGuard (left, right, 0.0, 0.0);
            ++samples;
        }
        EXPECT_EQ (samples, 256) << name;
        EXPECT_TRUE (left == 0.0 && right == 0.0) << name;
        EXPECT_FALSE (engine->levelMatch.matchContextState[17].valid) << name;
        // After a recovery the planted value is gone and the whole state checks as safe again.
        EXPECT_FALSE (engine->engineStateIsUnsafe()) << name;
    }
}

TEST (StabilityGuard, SafeStateIsLeftAlone)
{
    auto engine = preparedEngine();
    learnSomething (*engine);
    double left = 0.5, right = 0.5;
    // 1024 calls cover four full checks at 256-sample spacing, all on a safe state and a sample
    // well inside the limit.
    for (int i = 0; i < 1024; ++i)
        engine->runStabilityGuard (left, right, 0.0, 0.0);
    EXPECT_EQ (engine->stabilityRecoveries, 0u);
    EXPECT_TRUE (engine->levelMatch.matchContextState[17].valid);
}

// A recovery keeps the last host tempo if it lies in 60 to 200 BPM and otherwise falls back to
// 120. The host and smoothed tempos take the same value, so 250, 59.9, NaN and infinity all give
// 120.
TEST (StabilityGuard, RecoveryKeepsASaneHostTempo)
{
    struct Case
    {
        double lastHostTempo;
        double expected;
    };
    for (const auto& c : { Case { 250.0, 120.0 }, Case { 90.0, 90.0 }, Case { 60.0, 60.0 }, Case { 200.0, 200.0 },
                           Case { 59.9, 120.0 }, Case { nan, 120.0 }, Case { inf, 120.0 } })
    {
        auto engine = preparedEngine();
        engine->lastHostBpm = c.lastHostTempo;
        engine->hostBpm = 150.0;
        engine->smoothedBpm = 140.0;

        engine->recoverFromUnsafeState();

        EXPECT_EQ (engine->lastHostBpm, c.expected) << c.lastHostTempo;
        EXPECT_EQ (engine->hostBpm, c.expected) << c.lastHostTempo;
        EXPECT_EQ (engine->smoothedBpm, c.expected) << c.lastHostTempo;
    }
}
} // namespace

namespace
{
// The phase step uses 44.1 kHz whatever rate the engine is prepared at; 441 Hz then repeats every
// 100 samples.
std::vector<float> sine (int length, double frequency = 441.0)
{
    std::vector<float> samples (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        samples[static_cast<size_t> (i)] =
            static_cast<float> (0.5 * std::sin (juce::MathConstants<double>::twoPi * frequency * i / 44100.0));
    return samples;
}

TEST (StabilityGuardInTheSignalPath, NaNInAFilterIsCaughtAndTheOutputStaysFinite)
{
    for (const double rate : { 44100.0, 192000.0 })
    {
        auto engine = preparedEngine (rate);
        // Warm-up audio runs every stage before the fault is planted, so the recovery happens
        // mid-stream.
        auto warmUp = sine (4096);
        engine->processBlockTyped<float> (warmUp.data(), warmUp.data(), nullptr, nullptr, warmUp.data(), warmUp.data(),
                                          4096, false);
        learnSomething (*engine);
        // NaN in a filter state is one of the values the full check must find within the next
        // block.
        engine->midLowShelf.state1 = nan;

        auto input = sine (512);
        std::vector<float> left (512), right (512);
        engine->processBlockTyped<float> (input.data(), input.data(), nullptr, nullptr, left.data(), right.data(), 512,
                                          false);

        // Exactly one recovery in 512 samples: after it the state is safe and the guard does not
        // trip again.
        EXPECT_EQ (engine->stabilityRecoveries, 1u) << rate;
        EXPECT_FALSE (engine->levelMatch.matchContextState[17].valid) << rate;
        for (std::size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << rate << " at " << i;
    }
}

// At 2x and 4x the guard trips while the block's remaining frames wait in the scratch buffers; they
// must still play. Bypassed, the output is the delayed input, which makes any lost sample visible.
TEST (StabilityGuardInTheSignalPath, RecoveryLosesOnlyTheSampleThatTrippedIt)
{
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        auto engine = preparedEngine (rate);
        // Bypass is set and then reset() snaps the bypass mix fully on, so the output is the input
        // delayed by the latency from the first sample.
        engine->setBypassed (true);
        engine->reset();
        const int latency = engine->latencySamples;

        auto warmUp = sine (2048);
        engine->processBlockTyped<float> (warmUp.data(), warmUp.data(), nullptr, nullptr, warmUp.data(), warmUp.data(),
                                          2048, false);
        // With the counter cleared the full check runs on the 256th sample of the next block,
        // index 255, the trip below.
        engine->stabilityGuard.unsafeCheckCounter = 0;
        engine->levelMatch.matchContextState[100].dryFastMs = nan;

        constexpr int length = 1024;
        constexpr int trip = 255;
        const auto input = sine (length, 1000.0);
        // The output is pre-filled with 9 so any frame the engine never writes stands out.
        std::vector<float> left (length, 9.0f), right (length, 9.0f);
        engine->processBlockTyped<float> (input.data(), input.data(), nullptr, nullptr, left.data(), right.data(),
                                          length, false);

        ASSERT_EQ (engine->stabilityRecoveries, 1u) << rate;
        // The tripping sample still carries the dry input from latency samples earlier.
        EXPECT_NEAR (left[trip], input[static_cast<size_t> (trip - latency)], 1.0e-6)
            << rate << ": bypassed, the tripping sample still carries the dry input";
        // After the reset the delay line refills, then the delayed input plays again to the block's end.
        for (int i = trip + 1 + latency; i < length; ++i)
            ASSERT_NEAR (left[static_cast<size_t> (i)], input[static_cast<size_t> (i - latency)], 1.0e-6)
                << rate << " at " << i;
    }
}
} // namespace
