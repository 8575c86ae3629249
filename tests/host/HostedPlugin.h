#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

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

// The plug-in's latency with look-ahead on: 9.3 ms at the native rate, rounded half away from zero.
inline int lookAheadLatency (double sampleRate)
{
    return static_cast<int> (std::lround (0.0093 * sampleRate));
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

// The index of the first sample that is not finite in any channel, or -1.
template <typename Sample>
int firstNonFiniteSample (const juce::AudioBuffer<Sample>& buffer)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return i;
    return -1;
}

template <typename Sample>
bool anySubnormal (const juce::AudioBuffer<Sample>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (std::fpclassify (buffer.getSample (channel, i)) == FP_SUBNORMAL)
                return true;
    return false;
}

template <typename Sample>
double peakMagnitude (const juce::AudioBuffer<Sample>& buffer, int start = 0, int length = -1)
{
    const auto end = length < 0 ? buffer.getNumSamples() : start + length;
    double peak = 0.0;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = start; i < end; ++i)
            peak = std::max (peak, std::abs (static_cast<double> (buffer.getSample (channel, i))));
    return peak;
}

// The largest change between neighbouring samples: a click shows as a step the programme never makes.
template <typename Sample>
double largestStep (const juce::AudioBuffer<Sample>& buffer)
{
    double step = 0.0;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 1; i < buffer.getNumSamples(); ++i)
            step = std::max (step, std::abs (static_cast<double> (buffer.getSample (channel, i)) -
                                             static_cast<double> (buffer.getSample (channel, i - 1))));
    return step;
}

// Runs a whole signal through the plug-in in consecutive blocks, as a host's audio thread does.
// `beforeBlock` receives each block's first sample index, for automation between blocks.
template <typename Sample>
juce::AudioBuffer<Sample> processInBlocks (juce::AudioProcessor& plugin, const juce::AudioBuffer<Sample>& input,
                                           int blockSize, const std::function<void (int)>& beforeBlock = {})
{
    juce::AudioBuffer<Sample> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        if (beforeBlock)
            beforeBlock (start);
        const auto length = std::min (blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<Sample> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
        plugin.processBlock (block, midi);
    }
    return output;
}

// The lag (in samples, with a parabolic sub-sample estimate) at which `output` best matches `input`.
template <typename Sample>
double delayByCorrelation (const juce::AudioBuffer<Sample>& input, const juce::AudioBuffer<Sample>& output, int start,
                           int length, int maximumLag)
{
    auto correlationAt = [&] (int lag)
    {
        double sum = 0.0;
        for (int channel = 0; channel < input.getNumChannels(); ++channel)
            for (int i = start; i < start + length; ++i)
                sum += static_cast<double> (input.getSample (channel, i)) *
                       static_cast<double> (output.getSample (channel, i + lag));
        return sum;
    };
    std::vector<double> correlation (static_cast<size_t> (maximumLag + 1));
    for (int lag = 0; lag <= maximumLag; ++lag)
        correlation[static_cast<size_t> (lag)] = correlationAt (lag);
    const auto best =
        static_cast<int> (std::max_element (correlation.begin(), correlation.end()) - correlation.begin());
    if (best == 0 || best == maximumLag)
        return best;
    const auto before = correlation[static_cast<size_t> (best - 1)];
    const auto peak = correlation[static_cast<size_t> (best)];
    const auto after = correlation[static_cast<size_t> (best + 1)];
    const auto curvature = before - 2.0 * peak + after;
    return curvature < 0.0 ? best + 0.5 * (before - after) / curvature : best;
}

// The plug-in's own state inside the blob JUCE's VST3 host writes (the component part).
inline juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (auto wrapper =
            juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
        if (auto* part = wrapper->getChildByName ("IComponent"))
            component.fromBase64Encoding (part->getAllSubText());
    return component;
}

// The host blob with its component part replaced, as a host would hand back an edited project.
inline juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& component)
{
    juce::MemoryBlock result;
    if (auto wrapper =
            juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
        if (auto* part = wrapper->getChildByName ("IComponent"))
        {
            part->deleteAllTextElements();
            part->addTextElement (component.toBase64Encoding());
            juce::AudioProcessor::copyXmlToBinary (*wrapper, result);
        }
    return result;
}

inline std::unique_ptr<juce::XmlElement> componentStateXml (const juce::MemoryBlock& hostState)
{
    const auto component = componentState (hostState);
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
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

    // Sets a parameter the way host automation does: the change reaches the plug-in with the next block.
    void setNormalised (const juce::String& pluginParameterID, float normalised)
    {
        auto* parameter = parameterWithID (pluginParameterID);
        ASSERT_NE (parameter, nullptr) << pluginParameterID;
        parameter->setValue (normalised);
    }

    // The latency the plug-in states right now, asked through its own audio-processor interface. The
    // host's figure follows it later: on Linux the plug-in notifies from its own message thread, and the
    // host takes the notification on its message loop.
    int statedLatency() const
    {
        struct ComponentOf : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        } visitor;
        plugin->getExtensions (visitor);
        auto* component = visitor.component;
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
        if (component == nullptr ||
            component->queryInterface (Steinberg::Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor)) !=
                Steinberg::kResultOk ||
            processor == nullptr)
            return -1;
        const auto latency = static_cast<int> (processor->getLatencySamples());
        processor->release();
        return latency;
    }

    // The latency the host sees once the plug-in's notifications have been delivered: the message loop
    // runs until the host's figure is the one the plug-in states, or a generous deadline passes.
    int reportedLatency (int deadlineMs = 20000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (deadlineMs);
        while (plugin->getLatencySamples() != statedLatency() && juce::Time::getMillisecondCounter() < deadline)
            runMessageLoop (5);
        return plugin->getLatencySamples();
    }

    // Runs the message loop until the host sees the expected latency, and returns what it sees then or
    // at the deadline. The deadline is generous: a slow machine only makes a passing test take longer.
    int latencyOnceReported (int expected, int deadlineMs = 20000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (deadlineMs);
        while (plugin->getLatencySamples() != expected && juce::Time::getMillisecondCounter() < deadline)
            runMessageLoop (5);
        return plugin->getLatencySamples();
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace tarnwick::host
