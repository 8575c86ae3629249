/*
 * Drives a hosted instance with hostile control and input and checks the audio stays sane, in both
 * single and double precision. One test sets every parameter to random values at each block over
 * ten seconds of noise, one toggles bypass and listen at random block starts over a steady tone
 * and bounds the largest sample-to-sample step, and one feeds NaN and infinite samples and checks
 * that output stays finite and that level returns afterwards. Each fixture takes the processing
 * precision as its parameter, prepares with it and then runs a templated body in the matching
 * sample type.
 */
#include "HostedPlugin.h"

#include <string>

namespace
{
using tarnwick::host::HostedPluginTest;
using Precision = juce::AudioProcessor::ProcessingPrecision;

// The output clip's ceiling (listen plays the removed signal without the clip, so the programme is
// kept at a level that full input trim cannot push past it).
constexpr double clipCeiling = 1.22;
// Noise amplitude for the automation test; the clip ceiling above is set with this level in mind.
constexpr float programmeAmplitude = 0.25f;

// Gives the parameterised instances readable suffixes, Double or Float, instead of index numbers.
std::string precisionName (const ::testing::TestParamInfo<Precision>& info)
{
    return info.param == juce::AudioProcessor::doublePrecision ? "Double" : "Float";
}

class HostedInPrecision : public HostedPluginTest, public ::testing::WithParamInterface<Precision>
{
protected:
    // Chooses which sample type the templated bodies run in; it must match the precision passed to
    // prepare.
    bool isDouble() const { return GetParam() == juce::AudioProcessor::doublePrecision; }
};

class Automation : public HostedInPrecision
{
protected:
    template <typename Sample>
    void run()
    {
        constexpr double rate = 44100.0;
        constexpr int blockSize = 32;
        // Small blocks so parameters change often: 10 s at 44100 Hz is 441000 samples, about 13782
        // blocks of 32.
        prepare (rate, blockSize, GetParam());

        // Fixed seeds for the noise and for the random parameter values make each failure
        // reproducible.
        auto input =
            tarnwick::host::makeNoise<Sample> (2, static_cast<int> (10.0 * rate), 29, Sample (programmeAmplitude));
        juce::Random random (31);
        const auto& parameters = plugin->getParameters();
        const auto output = tarnwick::host::processInBlocks (*plugin, input, blockSize,
                                                             [&] (int)
                                                             {
                                                                 // Every parameter is set, bypass, listen and
                                                                 // look-ahead included, so mode switches and latency
                                                                 // changes happen mid-stream too.
                                                                 for (auto* parameter : parameters)
                                                                     parameter->setValue (random.nextFloat());
                                                             });

        EXPECT_TRUE (tarnwick::host::allFinite (output));
        EXPECT_FALSE (tarnwick::host::anySubnormal (output));
        // Checked against the output clip's ceiling, so no random setting may push the peak past
        // it.
        EXPECT_LE (tarnwick::host::peakMagnitude (output), clipCeiling);
    }
};

TEST_P (Automation, EveryParameterEvery32SamplesStaysFiniteAndUnderTheCeiling)
{
    if (isDouble())
        run<double>();
    else
        run<float>();
}

INSTANTIATE_TEST_SUITE_P (Precisions, Automation,
                          ::testing::Values (juce::AudioProcessor::singlePrecision,
                                             juce::AudioProcessor::doublePrecision),
                          precisionName);

// Bypass and listen toggled at random block starts over a steady tone that the compressor works on:
// both ramp, so the output never steps further between samples than twice the tone itself does.
class SwitchRamps : public HostedInPrecision
{
protected:
    template <typename Sample>
    void run()
    {
        constexpr double rate = 44100.0;
        constexpr int blockSize = 64;
        prepare (rate, blockSize, GetParam());

        juce::AudioBuffer<Sample> tone (2, static_cast<int> (4.0 * rate));
        for (int i = 0; i < tone.getNumSamples(); ++i)
        {
            // A 110 Hz sine at 0.5 steps at most about 0.5 * 2π * 110 / 44100 ≈ 0.0078 between
            // samples, so the bound below is about 0.016.
            const auto value = Sample (0.5 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * i / rate));
            tone.setSample (0, i, value);
            tone.setSample (1, i, value);
        }

        juce::Random random (37);
        auto* bypass = parameterWithID ("bypass");
        auto* listen = parameterWithID ("listen");
        ASSERT_NE (bypass, nullptr);
        ASSERT_NE (listen, nullptr);
        // Half a second, 22050 samples, lets the compressor settle on the tone before any
        // switching starts.
        const auto settled = static_cast<int> (0.5 * rate);
        const auto output =
            tarnwick::host::processInBlocks (*plugin, tone, blockSize,
                                             [&] (int start)
                                             {
                                                 // Nothing toggles before settling; after it, each
                                                 // block start has a 1 in 12 chance of a toggle.
                                                 if (start < settled || random.nextInt (12) != 0)
                                                     return;
                                                 auto* toggled = random.nextBool() ? bypass : listen;
                                                 // Flips the chosen switch: a value below 0.5 goes to
                                                 // 1, anything else to 0.
                                                 toggled->setValue (toggled->getValue() < 0.5f ? 1.0f : 0.0f);
                                             });

        // The first half second is dropped so that the onset of the tone does not count as a
        // click.
        juce::AudioBuffer<Sample> afterSettling (2, output.getNumSamples() - settled);
        for (int channel = 0; channel < 2; ++channel)
            afterSettling.copyFrom (channel, 0, output, channel, settled, afterSettling.getNumSamples());
        EXPECT_TRUE (tarnwick::host::allFinite (afterSettling));
        EXPECT_LE (tarnwick::host::largestStep (afterSettling), 2.0 * tarnwick::host::largestStep (tone));
    }
};

TEST_P (SwitchRamps, BypassAndListenTogglesMakeNoClicks)
{
    if (isDouble())
        run<double>();
    else
        run<float>();
}

INSTANTIATE_TEST_SUITE_P (Precisions, SwitchRamps,
                          ::testing::Values (juce::AudioProcessor::singlePrecision,
                                             juce::AudioProcessor::doublePrecision),
                          precisionName);

// Non-finite samples from a broken upstream plug-in: the output stays finite and the audio comes
// back within half a second.
class NonFiniteInput : public HostedInPrecision
{
protected:
    template <typename Sample>
    void run (bool bypassed)
    {
        constexpr double rate = 44100.0;
        constexpr int blockSize = 256;
        // Bypass is set before prepare so that the bypassed run is bypassed from its first block.
        if (bypassed)
            parameterWithID ("bypass")->setValue (1.0f);
        prepare (rate, blockSize, GetParam());

        const auto second = static_cast<int> (rate);
        // Three seconds of noise: the bad samples start at one second and the checks need the half
        // second before them and the half second after the last one.
        auto input = tarnwick::host::makeNoise<Sample> (2, 3 * second, 41);
        const auto badStart = second;
        // Channel 0 gets 16 consecutive NaNs; the infinities below are single samples of either
        // sign on either channel.
        for (int i = badStart; i < badStart + 16; ++i)
            input.setSample (0, i, std::numeric_limits<Sample>::quiet_NaN());
        input.setSample (1, badStart + 3, std::numeric_limits<Sample>::infinity());
        input.setSample (1, badStart + 700, -std::numeric_limits<Sample>::infinity());
        input.setSample (0, badStart + 5000, std::numeric_limits<Sample>::infinity());

        const auto output = tarnwick::host::processInBlocks (*plugin, input, blockSize);
        // The helper returns -1 when no sample is non-finite.
        EXPECT_EQ (tarnwick::host::firstNonFiniteSample (output), -1) << "the bad input starts at " << badStart;

        // Reference level from channel 0 over the half second just before the bad input.
        const auto before = output.getRMSLevel (0, second / 2, second / 2);
        // Measured half a second after the last bad sample: 44100 + 5000 + 22050 = 71150, over a
        // window of 4410 samples on each channel.
        const auto recovered = badStart + 5000 + second / 2;
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_GT (output.getRMSLevel (channel, recovered, second / 10), 0.5 * before) << "channel " << channel;
    }

    void runInPrecision (bool bypassed)
    {
        if (isDouble())
            run<double> (bypassed);
        else
            run<float> (bypassed);
    }
};

TEST_P (NonFiniteInput, OutputStaysFiniteAndAudioReturns)
{
    runInPrecision (false);
}

TEST_P (NonFiniteInput, OutputStaysFiniteAndAudioReturnsWhileBypassed)
{
    runInPrecision (true);
}

INSTANTIATE_TEST_SUITE_P (Precisions, NonFiniteInput,
                          ::testing::Values (juce::AudioProcessor::singlePrecision,
                                             juce::AudioProcessor::doublePrecision),
                          precisionName);
} // namespace
