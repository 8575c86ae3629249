/*
 * Restores a plug-in state through the hosted instance and checks the result. stateSavedAt builds
 * a second instance, moves it to the storedSettings values, prepares it at a given rate, plays one
 * block and saves it. Each test restores those bytes into the fixture's plug-in while audio runs,
 * at another rate, or idle. The tests then check the parameter values, the reported latency
 * against the measured delay of an impulse, or that the saved bytes come back unchanged.
 * expectLatencyIsTheDryDelay sets mix to 0, so it must run after expectStoredSettings, which
 * expects mix at 0.6.
 */
#include "Deadline.h"
#include "HostedPlugin.h"

#include <atomic>
#include <future>
#include <thread>

namespace
{
using tarnwick::host::createHostedInstance;
using tarnwick::host::HostedPluginTest;

// Settings away from the defaults, look-ahead among them so the latency changes with the state.
const std::pair<const char*, float> storedSettings[] = {
    { "look_ahead", 1.0f }, { "style", 0.5f },    { "makeup", 0.4f },      { "mix", 0.6f },
    { "curvo_eq", 0.3f },   { "presence", 1.0f }, { "output_trim", 0.7f }, { "threshold_mode", 1.0f },
};

class HostedState : public HostedPluginTest
{
protected:
    // A project saved by another instance, prepared at `rate`, after it played a little.
    static juce::MemoryBlock stateSavedAt (double rate)
    {
        juce::String error;
        auto other = createHostedInstance (error);
        // EXPECT_NE lets the function carry on, so a failed creation returns an empty block and
        // the caller's ASSERT_GT on its size stops the test.
        EXPECT_NE (other, nullptr) << error;
        if (other == nullptr)
            return {};
        // Settings are matched by comparing hosted IDs with vst3ParameterID, so an id that matches
        // no parameter sets nothing.
        for (const auto& [id, value] : storedSettings)
            for (auto* parameter : other->getParameters())
                if (hostedParameterID (*parameter) == vst3ParameterID (id))
                    parameter->setValue (value);
        // The queued parameter changes reach the processor with the next block, so one block is
        // played before the state is saved.
        other->prepareToPlay (rate, 512);
        auto block = tarnwick::host::makeNoise<float> (2, 512, 1);
        juce::MidiBuffer midi;
        other->processBlock (block, midi);
        tarnwick::host::runMessageLoop (50);
        juce::MemoryBlock state;
        other->getStateInformation (state);
        other->releaseResources();
        return state;
    }

    void expectStoredSettings()
    {
        // The tolerance of 0.02 is in normalised units.
        for (const auto& [id, value] : storedSettings)
            EXPECT_NEAR (parameterWithID (id)->getValue(), value, 0.02f) << id;
    }

    // Measures the dry delay (mix 0) and compares it with what the host reads.
    void expectLatencyIsTheDryDelay (double rate)
    {
        // With mix at 0 only the dry, delayed path is heard, so the loudest output sample is the
        // delayed impulse.
        setNormalised ("mix", 0.0f);
        // Processing 0.3 s of silence gives the latency change time to settle and be reported
        // before it is read. At 48 kHz that is 14400 samples, about 28 blocks of 512.
        juce::AudioBuffer<float> settle (2, static_cast<int> (0.3 * rate));
        settle.clear();
        tarnwick::host::processInBlocks (*plugin, settle, 512);
        const auto latency = reportedLatency();

        // The extra 1024 samples keep the delayed impulse inside the buffer. With a latency of
        // 480, the peak falls at sample 490.
        juce::AudioBuffer<float> impulse (2, latency + 1024);
        impulse.clear();
        impulse.setSample (0, 10, 0.5f);
        impulse.setSample (1, 10, 0.5f);
        const auto output = tarnwick::host::processInBlocks (*plugin, impulse, 512);
        // loudest moves only on a strictly larger magnitude, so a tie keeps the earlier sample. A
        // peak at 490 gives 490 − 10 = 480, which must equal the reported latency.
        int loudest = 0;
        for (int i = 0; i < output.getNumSamples(); ++i)
            if (std::abs (output.getSample (0, i)) > std::abs (output.getSample (0, loudest)))
                loudest = i;
        EXPECT_EQ (loudest - 10, latency);
    }
};

TEST_F (HostedState, RestoredWhileAudioRunsTakesEffectAndKeepsLatencyRight)
{
    const auto state = stateSavedAt (48000.0);
    ASSERT_GT (state.getSize(), 0u);
    prepare (48000.0, 512);

    std::atomic<bool> stop { false };
    auto audio = std::async (std::launch::async,
                             [&]
                             {
                                 auto block = makeNoiseBlock<float> (512, 3);
                                 bool finite = true;
                                 while (! stop)
                                 {
                                     // Each pass processes a fresh copy of the same noise rather
                                     // than the previous output.
                                     auto copy = block;
                                     process (copy);
                                     finite = finite && tarnwick::host::allFinite (copy);
                                     std::this_thread::sleep_for (std::chrono::microseconds (500));
                                 }
                                 return finite;
                             });
    // The audio thread is already running when the restore lands, and the later message loop lets
    // the latency report arrive before stop is set.
    tarnwick::host::runMessageLoop (50);
    plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    tarnwick::host::runMessageLoop (100);
    stop = true;
    EXPECT_TRUE (tarnwick::test::finish (audio, "the audio thread")) << "non-finite output";

    expectStoredSettings();
    expectLatencyIsTheDryDelay (48000.0);
}

TEST_F (HostedState, SavedAtAnotherRateRestoresWithTheLatencyOfThisRate)
{
    const auto state = stateSavedAt (96000.0);
    ASSERT_GT (state.getSize(), 0u);
    // The state was saved at 96 kHz but is restored at 44.1 kHz, so the latency checked below must
    // be the one for 44.1 kHz.
    prepare (44100.0, 512);
    plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    auto block = makeNoiseBlock<float> (512, 5);
    process (block);
    EXPECT_TRUE (tarnwick::host::allFinite (block));
    expectStoredSettings();
    expectLatencyIsTheDryDelay (44100.0);
}

// A validator restores a state and reads it back: the bytes must be the ones it gave, whether the
// plug-in is idle or playing, and for a state from another instance as well as its own.
TEST_F (HostedState, BytesAfterARestoreEqualTheBytesRestored)
{
    const auto foreign = stateSavedAt (96000.0);
    ASSERT_GT (foreign.getSize(), 0u);

    // The plug-in is still unprepared here. Saving right after the restore must give back the
    // foreign bytes, both the component part and the whole block.
    plugin->setStateInformation (foreign.getData(), static_cast<int> (foreign.getSize()));
    juce::MemoryBlock idle;
    plugin->getStateInformation (idle);
    EXPECT_EQ (tarnwick::host::componentState (idle), tarnwick::host::componentState (foreign));
    EXPECT_EQ (idle, foreign);

    prepare (44100.0, 512);
    auto block = makeNoiseBlock<float> (512, 7);
    process (block);
    tarnwick::host::runMessageLoop (50);
    juce::MemoryBlock own;
    plugin->getStateInformation (own);
    // While playing, the plug-in restores its own saved state, and only the component part of the
    // next save is compared.
    plugin->setStateInformation (own.getData(), static_cast<int> (own.getSize()));
    process (block);
    juce::MemoryBlock playing;
    plugin->getStateInformation (playing);
    EXPECT_EQ (tarnwick::host::componentState (playing), tarnwick::host::componentState (own));
}
} // namespace
