#include "Deadline.h"
#include "HostedPlugin.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{
using tarnwick::host::HostedPluginTest;

constexpr int blockSize = 512;
constexpr int audioBlocks = 500;

// Slot values a user could have stored, written into a saved state the way an edited project holds them.
struct SlotEdit
{
    int slot;
    const char* attribute;
    double value;
};

const SlotEdit slotEdits[] = {
    { 1, "makeup", 3.5 },
    { 2, "style", 2.0 },
    { 3, "mix", 0.25 },
};

juce::XmlElement* slotElement (juce::XmlElement& pluginState, int index)
{
    if (auto* memory = pluginState.getChildByName ("corvaneDSPMemory"))
        for (auto* slot : memory->getChildWithTagNameIterator ("slot"))
            if (slot->getIntAttribute ("index", -1) == index)
                return slot;
    return nullptr;
}

class ConcurrentHost : public HostedPluginTest
{
protected:
    // The audio thread: 500 blocks of noise while the test's other threads work, then a flag.
    std::future<bool> startAudio()
    {
        return std::async (std::launch::async,
                           [this]
                           {
                               auto source = makeNoiseBlock<float> (blockSize * 4, 43);
                               juce::AudioBuffer<float> block (source.getNumChannels(), blockSize);
                               juce::MidiBuffer midi;
                               bool finite = true;
                               for (int index = 0; index < audioBlocks; ++index)
                               {
                                   for (int channel = 0; channel < block.getNumChannels(); ++channel)
                                       block.copyFrom (channel, 0, source, channel, (index % 4) * blockSize, blockSize);
                                   plugin->processBlock (block, midi);
                                   finite = finite && tarnwick::host::allFinite (block);
                                   std::this_thread::sleep_for (std::chrono::microseconds (200));
                               }
                               audioDone = true;
                               return finite;
                           });
    }

    // The message thread keeps the host's message loop running (the VST3 host's state calls lock the
    // message manager) and moves parameters until the audio thread has finished or the time is up.
    bool runMessageThreadUntilAudioDone (bool moveParameters)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        juce::Random random (47);
        const auto& parameters = plugin->getParameters();
        while (! audioDone)
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            if (moveParameters)
                for (int change = 0; change < 8; ++change)
                    parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
            tarnwick::host::runMessageLoop (1);
        }
        return true;
    }

    std::atomic<bool> audioDone { false };
};

TEST_F (ConcurrentHost, MessageThreadMovesParametersWhileAudioRuns)
{
    prepare (48000.0, blockSize);
    auto audio = startAudio();
    EXPECT_TRUE (runMessageThreadUntilAudioDone (true)) << "the audio thread did not finish: deadlock";
    EXPECT_TRUE (tarnwick::test::finish (audio, "the audio thread")) << "non-finite output";
}

// Saves and restores run on a background thread while audio runs and the message thread moves
// parameters; afterwards the three slots the user did not touch still hold what was restored.
TEST_F (ConcurrentHost, StateSavedAndRestoredFromAnotherThreadWhileAudioRunsLosesNoSlot)
{
    prepare (48000.0, blockSize);
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    auto pluginState = tarnwick::host::componentStateXml (saved);
    ASSERT_NE (pluginState, nullptr);
    for (const auto& edit : slotEdits)
    {
        auto* slot = slotElement (*pluginState, edit.slot);
        ASSERT_NE (slot, nullptr) << "slot " << edit.slot;
        slot->setAttribute (edit.attribute, edit.value);
    }
    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary (*pluginState, component);
    const auto edited = tarnwick::host::withComponentState (saved, component);
    ASSERT_GT (edited.getSize(), 0u);

    auto audio = startAudio();
    std::atomic<int> roundTrips { 0 };
    auto background =
        std::async (std::launch::async,
                    [&]
                    {
                        while (! audioDone)
                        {
                            juce::MemoryBlock state;
                            plugin->getStateInformation (state);
                            plugin->setStateInformation (edited.getData(), static_cast<int> (edited.getSize()));
                            ++roundTrips;
                        }
                    });
    EXPECT_TRUE (runMessageThreadUntilAudioDone (true)) << "the audio thread did not finish: deadlock";
    // The background thread needs the message loop for its last call.
    const auto deadline = std::chrono::steady_clock::now() + tarnwick::test::patience;
    while (! tarnwick::test::readyInTime (background, std::chrono::milliseconds (0)) &&
           std::chrono::steady_clock::now() < deadline)
        tarnwick::host::runMessageLoop (1);
    tarnwick::test::finish (background, "the thread saving and restoring");
    EXPECT_TRUE (tarnwick::test::finish (audio, "the audio thread")) << "non-finite output";
    EXPECT_GT (roundTrips.load(), 0);

    juce::MemoryBlock after;
    plugin->getStateInformation (after);
    const auto restored = tarnwick::host::componentStateXml (after);
    ASSERT_NE (restored, nullptr);
    for (int index = 0; index < 4; ++index)
        EXPECT_NE (slotElement (*restored, index), nullptr) << "slot " << index;
    for (const auto& edit : slotEdits)
    {
        const auto* slot = slotElement (*restored, edit.slot);
        ASSERT_NE (slot, nullptr);
        EXPECT_NEAR (slot->getDoubleAttribute (edit.attribute), edit.value, 1.0e-6)
            << "slot " << edit.slot << " " << edit.attribute;
    }
}

// The host prepares on its own thread while the plug-in's timer, on the plug-in's message thread,
// reports the latency of a look-ahead change. The two reports must be ordered with each other (the
// build under ThreadSanitizer checks that) and the host must end with the latency of the last
// preparation, never a figure the timer had taken up before it.
TEST_F (HostedPluginTest, LatencyReportsFromPreparationAndTimerEndOnTheLastPreparation)
{
    constexpr int blockSize = 256;
    struct RateCase
    {
        double sampleRate;
        int oversamplerLatency; // whole native samples of the 4x (up to 50 kHz) or 2x (up to 100 kHz) oversampler
    };
    const RateCase rates[] = { { 48000.0, 6 }, { 96000.0, 4 } };

    prepare (rates[0].sampleRate, blockSize);
    for (int round = 0; round < 12; ++round)
    {
        const bool lookAhead = round % 2 == 0;
        setNormalised ("look_ahead", lookAhead ? 1.0f : 0.0f);
        auto block = makeNoiseBlock<float> (blockSize, round);
        // The block publishes the new latency for the plug-in's timer; the preparation comes
        // before, while or after the timer reports it.
        process (block);
        juce::Thread::sleep (round % 4 * 4);
        const auto& rate = rates[(round / 2) % 2];
        prepare (rate.sampleRate, blockSize);
        // JUCE's VST3 host reads the latency before it activates the plug-in, so what the preparation
        // reports arrives through the message loop, with the timer's.
        const int expected = lookAhead ? tarnwick::host::lookAheadLatency (rate.sampleRate) : rate.oversamplerLatency;
        EXPECT_EQ (latencyOnceReported (expected), expected) << "round " << round;
    }
}
} // namespace
