#include "AudioThreadProbe.h"
#include "HostedPlugin.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace
{
using tarnwick::host::HostedPluginTest;
using tarnwick::host::probe::Record;
using Precision = juce::AudioProcessor::ProcessingPrecision;

using RealtimeCase = std::tuple<double, Precision>;

// Every block: new values for about a quarter of the parameters (the side chain enabled, so "EXT" keys
// from it), then the block itself under the probe; the test's own work is not recorded.
class AudioThread : public HostedPluginTest, public ::testing::WithParamInterface<RealtimeCase>
{
protected:
    static constexpr int blockSize = 512;
    static constexpr int blocks = 1000;

    template <typename Sample>
    Record processWithAutomation()
    {
        const auto [rate, precision] = GetParam();
        EXPECT_TRUE (plugin->enableAllBuses());
        prepare (rate, blockSize, precision);

        const auto channels = plugin->getTotalNumInputChannels();
        auto source = tarnwick::host::makeNoise<Sample> (channels, blockSize * 8, 5);
        juce::AudioBuffer<Sample> block (channels, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (11);
        const auto& parameters = plugin->getParameters();

        Record total;
        for (int index = 0; index < blocks; ++index)
        {
            for (auto* parameter : parameters)
                if (random.nextInt (4) == 0)
                    parameter->setValue (random.nextFloat());
            for (int channel = 0; channel < channels; ++channel)
                block.copyFrom (channel, 0, source, channel, (index % 8) * blockSize, blockSize);

            Record record;
            {
                const tarnwick::host::probe::Scope probe (record);
                plugin->processBlock (block, midi);
            }
            total.allocations += record.allocations;
            total.lockCalls += record.lockCalls;
            for (const auto* mutex : record.mutexes)
                if (std::find (total.mutexes.begin(), total.mutexes.end(), mutex) == total.mutexes.end())
                    total.mutexes.push_back (mutex);
            if (index % 100 == 0)
                tarnwick::host::runMessageLoop (1);
        }
        EXPECT_TRUE (tarnwick::host::allFinite (block));
        return total;
    }

    Record processInPrecision()
    {
        return std::get<1> (GetParam()) == juce::AudioProcessor::doublePrecision ? processWithAutomation<double>()
                                                                                 : processWithAutomation<float>();
    }
};

// Through the VST3 wrapper the audio thread also runs the framework's own per-block work (its callback
// lock, parameter listeners, buffer mapping that allocates), so here the check is what a host can see:
// none of the mutexes that saving, restoring or the processor's timer take is ever taken on the audio
// thread. Allocations and locks of the processor's own block are counted exactly in the plug-in tests.
TEST_P (AudioThread, TakesNoneOfTheLocksOfStateCallsOrTimer)
{
    const auto audio = processInPrecision();

    juce::MemoryBlock state;
    Record messageThread;
    {
        const tarnwick::host::probe::Scope probe (messageThread);
        plugin->getStateInformation (state);
        plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        tarnwick::host::runMessageLoop (400);
    }
    ASSERT_GT (messageThread.lockCalls, 0) << "the probe must see the message thread's locks";

    for (const auto* mutex : audio.mutexes)
        EXPECT_EQ (std::count (messageThread.mutexes.begin(), messageThread.mutexes.end(), mutex), 0)
            << "a mutex of the state calls or the timer is taken on the audio thread";
}

INSTANTIATE_TEST_SUITE_P (Rates, AudioThread,
                          ::testing::Combine (::testing::Values (44100.0, 96000.0, 192000.0),
                                              ::testing::Values (juce::AudioProcessor::singlePrecision,
                                                                 juce::AudioProcessor::doublePrecision)),
                          [] (const ::testing::TestParamInfo<RealtimeCase>& info)
                          {
                              return std::to_string (static_cast<int> (std::get<0> (info.param))) + "Hz_" +
                                     (std::get<1> (info.param) == juce::AudioProcessor::doublePrecision ? "Double"
                                                                                                        : "Float");
                          });
} // namespace
