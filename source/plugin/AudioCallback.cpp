/*
 * Runs the host's audio through the DSP engine for float and double buffers, and the bypassed
 * entry points use the same path. For each block it reads the host tempo, takes a snapshot of the
 * parameter atomics that the state-restore generation guards, and applies it as engine targets. It
 * then maps the host's main input, main output and optional side-chain bus onto the channel
 * pointers the engine takes. A latency change found while applying targets is only published to
 * the hand-over here; the host is told of it elsewhere.
 */
#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// A scHPF value at or above this selects the external key. It lies halfway between choice indices,
// so a raw 3 selects it and a raw 2 does not.
constexpr float externalKeyChoiceFrom = 2.5f;

// A missing parameter pointer yields the fallback instead of being dereferenced. The relaxed load
// is enough because captureDSPParameterSnapshot orders its reads with its own fence.
float rawOr (const std::atomic<float>* value, float fallback)
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

// A switch reads on from 0.5 up, so a raw 0.49 is off and 0.5 is on.
bool switchOr (const std::atomic<float>* value, bool fallback)
{
    return value != nullptr ? value->load (std::memory_order_relaxed) >= 0.5f : fallback;
}

// Channels of one bus inside the host's buffer, limited to what the buffer really holds.
struct ChannelRange
{
    int first = 0;
    int count = 0;
};

// A bus the processor lacks gives an empty range. The count is limited to the channels the buffer
// really has. For example, a stereo bus starting at channel 2 yields {2, 1} in a 3-channel buffer
// and {2, 0} in a 2-channel one.
ChannelRange busChannels (const juce::AudioProcessor& processor, bool isInput, int busIndex, int bufferChannels)
{
    if (busIndex >= processor.getBusCount (isInput))
        return {};
    const int first = processor.getChannelIndexInProcessBlockBuffer (isInput, busIndex, 0);
    const int count = processor.getChannelCountOfBus (isInput, busIndex);
    return { first, std::clamp (bufferChannels - first, 0, count) };
}

// Indices count from the bus's first channel. Passing the input count clears only the outputs that
// have no matching input; with stereo out and mono in, only the second output is cleared.
template <typename T>
void clearChannels (juce::AudioBuffer<T>& buffer, ChannelRange outputs, int fromIndex)
{
    for (int channel = fromIndex; channel < outputs.count; ++channel)
        buffer.clear (outputs.first + channel, 0, buffer.getNumSamples());
}
} // namespace

// A generation read brackets the parameter reads. An odd value means a restore is rewriting state,
// so the snapshot is refused at once. If the value is the same before and after, no restore
// overlapped the reads, so all the values belong to one state. On false the caller keeps the
// targets it applied before.
bool TarnwickAudioProcessor::captureDSPParameterSnapshot (DSPParameterSnapshot& snapshot) const
{
    const int generationBefore = stateRestoreGeneration.load (std::memory_order_acquire);
    if ((generationBefore & 1) != 0)
        return false;

    snapshot.scHPF = rawOr (scHPFValue, 0.0f);
    snapshot.style = rawOr (styleValue, 0.0f);
    snapshot.curvoEQ = rawOr (curvoEQValue, 0.5f);
    snapshot.presence = rawOr (presenceValue, 0.0f);
    snapshot.makeup = rawOr (makeupValue, 0.0f);
    snapshot.inputTrim = rawOr (inputTrimValue, 0.0f);
    snapshot.outputTrim = rawOr (outputTrimValue, 0.0f);
    snapshot.lookAhead = switchOr (lookAheadValue, false);
    snapshot.mix = rawOr (mixValue, 1.0f);
    snapshot.grooveHold = rawOr (grooveHoldValue, 0.0f);
    snapshot.thresholdMode = rawOr (thresholdModeValue, 0.0f);
    snapshot.listen = switchOr (listenValue, false);
    snapshot.auditionMatch = switchOr (auditionMatchValue, true);
    snapshot.lowFocus = rawOr (lowFocusValue, 0.0f);
    snapshot.autoInput = switchOr (autoInputValue, false);
    snapshot.externalTrim = rawOr (externalTrimValue, 0.0f);
    snapshot.activeSlot = std::clamp (activeMemorySlot.load (std::memory_order_relaxed), 0, 3);

    // The fence keeps the parameter reads above from drifting past the second generation read.
    std::atomic_thread_fence (std::memory_order_acquire);
    // Relaxed is enough here because the acquire fence above already orders the parameter reads
    // before this load.
    const int generationAfter = stateRestoreGeneration.load (std::memory_order_relaxed);
    return generationAfter == generationBefore;
}

// Sets every snapshot value as an engine target. externalKeyTargeted records the side-chain mode
// that goes with these same targets, and processAudioBlock reads it later.
void TarnwickAudioProcessor::applyDSPTargets (const DSPParameterSnapshot& snapshot)
{
    dsp.setScHPF (snapshot.scHPF);
    dsp.setStyle (snapshot.style);
    dsp.setCurvoEQ (snapshot.curvoEQ);
    dsp.setPresence (snapshot.presence);
    dsp.setMakeup (snapshot.makeup);
    dsp.setInputTrim (snapshot.inputTrim);
    dsp.setOutputTrim (snapshot.outputTrim);
    dsp.setLookAhead (snapshot.lookAhead);
    dsp.setMix (snapshot.mix);
    dsp.setGrooveHold (snapshot.grooveHold);
    dsp.setThresholdMode (snapshot.thresholdMode);
    dsp.setListen (snapshot.listen);
    dsp.setAuditionMatch (snapshot.auditionMatch);
    dsp.setLowFocus (snapshot.lowFocus);
    dsp.setAutoInput (snapshot.autoInput);
    dsp.setExternalTrim (snapshot.externalTrim);
    dsp.setActiveSlot (snapshot.activeSlot);
    externalKeyTargeted = snapshot.scHPF >= externalKeyChoiceFrom;

    // The host is told from the message thread; the audio thread only publishes the figure.
    const int latency = dsp.latencySamples;
    // exchange returns the figure published before, so a block whose latency has not changed adds
    // no new sequence to the hand-over.
    if (publishedLatencySamples.exchange (latency) != latency)
        latencyHandOver.publish (latency);
}

// The bypass parameter is read afresh on every block.
void TarnwickAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudioBlock (buffer, switchOr (bypassValue, false));
}

void TarnwickAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processAudioBlock (buffer, switchOr (bypassValue, false));
}

// The engine keeps running and fades to the dry signal itself, so host bypass and the bypass
// parameter sound the same and keep the latency.
void TarnwickAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudioBlock (buffer, true);
}

void TarnwickAudioProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processAudioBlock (buffer, true);
}

// The engine's targets and bypass state are updated before the early returns for empty blocks, so
// they take effect even when the host sends no samples or has no outputs.
template <typename T>
void TarnwickAudioProcessor::processAudioBlock (juce::AudioBuffer<T>& buffer, bool bypassed)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();
    const auto inputs = busChannels (*this, true, 0, bufferChannels);
    const auto outputs = busChannels (*this, false, 0, bufferChannels);

    // A host that sends audio before preparing gets its input back: the engine has no buffers yet.
    if (! prepared)
    {
        // Only the outputs beyond the input count are cleared; an output sharing its channel with
        // an input keeps that input's samples.
        clearChannels (buffer, outputs, inputs.count);
        return;
    }

    // The tempo is passed on only when the play head reports a finite bpm; otherwise setHostTempo
    // is not called this block.
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm))
                dsp.setHostTempo (*bpm);

    DSPParameterSnapshot snapshot;
    // When a restore overlapped the capture, the previous block's targets stay in force, but
    // bypass is still set below.
    if (captureDSPParameterSnapshot (snapshot))
        applyDSPTargets (snapshot);
    dsp.setBypassed (bypassed);

    if (outputs.count == 0 || numSamples == 0)
        return;

    // With no input channels the outputs are silenced and the engine does not run for this block,
    // yet lastBlockBypassed still records the bypass state.
    if (inputs.count == 0)
    {
        clearChannels (buffer, outputs, 0);
        lastBlockBypassed = bypassed;
        return;
    }
    clearChannels (buffer, outputs, inputs.count);

    // Decided by the applied targets, so a block never keys from the side chain under an older mode.
    const bool useExternalKey = externalKeyTargeted;
    // The side chain is input bus 1. With no such bus, or none of its channels in the buffer, the
    // key pointers stay null while useExternalKey is still passed on.
    const auto key = busChannels (*this, true, 1, bufferChannels);

    const T* inL = buffer.getReadPointer (inputs.first);
    // A mono input feeds both sides, while a mono output leaves outR null.
    const T* inR = inputs.count > 1 ? buffer.getReadPointer (inputs.first + 1) : inL;
    T* outL = buffer.getWritePointer (outputs.first);
    T* outR = outputs.count > 1 ? buffer.getWritePointer (outputs.first + 1) : nullptr;
    const T* keyL = nullptr;
    const T* keyR = nullptr;
    if (useExternalKey && key.count > 0)
    {
        keyL = buffer.getReadPointer (key.first);
        // A mono key serves as both key channels.
        keyR = key.count > 1 ? buffer.getReadPointer (key.first + 1) : keyL;
    }

    dsp.processBlockTyped<T> (inL, inR, keyL, keyR, outL, outR, numSamples, useExternalKey);
    lastBlockBypassed = bypassed;
}

// The template is defined in this file, so the float and double versions that processBlock calls
// are instantiated here.
template void TarnwickAudioProcessor::processAudioBlock<float> (juce::AudioBuffer<float>&, bool);
template void TarnwickAudioProcessor::processAudioBlock<double> (juce::AudioBuffer<double>&, bool);
