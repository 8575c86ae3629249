/*
 * Checks the level match that brings the engine's output back to its dry input level. The tests
 * cover the context key built from slot, style, side-chain filter, threshold mode and look-ahead,
 * and how far settings may drift before a learnt context entry no longer fits. The output stage is
 * driven alone through finishNativeFrame, and the whole engine through processBlockTyped on steady
 * noise and on drum-like bursts. Each fixture's play continues the signal from where the last call
 * stopped, so successive calls in one test act as one uninterrupted stream.
 */
#include "dsp/maths/CoreMath.h"
#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace
{
// Sample rate for every test in this file except the drum tests, which prepare their own engines
// at drumRate.
constexpr double rate = 44100.0;

// Gives a fresh engine prepared for 512-sample blocks, so no test sees state left by another.
std::unique_ptr<TarnwickDSP> preparedEngine()
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (rate, 512, false);
    return engine;
}

// One row of the key table: the five settings and the key they must produce.
struct ContextCase
{
    int slot;
    double style;
    double scHpf;
    double thresholdMode;
    bool lookAhead;
    int expectedKey;
};

class MatchContextKey : public ::testing::TestWithParam<ContextCase>
{
};

// The threshold mode is written to its smoother's target rather than through a setter, so the
// expected key follows that target and not a value still being smoothed.
TEST_P (MatchContextKey, CombinesSlotTypeKeyModeAndLookAhead)
{
    const auto& c = GetParam();
    auto engine = preparedEngine();
    engine->activeSlotIndex = c.slot;
    engine->styleSelection = c.style;
    engine->scHPFIndex = c.scHpf;
    engine->paramSmoothers[TarnwickDSP::thresholdModeSmoother].target = c.thresholdMode;
    engine->lookAheadEnabled = c.lookAhead;
    EXPECT_EQ (engine->computeMatchContextKey(), c.expectedKey);
}

// The expected keys fit slot·48 + style·16 + 12 for filter index 3 (0 for 0–2) + 2·mode +
// look-ahead: for example 3·48 + 2·16 + 12 + 2 + 1 = 191.
INSTANTIATE_TEST_SUITE_P (
    WorkedNumbers, MatchContextKey,
    ::testing::Values (ContextCase { 0, 0.0, 0.0, 0.0, false, 0 }, ContextCase { 3, 2.0, 3.0, 1.0, true, 191 },
                       ContextCase { 1, 1.0, 0.0, 0.0, true, 65 }, ContextCase { 0, 0.0, 3.0, 0.0, false, 12 },
                       // 60 and 120 Hz filters share the internal-key context.
                       ContextCase { 2, 0.0, 1.0, 1.0, false, 98 }, ContextCase { 2, 0.0, 2.0, 1.0, false, 98 },
                       // Halves round up; the threshold mode counts from 0.5.
                       ContextCase { 0, 1.5, 2.5, 0.5, false, 32 + 12 + 2 },
                       ContextCase { 0, 0.49, 2.49, 0.49, false, 0 },
                       // Out-of-range values are clamped first.
                       ContextCase { 7, 5.0, 9.0, 3.0, true, 191 }, ContextCase { -2, -1.0, -1.0, -1.0, false, 0 }));

// Visits all 192 setting combinations and requires every key to lie in [0, numMatchContexts) with
// bits 2 and 3 always equal.
TEST (MatchContextKeys, EachSettingCombinationHasItsOwnKeyAndNoneSplitsTheExtBits)
{
    auto engine = preparedEngine();
    std::set<int> keys;
    for (int slot = 0; slot < 4; ++slot)
        for (int style = 0; style < 3; ++style)
            for (int filter = 0; filter < 4; ++filter)
                for (int mode = 0; mode < 2; ++mode)
                    for (const bool lookAhead : { false, true })
                    {
                        engine->activeSlotIndex = slot;
                        engine->styleSelection = style;
                        engine->scHPFIndex = filter;
                        engine->paramSmoothers[TarnwickDSP::thresholdModeSmoother].target = mode;
                        engine->lookAheadEnabled = lookAhead;
                        const int key = engine->computeMatchContextKey();
                        ASSERT_GE (key, 0);
                        ASSERT_LT (key, TarnwickDSP::numMatchContexts);
                        ASSERT_EQ ((key >> 2) & 1, (key >> 3) & 1) << key;
                        keys.insert (key);
                    }
    // The four filter indices fold into two classes, so 4 slots × 3 styles × 2 filter classes × 2
    // modes × 2 look-ahead settings give 96 distinct keys.
    EXPECT_EQ (keys.size(), 4u * 3u * 2u * 2u * 2u);
}

// A named change to a stored entry and whether the entry must still fit the engine's settings
// afterwards.
struct FitCase
{
    const char* name;
    void (*change) (MatchContextEntry&);
    bool fits;
};

class MatchEntryFit : public ::testing::TestWithParam<FitCase>
{
};

// The engine is set to exactly the entry's values, then the case moves one field; the cases show
// inclusive limits of ±1.25 for makeup, ±0.1 for CurvoEQ and ±1.5 for groove hold, exact matches
// for presence and low focus, and that NaN never fits.
TEST_P (MatchEntryFit, ToleratesSmallChangesOnly)
{
    auto engine = preparedEngine();
    engine->setMakeup (2.0);
    engine->setCurvoEQ (0.5);
    engine->setGrooveHold (3.0);
    engine->setPresence (2.0);
    engine->setLowFocus (1.0);

    MatchContextEntry entry;
    entry.makeupAmount = 2.0;
    entry.curvoEQAmount = 0.5;
    entry.grooveHoldAmount = 3.0;
    entry.presenceIndex = 2;
    entry.lowFocusIndex = 1;
    GetParam().change (entry);
    EXPECT_EQ (engine->matchEntryFits (entry), GetParam().fits) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P (
    Limits, MatchEntryFit,
    ::testing::Values (
        FitCase { "unchanged", [] (MatchContextEntry&) {}, true },
        FitCase { "makeup up 1.25", [] (MatchContextEntry& e) { e.makeupAmount = 3.25; }, true },
        FitCase { "makeup down 1.25", [] (MatchContextEntry& e) { e.makeupAmount = 0.75; }, true },
        FitCase { "makeup beyond 1.25", [] (MatchContextEntry& e) { e.makeupAmount = 3.2500001; }, false },
        FitCase { "curve up 0.1", [] (MatchContextEntry& e) { e.curvoEQAmount = 0.6; }, true },
        FitCase { "curve beyond 0.1", [] (MatchContextEntry& e) { e.curvoEQAmount = 0.3999999; }, false },
        FitCase { "groove up 1.5", [] (MatchContextEntry& e) { e.grooveHoldAmount = 4.5; }, true },
        FitCase { "groove beyond 1.5", [] (MatchContextEntry& e) { e.grooveHoldAmount = 1.4999999; }, false },
        FitCase { "presence differs", [] (MatchContextEntry& e) { e.presenceIndex = 3; }, false },
        FitCase { "low focus differs", [] (MatchContextEntry& e) { e.lowFocusIndex = 0; }, false },
        FitCase { "makeup NaN",
                  [] (MatchContextEntry& e) { e.makeupAmount = std::numeric_limits<double>::quiet_NaN(); }, false },
        FitCase { "curve NaN",
                  [] (MatchContextEntry& e) { e.curvoEQAmount = std::numeric_limits<double>::quiet_NaN(); }, false }),
    [] (const auto& info)
    {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so "makeup
        // up 1.25" becomes "makeup_up_1_25".
        std::string name = info.param.name;
        for (auto& character : name)
            if (! std::isalnum (static_cast<unsigned char> (character)))
                character = '_';
        return name;
    });

// Mean of the squared samples of both channels over [from, to); passing one vector twice gives
// that signal's own mean square.
double meanSquare (const std::vector<double>& left, const std::vector<double>& right, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += left[i] * left[i] + right[i] * right[i];
    return sum / static_cast<double> (2 * (to - from));
}

// Drives the output stage alone: the "wet" signal is the dry one scaled by `wetGain`.
class LevelMatchStage : public ::testing::Test
{
protected:
    // A new engine per test, with the phase reset to 0 by the member initialiser.
    void SetUp() override { engine = preparedEngine(); }

    // Runs `length` samples of a 1 kHz tone and returns the output level relative to the dry level (dB),
    // measured over the last half second (or all of it when shorter).
    double play (int length, double wetGain)
    {
        // The member phase, not i, sets the sine's position, so a second call continues the tone
        // without a jump.
        std::vector<double> dry (static_cast<size_t> (length)), outL (dry.size()), outR (dry.size());
        for (size_t i = 0; i < dry.size(); ++i, ++phase)
        {
            TarnwickDSP::NativePostFrame frame;
            frame.dryInputL = frame.dryInputR =
                0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * static_cast<double> (phase) / rate);
            // The wet input is the dry tone times wetGain and the removed signal is zero; a
            // wetGain of 0.5 is 20·log10(0.5) ≈ -6.02 dB.
            const auto out =
                engine->finishNativeFrame (frame.dryInputL * wetGain, frame.dryInputR * wetGain, 0.0, 0.0, frame);
            dry[i] = frame.dryInputL;
            outL[i] = out.left;
            outR[i] = out.right;
        }
        // Measures the last 22050 samples; for a 5 s run (220500 samples) that starts at 198450,
        // and a run shorter than half a second is measured whole.
        const auto from = dry.size() - std::min (dry.size(), static_cast<size_t> (rate / 2));
        return 10.0 * std::log10 (meanSquare (outL, outR, from, dry.size()) / meanSquare (dry, dry, from, dry.size()));
    }

    // Rounds to the nearest sample: 5.0 s gives 220500.
    static int seconds (double duration) { return static_cast<int> (std::lround (duration * rate)); }

    // The entry for whatever key the current settings produce, so changing a setting changes which
    // entry this returns.
    MatchContextEntry& entry()
    {
        return engine->levelMatch.matchContextState[static_cast<size_t> (engine->computeMatchContextKey())];
    }

    std::unique_ptr<TarnwickDSP> engine;
    // Advances one step per sample across all play calls.
    long long phase = 0;
};

TEST_F (LevelMatchStage, BringsA6dBQuieterWetSignalBackToTheDryLevel)
{
    // Half-amplitude wet is 6.02 dB down; after 5 s the match must have raised it back to within
    // 0.5 dB of the dry level.
    EXPECT_NEAR (play (seconds (5.0), 0.5), 0.0, 0.5);
}

TEST_F (LevelMatchStage, MatchOffLeavesTheWetLevel)
{
    // Turning audition off and clearing matchWeight makes the stage apply no match gain, so the
    // -6.02 dB wet level reaches the output.
    engine->setAuditionMatch (false);
    engine->levelMatch.matchWeight = 0.0;
    EXPECT_NEAR (play (seconds (5.0), 0.5), -6.02, 0.1);
}

TEST_F (LevelMatchStage, MatchOffStillLearnsAndSwitchingOnRampsIn)
{
    engine->setAuditionMatch (false);
    engine->levelMatch.matchWeight = 0.0;
    // The gain is still learnt while not applied: after 5 s it holds about +6.02 dB.
    play (seconds (5.0), 0.5);
    EXPECT_NEAR (engine->levelMatch.matchGainDb, 6.02, 0.3);

    // Once switched on, the output must reach the dry level within 1 s because the learnt gain is
    // already there.
    engine->setAuditionMatch (true);
    EXPECT_NEAR (play (seconds (1.0), 0.5), 0.0, 0.5);
}

TEST_F (LevelMatchStage, ALearntContextIsRestoredAlongALinearRamp)
{
    // Three seconds at style 0 learn about +6 dB with confidence of at least 0.7.
    play (seconds (3.0), 0.5);
    const int learntKey = engine->computeMatchContextKey();
    const double learntGain = engine->levelMatch.matchGainDb;
    ASSERT_GE (entry().confidence, 0.7);
    ASSERT_NEAR (learntGain, 6.02, 0.3);

    // Style 1 is a new context; at full wet gain there is nothing to make up, so within 1 s the
    // gain must fall more than 2 dB below the learnt value.
    engine->styleSelection = 1.0;
    play (seconds (1.0), 1.0);
    const double elsewhereGain = engine->levelMatch.matchGainDb;
    ASSERT_LT (elsewhereGain, learntGain - 2.0);

    engine->styleSelection = 0.0;
    // The ramp back to a learnt context lasts lround(0.09 × 44100) = 3969 samples; half is 1984.
    const int rampLength = static_cast<int> (std::lround (0.09 * rate));
    const int half = rampLength / 2;
    play (half, 0.5);
    // At the halfway point the gain must sit on the straight line from the style-1 gain to the
    // learnt gain, at 1984/3969 of the way.
    EXPECT_NEAR (engine->levelMatch.matchGainDb, elsewhereGain + (learntGain - elsewhereGain) * half / rampLength,
                 1.0e-6);
    // The stored entry keeps the learnt gain unchanged while the ramp runs.
    EXPECT_EQ (engine->levelMatch.matchContextState[static_cast<size_t> (learntKey)].matchGainDb, learntGain);

    // The remaining 1985 samples finish the ramp exactly on the learnt gain.
    play (rampLength - half, 0.5);
    EXPECT_NEAR (engine->levelMatch.matchGainDb, learntGain, 1.0e-9);
}

TEST_F (LevelMatchStage, AnUnlearntContextStartsFromThePresentGain)
{
    play (seconds (3.0), 0.5);
    const double learntGain = engine->levelMatch.matchGainDb;
    // Style 2 has never been learnt, so one sample later no ramp is running and the gain stays
    // where it was.
    engine->styleSelection = 2.0;
    play (1, 0.5);
    EXPECT_EQ (engine->levelMatch.matchRampCount, 0);
    EXPECT_NEAR (engine->levelMatch.matchGainDb, learntGain, 0.01);
}

TEST_F (LevelMatchStage, ChangingASettingBeyondItsToleranceForgetsTheContext)
{
    play (seconds (2.0), 0.5);
    ASSERT_GT (entry().confidence, 0.7);

    // Confidence stays above 0.7 with makeup at 1.25 and falls below 0.001 at 2.51, so only the
    // second value lies outside the makeup tolerance.
    engine->setMakeup (1.25);
    play (1, 0.5);
    EXPECT_GT (entry().confidence, 0.7);

    engine->setMakeup (2.51);
    play (1, 0.5);
    EXPECT_LT (entry().confidence, 0.001);
}

// The presence test is decided without the logarithm away from the floor; at and around the floor
// it must still agree with the level in dB.
TEST_F (LevelMatchStage, InputPresenceAgreesWithTheLevelInDecibelsAroundTheFloor)
{
    // Magnitude at the -58 dB presence floor: dividing by decibels per neper converts dB to
    // nepers, and exp turns that back into a linear value.
    const double floorMagnitude = std::exp (-58.0 / coremath::decibelsPerNeper);
    // Zero, a tiny value, half and twice the floor and a loud value, then points 1e-6, 1e-9 and
    // 1e-12 away from the floor in relative terms.
    std::vector<double> magnitudes { 0.0, 1.0e-9, 0.5 * floorMagnitude, 2.0 * floorMagnitude, 8.0 };
    for (const double relative : { 1.0e-6, 1.0e-9, 1.0e-12 })
        for (const double sign : { -1.0, 1.0 })
            magnitudes.push_back (floorMagnitude * (1.0 + sign * relative));
    double below = floorMagnitude;
    double above = floorMagnitude;
    // Adds the 64 nearest doubles on each side of the floor, so any rounding disagreement near the
    // boundary would show.
    for (int step = 0; step < 64; ++step)
    {
        below = std::nextafter (below, 0.0);
        above = std::nextafter (above, 1.0);
        magnitudes.push_back (below);
        magnitudes.push_back (above);
    }
    // The floor itself, which counts as silent because presence requires strictly more than -58
    // dB.
    magnitudes.push_back (floorMagnitude);

    TarnwickDSP::NativePostFrame frame;
    for (const double magnitude : magnitudes)
    {
        // Feeds each magnitude through the peak envelope and clears the silence counter, so one
        // update leaves it at 1 for silence and 0 for presence.
        engine->autoInputGain.autoGainPeakEnv = magnitude;
        engine->levelMatch.silentSampleCount = 0;
        engine->updateVadarOride (0.0, 0.0, frame);
        const bool present = coremath::decibels (magnitude) > -58.0;
        EXPECT_EQ (engine->levelMatch.silentSampleCount, present ? 0 : 1) << magnitude;
    }
}

// After every sample, including each change of wet gain, the linear gain must equal the applied dB
// value converted to linear, bit for bit.
TEST_F (LevelMatchStage, MatchGainFollowsEveryChangeOfTheAppliedGain)
{
    for (const double wetGain : { 0.5, 0.25, 1.0 })
        for (int i = 0; i < 64; ++i)
        {
            play (1, wetGain);
            ASSERT_EQ (engine->levelMatch.matchGainLinear,
                       std::exp (engine->levelMatch.matchAppliedDb * std::log (10.0) / 20.0))
                << i;
        }
    ASSERT_NE (engine->levelMatch.matchGainLinear, 1.0);

    // Turning the match off must bring the applied gain to exactly 0 dB and the linear gain to
    // exactly 1.0.
    engine->setAuditionMatch (false);
    engine->levelMatch.matchWeight = 0.0;
    play (1, 1.0);
    EXPECT_EQ (engine->levelMatch.matchAppliedDb, 0.0);
    EXPECT_EQ (engine->levelMatch.matchGainLinear, 1.0);
}
} // namespace

// The whole engine on steady noise, turned down by about 6 dB before the level match: the input trim
// (-6 dB) plus a little compression. The match measures the dry signal before the trim, so it should
// bring the output back to the input level.
class LevelMatchThroughDriver : public ::testing::Test
{
protected:
    // Peak of the uniform noise; at -6 dB of trim the level is already well inside full scale.
    static constexpr double noiseAmplitude = 0.5;

    // A fixed seed of 13 makes the 12 s of noise the same on every run; the plays in any one test
    // must fit inside those 12 s.
    void SetUp() override
    {
        engine = preparedEngine();
        engine->setInputTrim (-6.0);
        std::mt19937 generator (13);
        std::uniform_real_distribution<double> distribution (-noiseAmplitude, noiseAmplitude);
        input.resize (static_cast<size_t> (12 * rate));
        for (auto& sample : input)
            sample = distribution (generator);
    }

    // Plays `length` samples from where the last call stopped, in blocks of at most `block`, and returns the
    // output level relative to the delayed input (dB) over the last half second.
    double play (int length, int block = 512)
    {
        std::vector<double> outL (static_cast<size_t> (length)), outR (outL.size());
        const auto start = position;
        for (int offset = 0; offset < length; offset += block)
        {
            const int count = std::min (block, length - offset);
            const auto* in = input.data() + start + static_cast<size_t> (offset);
            engine->processBlockTyped<double> (in, in, nullptr, nullptr, outL.data() + offset, outR.data() + offset,
                                               count, false);
        }
        position += static_cast<size_t> (length);

        // Only the left channel over the last half second is compared with the input delayed by
        // the engine's latency; this needs start + i ≥ latency, which holds once the window ends
        // well after the start.
        const auto window = std::min (outL.size(), static_cast<size_t> (rate / 2));
        const auto latency = static_cast<size_t> (engine->latencySamples);
        double inSum = 0.0, outSum = 0.0;
        for (size_t i = outL.size() - window; i < outL.size(); ++i)
        {
            const double delayed = input[start + i - latency];
            inSum += delayed * delayed;
            outSum += outL[i] * outL[i];
        }
        return 10.0 * std::log10 (outSum / inSum);
    }

    // Rounds to the nearest sample, as in the stage fixture.
    int seconds (double duration) const { return static_cast<int> (std::lround (duration * rate)); }

    std::unique_ptr<TarnwickDSP> engine;
    std::vector<double> input;
    size_t position = 0;
};

// The first 5 s let the engine settle; the following half second must sit between -7.5 and -6 dB,
// the trim plus a little compression.
TEST_F (LevelMatchThroughDriver, MatchOffLeavesTheReductionAudible)
{
    engine->setAuditionMatch (false);
    play (seconds (5.0));
    const double level = play (seconds (0.5));
    EXPECT_LT (level, -6.0);
    EXPECT_GT (level, -7.5);
}

// With the match on, 5 s are enough for the output to come within 0.5 dB of the delayed input.
TEST_F (LevelMatchThroughDriver, MatchOnConvergesToTheInputLevelInAboutFiveSeconds)
{
    engine->setAuditionMatch (true);
    play (seconds (5.0));
    EXPECT_NEAR (play (seconds (0.5)), 0.0, 0.5);
}

TEST_F (LevelMatchThroughDriver, ALearntContextIsRestoredWhenTheTypeIsSwitchedBack)
{
    play (seconds (4.0));
    const int learntKey = engine->computeMatchContextKey();
    const auto learnt = engine->levelMatch.matchContextState[static_cast<size_t> (learntKey)];
    ASSERT_TRUE (learnt.valid);
    ASSERT_GE (learnt.confidence, 0.7);

    // Style 2 gives another key, so a second of it moves the gain away from the learnt context.
    engine->setStyle (2.0);
    play (seconds (1.0));
    ASSERT_NE (engine->computeMatchContextKey(), learntKey);

    engine->setStyle (0.0);
    // One sample in a one-sample block starts the ramp: its target is the stored gain, and 3969 −
    // 1 = 3968 steps remain.
    play (1, 1);
    EXPECT_EQ (engine->computeMatchContextKey(), learntKey);
    EXPECT_EQ (engine->levelMatch.matchRampTargetDb, learnt.matchGainDb);
    EXPECT_EQ (engine->levelMatch.matchRampCount, static_cast<int> (std::lround (0.09 * rate)) - 1);

    // The full 3969 samples complete the ramp; the 0.05 dB tolerance covers any learning during
    // it.
    play (seconds (0.09));
    EXPECT_NEAR (engine->levelMatch.matchGainDb, learnt.matchGainDb, 0.05);
}

// The level match after a start or a context switch on drum-like material: decaying noise bursts
// at 120 BPM with an accent on every other beat. Loudness is the RMS over the two beats of the
// pattern, slid along in 25 ms steps; the output must never rise more than 1.5 dB above the level it
// settles at.
namespace
{
// Half the 44.1 kHz rate, which keeps these seven-second runs short.
constexpr double drumRate = 22050.0;
// Half a second at 22050 Hz, one beat at 120 BPM.
constexpr int beatSamples = 11025;
// 551 samples ≈ 25 ms at 22050 Hz.
constexpr int hop = 551;
constexpr int drumBlock = 256;

// A fixed seed of 29 makes the bursts repeatable; offset shifts where in the pattern the first
// sample falls.
std::vector<double> decayingBursts (int length, int offset)
{
    std::mt19937 random (29);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    std::vector<double> samples (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
    {
        const int position = i + offset;
        const double sinceBeat = (position % beatSamples) / drumRate;
        // Even beats are accented at 0.9 and odd beats play at 0.6; each burst decays with a 0.1 s
        // time constant.
        const double accent = (position / beatSamples) % 2 == 0 ? 0.9 : 0.6;
        samples[static_cast<size_t> (i)] = accent * std::exp (-sinceBeat / 0.1) * noise (random);
    }
    return samples;
}

// The highest two-beat level from `fromSample` on, above the mean level of the last two beats.
double overshootDb (const std::vector<double>& output, int fromSample)
{
    // Two beats, 22050 samples, so each level covers one accented and one plain burst.
    constexpr size_t window = 2 * beatSamples;
    std::vector<double> levels;
    for (size_t start = 0; start + window <= output.size(); start += hop)
    {
        double sum = 0.0;
        for (size_t i = start; i < start + window; ++i)
            sum += output[i] * output[i];
        // The tiny added term keeps log10 finite on digital silence.
        levels.push_back (10.0 * std::log10 (sum / window + 1.0e-30));
    }
    // 22050 / 551 rounds down to 40 levels, about two beats; for 7 s (154350 samples) there are
    // 241 levels and the settled mean uses the last 40.
    const size_t settledFrom = levels.size() - window / hop;
    double settled = 0.0;
    for (size_t k = settledFrom; k < levels.size(); ++k)
        settled += levels[k];
    settled /= static_cast<double> (levels.size() - settledFrom);
    double highest = -1.0e9;
    // Only windows starting at or after fromSample's hop count toward the peak.
    for (size_t k = static_cast<size_t> (fromSample / hop); k < levels.size(); ++k)
        highest = std::max (highest, levels[k]);
    return highest - settled;
}

// Plays the bursts from the first block on, starting `offset` samples into the pattern, with the
// engine set up by `setUp`; `change` runs before the block that holds sample `changeAt`.
using EngineChange = std::function<void (TarnwickDSP&)>;

// A null setUp or change is skipped; a changeAt of -1 never falls in a block and measures from
// sample 0.
double playBursts (double seconds, int offset, const EngineChange& setUp, int changeAt, const EngineChange& change)
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (drumRate, drumBlock, false);
    if (setUp)
        setUp (*engine);
    const int length = static_cast<int> (seconds * drumRate);
    const auto input = decayingBursts (length, offset);
    // Only the left output is kept; the right output goes into a one-block scratch buffer
    // overwritten by every block.
    std::vector<double> out (static_cast<size_t> (length)), right (drumBlock);
    for (int start = 0; start < length; start += drumBlock)
    {
        // The change runs at the start of the block holding changeAt, so it lands up to 255
        // samples early.
        if (change && changeAt >= start && changeAt < start + drumBlock)
            change (*engine);
        const int n = std::min (drumBlock, length - start);
        engine->processBlockTyped<double> (input.data() + start, input.data() + start, nullptr, nullptr,
                                           out.data() + start, right.data(), n, false);
    }
    return overshootDb (out, std::max (changeAt, 0));
}

TEST (LevelMatchOnDrums, PlaybackStartingAnywhereInTheBeatNeverOvershoots)
{
    for (int point = 0; point < 12; ++point)
    {
        // Twelve starting offsets across the beat, each shifted by 37 samples: point 1 starts at
        // 11025/12 + 37 = 955.
        const auto overshoot = playBursts (7.0, point * beatSamples / 12 + 37, {}, -1, {});
        EXPECT_LE (overshoot, 1.5) << "starting at point " << point << " of 12";
    }
}

// Gentle to Push and Push to Gentle, each into a context not learnt before, and a change of memory
// slot, with the switch landing at twelve points of the beat (six for the last two).
TEST (LevelMatchOnDrums, ContextSwitchesAnywhereInTheBeatNeverOvershoot)
{
    struct Switch
    {
        const char* name;
        EngineChange setUp;
        EngineChange change;
        int pointStep;
    };
    // Push to Gentle starts in Push from the first block, so the switch leads into the Gentle
    // context that was never learnt; a pointStep of 2 tests six points.
    const Switch switches[] = {
        { "Gentle to Push", {}, [] (TarnwickDSP& e) { e.setThresholdMode (1.0); }, 1 },
        { "Push to Gentle", [] (TarnwickDSP& e) { e.setThresholdMode (1.0); },
          [] (TarnwickDSP& e) { e.setThresholdMode (0.0); }, 2 },
        { "slot A to slot B", {}, [] (TarnwickDSP& e) { e.setActiveSlot (1); }, 2 },
    };
    for (const auto& s : switches)
        for (int point = 0; point < 12; point += s.pointStep)
        {
            // The switch comes after five beats; point 6 gives 55125 + 5512 = 60637, inside the
            // block that starts at 60416.
            const int changeAt = 5 * beatSamples + point * beatSamples / 12;
            const auto overshoot = playBursts (7.0, 0, s.setUp, changeAt, s.change);
            EXPECT_LE (overshoot, 1.5) << s.name << " at point " << point << " of 12";
        }
}
} // namespace
