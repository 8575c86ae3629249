#include "HostedPlugin.h"

namespace
{
using tarnwick::host::createHostedInstance;
using tarnwick::host::HostedPluginTest;

juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

// The host's project keeps everything the plug-in saves, the memory slots and the editor size
// included: a fresh instance given the saved state saves exactly the same bytes again.
TEST_F (HostedPluginTest, SavedStateComesBackByteForByteThroughTheHost)
{
    prepare (48000.0, 512);
    const std::pair<const char*, float> changes[] = {
        { "makeup", 0.42f }, { "style", 1.0f }, { "mix", 0.3f }, { "listen", 1.0f }
    };
    for (const auto& [id, normalised] : changes)
    {
        auto* parameter = parameterWithID (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (normalised);
    }
    auto block = makeNoiseBlock<float> (512, 2);
    process (block);
    tarnwick::host::runMessageLoop (50);

    const auto saved = stateOf (*plugin);
    ASSERT_GT (saved.getSize(), 0u);
    EXPECT_EQ (stateOf (*plugin), saved);

    juce::String error;
    auto restored = createHostedInstance (error);
    ASSERT_NE (restored, nullptr) << error;
    restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    tarnwick::host::runMessageLoop (50);
    EXPECT_EQ (stateOf (*restored), saved);
}
} // namespace
