/*
 * Checks the engine's output stage at 44.1, 96 and 192 kHz and then the finishing step by itself.
 * The whole-engine tests run seeded noise, silence or a constant offset through processBlockTyped
 * in 512-sample blocks and check exact values after the latency: a dry-only mix scaled by the
 * trim, a bypass that passes the input, silence that stays zero, repeatable output, a clip ceiling
 * and offset removal. The stage tests call finishNativeFrame one sample at a time with the level
 * match held at unity, covering the crossfade, the bypass ramp, listen mode, dry-only clipping,
 * the slow offset tracker and low focus.
 */
#include "dsp/TarnwickDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
using Signal = std::vector<double>;

// Seeded, so each seed gives the same samples on every run.
Signal noise (int length, unsigned seed, double amplitude)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-amplitude, amplitude);
    Signal samples (static_cast<size_t> (length));
    for (auto& sample : samples)
        sample = distribution (generator);
    return samples;
}

std::unique_ptr<TarnwickDSP> preparedEngine (double sampleRate)
{
    auto engine = std::make_unique<TarnwickDSP>();
    engine->prepare (sampleRate, 512, false);
    return engine;
}

struct StereoOutput
{
    Signal left, right;
};

// Runs the whole engine in host-sized blocks.
StereoOutput run (TarnwickDSP& engine, const Signal& left, const Signal& right)
{
    // Output buffers match the input lengths; the right input must be at least as long as the
    // left.
    StereoOutput out { Signal (left.size()), Signal (right.size()) };
    constexpr int block = 512;
    const int length = static_cast<int> (left.size());
    // Blocks of 512 match the block size passed to prepare; the last block is shorter when the
    // length is not a multiple of 512.
    for (int start = 0; start < length; start += block)
        engine.processBlockTyped<double> (left.data() + start, right.data() + start, nullptr, nullptr,
                                          out.left.data() + start, out.right.data() + start,
                                          std::min (block, length - start), false);
    return out;
}

// Truncates rather than rounds.
int seconds (double sampleRate, double duration)
{
    return static_cast<int> (sampleRate * duration);
}

class OutputThroughDriver : public ::testing::TestWithParam<double>
{
protected:
    double rate() const { return GetParam(); }
};

// Checks only the second half so the delay line has filled; -6 dB is 10^(-6/20) ≈ 0.501187.
TEST_P (OutputThroughDriver, DryOnlyMixGivesTheDelayedInputTimesTheTrim)
{
    auto engine = preparedEngine (rate());
    engine->setMix (0.0);
    engine->setOutputTrim (-6.0);
    const int length = seconds (rate(), 1.0);
    const auto left = noise (length, 1, 0.5), right = noise (length, 2, 0.5);
    const auto out = run (*engine, left, right);

    const int latency = engine->latencySamples;
    for (int i = length / 2; i < length; ++i)
    {
        const auto n = static_cast<size_t> (i), delayed = static_cast<size_t> (i - latency);
        ASSERT_NEAR (out.left[n], left[delayed] * 0.501187, 1.0e-6) << "sample " << i;
        ASSERT_NEAR (out.right[n], right[delayed] * 0.501187, 1.0e-6) << "sample " << i;
    }
}

// Heavy style and makeup settings must leave no trace once bypass has ramped in: the ramp is
// lround(0.01 × rate) samples, 441 at 44.1 kHz, and checking starts one sample after it ends and
// not before the latency.
TEST_P (OutputThroughDriver, BypassGivesExactlyTheDelayedInputAfterItsRamp)
{
    auto engine = preparedEngine (rate());
    engine->setStyle (2.0);
    engine->setMakeup (10.0);
    engine->setBypassed (true);
    const int length = seconds (rate(), 0.25);
    const auto left = noise (length, 3, 0.9), right = noise (length, 4, 0.9);
    const auto out = run (*engine, left, right);

    const int latency = engine->latencySamples;
    const int rampEnd = static_cast<int> (std::lround (0.01 * rate())) + 1;
    for (int i = std::max (latency, rampEnd); i < length; ++i)
    {
        const auto n = static_cast<size_t> (i), delayed = static_cast<size_t> (i - latency);
        ASSERT_EQ (out.left[n], left[delayed]) << "sample " << i;
        ASSERT_EQ (out.right[n], right[delayed]) << "sample " << i;
    }
}

// Nine fresh engines, one per style and drive pair; every sample must be exactly 0.0, not just
// small.
TEST_P (OutputThroughDriver, DigitalSilenceStaysExactlySilentForEveryTypeAndDrive)
{
    const int length = seconds (rate(), 0.3);
    const Signal silence (static_cast<size_t> (length), 0.0);
    for (const double style : { 0.0, 1.0, 2.0 })
        for (const double drive : { 0.0, 5.0, 10.0 })
        {
            auto engine = preparedEngine (rate());
            engine->setStyle (style);
            engine->setMakeup (drive);
            const auto out = run (*engine, silence, silence);
            for (size_t i = 0; i < out.left.size(); ++i)
            {
                ASSERT_EQ (out.left[i], 0.0) << "type " << style << " drive " << drive << " sample " << i;
                ASSERT_EQ (out.right[i], 0.0) << "type " << style << " drive " << drive << " sample " << i;
            }
        }
}

// Two engines with the same settings and input must give identical samples; the test fails if
// output depends on anything beyond the settings and input.
TEST_P (OutputThroughDriver, FreshEnginesAreBitIdentical)
{
    const int length = seconds (rate(), 0.5);
    const auto left = noise (length, 5, 0.8), right = noise (length, 6, 0.8);
    StereoOutput outputs[2];
    for (auto& output : outputs)
    {
        auto engine = preparedEngine (rate());
        engine->setStyle (2.0);
        engine->setMakeup (10.0);
        engine->setGrooveHold (6.0);
        output = run (*engine, left, right);
    }
    EXPECT_EQ (outputs[0].left, outputs[1].left);
    EXPECT_EQ (outputs[0].right, outputs[1].right);
}

TEST_P (OutputThroughDriver, NeverExceedsTheClipCeilingEvenFor24dBFS)
{
    // 10^(24/20), the amplitude of +24 dBFS.
    constexpr double plus24dBFS = 15.848931924611133;
    const int length = seconds (rate(), 0.5);
    const auto left = noise (length, 7, plus24dBFS), right = noise (length, 8, plus24dBFS);
    for (const double style : { 0.0, 1.0, 2.0 })
        for (const double mix : { 1.0, 0.5 })
        {
            auto engine = preparedEngine (rate());
            engine->setStyle (style);
            engine->setMakeup (10.0);
            engine->setMix (mix);
            engine->setOutputTrim (6.0);
            const auto out = run (*engine, left, right);
            for (size_t i = 0; i < out.left.size(); ++i)
            {
                // The ceiling of 1.22 matches the soft clip seen below, 1 + 0.22·tanh(…), which
                // approaches 1.22 without reaching it.
                ASSERT_LE (std::abs (out.left[i]), 1.22) << "type " << style << " mix " << mix << " sample " << i;
                ASSERT_LE (std::abs (out.right[i]), 1.22) << "type " << style << " mix " << mix << " sample " << i;
            }
        }
}

// A constant 0.5 on both inputs must be removed to within 1e-4 in the last 0.1 s of six seconds.
TEST_P (OutputThroughDriver, ConstantOffsetDecaysToZero)
{
    auto engine = preparedEngine (rate());
    const int length = seconds (rate(), 6.0);
    const Signal offset (static_cast<size_t> (length), 0.5);
    const auto out = run (*engine, offset, offset);
    for (int i = length - seconds (rate(), 0.1); i < length; ++i)
    {
        ASSERT_NEAR (out.left[static_cast<size_t> (i)], 0.0, 1.0e-4) << "sample " << i;
        ASSERT_NEAR (out.right[static_cast<size_t> (i)], 0.0, 1.0e-4) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (NativeTwoAndFourTimes, OutputThroughDriver, ::testing::Values (44100.0, 96000.0, 192000.0));

// Stage-level checks of the finish, with the level match held at unity.
class OutputStage : public ::testing::Test
{
protected:
    // With audition off and matchWeight at zero the level match adds no gain, so stage results can
    // be computed by hand.
    void SetUp() override
    {
        engine = preparedEngine (44100.0);
        engine->setAuditionMatch (false);
        engine->levelMatch.matchWeight = 0.0;
    }

    // Feeds one sample with the same wet and removed values on both channels; dry and mix go in
    // through the frame.
    TarnwickDSP::StereoSample finish (double wet, double removed, double dry, double mix = 1.0)
    {
        TarnwickDSP::NativePostFrame frame;
        frame.dryInputL = frame.dryInputR = dry;
        frame.mix = mix;
        return engine->finishNativeFrame (wet, wet, removed, removed, frame);
    }

    std::unique_ptr<TarnwickDSP> engine;
};

// A four-step crossfade from 1.0 to silence follows 1 − (3t² − 2t³) for t = 0, 0.25, 0.5, 0.75, 1;
// at t = 0.25 that is 1 − 0.15625 = 0.84375.
TEST_F (OutputStage, CrossfadeFollowsASmoothstepFromTheLastOutput)
{
    engine->outputStage.crossfadeFromL = engine->outputStage.crossfadeFromR = 1.0;
    engine->outputStage.crossfadeLength = engine->outputStage.crossfadeCount = 4;
    for (const double expected : { 1.0, 0.84375, 0.5, 0.15625, 0.0 })
    {
        const auto out = finish (0.0, 0.0, 0.0);
        EXPECT_DOUBLE_EQ (out.left, expected);
        EXPECT_DOUBLE_EQ (out.right, expected);
    }
    EXPECT_EQ (engine->outputStage.crossfadeCount, 0);
}

TEST_F (OutputStage, BypassRampReachesTheDryInputExactly)
{
    engine->setBypassed (true);
    // 441 samples; the output must rise strictly and stay below the dry input for the first 439.
    const int rampLength = static_cast<int> (std::lround (0.01 * 44100.0));
    double previous = 0.0;
    for (int i = 0; i < rampLength - 2; ++i)
    {
        const double out = finish (0.0, 0.0, 0.75).left;
        ASSERT_GT (out, previous);
        ASSERT_LT (out, 0.75);
        previous = out;
    }
    for (int i = 0; i < 3; ++i)
        finish (0.0, 0.0, 0.75);
    // Three more samples finish the ramp, and the next one must equal the dry input exactly.
    EXPECT_EQ (finish (0.0, 0.0, 0.75).left, 0.75);

    // Leaving bypass ramps back to the wet signal, which is zero here, and must arrive at exactly
    // 0.0.
    engine->setBypassed (false);
    for (int i = 0; i < rampLength + 2; ++i)
        finish (0.0, 0.0, 0.75);
    EXPECT_EQ (finish (0.0, 0.0, 0.75).left, 0.0);
}

TEST_F (OutputStage, FullListenPlaysOnlyTheRemovedSignalUnclipped)
{
    // With listenWeight at 1 only the removed signal is heard: zero removed gives 0, and 2.0
    // passes unclipped.
    engine->setListen (true);
    engine->outputStage.listenWeight = 1.0;
    EXPECT_EQ (finish (0.3, 0.0, 0.3).left, 0.0);
    EXPECT_DOUBLE_EQ (finish (0.3, 2.0, 0.3).left, 2.0);
}

TEST_F (OutputStage, DryOnlyMixIgnoresTheWetSignalAndClipsTheDry)
{
    // With mix at 0, a dry value of 0.3 passes unchanged, while 2.0 is soft-clipped to 1 +
    // 0.22·tanh(1/0.22) ≈ 1.21995.
    EXPECT_EQ (finish (0.9, 0.0, 0.3, 0.0).left, 0.3);
    EXPECT_DOUBLE_EQ (finish (0.9, 0.0, 2.0, 0.0).left, 1.0 + 0.22 * std::tanh (1.0 / 0.22));
}

TEST_F (OutputStage, NeutralSettingsPassTheWetSignalMinusItsSlowOffset)
{
    // Models the offset tracker as a one-pole with a 0.5 s time constant: coefficient 1 −
    // exp(−1/22050) ≈ 4.5e-5 at 44.1 kHz.
    const double dcCoeff = 1.0 - std::exp (-1.0 / (0.5 * 44100.0));
    double tracker = 0.0;
    for (int i = 0; i < 1000; ++i)
    {
        const double wet = 0.4 + 0.3 * std::sin (0.05 * i);
        tracker += (wet - tracker) * dcCoeff;
        // The output must match wet minus the tracked offset to within 1e-12, checked from the
        // first sample.
        ASSERT_NEAR (finish (wet, 0.0, 0.0).left, wet - tracker, 1.0e-12) << "sample " << i;
    }
}

TEST_F (OutputStage, LowFocusNarrowsOnlyTheBass)
{
    // Only the third low-focus weight is set, so that setting is fully engaged.
    engine->setLowFocus (2.0);
    engine->outputStage.lowFocusWeights = { 0.0, 0.0, 1.0 };
    const double step = 2.0 * juce::MathConstants<double>::pi * 50.0 / 44100.0;
    double sideIn = 0.0, sideOut = 0.0, midIn = 0.0, midOut = 0.0;
    // A 50 Hz side signal (x, −x) must lose more than 20 dB, measured over the second half second.
    for (int i = 0; i < 44100; ++i)
    {
        const double x = 0.5 * std::sin (step * i);
        TarnwickDSP::NativePostFrame frame;
        const auto side = engine->finishNativeFrame (x, -x, 0.0, 0.0, frame);
        if (i >= 22050)
        {
            sideIn += x * x;
            sideOut += side.left * side.left;
        }
    }
    // The engine carries on from the side run; a 50 Hz mid signal (x, x) must pass within 0.1 dB.
    for (int i = 0; i < 44100; ++i)
    {
        const double x = 0.5 * std::sin (step * i);
        TarnwickDSP::NativePostFrame frame;
        const auto mid = engine->finishNativeFrame (x, x, 0.0, 0.0, frame);
        if (i >= 22050)
        {
            midIn += x * x;
            midOut += mid.left * mid.left;
        }
    }
    EXPECT_LT (10.0 * std::log10 (sideOut / sideIn), -20.0);
    EXPECT_NEAR (10.0 * std::log10 (midOut / midIn), 0.0, 0.1);
}
} // namespace
