/*
 * Sets up the processor and answers the host's fixed questions. The constructor declares a
 * required stereo main input and output plus an optional stereo side-chain, and builds the value
 * tree state from the static layout. It then caches the atomic value of every parameter, clears
 * the memory-slot state under its mutex, and listens to the 14 memory parameters so that each
 * change bumps a counter. The layout check accepts mono or stereo when input and output match,
 * with a side-chain that is off, mono or stereo.
 */
#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "plugin/ParameterLayout.h"

namespace
{
// 8 ms gives roughly 125 timer callbacks a second.
constexpr int processorTimerIntervalMs = 8;

// Every parameter but listen, bypass and audition_match belongs to a memory slot; only these
// arm the slot auto-save.
constexpr const char* memoryParameterIDs[] = {
    tarnwick::params::scHpf,      tarnwick::params::style,         tarnwick::params::curvoEq,
    tarnwick::params::presence,   tarnwick::params::makeup,        tarnwick::params::inputTrim,
    tarnwick::params::outputTrim, tarnwick::params::lookAhead,     tarnwick::params::mix,
    tarnwick::params::grooveHold, tarnwick::params::thresholdMode, tarnwick::params::lowFocus,
    tarnwick::params::autoInput,  tarnwick::params::externalTrim,
};

bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

TarnwickAudioProcessor::TarnwickAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "TarnwickState", createParameterLayout())
{
    startTimer (processorTimerIntervalMs);

    using namespace tarnwick::params;
    // Each pair ties a cached pointer to its ID. The atomics belong to the value tree state and
    // live as long as it does, so the audio thread can read them without looking them up by name.
    const std::pair<std::atomic<float>**, const char*> rawValues[] = {
        { &scHPFValue, scHpf },
        { &styleValue, style },
        { &curvoEQValue, curvoEq },
        { &presenceValue, presence },
        { &makeupValue, makeup },
        { &inputTrimValue, inputTrim },
        { &outputTrimValue, outputTrim },
        { &lookAheadValue, lookAhead },
        { &mixValue, mix },
        { &grooveHoldValue, grooveHold },
        { &thresholdModeValue, thresholdMode },
        { &listenValue, listen },
        { &bypassValue, bypass },
        { &auditionMatchValue, auditionMatch },
        { &lowFocusValue, lowFocus },
        { &autoInputValue, autoInput },
        { &externalTrimValue, externalTrim },
    };
    for (const auto& [pointer, id] : rawValues)
        *pointer = parameters.getRawParameterValue (id);
    bypassParameter = parameters.getParameter (bypass);

    {
        const std::lock_guard<std::mutex> lock (memoryMutex);
        memorySlots.fill (MemorySnapshot {});
        activeMemorySlot = 0;
        // With the seen counter equal to the live one and no auto-save pending, nothing counts as
        // changed until a listener fires.
        memoryChangeCounterSeen = memoryChangeCounter.load();
        memoryAutoSaveCountdown = 0;
        memoryAutoSavePending = false;
        memorySavingIndicator = false;
    }

    // The destructor removes the same list, so the two loops must stay in step.
    for (const auto* id : memoryParameterIDs)
        parameters.addParameterListener (id, this);
}

TarnwickAudioProcessor::~TarnwickAudioProcessor()
{
    // The timer is stopped first, so no callback runs while the listeners are being removed.
    stopTimer();
    for (const auto* id : memoryParameterIDs)
        parameters.removeParameterListener (id, this);
}

const juce::String TarnwickAudioProcessor::getName() const
{
    return "Tarnwick";
}

// Called from inside the host's deactivation, so it asks nothing of the host; a latency the last
// blocks published reaches the host from the processor timer.
void TarnwickAudioProcessor::releaseResources() {}

bool TarnwickAudioProcessor::supportsDoublePrecisionProcessing() const
{
    return true;
}

double TarnwickAudioProcessor::getTailLengthSeconds() const
{
    return 2.0;
}

bool TarnwickAudioProcessor::acceptsMidi() const
{
    return false;
}

bool TarnwickAudioProcessor::producesMidi() const
{
    return false;
}

bool TarnwickAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorParameter* TarnwickAudioProcessor::getBypassParameter() const
{
    return bypassParameter;
}

juce::AudioProcessorEditor* TarnwickAudioProcessor::createEditor()
{
    return new TarnwickAudioProcessorEditor (*this);
}

bool TarnwickAudioProcessor::hasEditor() const
{
    return true;
}

int TarnwickAudioProcessor::getNumPrograms()
{
    return 1;
}

int TarnwickAudioProcessor::getCurrentProgram()
{
    return 0;
}

void TarnwickAudioProcessor::setCurrentProgram (int) {}

// Hosts list the single program in a preset menu, and VST3 validators require it to be named.
const juce::String TarnwickAudioProcessor::getProgramName (int index)
{
    return index == 0 ? "Default" : juce::String();
}

void TarnwickAudioProcessor::changeProgramName (int, const juce::String&) {}

bool TarnwickAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // A missing bus counts as disabled and fails the mono-or-stereo test, so a layout without a
    // main output is refused. Mono in with stereo out fails the equality test.
    const auto mainOutput =
        layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.outputBuses.getReference (0);
    const auto mainInput =
        layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.inputBuses.getReference (0);
    if (! isMonoOrStereo (mainOutput) || mainInput != mainOutput)
        return false;

    // The side-chain is checked only when the host offers a second input bus, and disabled is
    // allowed there.
    if (layouts.inputBuses.size() >= 2)
    {
        const auto& sidechain = layouts.inputBuses.getReference (1);
        if (! sidechain.isDisabled() && ! isMonoOrStereo (sidechain))
            return false;
    }
    return true;
}

void TarnwickAudioProcessor::parameterChanged (const juce::String&, float)
{
    // The ID and value are ignored. The counter is atomic because parameters can change on the
    // audio thread or any other, and getStateInformation compares it before and after copying the
    // state.
    ++memoryChangeCounter;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The plugin wrappers call this factory and take ownership of the new processor.
    return new TarnwickAudioProcessor();
}
