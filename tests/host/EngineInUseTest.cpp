#include "HostedPlugin.h"

#include <cmath>
#include <string>
#include <vector>

// The compressor as a mix engineer meets it in a DAW: loud low end, a gated side-chain key.
namespace
{
using tarnwick::host::HostedPluginTest;

constexpr double twoPi = 6.283185307179586476925;

class EngineInUse : public HostedPluginTest
{
protected:
    void setChoice (const char* pluginParameterID, const char* choice)
    {
        auto* parameter = parameterWithID (pluginParameterID);
        ASSERT_NE (parameter, nullptr) << pluginParameterID;
        parameter->setValueNotifyingHost (parameter->getValueForText (choice));
    }

    // Runs a signal through in host blocks; channels beyond the input's stay silent.
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int blockSize = 512)
    {
        const int channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, input.getNumSamples());
        buffer.clear();
        for (int channel = 0; channel < juce::jmin (channels, input.getNumChannels()); ++channel)
            buffer.copyFrom (channel, 0, input, channel, 0, input.getNumSamples());
        return tarnwick::host::processInBlocks (*plugin, buffer, blockSize);
    }
};

struct LoudCase
{
    const char* name;
    double rate;
    const char* sideChain;
    float inputTrim; // normalised: 1 is +12 dB
    double amplitude;
    double frequency;
    bool listen;
};

// Loud low end used to trip the engine's guard, which zeroed the output and restarted it: a
// full-scale step every few hundred milliseconds. Played through, the output never steps like that.
TEST_F (EngineInUse, LoudLowEndPlaysWithoutResets)
{
    const LoudCase cases[] = {
        { "0 dBFS 30 Hz, +12 dB input, 60 Hz filter, 96 kHz", 96000.0, "60Hz", 1.0f, 1.0, 30.0, false },
        { "+6 dBFS 40 Hz, 60 Hz filter, 384 kHz", 384000.0, "60Hz", 0.5f, 2.0, 40.0, false },
        { "+24 dBFS 100 Hz listening, 48 kHz", 48000.0, "Off", 0.5f, 15.85, 100.0, true },
    };
    for (const auto& c : cases)
    {
        TearDown();
        SetUp();
        setChoice ("sc_hpf", c.sideChain);
        setNormalised ("input_trim", c.inputTrim);
        setNormalised ("listen", c.listen ? 1.0f : 0.0f);
        prepare (c.rate, 512);

        const int length = static_cast<int> (0.8 * c.rate);
        juce::AudioBuffer<float> input (2, length);
        for (int i = 0; i < length; ++i)
            for (int channel = 0; channel < 2; ++channel)
                input.setSample (channel, i,
                                 static_cast<float> (c.amplitude * std::sin (twoPi * c.frequency * i / c.rate)));
        const auto output = run (input);

        const int settled = static_cast<int> (0.1 * c.rate);
        juce::AudioBuffer<float> tail (2, length - settled);
        for (int channel = 0; channel < 2; ++channel)
            tail.copyFrom (channel, 0, output, channel, settled, length - settled);
        EXPECT_TRUE (tarnwick::host::allFinite (output)) << c.name;
        // A sine of this frequency moves by at most 2 pi f / rate of its peak per sample.
        const double ownStep = 2.0 * twoPi * c.frequency / c.rate * tarnwick::host::peakMagnitude (tail);
        EXPECT_LT (tarnwick::host::largestStep (tail), ownStep + 0.01) << c.name;
    }
}

// A quiet tone on the main input and a key that plays for half a second and stops for half a second.
TEST_F (EngineInUse, AGatedKeyDucksEveryTypeWhileItPlays)
{
    constexpr double rate = 48000.0;
    constexpr int half = 24000;
    constexpr int cycles = 3;
    for (const char* type : { "Type 1", "Type 2", "Type 3" })
    {
        TearDown();
        SetUp();
        ASSERT_TRUE (plugin->enableAllBuses());
        setChoice ("sc_hpf", "EXT");
        setChoice ("style", type);
        prepare (rate, 480);

        juce::AudioBuffer<float> input (4, 2 * half * cycles);
        juce::Random random (3);
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const auto tone = static_cast<float> (0.1 * std::sin (twoPi * 1000.0 * i / rate));
            const bool keyOn = (i / half) % 2 == 0;
            input.setSample (0, i, tone);
            input.setSample (1, i, tone);
            input.setSample (2, i, keyOn ? 2.0f * random.nextFloat() - 1.0f : 0.0f);
            input.setSample (3, i, keyOn ? 2.0f * random.nextFloat() - 1.0f : 0.0f);
        }
        const auto output = run (input, 480);

        // The last cycle: the key plays in its first half, then the tone is left alone.
        const int start = 2 * half * (cycles - 1);
        const auto playing = output.getRMSLevel (0, start + half / 5, half - half / 5);
        const auto stopped = output.getRMSLevel (0, start + half + half / 5, half - half / 5);
        const auto reductionDb = juce::Decibels::gainToDecibels (playing / stopped);
        EXPECT_LT (reductionDb, -0.25f) << type;
        // Right after the key stops the reduction eases; it never deepens past what the key caused.
        const auto justAfter = output.getRMSLevel (0, start + half, 4800);
        EXPECT_GE (juce::Decibels::gainToDecibels (justAfter / stopped), reductionDb - 0.1f) << type;
    }
}

// Playback starting straight into drums (decaying noise bursts at 120 BPM, accented every other
// beat): the level match must not push the output above the level it settles at.
TEST_F (EngineInUse, PlaybackStartingIntoDrumsNeverRisesAboveItsSettledLevel)
{
    constexpr double rate = 48000.0;
    constexpr int beat = 24000;
    constexpr int length = 8 * 2 * beat;
    prepare (rate, 512);

    juce::AudioBuffer<float> input (2, length);
    juce::Random random (41);
    for (int i = 0; i < length; ++i)
    {
        const double accent = (i / beat) % 2 == 0 ? 0.9 : 0.6;
        const auto burst = static_cast<float> (accent * std::exp (-(i % beat + 3000) / (0.1 * rate)) *
                                               (2.0 * random.nextDouble() - 1.0));
        input.setSample (0, i, burst);
        input.setSample (1, i, burst);
    }
    const auto output = run (input);

    // Two-beat levels, slid along in 25 ms steps, against the last one.
    std::vector<float> levels;
    for (int start = 0; start + 2 * beat <= length; start += 1200)
        levels.push_back (juce::Decibels::gainToDecibels (output.getRMSLevel (0, start, 2 * beat)));
    const float settled = levels.back();
    EXPECT_LT (*std::max_element (levels.begin(), levels.end()), settled + 1.5f);
}
} // namespace
