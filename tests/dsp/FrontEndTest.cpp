/*
 * Checks the per-sample front end of TarnwickDSP through advanceNativeFrame, one input frame per
 * call. Each test reads the returned frame and the engine fields the call updates: fade-in gain,
 * look-ahead delay, style model and drive, tempo-driven band releases, parameter smoothers and EQ
 * redesign. Each test starts from a fresh engine made by preparedEngine. It writes fields or
 * smoother slots directly to pin a state before stepping. Expected values either come exactly from
 * the one-pole step current + (target − current) × coefficient, or from the frequency response of
 * a biquad's target coefficients through FilterResponse.
 */
#include "FilterResponse.h"
#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Prepares at the given rate with a 512-sample host block and false as the third argument, which
// clears any learnt state.
std::unique_ptr<TarnwickDSP> preparedEngine (double sampleRate)
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (sampleRate, 512, false);
    return engine;
}

void holdSmoother (TarnwickDSP& engine, TarnwickDSP::ParamSmoother which, double value)
{
    // Braces are current, then target; setting both to the same value pins the parameter so it
    // neither ramps nor drifts during the test.
    engine.paramSmoothers[which] = { value, value };
}

double internalOnePoleMs (const TarnwickDSP& engine, double milliseconds)
{
    // One-pole coefficient for a time constant in ms at the internal rate sampleRate ×
    // oversamplingFactor; e.g. 95 ms at 44.1 kHz × 4 gives 1 − exp(−1000 / 16 758 000) ≈ 5.97e-5.
    return 1.0 - std::exp (-1000.0 / (milliseconds * engine.sampleRate * engine.oversamplingFactor));
}

// The 5 ms ramp has 0.005 x rate steps; the cap lands on the first call at or past that count,
// which is round(0.005 x rate) at 44.1 kHz and at every rate with a whole number of steps.
TEST (FrontEnd, FadeInReachesExactlyOneAfterFiveMilliseconds)
{
    for (const double rate : { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        auto engine = preparedEngine (rate);
        // Starts the ramp from silence so the gain after call n is exactly n × step.
        engine->frontEnd.fadeInGain = 0.0;
        // At 44.1 kHz 0.005 × rate is 220.5, so the ramp takes 221 calls: calls 1–220 stay below
        // one and the 221st is capped; at 48 kHz exactly 240 steps land on one at call 240.
        const int rampCalls = static_cast<int> (std::ceil (0.005 * rate));
        const double step = 1.0 / (0.005 * rate);

        for (int call = 1; call < rampCalls; ++call)
        {
            const double gain = engine->advanceNativeFrame (0.0, 0.0).fadeInGain;
            ASSERT_NEAR (gain, call * step, 1.0e-12) << "call " << call << " at " << rate;
            ASSERT_LT (gain, 1.0);
        }
        // The capping call must give exactly 1.0, and the following call must stay there rather
        // than overshoot.
        EXPECT_EQ (engine->advanceNativeFrame (0.0, 0.0).fadeInGain, 1.0) << rate;
        EXPECT_EQ (engine->advanceNativeFrame (0.0, 0.0).fadeInGain, 1.0) << rate;
    }
}

TEST (FrontEnd, LookAheadRingsDelayByTheLatency)
{
    struct Case
    {
        double rate;
        bool lookAhead;
        int expectedDelay;
    };
    const Case cases[] { { 44100.0, true, 410 }, { 48000.0, true, 446 }, { 192000.0, false, 0 } };

    for (const auto& c : cases)
    {
        auto engine = preparedEngine (c.rate);
        // Setting the flag alone changes nothing; updateRateDependentCoeffs recomputes the delay
        // and the reported latency from it.
        engine->lookAheadEnabled = c.lookAhead;
        engine->updateRateDependentCoeffs();
        ASSERT_EQ (engine->lookAheadDelaySamples, c.expectedDelay);
        ASSERT_EQ (engine->latencySamples, c.expectedDelay);
        // Trim gain pinned at 2, so the trimmed input must be exactly twice the delayed dry input
        // with no ramp.
        holdSmoother (*engine, TarnwickDSP::inputTrimGainSmoother, 2.0);

        // Fixed seed keeps the noise, and so any failure, reproducible.
        std::mt19937 generator (7);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);
        std::vector<double> left, right;
        // Runs 64 frames past the delay so the first 64 inputs are seen at the output; before
        // that, the dry path must give exact zeros.
        for (int n = 0; n < c.expectedDelay + 64; ++n)
        {
            left.push_back (noise (generator));
            right.push_back (noise (generator));
            const auto frame = engine->advanceNativeFrame (left.back(), right.back());
            const int source = n - c.expectedDelay;
            const double dryL = source >= 0 ? left[size_t (source)] : 0.0;
            const double dryR = source >= 0 ? right[size_t (source)] : 0.0;
            ASSERT_EQ (frame.dryInputL, dryL) << n;
            ASSERT_EQ (frame.dryInputR, dryR) << n;
            ASSERT_EQ (frame.trimmedInputL, 2.0 * dryL) << n;
            ASSERT_EQ (frame.trimmedInputR, 2.0 * dryR) << n;
            ASSERT_EQ (frame.inputGain, 2.0);
        }
    }
}

TEST (FrontEnd, StyleSelectsOneModelAndItsDrive)
{
    struct Case
    {
        double style;
        int model;
        double driveDepth;
    };
    // The cases expect style to round to the nearest model with halves going up and to clamp to
    // 0–2 (0.49 → 0, 0.5 → 1, 1.5 and 2.6 → 2, −1 → 0), each model with its own drive depth.
    const Case cases[] { { 1.5, 2, 0.18 },  { 0.49, 0, 0.58 }, { 0.5, 1, 0.22 },
                         { 1.49, 1, 0.22 }, { 2.6, 2, 0.18 },  { -1.0, 0, 0.58 } };

    auto engine = preparedEngine (44100.0);
    // With makeup pinned at 5 the test expects a drive amount of 0.5, so the tanh argument is 1 +
    // 0.5 × depth, e.g. 1.29 for model 0.
    holdSmoother (*engine, TarnwickDSP::makeupSmoother, 5.0);
    for (const auto& c : cases)
    {
        engine->styleSelection = c.style;
        engine->advanceNativeFrame (0.0, 0.0);
        EXPECT_EQ (engine->styleIndex, c.model) << c.style;
        for (int model = 0; model < 3; ++model)
            EXPECT_EQ (engine->styleWeights[size_t (model)], model == c.model ? 1.0 : 0.0) << c.style;
        EXPECT_DOUBLE_EQ (engine->driveAmount, 0.5);
        EXPECT_DOUBLE_EQ (engine->driveTanhArg, 1.0 + 0.5 * c.driveDepth) << c.style;
        EXPECT_DOUBLE_EQ (engine->driveTanhNorm, std::tanh (1.0 + 0.5 * c.driveDepth)) << c.style;
    }
}

TEST (FrontEnd, TempoSetsBeatAndModelTwoReleases)
{
    struct Case
    {
        double bpm;
        double beatMs;
        double lowReleaseMs;
        double highReleaseMs;
    };
    // Low and high releases are 0.19 and 0.14 of the beat (750 → 142.5 and 105); the beat is 60000
    // / bpm at 120, but the table expects 750 at 60 and 375 at 200.
    const Case cases[] { { 60.0, 750.0, 142.5, 105.0 }, { 200.0, 375.0, 71.25, 52.5 }, { 120.0, 500.0, 95.0, 70.0 } };

    auto engine = preparedEngine (48000.0);
    for (const auto& c : cases)
    {
        engine->hostBpm = c.bpm;
        // Writing smoothedBpm as well skips the tempo smoothing, so the beat follows bpm within
        // this one frame.
        engine->smoothedBpm = c.bpm;
        engine->advanceNativeFrame (0.0, 0.0);
        EXPECT_DOUBLE_EQ (engine->beatMs, c.beatMs);
        EXPECT_NEAR (engine->bandReleaseCoeffs[0], internalOnePoleMs (*engine, c.lowReleaseMs), 1.0e-15) << c.bpm;
        EXPECT_NEAR (engine->bandReleaseCoeffs[1], internalOnePoleMs (*engine, c.highReleaseMs), 1.0e-15) << c.bpm;
        // Bands 2 and 3 keep the fixed 260 ms and 220 ms coefficients whatever the tempo.
        EXPECT_EQ (engine->bandReleaseCoeffs[2], engine->coeff260ms);
        EXPECT_EQ (engine->bandReleaseCoeffs[3], engine->coeff220ms);
    }

    // Same tempo at a new rate: the releases follow the rate.
    engine->prepare (44100.0, 512, false);
    // After re-preparing at 44.1 kHz, the 120 bpm from the last case is expected to give a 95 ms
    // low release, now computed at the new internal rate.
    engine->advanceNativeFrame (0.0, 0.0);
    EXPECT_NEAR (engine->bandReleaseCoeffs[0], internalOnePoleMs (*engine, 95.0), 1.0e-15);
    EXPECT_EQ (engine->bandReleaseCoeffs[2], engine->coeff260ms);

    engine->hostBpm = 90.0;
    const double before = engine->smoothedBpm;
    // A new host tempo moves smoothedBpm by only one step per frame: tempoCoeff times the gap to
    // 90.
    engine->advanceNativeFrame (0.0, 0.0);
    EXPECT_DOUBLE_EQ (engine->smoothedBpm, before + (90.0 - before) * engine->tempoCoeff);
}

TEST (FrontEnd, SmoothersStepOnceAndFrameClampsMix)
{
    auto engine = preparedEngine (44100.0);
    // Output gain ramps from 1 toward 0.5, mix sits above one, and groove hold ramps from 0 toward
    // 10.
    engine->paramSmoothers[TarnwickDSP::outputTrimGainSmoother] = { 1.0, 0.5 };
    engine->paramSmoothers[TarnwickDSP::mixSmoother] = { 1.25, 1.25 };
    engine->paramSmoothers[TarnwickDSP::grooveHoldSmoother] = { 0.0, 10.0 };

    const auto frame = engine->advanceNativeFrame (0.0, 0.0);
    const double c = engine->paramSmoothCoeff;
    EXPECT_DOUBLE_EQ (frame.outputGain, 1.0 - 0.5 * c);
    // The frame clamps mix to 1 while the smoother itself keeps 1.25.
    EXPECT_EQ (frame.mix, 1.0);
    EXPECT_DOUBLE_EQ (engine->paramSmoothers[TarnwickDSP::grooveHoldSmoother].current, 10.0 * c);
}

// Once the smoothers have settled their pass is skipped; every setter that moves a target must
// bring it back, or the parameter would never reach its new value.
TEST (FrontEnd, SettledSmoothersFollowEverySetterAgain)
{
    struct Case
    {
        const char* name;
        TarnwickDSP::ParamSmoother smoother;
        std::function<void (TarnwickDSP&)> set;
    };
    const std::vector<Case> cases {
        { "curve", TarnwickDSP::curvoEqSmoother, [] (TarnwickDSP& e) { e.setCurvoEQ (0.9); } },
        { "makeup", TarnwickDSP::makeupSmoother, [] (TarnwickDSP& e) { e.setMakeup (6.0); } },
        { "input trim dB", TarnwickDSP::inputTrimDbSmoother, [] (TarnwickDSP& e) { e.setInputTrim (-6.0); } },
        { "input trim gain", TarnwickDSP::inputTrimGainSmoother, [] (TarnwickDSP& e) { e.setInputTrim (-6.0); } },
        { "external trim", TarnwickDSP::externalTrimDbSmoother, [] (TarnwickDSP& e) { e.setExternalTrim (3.0); } },
        { "output trim dB", TarnwickDSP::outputTrimDbSmoother, [] (TarnwickDSP& e) { e.setOutputTrim (-6.0); } },
        { "output trim gain", TarnwickDSP::outputTrimGainSmoother, [] (TarnwickDSP& e) { e.setOutputTrim (-6.0); } },
        { "mix", TarnwickDSP::mixSmoother, [] (TarnwickDSP& e) { e.setMix (0.5); } },
        { "groove hold", TarnwickDSP::grooveHoldSmoother, [] (TarnwickDSP& e) { e.setGrooveHold (5.0); } },
        { "threshold mode", TarnwickDSP::thresholdModeSmoother, [] (TarnwickDSP& e) { e.setThresholdMode (1.0); } },
    };
    for (const auto& c : cases)
    {
        auto engine = preparedEngine (44100.0);
        // One frame on a fresh engine settles every smoother, so atRest is set and later frames
        // skip the smoothing pass.
        engine->advanceNativeFrame (0.0, 0.0);
        ASSERT_TRUE (engine->paramSmoothers.atRest) << c.name;

        // The setter must move the target and clear the rest state; otherwise the next frame
        // leaves current at before and the check below fails.
        c.set (*engine);
        auto& smoother = engine->paramSmoothers[c.smoother];
        const double before = smoother.current;
        // Guards against a setter value equal to the current one, which would let the test pass
        // without proving anything.
        ASSERT_NE (smoother.target, before) << c.name;
        engine->advanceNativeFrame (0.0, 0.0);
        EXPECT_EQ (smoother.current, before + (smoother.target - before) * engine->paramSmoothCoeff) << c.name;
    }
}

class EqRedesign : public ::testing::Test
{
protected:
    // The first frame syncs the stored presence index with the engine's, so each test starts with
    // no redesign pending.
    void SetUp() override
    {
        engine = preparedEngine (44100.0);
        engine->advanceNativeFrame (0.0, 0.0);
        ASSERT_EQ (engine->frontEnd.eqLastPresenceIndex, engine->presenceIndex);
    }

    // Runs frames and returns how many of them redesigned the EQ.
    int redesignsOver (int frames)
    {
        int redesigns = 0;
        for (int n = 0; n < frames; ++n)
        {
            engine->advanceNativeFrame (0.0, 0.0);
            // A counter of zero after a frame marks that the frame redesigned the EQ.
            redesigns += engine->frontEnd.eqUpdateCounter == 0 ? 1 : 0;
        }
        return redesigns;
    }

    std::unique_ptr<TarnwickDSP> engine;
};

TEST_F (EqRedesign, PresenceChangeRedesignsOnTheNextSample)
{
    // A presence change is followed on the very next frame, and the peak's target then reads 1.826
    // dB at 2600 Hz.
    engine->presenceIndex = 2.0;
    engine->advanceNativeFrame (0.0, 0.0);
    EXPECT_EQ (engine->frontEnd.eqLastPresenceIndex, 2.0);
    EXPECT_NEAR (FilterResponse::magnitudeDb (FilterResponse::target (engine->presencePeak), 2600.0, 44100.0), 1.826,
                 1.0e-9);
}

TEST_F (EqRedesign, CurveDriftBelowThresholdNeverRedesigns)
{
    // A curve change of 0.0014 from the last designed 0.5 causes no redesign over 20000 frames;
    // the shelf target stays put and the counter ends at 33.
    engine->setCurvoEQ (0.5014);
    const double shelfTarget = engine->midLowShelf.targetB0;
    EXPECT_EQ (redesignsOver (20000), 0);
    EXPECT_EQ (engine->frontEnd.eqLastCurvoAmount, 0.5);
    EXPECT_EQ (engine->midLowShelf.targetB0, shelfTarget);
    EXPECT_EQ (engine->frontEnd.eqUpdateCounter, 33);

    // A change of 0.002 gives exactly one redesign, and the amount it records is already past
    // 0.5015.
    engine->setCurvoEQ (0.502);
    EXPECT_EQ (redesignsOver (2000), 1);
    EXPECT_GT (engine->frontEnd.eqLastCurvoAmount, 0.5015);
}

TEST_F (EqRedesign, CurveChangeFollowedAtMostEvery32Samples)
{
    engine->setCurvoEQ (1.0);
    int sinceLast = engine->frontEnd.eqUpdateCounter;
    int redesigns = 0;
    for (int n = 0; n < 4000; ++n)
    {
        engine->advanceNativeFrame (0.0, 0.0);
        ++sinceLast;
        if (engine->frontEnd.eqUpdateCounter == 0)
        {
            // Curve-driven redesigns must be at least 32 frames apart.
            EXPECT_GE (sinceLast, 32) << n;
            sinceLast = 0;
            ++redesigns;
        }
    }
    EXPECT_GT (redesigns, 10);
    // After 4000 frames at curve 1.0, the shelf's DC gain must be within 0.03 dB of 4 dB.
    EXPECT_NEAR (FilterResponse::magnitudeDb (FilterResponse::target (engine->midLowShelf), 0.0, 44100.0), 4.0, 0.03);
}
} // namespace
