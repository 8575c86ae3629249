/*
 * Drives the built VST3 plug-in through JUCE's VST3 host and checks what reaches the audio
 * callback. It covers the latency the host is told for each sample rate with look-ahead off and
 * on, bypass output matching the delayed input, float and double processing agreeing, a mono bus
 * matching a dual-mono stereo one, and the side-chain key's effect for each filter choice. Each
 * fixture builds on HostedPluginTest, whose SetUp makes a fresh instance; tests that need a second
 * configuration call TearDown and SetUp themselves. Bus layouts and parameters are set before
 * prepare, and the host's latency figure is read only after its message loop has run.
 */
#include "HostedPlugin.h"

#include <cmath>
#include <vector>

namespace
{
using tarnwick::host::HostedPluginTest;
using tarnwick::host::runMessageLoop;

// Parameters are set through the number the VST3 host knows them by.
class CallbackHostTest : public HostedPluginTest
{
protected:
    // Finds the parameter by hashing the plug-in's string ID into the VST3 number. It then sets
    // the value with setValueNotifyingHost so the host hears of the change. If the ID is not
    // found, the ASSERT ends only this helper; the calling test goes on.
    void setParameter (const char* pluginParameterID, float normalisedValue)
    {
        auto* parameter = parameterWithID (pluginParameterID);
        ASSERT_NE (parameter, nullptr) << pluginParameterID;
        parameter->setValueNotifyingHost (normalisedValue);
    }
};

// Long enough for the plug-in's 8 ms timer to run and the host to hear of the latency.
constexpr int latencySettleMs = 150;

// One sample rate and the oversampler latency expected there while look-ahead is off.
struct LatencyCase
{
    double sampleRate;
    int oversamplerLatency; // whole native samples of the 4x (up to 50 kHz) or 2x (up to 100 kHz) oversampler
};

// Lets gtest print a case as its rate, e.g. "48000 Hz", instead of as raw bytes.
void PrintTo (const LatencyCase& latencyCase, std::ostream* stream)
{
    *stream << latencyCase.sampleRate << " Hz";
}

class HostedLatency : public CallbackHostTest, public ::testing::WithParamInterface<LatencyCase>
{
protected:
    // Processes one 512-sample noise block (seed 1) with enough channels for every enabled bus.
    // This gives the plug-in a block in which to take up a changed parameter before the latency is
    // polled.
    void processOneBlock()
    {
        auto buffer = makeNoiseBlock<float> (512, 1);
        process (buffer);
    }
};

// The expected look-ahead latency comes from lookAheadLatency, e.g. lround(0.0093 × 48000) =
// lround(446.4) = 446 samples. Each check polls the host's message loop until the expected figure
// appears or 20 s pass, so a failure shows the last figure seen. Switching look-ahead off again
// checks that the latency falls back to the oversampler's, not just that it rose once.
TEST_P (HostedLatency, IsReportedForLookAheadOffAndOn)
{
    const auto [sampleRate, oversamplerLatency] = GetParam();
    const int lookAheadLatency = tarnwick::host::lookAheadLatency (sampleRate);

    prepare (sampleRate, 512);
    EXPECT_EQ (latencyOnceReported (oversamplerLatency), oversamplerLatency) << "after preparation";

    setParameter ("look_ahead", 1.0f);
    processOneBlock();
    EXPECT_EQ (latencyOnceReported (lookAheadLatency), lookAheadLatency) << "look-ahead on";

    setParameter ("look_ahead", 0.0f);
    processOneBlock();
    EXPECT_EQ (latencyOnceReported (oversamplerLatency), oversamplerLatency) << "look-ahead off again";
}

// The expected oversampler latency steps from 6 to 4 to 0 as the rate leaves the 4x and then the
// 2x range. Each instance is named by the whole-number rate, e.g. ".../96000".
INSTANTIATE_TEST_SUITE_P (Rates, HostedLatency,
                          ::testing::Values (LatencyCase { 44100.0, 6 }, LatencyCase { 48000.0, 6 },
                                             LatencyCase { 88200.0, 4 }, LatencyCase { 96000.0, 4 },
                                             LatencyCase { 192000.0, 0 }),
                          [] (const auto& info) { return std::to_string (static_cast<int> (info.param.sampleRate)); });

// Runs a continuous stream through the plug-in block by block and returns every output channel.
class HostedStream : public CallbackHostTest
{
protected:
    // Only whole blocks are processed: samples past the last full block are never sent through the
    // plug-in. The working block has as many channels as the larger of the input and output
    // totals. Channels the input lacks, such as a side-chain pair, are cleared every block, and
    // only the output channels are copied back. With the default 480, runs of 24000 and 48000
    // samples divide into exactly 50 and 100 blocks.
    template <typename Sample>
    juce::AudioBuffer<Sample> run (const juce::AudioBuffer<Sample>& input, int blockSize = 480)
    {
        juce::AudioBuffer<Sample> output (plugin->getTotalNumOutputChannels(), input.getNumSamples());
        const int channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        juce::AudioBuffer<Sample> block (channels, blockSize);
        for (int start = 0; start + blockSize <= input.getNumSamples(); start += blockSize)
        {
            block.clear();
            for (int channel = 0; channel < juce::jmin (channels, input.getNumChannels()); ++channel)
                block.copyFrom (channel, 0, input, channel, start, blockSize);
            process (block);
            for (int channel = 0; channel < output.getNumChannels(); ++channel)
                output.copyFrom (channel, start, block, channel, 0, blockSize);
        }
        return output;
    }
};

// Runs once with the host's bypass parameter and once with the plug-in's own "bypass", each on a
// fresh instance. Look-ahead is switched on so the latency is above zero, and both settings are
// made before prepare. The message loop runs after the stream so getLatencySamples gives the
// settled figure. Indexing i - latency from sample 4800 stays in range only while the latency is
// at most 4800 samples.
TEST_F (HostedStream, BypassPlaysTheInputDelayedByTheLatency)
{
    for (const bool throughHostBypass : { true, false })
    {
        SCOPED_TRACE (throughHostBypass ? "host bypass" : "bypass parameter");
        TearDown();
        SetUp();
        auto* bypass = throughHostBypass ? plugin->getBypassParameter() : parameterWithID ("bypass");
        ASSERT_NE (bypass, nullptr);
        setParameter ("look_ahead", 1.0f);
        bypass->setValueNotifyingHost (1.0f);
        prepare (48000.0, 480);

        const auto input = tarnwick::host::makeNoise<float> (2, 48000, 5);
        const auto output = run (input);
        runMessageLoop (latencySettleMs);
        const int latency = plugin->getLatencySamples();
        ASSERT_GT (latency, 0);

        // Past the bypass ramp and the fade-in after preparation the output is the input, late.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 4800; i < output.getNumSamples(); ++i)
                ASSERT_NEAR (output.getSample (channel, i), input.getSample (channel, i - latency), 1e-6f)
                    << "channel " << channel << " sample " << i;
    }
}

// The double input is copied from the float noise, so both runs see the same values. A fresh
// instance between the runs keeps the first run's state out of the second. Both runs get the same
// makeup setting, and every sample of both channels must agree within 1e-6.
TEST_F (HostedStream, FloatAndDoubleProcessingAgree)
{
    const auto input = tarnwick::host::makeNoise<float> (2, 24000, 11);
    juce::AudioBuffer<double> inputDouble (2, input.getNumSamples());
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            inputDouble.setSample (channel, i, input.getSample (channel, i));

    setParameter ("makeup", 0.5f);
    prepare (48000.0, 480, juce::AudioProcessor::singlePrecision);
    const auto single = run (input);

    TearDown();
    SetUp();
    setParameter ("makeup", 0.5f);
    prepare (48000.0, 480, juce::AudioProcessor::doublePrecision);
    const auto twice = run (inputDouble);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (single.getSample (channel, i), twice.getSample (channel, i), 1e-6)
                << "channel " << channel << " sample " << i;
}

// The stereo run uses the default layout. The second instance is switched to mono in and out
// before prepare, since layouts cannot change while the plug-in is active. The RMS check stops a
// silent output from matching trivially.
TEST_F (HostedStream, AMonoBusMatchesTheLeftChannelOfADualMonoStereoBus)
{
    auto mono = tarnwick::host::makeNoise<float> (1, 24000, 13, 0.3f);
    juce::AudioBuffer<float> dualMono (2, mono.getNumSamples());
    dualMono.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    dualMono.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());

    prepare (48000.0, 480);
    const auto stereoOut = run (dualMono);

    TearDown();
    SetUp();
    auto layout = plugin->getBusesLayout();
    layout.getChannelSet (true, 0) = juce::AudioChannelSet::mono();
    layout.getChannelSet (false, 0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (plugin->setBusesLayout (layout));
    prepare (48000.0, 480);
    ASSERT_EQ (plugin->getTotalNumOutputChannels(), 1);
    const auto monoOut = run (mono);

    EXPECT_GT (monoOut.getRMSLevel (0, 0, monoOut.getNumSamples()), 0.01f);
    for (int i = 0; i < mono.getNumSamples(); ++i)
        ASSERT_NEAR (monoOut.getSample (0, i), stereoOut.getSample (0, i), 1e-6f) << "sample " << i;
}

// A quiet tone on the main channels 0 and 1, below the threshold on its own, and noise as the key on
// channels 2 and 3; "Push" lowers the threshold so a loud key reduces clearly.
class HostedSidechain : public HostedStream
{
protected:
    // Each call builds a fresh instance and enables the side-chain bus, so the buffer has four
    // channels. It picks the side-chain choice by its display text and runs one second at 48 kHz.
    // gtest's ASSERT cannot be used in a function that returns a value, so a missing parameter is
    // an EXPECT failure followed by an empty buffer.
    juce::AudioBuffer<float> runWithKey (const char* sidechainChoice, float keyAmplitude)
    {
        TearDown();
        SetUp();
        EXPECT_TRUE (plugin->enableAllBuses());
        auto* mode = parameterWithID ("sc_hpf");
        EXPECT_NE (mode, nullptr);
        if (mode == nullptr)
            return {};
        mode->setValueNotifyingHost (mode->getValueForText (sidechainChoice));
        setParameter ("threshold_mode", 1.0f);
        prepare (48000.0, 480);

        constexpr int length = 48000;
        juce::AudioBuffer<float> input (4, length);
        for (int i = 0; i < length; ++i)
        {
            const auto tone =
                0.1f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * static_cast<float> (i) / 48000.0f);
            input.setSample (0, i, tone);
            input.setSample (1, i, tone);
        }
        // Noise with seed 17 scaled by keyAmplitude goes onto channels 2 and 3; an amplitude of 0
        // gives a silent key.
        const auto key = tarnwick::host::makeNoise<float> (2, length, 17, keyAmplitude);
        input.copyFrom (2, 0, key, 0, 0, length);
        input.copyFrom (3, 0, key, 1, 0, length);
        return run (input);
    }

    // RMS of channel 0 over the second half only, e.g. samples 24000 to 47999 of a 48000-sample
    // run, which leaves out the start after preparation.
    static float tailRms (const juce::AudioBuffer<float>& output)
    {
        const int start = output.getNumSamples() / 2;
        return output.getRMSLevel (0, start, output.getNumSamples() - start);
    }
};

TEST_F (HostedSidechain, ALoudKeyDucksTheMainSignalUnderEXT)
{
    const auto quietKey = runWithKey ("EXT", 0.0f);
    const auto loudKey = runWithKey ("EXT", 1.0f);
    // The loud-key tail level over the silent-key tail level, in dB. Below -1.5 dB means the key
    // pulled the main signal down.
    const auto reductionDb = juce::Decibels::gainToDecibels (tailRms (loudKey) / tailRms (quietKey));
    EXPECT_LT (reductionDb, -1.5f);
}

TEST_F (HostedSidechain, TheKeyIsIgnoredUnder120Hz)
{
    const auto quietKey = runWithKey ("120Hz", 0.0f);
    const auto loudKey = runWithKey ("120Hz", 1.0f);
    // Exact equality: under the 120Hz choice, a full-scale noise key may not change a single
    // left-channel sample compared with a silent key.
    for (int i = 0; i < quietKey.getNumSamples(); ++i)
        ASSERT_EQ (quietKey.getSample (0, i), loudKey.getSample (0, i)) << "sample " << i;
}
} // namespace
