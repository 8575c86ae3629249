/*
 * Unit tests that drive TarnwickAudioProcessor directly, reaching into its parameter pointers,
 * engine, latency hand-over, restore generation and telemetry. They check that audio passes
 * through unchanged before preparation. They check that parameter snapshots read plain values,
 * fall back to defaults without parameter pointers, and are refused during a restore. They check
 * that a latency change reaches listeners only from timerCallback, that parameter bypass and host
 * bypass sound the same, and that reset leaves the queues and the reported latency alone.
 * PreparedProcessor attaches a LatencyListener and prepares at 48 kHz with 512-sample blocks
 * before each test.
 */
#include "plugin/ParameterLayout.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Processor = TarnwickAudioProcessor;
namespace ids = tarnwick::params;

template <typename Sample>
juce::AudioBuffer<Sample> noise (int channels, int samples, juce::int64 seed)
{
    // Samples are uniform in [-0.5, 0.5), and the fixed seed makes them reproducible. A nextDouble
    // of 0.75 gives 0.5 × (1.5 − 1) = 0.25.
    juce::Random random (seed);
    juce::AudioBuffer<Sample> buffer (channels, samples);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (channel, i, Sample (0.5 * (2.0 * random.nextDouble() - 1.0)));
    return buffer;
}

void setPlain (Processor& processor, const char* id, float plainValue)
{
    // The id must name a parameter in the processor's tree. The plain value is mapped through that
    // parameter's range into 0..1 before it is set.
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// Counts the latency notifications a host would receive.
struct LatencyListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    // Only changes flagged as latency changes are counted; parameter changes are ignored.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
    int latencyChanges = 0;
};

template <typename Sample>
void expectAudioBeforePreparationComesBackUnchanged()
{
    Processor processor;
    const auto input = noise<Sample> (2, 256, 3);
    auto buffer = input;
    juce::MidiBuffer midi;
    // The processor is never prepared, yet both the normal and the bypassed call must return the
    // input bit for bit.
    processor.processBlock (buffer, midi);
    processor.processBlockBypassed (buffer, midi);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (channel, i), input.getSample (channel, i));
}

TEST (AudioCallback, AudioBeforePreparationComesBackUnchanged)
{
    expectAudioBeforePreparationComesBackUnchanged<float>();
    // Each sample type has its own processBlock overload, so both are exercised.
    expectAudioBeforePreparationComesBackUnchanged<double>();
}

TEST (AudioCallback, SnapshotFallsBackToDefaultsWithoutParameters)
{
    Processor processor;
    setPlain (processor, ids::mix, 0.25f);
    setPlain (processor, ids::auditionMatch, 0.0f);
    setPlain (processor, ids::curvoEq, 0.9f);
    // With every cached parameter pointer null, the snapshot must use defaults and ignore the
    // values set above. Mix was set to 0.25 but must read 1.0, curvoEq 0.9 must read 0.5, and
    // auditionMatch off must read on.
    for (auto** pointer :
         { &processor.scHPFValue, &processor.styleValue, &processor.curvoEQValue, &processor.presenceValue,
           &processor.makeupValue, &processor.inputTrimValue, &processor.outputTrimValue, &processor.lookAheadValue,
           &processor.mixValue, &processor.grooveHoldValue, &processor.thresholdModeValue, &processor.listenValue,
           &processor.auditionMatchValue, &processor.lowFocusValue, &processor.autoInputValue,
           &processor.externalTrimValue })
        *pointer = nullptr;
    // A slot of 7 is expected to come back as 3.
    processor.activeMemorySlot = 7;

    Processor::DSPParameterSnapshot snapshot;
    // The snapshot is pre-filled with non-default values, so the checks prove that the capture
    // overwrote them.
    snapshot.mix = 0.0f;
    snapshot.auditionMatch = false;
    ASSERT_TRUE (processor.captureDSPParameterSnapshot (snapshot));
    EXPECT_FLOAT_EQ (snapshot.mix, 1.0f);
    EXPECT_FLOAT_EQ (snapshot.curvoEQ, 0.5f);
    EXPECT_TRUE (snapshot.auditionMatch);
    EXPECT_EQ (snapshot.activeSlot, 3);
}

TEST (AudioCallback, SnapshotReadsThePlainParameterValues)
{
    Processor processor;
    setPlain (processor, ids::inputTrim, -6.0f);
    setPlain (processor, ids::scHpf, 3.0f);
    setPlain (processor, ids::lookAhead, 1.0f);
    setPlain (processor, ids::auditionMatch, 0.0f);
    processor.activeMemorySlot = 2;

    Processor::DSPParameterSnapshot snapshot;
    ASSERT_TRUE (processor.captureDSPParameterSnapshot (snapshot));
    // The trim passes through the normalised range and back, so it is compared within 1e-5.
    EXPECT_NEAR (snapshot.inputTrim, -6.0f, 1e-5f);
    EXPECT_FLOAT_EQ (snapshot.scHPF, 3.0f);
    EXPECT_TRUE (snapshot.lookAhead);
    EXPECT_FALSE (snapshot.auditionMatch);
    EXPECT_EQ (snapshot.activeSlot, 2);
}

class PreparedProcessor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The listener is attached before prepareToPlay, so notifications from the preparation are
        // counted too. Tests that count reset latencyChanges first.
        processor.addListener (&listener);
        processor.prepareToPlay (48000.0, 512);
    }
    void TearDown() override { processor.removeListener (&listener); }

    void processNoiseBlock (int samples = 512)
    {
        // The pre-incremented seed gives each block new noise, with as many channels as the
        // processor has inputs.
        auto buffer = noise<float> (processor.getTotalNumInputChannels(), samples, ++seed);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    Processor processor;
    LatencyListener listener;
    juce::int64 seed = 0;
};

TEST_F (PreparedProcessor, LatencyChangeReachesTheHostAtTheNextTimerTick)
{
    const int before = processor.getLatencySamples();
    EXPECT_EQ (before, processor.dsp.latencySamples);
    listener.latencyChanges = 0;

    setPlain (processor, ids::lookAhead, 1.0f);
    processNoiseBlock();
    const int after = processor.dsp.latencySamples;
    ASSERT_NE (after, before) << "look-ahead changes the engine's latency";
    // The block moves dsp.latencySamples, but the latency the host reads, and its notification,
    // wait for timerCallback.
    EXPECT_EQ (processor.getLatencySamples(), before) << "the audio thread never tells the host";
    EXPECT_EQ (listener.latencyChanges, 0);

    processor.timerCallback();
    EXPECT_EQ (processor.getLatencySamples(), after);
    EXPECT_EQ (listener.latencyChanges, 1);

    processNoiseBlock();
    processor.timerCallback();
    // The second tick finds the latency already reported and sends nothing.
    EXPECT_EQ (listener.latencyChanges, 1) << "an unchanged latency is not reported again";
}

// The host releases the plug-in from inside its own deactivation: nothing is asked of the host
// there, and a change the last blocks published reaches it from the next timer tick.
TEST_F (PreparedProcessor, ReleasingAsksNothingOfTheHostAndTheTimerStillReports)
{
    const int before = processor.getLatencySamples();
    setPlain (processor, ids::lookAhead, 1.0f);
    processNoiseBlock();
    ASSERT_NE (processor.dsp.latencySamples, before);
    listener.latencyChanges = 0;

    // releaseResources neither reports the pending latency nor changes the reported one; the next
    // timer tick does both.
    processor.releaseResources();
    EXPECT_EQ (processor.getLatencySamples(), before);
    EXPECT_EQ (listener.latencyChanges, 0);

    processor.timerCallback();
    EXPECT_EQ (processor.getLatencySamples(), processor.dsp.latencySamples);
    EXPECT_EQ (listener.latencyChanges, 1);
}

// A host that prepares again from inside the notification of a latency the timer reports: the
// preparation's latency is the one the host ends with, and it is told of it.
TEST_F (PreparedProcessor, APreparationInsideTheTimersLatencyReportHasTheLastWord)
{
    // The first latency notification, from the timer, makes this host prepare again at 96 kHz. The
    // nested notification from that preparation is the second one, and the guard on latencyChanges
    // == 1 stops any further preparation. toldLatency keeps the latency read at the last call.
    struct PreparingHost : LatencyListener
    {
        explicit PreparingHost (Processor& p) : processor (p) {}
        void audioProcessorChanged (juce::AudioProcessor* changed, const ChangeDetails& details) override
        {
            if (! details.latencyChanged)
                return;
            LatencyListener::audioProcessorChanged (changed, details);
            toldLatency = processor.getLatencySamples();
            if (latencyChanges == 1)
                processor.prepareToPlay (96000.0, 512);
        }
        Processor& processor;
        int toldLatency = -1;
    } host (processor);
    processor.addListener (&host);

    setPlain (processor, ids::lookAhead, 1.0f);
    processNoiseBlock();
    const int timersLatency = processor.dsp.latencySamples;
    processor.timerCallback();
    processor.removeListener (&host);

    const int preparedLatency = processor.dsp.latencySamples;
    ASSERT_NE (preparedLatency, timersLatency) << "the preparation changes the latency";
    EXPECT_EQ (processor.getLatencySamples(), preparedLatency);
    EXPECT_EQ (host.toldLatency, preparedLatency);
    EXPECT_EQ (host.latencyChanges, 2);
}

TEST_F (PreparedProcessor, ABlockDuringARestoreKeepsThePreviousTargets)
{
    const int latencyBefore = processor.dsp.latencySamples;
    // With the generation at 1, the capture fails and the block keeps its previous targets.
    // Neither the latency nor the external-key target moves, and nothing is left for the timer. At
    // 2, all three change.
    processor.stateRestoreGeneration = 1;
    setPlain (processor, ids::lookAhead, 1.0f);
    setPlain (processor, ids::scHpf, 3.0f);
    Processor::DSPParameterSnapshot snapshot;
    EXPECT_FALSE (processor.captureDSPParameterSnapshot (snapshot));

    processNoiseBlock();
    EXPECT_EQ (processor.dsp.latencySamples, latencyBefore);
    EXPECT_FALSE (processor.externalKeyTargeted);
    EXPECT_FALSE (processor.latencyHandOver.hasUnreported());

    processor.stateRestoreGeneration = 2;
    processNoiseBlock();
    EXPECT_NE (processor.dsp.latencySamples, latencyBefore);
    EXPECT_TRUE (processor.externalKeyTargeted);
    EXPECT_TRUE (processor.latencyHandOver.hasUnreported());
}

TEST_F (PreparedProcessor, BypassStateFollowsTheLastBlockThatHadSamples)
{
    setPlain (processor, ids::bypass, 1.0f);
    processNoiseBlock();
    EXPECT_TRUE (processor.lastBlockBypassed.load());

    setPlain (processor, ids::bypass, 0.0f);
    // A block of zero samples leaves the bypass flag from the previous block.
    processNoiseBlock (0);
    EXPECT_TRUE (processor.lastBlockBypassed.load()) << "an empty block changes nothing";
    processNoiseBlock();
    EXPECT_FALSE (processor.lastBlockBypassed.load());

    auto buffer = noise<double> (2, 64, 9);
    juce::MidiBuffer midi;
    // The bypassed double-precision call sets the flag as well.
    processor.processBlockBypassed (buffer, midi);
    EXPECT_TRUE (processor.lastBlockBypassed.load());
}

// Host bypass and the bypass parameter take the same path through the engine.
TEST (AudioCallback, HostBypassSoundsLikeTheBypassParameter)
{
    Processor byParameter, byHost;
    // Bypass is set before preparation. For 20 blocks, each with new noise, the two processors'
    // outputs must match bit for bit.
    setPlain (byParameter, ids::bypass, 1.0f);
    byParameter.prepareToPlay (44100.0, 512);
    byHost.prepareToPlay (44100.0, 512);

    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        auto a = noise<float> (2, 512, block);
        auto b = a;
        byParameter.processBlock (a, midi);
        byHost.processBlockBypassed (b, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (a.getSample (channel, i), b.getSample (channel, i)) << block << " " << channel << " " << i;
    }
}

TEST_F (PreparedProcessor, ResetLeavesTheQueuesTheHistoryAndTheReportedLatencyAlone)
{
    // The telemetry history, its read sequence of 17 and a meter FIFO write index of 1 are filled
    // in first, so the test can see whether reset clears them.
    processor.telemetryHistory = std::make_unique<GraphTelemetryFrame[]> (Processor::telemetryHistorySize);
    processor.telemetryReadSequence = 17;
    processor.telemetryHistoryNextSequence = 17;
    VisualMeterFrame record;
    processor.dsp.meterFifoFrames[0] = record;
    processor.dsp.meterFifo.writeIndex = 1;
    const int latency = processor.getLatencySamples();
    listener.latencyChanges = 0;

    // reset must keep the telemetry sequence, the FIFO index and the reported latency, and must
    // send no latency notification.
    processor.reset();
    EXPECT_EQ (processor.telemetryReadSequence, 17u);
    EXPECT_EQ (processor.dsp.meterFifo.writeIndex.load(), 1);
    EXPECT_EQ (processor.getLatencySamples(), latency);
    EXPECT_EQ (listener.latencyChanges, 0);
}
} // namespace
