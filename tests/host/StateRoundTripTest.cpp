#include "HostedPlugin.h"

namespace
{
using tarnwick::host::createHostedInstance;
using tarnwick::host::HostedPluginTest;

// A value away from each parameter's default that lies exactly on its step grid.
float nonDefaultValue (const juce::AudioProcessorParameter& parameter)
{
    if (parameter.getNumSteps() == 2)
        return parameter.getDefaultValue() < 0.5f ? 1.0f : 0.0f;
    if (parameter.isDiscrete())
        return 1.0f;
    return parameter.getDefaultValue() == 0.25f ? 0.75f : 0.25f;
}

TEST_F (HostedPluginTest, StateRestoresEveryParameterOnAFreshInstance)
{
    prepare (48000.0, 512);
    for (auto* parameter : plugin->getParameters())
        parameter->setValueNotifyingHost (nonDefaultValue (*parameter));

    // The host hands queued changes to the plug-in with the next block, as it would during playback.
    auto block = makeNoiseBlock<float> (512, 1);
    process (block);
    tarnwick::host::runMessageLoop (50);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    juce::String error;
    auto restored = createHostedInstance (error);
    ASSERT_NE (restored, nullptr) << error;
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    tarnwick::host::runMessageLoop (50);

    const auto& original = plugin->getParameters();
    const auto& copy = restored->getParameters();
    ASSERT_EQ (copy.size(), original.size());
    for (int index = 0; index < original.size(); ++index)
    {
        SCOPED_TRACE (original[index]->getName (1024).toStdString());
        EXPECT_NEAR (copy[index]->getValue(), nonDefaultValue (*original[index]), 1.0e-4f);
        EXPECT_EQ (copy[index]->getCurrentValueAsText(), original[index]->getCurrentValueAsText());
    }
}
} // namespace
