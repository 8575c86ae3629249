#include "plugin/PluginProcessor.h"

void TarnwickAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    dsp.prepare (sampleRate, maximumExpectedSamplesPerBlock, prepared);
    prepared = true;
    setLatencySamples (dsp.latencySamples);
}

void TarnwickAudioProcessor::reset() {}

void TarnwickAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudioBlock (buffer, false);
}

void TarnwickAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processAudioBlock (buffer, false);
}

void TarnwickAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudioBlock (buffer, true);
}

void TarnwickAudioProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processAudioBlock (buffer, true);
}

template <typename T>
void TarnwickAudioProcessor::processAudioBlock (juce::AudioBuffer<T>& buffer, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;
    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;

    dsp.setBypassed (bypassed);
    auto* left = buffer.getWritePointer (0);
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    dsp.processBlockTyped<T> (left, right != nullptr ? right : left, nullptr, nullptr, left, right,
                              buffer.getNumSamples(), false);
}

template void TarnwickAudioProcessor::processAudioBlock<float> (juce::AudioBuffer<float>&, bool);
template void TarnwickAudioProcessor::processAudioBlock<double> (juce::AudioBuffer<double>&, bool);
