#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace tarnwick::host
{
// The bundle the build just made, as a DAW would find it on disk.
inline juce::File builtBundle()
{
    return juce::File (TARNWICK_VST3_PATH);
}

// Scanning loads the module and reads its factory, so the description is taken once per program.
inline const juce::PluginDescription& scannedDescription()
{
    static const juce::PluginDescription description = []
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, builtBundle().getFullPathName());
        return found.size() == 1 ? *found.getFirst() : juce::PluginDescription {};
    }();
    return description;
}

// A new instance through the VST3 host, or null with the reason in `error`.
inline std::unique_ptr<juce::AudioPluginInstance>
createHostedInstance (juce::String& error, double sampleRate = 44100.0, int blockSize = 512)
{
    const auto& description = scannedDescription();
    if (description.name.isEmpty())
    {
        error = "no single VST3 class found in " + builtBundle().getFullPathName();
        return nullptr;
    }
    juce::VST3PluginFormat format;
    return format.createInstanceFromDescription (description, sampleRate, blockSize, error);
}

// Runs the host's message loop, where parameter, latency and restart notifications arrive.
inline void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

template <typename Sample>
juce::AudioBuffer<Sample> makeNoise (int numChannels, int numSamples, juce::int64 seed, Sample amplitude = Sample (0.5))
{
    juce::Random random (seed);
    juce::AudioBuffer<Sample> buffer (numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, amplitude * Sample (2.0 * random.nextDouble() - 1.0));
    return buffer;
}

template <typename Sample>
bool allFinite (const juce::AudioBuffer<Sample>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;
    return true;
}

// One freshly loaded plug-in per test, driven only through what a VST3 host can see.
class HostedPluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = createHostedInstance (error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
    }

    // The ID a VST3 host stores in its automation lanes for the plug-in's own string ID.
    static juce::String vst3ParameterID (const juce::String& pluginParameterID)
    {
        return juce::String (static_cast<juce::uint32> (pluginParameterID.hashCode()) & 0x7fffffffu);
    }

    static juce::String hostedParameterID (const juce::AudioProcessorParameter& parameter)
    {
        if (const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
            return hosted->getParameterID();
        return {};
    }

    // Hosted VST3 parameter IDs are numbers; tests find parameters by name or by string ID.
    juce::AudioProcessorParameter* parameterNamed (const juce::String& name) const
    {
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName (1024) == name)
                return parameter;
        return nullptr;
    }

    // Finds a parameter by the plug-in's own string ID through the number the VST3 host sees for it.
    juce::AudioProcessorParameter* parameterWithID (const juce::String& pluginParameterID) const
    {
        const auto wanted = vst3ParameterID (pluginParameterID);
        for (auto* parameter : plugin->getParameters())
            if (hostedParameterID (*parameter) == wanted)
                return parameter;
        return nullptr;
    }

    // Bus layouts must be chosen before this; the host cannot change them while the plug-in is active.
    void prepare (double sampleRate, int blockSize,
                  juce::AudioProcessor::ProcessingPrecision precision = juce::AudioProcessor::singlePrecision)
    {
        plugin->setProcessingPrecision (precision);
        plugin->prepareToPlay (sampleRate, blockSize);
    }

    // Enough channels for every enabled input and output bus, as a host allocates them.
    template <typename Sample>
    juce::AudioBuffer<Sample> makeNoiseBlock (int numSamples, juce::int64 seed) const
    {
        const auto channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        return makeNoise<Sample> (channels, numSamples, seed);
    }

    template <typename Sample>
    void process (juce::AudioBuffer<Sample>& buffer)
    {
        juce::MidiBuffer midi;
        plugin->processBlock (buffer, midi);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace tarnwick::host
