/*
 * Test helpers for the processor's saved state and memory slots. They build a processor whose
 * timer is stopped, set and read parameters in plain units, and save or restore state through
 * getStateInformation and setStateInformation. They also read and write the memory slots under
 * memoryMutex, compare snapshots field by field, and count the change notifications a listener
 * receives.
 */
#pragma once

#include "plugin/ParameterLayout.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

// Helpers shared by the saved-state and memory-slot tests.
namespace tarnwick::statetest
{
using Processor = TarnwickAudioProcessor;
using Snapshot = TarnwickAudioProcessor::MemorySnapshot;

// The order here sets the order of allPlainValues, so index i of its result is the value of entry
// i. The 17 entries match that array's size.
inline constexpr const char* allParameterIDs[] = {
    params::inputTrim,    params::autoInput, params::style,    params::thresholdMode, params::scHpf,
    params::externalTrim, params::lookAhead, params::makeup,   params::grooveHold,    params::mix,
    params::curvoEq,      params::presence,  params::lowFocus, params::outputTrim,    params::auditionMatch,
    params::listen,       params::bypass,
};

// A processor whose own timer is stopped, so the test alone decides when the auto-save ticks.
inline std::unique_ptr<Processor> makeQuietProcessor()
{
    auto processor = std::make_unique<Processor>();
    // The timer is stopped before the processor is handed out, so no tick can run before the test
    // takes control.
    processor->stopTimer();
    return processor;
}

inline void setPlain (Processor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    // The host-facing setter takes a normalized value, so the plain value is converted first;
    // listeners are told as if a host had made the edit.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

inline float plain (Processor& processor, const char* id)
{
    // The raw parameter value is the plain, unnormalized value, read atomically.
    return processor.parameters.getRawParameterValue (id)->load();
}

inline std::array<float, 17> allPlainValues (Processor& processor)
{
    std::array<float, 17> values {};
    // Looping over values.size() relies on the ID list having exactly as many entries as the
    // array.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = plain (processor, allParameterIDs[i]);
    return values;
}

inline juce::MemoryBlock save (Processor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restore (Processor& processor, const juce::MemoryBlock& block)
{
    // The size is cast to int because setStateInformation takes an int length.
    processor.setStateInformation (block.getData(), (int)block.getSize());
}

inline std::array<Snapshot, 4> slotsOf (Processor& processor)
{
    // All four slots are copied while the lock is held, so a writer on another thread cannot leave
    // the copy half-updated.
    const std::lock_guard<std::mutex> lock (processor.memoryMutex);
    return processor.memorySlots;
}

inline void setSlot (Processor& processor, int index, const Snapshot& snapshot)
{
    const std::lock_guard<std::mutex> lock (processor.memoryMutex);
    // The index is not range-checked, so callers must pass 0 to 3.
    processor.memorySlots[(size_t)index] = snapshot;
}

inline void expectSameSnapshot (const Snapshot& a, const Snapshot& b, const std::string& where)
{
    EXPECT_EQ (a.scHPF, b.scHPF) << where;
    EXPECT_EQ (a.style, b.style) << where;
    EXPECT_EQ (a.curvoEQ, b.curvoEQ) << where;
    EXPECT_EQ (a.presence, b.presence) << where;
    EXPECT_EQ (a.makeup, b.makeup) << where;
    EXPECT_EQ (a.inputTrim, b.inputTrim) << where;
    EXPECT_EQ (a.outputTrim, b.outputTrim) << where;
    EXPECT_EQ (a.lookAhead, b.lookAhead) << where;
    EXPECT_EQ (a.mix, b.mix) << where;
    EXPECT_EQ (a.grooveHold, b.grooveHold) << where;
    EXPECT_EQ (a.thresholdMode, b.thresholdMode) << where;
    EXPECT_EQ (a.lowFocus, b.lowFocus) << where;
    EXPECT_EQ (a.autoInput, b.autoInput) << where;
    EXPECT_EQ (a.externalTrim, b.externalTrim) << where;
}

// Counts what a host would hear through updateHostDisplay.
struct HostNotifications : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        ++all;
        // A change counts as state-only when non-parameter state is flagged and none of latency,
        // parameter info or program is.
        if (details.nonParameterStateChanged && ! details.latencyChanged && ! details.parameterInfoChanged &&
            ! details.programChanged)
            ++stateOnly;
    }
    int all = 0;
    int stateOnly = 0;
};
} // namespace tarnwick::statetest
