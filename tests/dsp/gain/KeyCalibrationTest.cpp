/*
 * Tests the external-key calibration, which updateAutoExternalKeyCalibration advances once per
 * internal sample. Each call takes the key level in dB, the key's linear peak, the current
 * reduction and whether EXT is on, and the tests read the keyCalibration and keyLevel fields it
 * updates. The helpers prepare an engine at a 12 kHz host rate with AUTO fully weighted and feed
 * whole 10 ms windows with a chosen mean and a single peak. The driver tests run processBlockTyped
 * on seeded noise and record the latched reduction and the learnt key gain per block. They check
 * that keys 10 dB apart end at the same reduction with AUTO on and differ with it off.
 */
#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Style indices 0 to 2 for the three types.
constexpr int type1 = 0;
constexpr int type2 = 1;
constexpr int type3 = 2;
// Ends of the threshold-mode range.
constexpr double gentle = 0.0;
constexpr double push = 1.0;
// A linear key peak of about −6 dBFS, well above the −72 dBFS floor under which samples are not
// heard.
constexpr double hotKeyPeak = 0.5;

double dbToGain (double db)
{
    return std::pow (10.0, db / 20.0);
}

// A 12 kHz host rate runs four times oversampled, so the core sees a 48 kHz internal rate.
std::unique_ptr<TarnwickDSP> calibratingEngine (int model, double thresholdMode)
{
    auto engine = std::make_unique<TarnwickDSP>();
    // At 12 kHz the window is 480 internal samples, so a full window costs little to feed.
    engine->prepare (12000.0, 512, false);
    engine->styleIndex = model;
    // Writing the smoother's current value makes the mode apply from the first sample, without
    // waiting for a glide.
    engine->paramSmoothers[TarnwickDSP::thresholdModeSmoother].current = thresholdMode;
    // A weight of exactly 1 means AUTO is fully in; the trim tests show that 0.85 stops learning.
    engine->autoInputGain.autoInputWeight = 1.0;
    return engine;
}

// One calibration window of an active key whose level averages meanDb and tops out at peakDb.
void feedWindow (TarnwickDSP& engine, double meanDb, double peakDb, double grDb = 0.0)
{
    const int n = engine.keyCalWindowSamples;
    // The rest level makes one peak sample plus n − 1 rest samples average meanDb in dB. For
    // example, with n = 480, a −15 dB mean and a −5 dB peak, the rest level is (−7200 + 5) / 479 ≈
    // −15.021 dB.
    const double restDb = (meanDb * n - peakDb) / (n - 1);
    // The peak is fed first, so it also counts as the window's first sample.
    for (int i = 0; i < n; ++i)
        engine.updateAutoExternalKeyCalibration (i == 0 ? peakDb : restDb, hotKeyPeak, grDb, true);
}

void feedSilentWindows (TarnwickDSP& engine, int windows)
{
    for (int i = 0; i < windows * engine.keyCalWindowSamples; ++i)
        engine.updateAutoExternalKeyCalibration (-30.0, 0.0, 0.0, true);
}

TEST (KeyCalibration, WindowIsTenMillisecondsOfInternalSamples)
{
    struct Case
    {
        double hostRate;
        int windowSamples;
    };
    for (const auto& c :
         { Case { 12000.0, 480 }, Case { 44100.0, 1764 }, Case { 96000.0, 1920 }, Case { 192000.0, 1920 } })
    {
        auto engine = std::make_unique<TarnwickDSP>();
        engine->prepare (c.hostRate, 512, false);
        EXPECT_EQ (engine->keyCalWindowSamples, c.windowSamples) << c.hostRate;
        EXPECT_EQ (engine->keyCalGiveUpWindows, 225) << c.hostRate;
    }
}

TEST (KeyCalibration, OffsetAfterOneWindowMeetsTargetUnderCeiling)
{
    struct Case
    {
        const char* name;
        int model;
        double thresholdMode;
        double meanDb;
        double peakDb;
        double expectedDb;
    };
    // Expected offsets are the target or ceiling minus what was measured. Type 1 Gentle holds −5
    // dB peaks at −7.8 (−2.8 dB) and lifts a −17.5 dB mean to −15.5 (+2 dB). A mean inside the
    // dead zone with low peaks gets 0. Type 3 at mode 0.5 uses a ceiling halfway between −7.6 and
    // −10.9 (−9.25, so −5.25 dB). The quiet and hot cases hit the +3 and −18 dB limits.
    const Case cases[] = {
        { "Type 1 Gentle, mean within the dead zone, peaks -5 held at the ceiling", type1, gentle, -15.0, -5.0,
          -7.8 - (-5.0) },
        { "Type 1 Gentle, mean within the dead zone, peaks below the ceiling", type1, gentle, -15.0, -12.0, 0.0 },
        { "Type 1 Gentle, mean 2 dB under the target", type1, gentle, -17.5, -12.0, -15.5 - (-17.5) },
        { "Type 3 Gentle, quiet key capped at +3", type3, gentle, -40.0, -30.0, 3.0 },
        { "Type 3 halfway to Push, peaks held at the blended ceiling", type3, 0.5, -13.5, -4.0,
          -7.6 + (-10.9 + 7.6) * 0.5 - (-4.0) },
        { "Type 2 Push, very hot key floored at -18", type2, push, -2.0, 10.0, -18.0 },
    };
    for (const auto& c : cases)
    {
        auto engine = calibratingEngine (c.model, c.thresholdMode);
        feedWindow (*engine, c.meanDb, c.peakDb);
        EXPECT_TRUE (engine->keyCalibration.keyCalValid) << c.name;
        EXPECT_NEAR (engine->keyCalibration.keyCalMeanDb, c.meanDb, 1e-9) << c.name;
        // The peak is exactly the one peak sample, not an average.
        EXPECT_DOUBLE_EQ (engine->keyCalibration.keyCalPeakDb, c.peakDb) << c.name;
        EXPECT_NEAR (engine->keyCalibration.keyCalibrationDb, c.expectedDb, 1e-9) << c.name;
    }
}

TEST (KeyCalibration, HotKeyIsPulledDownOnItsFirstSampleOnly)
{
    auto engine = calibratingEngine (type2, push);
    // A +10 dB first sample pulls the offset straight to its −18 dB floor, before any window has
    // closed and while the calibration is still invalid.
    engine->updateAutoExternalKeyCalibration (10.0, hotKeyPeak, 0.0, true);
    EXPECT_FALSE (engine->keyCalibration.keyCalValid);
    EXPECT_DOUBLE_EQ (engine->keyCalibration.keyCalibrationDb, -18.0);

    // A quieter sample later in the same window does not undo the pull-down.
    engine->updateAutoExternalKeyCalibration (-30.0, hotKeyPeak, 0.0, true);
    EXPECT_DOUBLE_EQ (engine->keyCalibration.keyCalibrationDb, -18.0);

    // Once a window has been learnt, a single hot sample waits for its window to close.
    auto learnt = calibratingEngine (type2, push);
    feedWindow (*learnt, -15.0, -14.0);
    const double offsetDb = learnt->keyCalibration.keyCalibrationDb;
    // With a window already learnt, the same hot sample leaves the offset alone until its own
    // window closes.
    learnt->updateAutoExternalKeyCalibration (10.0, hotKeyPeak, 0.0, true);
    EXPECT_DOUBLE_EQ (learnt->keyCalibration.keyCalibrationDb, offsetDb);
}

TEST (KeyCalibration, QuietOrBrokenSamplesAreNotHeard)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        double level;
        double keyPeak;
    };
    // Each case fails on one input: a key peak 0.5 dB under the floor, a NaN level, a NaN peak, or
    // an infinite peak. A full window of them counts as one empty window and leaves the offset at
    // 0, whatever the 12 dB reduction passed in.
    for (const auto& c : { Case { "key below -72 dBFS", 20.0, dbToGain (-72.5) }, Case { "level NaN", nan, hotKeyPeak },
                           Case { "key peak NaN", 20.0, nan }, Case { "key peak infinite", 20.0, inf } })
    {
        auto engine = calibratingEngine (type1, gentle);
        for (int i = 0; i < engine->keyCalWindowSamples; ++i)
            engine->updateAutoExternalKeyCalibration (c.level, c.keyPeak, 12.0, true);
        EXPECT_FALSE (engine->keyCalibration.keyCalValid) << c.name;
        EXPECT_EQ (engine->keyCalibration.keyCalEmptyWindows, 1) << c.name;
        EXPECT_DOUBLE_EQ (engine->keyCalibration.keyCalibrationDb, 0.0) << c.name;
    }

    auto engine = calibratingEngine (type1, gentle);
    for (int i = 0; i < engine->keyCalWindowSamples; ++i)
        engine->updateAutoExternalKeyCalibration (-15.5, dbToGain (-71.5), nan, true);
    EXPECT_TRUE (engine->keyCalibration.keyCalValid) << "a key just above -72 dBFS is heard";
    EXPECT_DOUBLE_EQ (engine->keyCalibration.keyCalGrDb, 0.0) << "a NaN reduction counts as none";
}

TEST (KeyCalibration, MeanRisesFasterThanItFallsAndPeakHoldsThenDecays)
{
    auto rising = calibratingEngine (type1, gentle);
    auto falling = calibratingEngine (type1, gentle);
    // rising goes from −30 to −20 dB and falling from −20 to −30 dB, each over one 10 ms window.
    feedWindow (*rising, -30.0, -29.0);
    feedWindow (*falling, -20.0, -10.0);
    feedWindow (*rising, -20.0, -10.0);
    feedWindow (*falling, -30.0, -29.0);

    const double window = 0.01;
    // The rising mean covers 1 − e^(−0.01/0.18) ≈ 5.4 % of the 10 dB step, ending near −29.46 dB.
    // The falling mean uses the slower 0.32 s constant.
    EXPECT_NEAR (rising->keyCalibration.keyCalMeanDb, -30.0 + 10.0 * (1.0 - std::exp (-window / 0.18)), 1e-9);
    EXPECT_NEAR (falling->keyCalibration.keyCalMeanDb, -20.0 - 10.0 * (1.0 - std::exp (-window / 0.32)), 1e-9);
    // A higher peak is taken at once; a lower one decays from −10 toward −29 dB with a 0.9 s
    // constant.
    EXPECT_DOUBLE_EQ (rising->keyCalibration.keyCalPeakDb, -10.0);
    EXPECT_NEAR (falling->keyCalibration.keyCalPeakDb, -10.0 - 19.0 * (1.0 - std::exp (-window / 0.9)), 1e-9);
}

// Type 2 on Gentle allows 4 dB of average reduction; 3 dB more asks for 0.45 x 3 = 1.35 dB of trim.
TEST (KeyCalibration, TrimPullsTheKeyDownWhenReductionRunsHigh)
{
    auto engine = calibratingEngine (type2, gentle);
    constexpr double grDb = 7.0;
    constexpr double trimTargetDb = -0.45 * (grDb - 4.0);
    // 150 windows are 1.5 s, one time constant, so the trim reaches 63.2 % of −1.35 dB, about
    // −0.853 dB.
    for (int window = 0; window < 150; ++window)
        feedWindow (*engine, -15.0, -14.0, grDb);
    EXPECT_NEAR (engine->keyCalibration.keyCalGrDb, grDb, 1e-9);
    EXPECT_NEAR (engine->keyCalibration.keyCalibrationTrimDb, trimTargetDb * (1.0 - std::exp (-1.0)), 1e-9)
        << "one 1.5 s time constant";

    for (int window = 0; window < 850; ++window)
        feedWindow (*engine, -15.0, -14.0, grDb);
    // After 1000 windows in all (10 s), the trim is 1 − e^(−10/1.5) of the way to its target.
    EXPECT_NEAR (engine->keyCalibration.keyCalibrationTrimDb, trimTargetDb * (1.0 - std::exp (-10.0 / 1.5)), 1e-9);

    // Once the smoothed reduction is back inside the window the trim lets go on its faster 0.5 s constant.
    for (int window = 0; window < 300; ++window)
        feedWindow (*engine, -15.0, -14.0, 0.0);
    // The bound is negative, so passing means the trim has come back to within 5 % of the target's
    // size over 3 s of zero reduction.
    EXPECT_GT (engine->keyCalibration.keyCalibrationTrimDb, 0.05 * trimTargetDb);
}

TEST (KeyCalibration, TrimLearnsOnlyWhenTheCalibrationOwnsTheKey)
{
    struct Case
    {
        const char* name;
        double autoInputWeight;
        double externalTrimTargetDb;
        int fastPhaseCount;
        double grDb;
        bool learns;
    };
    // Learning needs AUTO at weight 1, an external trim target within 0.05 dB of zero, no fast
    // phase, and a reduction more than 0.5 dB over Type 2 Gentle's 4 dB window; 4.45 dB falls
    // inside that margin.
    const Case cases[] = {
        { "AUTO on, no trim, settled", 1.0, 0.0, 0, 7.0, true },
        { "external trim within 0.05 dB", 1.0, 0.04, 0, 7.0, true },
        { "AUTO fading in", 0.85, 0.0, 0, 7.0, false },
        { "external trim dialled in", 1.0, 0.5, 0, 7.0, false },
        { "fast phase after a model change", 1.0, 0.0, 100, 7.0, false },
        { "reduction within half a dB of the window", 1.0, 0.0, 0, 4.45, false },
    };
    for (const auto& c : cases)
    {
        auto engine = calibratingEngine (type2, gentle);
        engine->autoInputGain.autoInputWeight = c.autoInputWeight;
        engine->paramSmoothers[TarnwickDSP::externalTrimDbSmoother].target = c.externalTrimTargetDb;
        engine->modelStatistics.modelFastPhaseCount = c.fastPhaseCount;
        // 20 windows (200 ms) are enough for a learning case to pass −0.05 dB on its way to −1.35
        // dB.
        for (int window = 0; window < 20; ++window)
            feedWindow (*engine, -15.0, -14.0, c.grDb);
        if (c.learns)
            EXPECT_LT (engine->keyCalibration.keyCalibrationTrimDb, -0.05) << c.name;
        else
            EXPECT_DOUBLE_EQ (engine->keyCalibration.keyCalibrationTrimDb, 0.0) << c.name;
    }
}

TEST (KeyCalibration, SilentKeyKeepsTheOffsetThenGivesUp)
{
    auto engine = calibratingEngine (type1, gentle);
    // A −25 dB mean is under the target, so the learnt offset is positive; the ASSERT guards the
    // test's premise.
    feedWindow (*engine, -25.0, -20.0);
    const double offsetDb = engine->keyCalibration.keyCalibrationDb;
    ASSERT_GT (offsetDb, 1.0);
    // The smoothed gain is set by hand so that the give-up can be seen to clear it.
    engine->keyCalibration.keyGainSmoothedDb = offsetDb;

    // 224 empty windows are one short of the give-up, so the offset still holds.
    feedSilentWindows (*engine, 224);
    EXPECT_TRUE (engine->keyCalibration.keyCalValid);
    EXPECT_DOUBLE_EQ (engine->keyCalibration.keyCalibrationDb, offsetDb);
    EXPECT_EQ (engine->keyCalibration.keyCalEmptyWindows, 224);

    // The 225th empty window drops the offset, the smoothed gain and the count, but keeps
    // keyCalStyle.
    feedSilentWindows (*engine, 1);
    EXPECT_FALSE (engine->keyCalibration.keyCalValid);
    EXPECT_DOUBLE_EQ (engine->keyCalibration.keyCalibrationDb, 0.0);
    EXPECT_DOUBLE_EQ (engine->keyCalibration.keyGainSmoothedDb, 0.0);
    EXPECT_EQ (engine->keyCalibration.keyCalEmptyWindows, 0);
    EXPECT_EQ (engine->keyCalibration.keyCalStyle, type1);

    // One heard sample resets the count of empty windows.
    auto interrupted = calibratingEngine (type1, gentle);
    feedWindow (*interrupted, -25.0, -20.0);
    // Runs of 200 empty windows never reach 225, because the heard window between them restarts
    // the count.
    feedSilentWindows (*interrupted, 200);
    feedWindow (*interrupted, -25.0, -20.0);
    feedSilentWindows (*interrupted, 200);
    EXPECT_TRUE (interrupted->keyCalibration.keyCalValid);
}

TEST (KeyCalibration, ClearsOnModelChangeAndWhenLeavingExt)
{
    struct Case
    {
        const char* name;
        int nextModel;
        bool externalKey;
        int expectedStyle;
    };
    // A model change clears the learnt values and records the new style; leaving EXT clears them
    // and sets the style to −1.
    for (const auto& c : { Case { "model change", type3, true, type3 }, Case { "EXT left", type1, false, -1 } })
    {
        auto engine = calibratingEngine (type1, gentle);
        feedWindow (*engine, -25.0, -20.0, 7.0);
        engine->keyCalibration.keyGainSmoothedDb = engine->keyCalibration.keyCalibrationDb;
        ASSERT_TRUE (engine->keyCalibration.keyCalValid);

        engine->styleIndex = c.nextModel;
        engine->updateAutoExternalKeyCalibration (-40.0, hotKeyPeak, 0.0, c.externalKey);
        EXPECT_FALSE (engine->keyCalibration.keyCalValid) << c.name;
        EXPECT_EQ (engine->keyCalibration.keyCalStyle, c.expectedStyle) << c.name;
        EXPECT_DOUBLE_EQ (engine->keyCalibration.keyCalibrationDb, 0.0) << c.name;
        EXPECT_DOUBLE_EQ (engine->keyCalibration.keyGainSmoothedDb, 0.0) << c.name;
        EXPECT_DOUBLE_EQ (engine->keyCalibration.keyCalGrDb, 0.0) << c.name;
        // The peak is reset to −96 dB, so the next heard peak replaces it.
        EXPECT_DOUBLE_EQ (engine->keyCalibration.keyCalPeakDb, -96.0) << c.name;
    }
}

TEST (KeyCalibration, KeyLevelEnvelopeFollowsTheOffsetLevel)
{
    // With AUTO off the only offset is the external trim, so the computer sees the level plus 3 dB.
    auto engine = calibratingEngine (type1, gentle);
    engine->autoInputGain.autoInputWeight = 0.0;
    engine->paramSmoothers[TarnwickDSP::externalTrimDbSmoother].current = 3.0;
    // 480 samples at 48 kHz internal are 10 ms, or 40 rise constants of 0.25 ms; e^(−40) leaves
    // the envelope at the −17 dB level.
    for (int i = 0; i < 480; ++i)
        engine->updateAutoExternalKeyCalibration (-20.0, hotKeyPeak, 0.0, true);
    EXPECT_NEAR (engine->keyLevel.keyLevelEnv, dbToGain (-17.0), 1e-9) << "10 ms is forty 0.25 ms rise constants";

    // Without EXT it falls toward silence with a 50 ms constant.
    const double start = engine->keyLevel.keyLevelEnv;
    // 2400 samples are 50 ms, one fall constant, so the envelope drops by e^(−1).
    for (int i = 0; i < 2400; ++i)
        engine->updateAutoExternalKeyCalibration (-20.0, hotKeyPeak, 0.0, false);
    EXPECT_NEAR (engine->keyLevel.keyLevelEnv, start * std::exp (-1.0), 1e-6);
}

// Through the block driver at 48 kHz under EXT: stereo noise on the main input and a noise key.
struct KeyedRun
{
    std::unique_ptr<TarnwickDSP> engine;
    std::vector<double> blockReductionDb;
    std::vector<double> blockKeyGainDb;
};

std::vector<double> noise (int length, unsigned seed, double amplitude)
{
    // A fixed seed makes every run, and so every comparison between runs, repeatable.
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-amplitude, amplitude);
    std::vector<double> samples (static_cast<size_t> (length));
    for (auto& sample : samples)
        sample = distribution (generator);
    return samples;
}

constexpr double driverRate = 48000.0;

KeyedRun runKeyed (int model, double thresholdMode, bool autoInput, double keyAmplitude, double seconds, int block)
{
    KeyedRun run { std::make_unique<TarnwickDSP>(), {}, {} };
    auto& engine = *run.engine;
    engine.prepare (driverRate, block, false);

    const int length = static_cast<int> (seconds * driverRate);
    const auto inL = noise (length, 1, 0.25), inR = noise (length, 2, 0.25);
    const auto keyL = noise (length, 3, keyAmplitude), keyR = noise (length, 4, keyAmplitude);
    std::vector<double> outL (static_cast<size_t> (block)), outR (static_cast<size_t> (block));
    // Only whole blocks are processed, and the controls are applied again before each block.
    for (int start = 0; start + block <= length; start += block)
    {
        engine.setScHPF (3.0);
        engine.setStyle (model);
        engine.setThresholdMode (thresholdMode);
        engine.setAutoInput (autoInput);
        engine.processBlockTyped<double> (inL.data() + start, inR.data() + start, keyL.data() + start,
                                          keyR.data() + start, outL.data(), outR.data(), block, true);
        run.blockReductionDb.push_back (engine.operatingPointLatch.latchedGainReductionDb);
        run.blockKeyGainDb.push_back (engine.keyCalibration.keyGainSmoothedDb);
    }
    return run;
}

// Mean over the half-open range [first, last); the range must not be empty.
double meanOver (const std::vector<double>& values, size_t first, size_t last)
{
    double sum = 0.0;
    for (size_t i = first; i < last; ++i)
        sum += values[i];
    return sum / static_cast<double> (last - first);
}

// Largest value in [first, last); the range must hold at least one element.
double maxOver (const std::vector<double>& values, size_t first, size_t last)
{
    return *std::max_element (values.begin() + static_cast<std::ptrdiff_t> (first),
                              values.begin() + static_cast<std::ptrdiff_t> (last));
}

struct Settled
{
    double reductionDb;
    double keyGainDb;
};

// Mean reduction from 3 s to 3.5 s, sampled every 10 ms block, and the key gain learnt by then.
Settled settle (int model, double thresholdMode, bool autoInput, double keyAmplitude)
{
    // 3.5 s in 480-sample blocks gives 350 blocks of 10 ms each, and blocks 300 to 349 cover 3.0 s
    // to 3.5 s.
    const auto run = runKeyed (model, thresholdMode, autoInput, keyAmplitude, 3.5, 480);
    return { meanOver (run.blockReductionDb, 300, 350), run.engine->keyCalibration.keyGainSmoothedDb };
}

// Keys with peaks at -2 dBFS and -12 dBFS; Type 2's key on Push peaks about 6 dB higher after its
// emphasis, and the louder one still stays within the -18 dB reach of the calibration.
const double loudKey = dbToGain (-2.0);
const double quieterKey = dbToGain (-12.0);

TEST (KeyCalibrationThroughDriver, KeysTenDecibelsApartConvergeWithAutoOn)
{
    for (int model : { type1, type2, type3 })
        for (double mode : { gentle, push })
        {
            const auto loud = settle (model, mode, true, loudKey);
            const auto quieter = settle (model, mode, true, quieterKey);
            EXPECT_GT (loud.reductionDb, 0.1) << "model " << model << " mode " << mode;
            // The two keys must end within 1 dB of each other in reduction, for every model and
            // both modes.
            EXPECT_NEAR (loud.reductionDb, quieter.reductionDb, 1.0) << "model " << model << " mode " << mode;

            // The key offset's peak ceiling alone evens hot keys out part of the way; the learnt
            // gain must account for the whole level difference.
            EXPECT_NEAR (quieter.keyGainDb - loud.keyGainDb, 10.0, 1.0) << "model " << model << " mode " << mode;
        }
}

// Type 3 follows the key most closely, so without the calibration the louder key is plainly heard.
TEST (KeyCalibrationThroughDriver, KeysTenDecibelsApartDifferWithAutoOff)
{
    for (double mode : { gentle, push })
    {
        const auto loud = settle (type3, mode, false, loudKey);
        const auto quieter = settle (type3, mode, false, quieterKey);
        // With AUTO off, the louder key must cause at least 3 dB more reduction.
        EXPECT_GT (loud.reductionDb - quieter.reductionDb, 3.0) << "mode " << mode;
    }
}

// Peaks at +10 dBFS on Type 2 with Push, sampled every 16 samples.
TEST (KeyCalibrationThroughDriver, VeryHotKeyStartsWithoutABurstOfDeepReduction)
{
    constexpr int block = 16;
    // 16-sample blocks at 48 kHz give 3000 blocks per second; the amplitude 3.1623 is +10 dBFS.
    constexpr double blocksPerSecond = driverRate / block;
    const auto run = runKeyed (type2, push, true, 3.16227766016838, 3.5, block);

    // Pulled down before the first 10 ms window has closed.
    EXPECT_LT (run.blockKeyGainDb[static_cast<size_t> (0.005 * blocksPerSecond)], -3.0);

    // Blocks 9000 to 10498 of the 10500 are used; the last block is left out.
    const double settledDb = meanOver (run.blockReductionDb, static_cast<size_t> (3.0 * blocksPerSecond),
                                       static_cast<size_t> (3.5 * blocksPerSecond) - 1);
    // The first 600 blocks (0.2 s) must never go deeper than 1 dB past the settled reduction.
    const double earlyPeakDb = maxOver (run.blockReductionDb, 0, static_cast<size_t> (0.2 * blocksPerSecond));
    EXPECT_LE (earlyPeakDb, settledDb + 1.0);
}
// Once the key is switched off, the key gain and the calibration it learnt are dropped on its first
// sample, and the key level keeps falling with its 50 ms constant on every internal sample after.
TEST (KeyCalibrationThroughDriver, SwitchingTheKeyOffDropsWhatItLearntAndLetsTheLevelFall)
{
    constexpr int block = 480;
    const auto run = runKeyed (type1, gentle, true, loudKey, 1.0, block);
    auto& engine = *run.engine;
    ASSERT_TRUE (engine.keyCalibration.keyCalValid);
    ASSERT_NE (engine.keyCalibration.keyGainSmoothedDb, 0.0);
    const double keyLevel = engine.keyLevel.keyLevelEnv;
    ASSERT_GT (keyLevel, 0.0);

    const auto in = noise (block, 5, 0.25);
    std::vector<double> outL (static_cast<size_t> (block)), outR (static_cast<size_t> (block));
    engine.setScHPF (0.0);
    // Null key pointers and a false last argument run the block without EXT; both channels read
    // the same noise.
    engine.processBlockTyped<double> (in.data(), in.data(), nullptr, nullptr, outL.data(), outR.data(), block, false);

    EXPECT_EQ (engine.keyCalibration.keyGainSmoothedDb, 0.0);
    EXPECT_FALSE (engine.keyCalibration.keyCalValid);
    EXPECT_EQ (engine.keyCalibration.keyCalStyle, -1);
    // One 480-sample block is 10 ms, so the envelope falls by e^(−0.2) ≈ 0.819.
    EXPECT_NEAR (engine.keyLevel.keyLevelEnv, keyLevel * std::exp (-block / driverRate / 0.05), 1.0e-9 * keyLevel);
}

} // namespace
