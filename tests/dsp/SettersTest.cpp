/*
 * Tests the engine's parameter setters and their side effects on a prepared, running engine. Each
 * worked case applies an optional earlier setting, marks state a setter may restart, then applies
 * the change. It checks whether an output crossfade starts from the last output, a model fast
 * phase begins, the key calibration restarts, the key filters clear with a level-match
 * re-evaluation, the telemetry segment advances, and where the key high-pass corner lands. Further
 * tests cover seeding a new model on a style change, look-ahead latency, switches that snap only
 * before the first sample, auto-input ramp lengths, target clamping and NaN handling, and the
 * external-trim restart.
 */
#include "FilterResponse.h"
#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Rounded to the nearest sample at 44.1 kHz: 0.008 s is 352.8, so 353 samples.
int samplesOf (double seconds)
{
    return static_cast<int> (std::lround (seconds * sampleRate));
}

// A prepared engine that has been running: the fade-in is complete and the output has a last value.
std::unique_ptr<TarnwickDSP> runningEngine()
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (sampleRate, 512, false);
    engine->frontEnd.fadeInGain = 1.0;
    engine->outputStage.lastOutputL = 0.3;
    engine->outputStage.lastOutputR = -0.2;
    return engine;
}

// Marks the state a setter may restart, so that a restart shows.
void markRestartableState (TarnwickDSP& engine)
{
    // Values chosen so each restart is visible: a valid calibration with a trim, nonzero key
    // filter states, and a match tick of 3 that a re-evaluation sets to 15. The crossfade and
    // fast-phase counts start at 0 so any start shows.
    engine.keyCalibration.keyCalValid = true;
    engine.keyCalibration.keyCalStyle = 0;
    engine.keyCalibration.keyCalibrationTrimDb = 1.5;
    engine.keyHpf.state1[0] = 0.1;
    engine.nativeKeyHpf.state2[1] = 0.1;
    engine.levelMatch.matchTick = 3;
    engine.outputStage.crossfadeCount = 0;
    engine.modelStatistics.modelFastPhaseCount = 0;
}

TEST (Setters, SideEffectsOfTheWorkedCases)
{
    using Action = std::function<void (TarnwickDSP&)>;
    struct Case
    {
        const char* name;
        Action before;
        Action change;
        int crossfadeSamples; // 0: no crossfade starts
        int modelFastPhase;
        bool calibrationRestarted;
        bool keyFiltersCleared; // and the level match re-evaluated
        bool segmentAdvanced;
        double keyFilterCornerHz; // 0: the key filters pass everything
    };
    const Action nothing = [] (TarnwickDSP&) {};
    // The model fast phase lasts 0.11 s at the 4x internal rate: 0.11 x 176400 = 19404 samples.
    const int fastPhase = static_cast<int> (std::lround (0.11 * 4 * sampleRate));
    // Setter values round to an index: 1.4 and 1.3 give 1 (60 Hz), 2.0 gives 2 (120 Hz), 2.6 gives
    // 3 (the external key), and 0.2 gives 0 (off). Only a change of index acts, so style 1.0004
    // and threshold mode 0.49 do nothing. Style 1.6 becomes model 2 with an 8 ms crossfade and a
    // fast phase, and threshold mode 0.5 crossfades for 14 ms.
    const Case cases[] = {
        { "sc_hpf 1.4 after Off", nothing, [] (TarnwickDSP& e) { e.setScHPF (1.4); }, 0, 0, false, true, false, 60.0 },
        { "sc_hpf 2.6 after Off", nothing, [] (TarnwickDSP& e) { e.setScHPF (2.6); }, 0, 0, true, true, false, 0.0 },
        { "sc_hpf index 1 to 2", [] (TarnwickDSP& e) { e.setScHPF (1.0); }, [] (TarnwickDSP& e) { e.setScHPF (2.0); },
          0, 0, false, true, false, 120.0 },
        { "sc_hpf EXT to Off", [] (TarnwickDSP& e) { e.setScHPF (3.0); }, [] (TarnwickDSP& e) { e.setScHPF (0.2); }, 0,
          0, true, true, false, 0.0 },
        { "sc_hpf same index", [] (TarnwickDSP& e) { e.setScHPF (1.0); }, [] (TarnwickDSP& e) { e.setScHPF (1.3); }, 0,
          0, false, false, false, 60.0 },
        { "style 1.0004 after 1", [] (TarnwickDSP& e) { e.setStyle (1.0); },
          [] (TarnwickDSP& e) { e.setStyle (1.0004); }, 0, 0, false, false, false, 0.0 },
        { "style 1.6 after 1", [] (TarnwickDSP& e) { e.setStyle (1.0); }, [] (TarnwickDSP& e) { e.setStyle (1.6); },
          samplesOf (0.008), fastPhase, true, false, true, 0.0 },
        { "threshold mode 0.49 after 0", nothing, [] (TarnwickDSP& e) { e.setThresholdMode (0.49); }, 0, 0, false,
          false, false, 0.0 },
        { "threshold mode 0.5 after 0", nothing, [] (TarnwickDSP& e) { e.setThresholdMode (0.5); }, samplesOf (0.014),
          0, false, false, false, 0.0 },
        { "look-ahead on", nothing, [] (TarnwickDSP& e) { e.setLookAhead (true); }, samplesOf (0.012), 0, false, false,
          true, 0.0 },
        { "look-ahead unchanged", nothing, [] (TarnwickDSP& e) { e.setLookAhead (false); }, 0, 0, false, false, false,
          0.0 },
        { "sc_hpf 2.6 after 120 Hz", [] (TarnwickDSP& e) { e.setScHPF (2.0); },
          [] (TarnwickDSP& e) { e.setScHPF (2.6); }, 0, 0, true, true, false, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = runningEngine();
        c.before (*engine);
        markRestartableState (*engine);
        // Taken after the earlier setting, so only the change under test can advance the segment.
        const int segment = engine->telemetry.segmentId;

        c.change (*engine);

        EXPECT_EQ (engine->outputStage.crossfadeCount, c.crossfadeSamples);
        if (c.crossfadeSamples > 0)
        {
            EXPECT_EQ (engine->outputStage.crossfadeLength, c.crossfadeSamples);
            // The crossfade starts from the last output values set by runningEngine.
            EXPECT_EQ (engine->outputStage.crossfadeFromL, 0.3);
            EXPECT_EQ (engine->outputStage.crossfadeFromR, -0.2);
        }
        EXPECT_EQ (engine->modelStatistics.modelFastPhaseCount, c.modelFastPhase);
        // A restarted calibration is one whose trim is 0 and which is no longer valid.
        EXPECT_EQ (engine->keyCalibration.keyCalibrationTrimDb == 0.0 && ! engine->keyCalibration.keyCalValid,
                   c.calibrationRestarted);
        EXPECT_EQ (engine->keyHpf.state1[0] == 0.0 && engine->nativeKeyHpf.state2[1] == 0.0, c.keyFiltersCleared);
        // Clearing the key filters also sets the match tick to 15; otherwise it stays at the 3 set
        // above.
        EXPECT_EQ (engine->levelMatch.matchTick == 15, c.keyFiltersCleared);
        EXPECT_EQ (engine->telemetry.segmentId != segment, c.segmentAdvanced);

        // Internal-rate and native-rate key filters: -3 dB at the corner, or no filtering at all.
        const double internalRate = engine->oversamplingFactor * sampleRate;
        const double frequency = c.keyFilterCornerHz > 0.0 ? c.keyFilterCornerHz : 30.0;
        // -3.0103 dB is the half-power point, 20 log10(1/sqrt 2); with no filter a 30 Hz probe
        // must read 0 dB.
        const double expectedDb = c.keyFilterCornerHz > 0.0 ? -3.0103 : 0.0;
        EXPECT_NEAR (
            FilterResponse::magnitudeDb (FilterResponse::current (engine->keyHpf.lane (1)), frequency, internalRate),
            expectedDb, 0.01);
        EXPECT_NEAR (FilterResponse::magnitudeDb (FilterResponse::current (engine->nativeKeyHpf.lane (0)), frequency,
                                                  sampleRate),
                     expectedDb, 0.01);
    }
}

TEST (Setters, StyleChangeSeedsTheNewModel)
{
    auto engine = runningEngine();
    engine->setStyle (1.0);
    // Values the style change must carry into model 2's state.
    engine->detectorState.detectorPeak = 0.5;
    engine->detectorState.bandMsLow = 0.04;
    engine->detectorState.bandMsHigh = 0.05;
    engine->finalGain.gainApplied = 0.5;
    engine->modelStatistics.blendedModelGrDb = 4.0;
    engine->autoInputGain.autoTrimCorrectionDb[2] = 3.0;

    engine->setStyle (1.6);

    EXPECT_EQ (engine->styleSelection, 1.6);
    EXPECT_EQ (engine->keyCalibration.keyCalStyle, 2);
    EXPECT_EQ (engine->autoInputGain.autoTrimCorrectionDb[2], 0.0);
    // The new model's mean square takes 0.25, its gain reduction takes the blended 4 dB, and its
    // auto-trim correction is cleared.
    EXPECT_EQ (engine->modelStatistics.modelMs[2], 0.25);
    EXPECT_EQ (engine->modelStatistics.modelGrDb[2], 4.0);
    // 0.3 is the square root of the two band mean squares summed, 0.04 + 0.05; the fixed level is
    // 20 log10(0.3), about -10.46 dB.
    EXPECT_NEAR (engine->detectorState.model2LowEnvSlow, 0.3, 1.0e-12);
    EXPECT_NEAR (engine->detectorState.model2LevelFixedDb, 20.0 * std::log10 (0.3), 1.0e-9);
    // The external gain reduction comes from the applied gain: -20 log10(0.5), about 6.02 dB.
    EXPECT_NEAR (engine->gainComputer.model2ExtGrDb, -20.0 * std::log10 (0.5), 1.0e-9);
}

TEST (Setters, LookAheadKeepsTheFactorAndChangesTheLatency)
{
    auto engine = runningEngine();
    const int latencyWithout = engine->latencySamples;
    engine->coreRing[5].audioL = 0.7;

    engine->setLookAhead (true);

    EXPECT_EQ (engine->oversamplingFactor, 4);
    // 0.0093 s at 44.1 kHz rounds to 410 samples.
    EXPECT_EQ (engine->latencySamples, samplesOf (0.0093));
    EXPECT_NE (engine->latencySamples, latencyWithout);
    EXPECT_TRUE (engine->levelMatch.lookAheadCarry);
    EXPECT_EQ (engine->frontEnd.fadeInGain, 1.0) << "only the oversamplers were reset";
    // The core ring and fade-in are untouched: switching look-ahead resets only the oversamplers.
    EXPECT_EQ (engine->coreRing[5].audioL, 0.7);
}

// Right after a reset (fade-in at 0) these switches take their targets at once; while audio runs they ramp.
TEST (Setters, SwitchesSnapOnlyBeforeTheFirstSample)
{
    for (const bool running : { false, true })
    {
        SCOPED_TRACE (running ? "running" : "just reset");
        auto engine = runningEngine();
        // A fade-in gain of 0 is what a reset leaves; 1 stands for audio already running.
        engine->frontEnd.fadeInGain = running ? 1.0 : 0.0;
        engine->levelMatch.matchGainDb = 3.0;
        engine->autoInputGain.autoGainDb = 6.0;
        engine->levelMatch.onsetCompDb = -2.0;

        engine->setAuditionMatch (false);
        engine->setLowFocus (1.6);
        engine->setAutoInput (true);

        // 1.6 rounds to low-focus index 2.
        EXPECT_EQ (engine->lowFocusIndex, 2.0);
        EXPECT_EQ (engine->levelMatch.matchWeight, running ? 1.0 : 0.0);
        // While running, the onset compensation and the low-focus weights keep their values and
        // ramp later; just after a reset they snap.
        EXPECT_EQ (engine->levelMatch.onsetCompDb, running ? -2.0 : 0.0);
        EXPECT_EQ (engine->outputStage.lowFocusWeights,
                   running ? (std::array<double, 3> { 1.0, 0.0, 0.0 }) : (std::array<double, 3> { 0.0, 0.0, 1.0 }));
        EXPECT_EQ (engine->autoInputGain.autoInputWeight, running ? 0.0 : 1.0);
        // Just reset, the applied auto gain jumps to the full 6 dB; while running it stays at 0
        // and a fast match phase is queued instead.
        EXPECT_EQ (engine->autoInputGain.autoGainAppliedDb, running ? 0.0 : 6.0);
        EXPECT_EQ (engine->levelMatch.autoInputFastPending, running);
        EXPECT_EQ (engine->levelMatch.fastPhaseCount, running ? engine->fastPhaseLength : 0);
    }
}

TEST (Setters, AutoInputRampLengthGrowsWithTheGainThatSwitches)
{
    struct Case
    {
        bool enable;
        double weightBefore;
        double autoGainDb;
        double rampSeconds;
    };
    // Enabling lengthens the ramp in a straight line, 0.45 s plus 0.95 s per 24 dB, so 12 dB gives
    // 0.925 s. Disabling takes 0.35 s at 0 dB and 0.7 s with a 48 dB cut.
    for (const auto& c :
         { Case { true, 0.0, 0.0, 0.45 }, Case { true, 0.0, 24.0, 1.4 }, Case { true, 0.0, 12.0, 0.925 },
           Case { false, 1.0, 0.0, 0.35 }, Case { false, 1.0, -48.0, 0.7 } })
    {
        auto engine = runningEngine();
        markRestartableState (*engine);
        engine->autoInputEnabled = ! c.enable;
        engine->autoInputGain.autoInputWeight = c.weightBefore;
        engine->autoInputGain.autoGainDb = c.autoGainDb;

        engine->setAutoInput (c.enable);

        // The weight covers 98 % of the way in the ramp's length.
        const double remaining =
            std::pow (1.0 - engine->autoInputGain.autoInputWeightCoeff, c.rampSeconds * sampleRate);
        EXPECT_NEAR (remaining, 0.02, 1.0e-9) << c.enable << " " << c.autoGainDb;
        // The setter only sets the ramp; the weight itself is not moved.
        EXPECT_EQ (engine->autoInputGain.autoInputWeight, c.weightBefore);
        // Switching auto input also re-evaluates the level match, setting the tick to 15.
        EXPECT_EQ (engine->levelMatch.matchTick, 15);
    }
}

TEST (Setters, TargetsAreClampedAndNaNIsIgnored)
{
    auto engine = runningEngine();
    const auto& smoothers = engine->paramSmoothers;
    const auto target = [&smoothers] (TarnwickDSP::ParamSmoother which) { return smoothers[which].target; };

    // Infinite values clamp to the ends of each range, and slot 9 and a tempo of 250 clamp to 3
    // and 200.
    engine->setScHPF (inf);
    engine->setStyle (-inf);
    engine->setCurvoEQ (inf);
    engine->setPresence (inf);
    engine->setMakeup (inf);
    engine->setInputTrim (-inf);
    engine->setOutputTrim (inf);
    engine->setMix (-inf);
    engine->setGrooveHold (inf);
    engine->setThresholdMode (inf);
    engine->setLowFocus (-inf);
    engine->setExternalTrim (-inf);
    engine->setActiveSlot (9);
    engine->setHostTempo (250.0);

    const auto expectClampedTargets = [&]
    {
        EXPECT_EQ (engine->scHPFIndex, 3.0);
        EXPECT_EQ (engine->styleSelection, 0.0);
        EXPECT_EQ (target (TarnwickDSP::curvoEqSmoother), 1.0);
        EXPECT_EQ (engine->presenceIndex, 3.0);
        EXPECT_EQ (target (TarnwickDSP::makeupSmoother), 10.0);
        EXPECT_EQ (target (TarnwickDSP::inputTrimDbSmoother), -12.0);
        // -12 dB of input trim is a linear target of 10^(-12/20), about 0.251.
        EXPECT_NEAR (target (TarnwickDSP::inputTrimGainSmoother), std::pow (10.0, -12.0 / 20.0), 1.0e-12);
        EXPECT_EQ (target (TarnwickDSP::outputTrimDbSmoother), 6.0);
        EXPECT_EQ (target (TarnwickDSP::mixSmoother), 0.0);
        EXPECT_EQ (target (TarnwickDSP::grooveHoldSmoother), 10.0);
        EXPECT_EQ (target (TarnwickDSP::thresholdModeSmoother), 1.0);
        EXPECT_EQ (engine->lowFocusIndex, 0.0);
        EXPECT_EQ (target (TarnwickDSP::externalTrimDbSmoother), -6.0);
        EXPECT_EQ (engine->activeSlotIndex, 3);
        EXPECT_EQ (engine->hostBpm, 200.0);
        EXPECT_EQ (engine->lastHostBpm, 200.0);
    };
    expectClampedTargets();

    // NaN changes nothing, and neither does an infinite tempo after 200, so the same clamped
    // targets must hold afterwards.
    engine->setScHPF (nan);
    engine->setStyle (nan);
    engine->setCurvoEQ (nan);
    engine->setPresence (nan);
    engine->setMakeup (nan);
    engine->setInputTrim (nan);
    engine->setOutputTrim (nan);
    engine->setMix (nan);
    engine->setGrooveHold (nan);
    engine->setThresholdMode (nan);
    engine->setLowFocus (nan);
    engine->setExternalTrim (nan);
    engine->setHostTempo (nan);
    engine->setHostTempo (inf);

    expectClampedTargets();
    // None of the ignored or clamped inputs may leave a value the stability check rejects.
    EXPECT_FALSE (engine->engineStateIsUnsafe());
}

TEST (Setters, ExternalTrimChangeRestartsTheTrimCalibration)
{
    for (const auto& [value, restarts] :
         { std::pair { 0.0, false }, std::pair { 1.0e-10, false }, std::pair { 0.5, true } })
    {
        auto engine = runningEngine();
        markRestartableState (*engine);
        engine->keyCalibration.keyCalGrDb = 2.0;
        engine->setExternalTrim (value);
        // A restart clears both the calibration trim and the calibration gain reduction of 2 dB
        // set above.
        EXPECT_EQ (engine->keyCalibration.keyCalibrationTrimDb == 0.0 && engine->keyCalibration.keyCalGrDb == 0.0,
                   restarts)
            << value;
    }
}
} // namespace
