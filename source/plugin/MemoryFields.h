#pragma once

#include "plugin/PluginProcessor.h"
#include "plugin/StateIdentifiers.h"

#include <array>

// The 14 settings a memory slot holds, in the order they are written to a saved slot: where each
// one lives in a snapshot and in the processor, and the default and range it is read back with.
namespace tarnwick::memory
{
using Snapshot = TarnwickAudioProcessor::MemorySnapshot;

inline constexpr int slotCount = 4;

// 40 ticks of the 8 ms processor timer: the active slot follows the user once the settings have
// stayed still for about a third of a second.
inline constexpr int autoSaveDelayTicks = 40;

// Every reader of a slot index limits it to the four slots.
inline int clampSlot (int slot)
{
    return juce::jlimit (0, slotCount - 1, slot);
}

struct Field
{
    const juce::Identifier* id;
    std::atomic<float>* TarnwickAudioProcessor::*rawValue;
    float Snapshot::*number; // null for a switch
    bool Snapshot::*flag;    // null for a number
    float defaultValue;
    float low;
    float high;
};

inline const std::array<Field, 14> fields { {
    { &ids::memoryScHPFID, &TarnwickAudioProcessor::scHPFValue, &Snapshot::scHPF, nullptr, 0.0f, 0.0f, 3.0f },
    { &ids::memoryStyleID, &TarnwickAudioProcessor::styleValue, &Snapshot::style, nullptr, 0.0f, 0.0f, 2.0f },
    { &ids::memoryCurvoEQID, &TarnwickAudioProcessor::curvoEQValue, &Snapshot::curvoEQ, nullptr, 0.5f, 0.0f, 1.0f },
    { &ids::memoryPresenceID, &TarnwickAudioProcessor::presenceValue, &Snapshot::presence, nullptr, 0.0f, 0.0f, 3.0f },
    { &ids::memoryMakeupID, &TarnwickAudioProcessor::makeupValue, &Snapshot::makeup, nullptr, 0.0f, 0.0f, 10.0f },
    { &ids::memoryInputTrimID, &TarnwickAudioProcessor::inputTrimValue, &Snapshot::inputTrim, nullptr, 0.0f, -12.0f,
      12.0f },
    { &ids::memoryOutputTrimID, &TarnwickAudioProcessor::outputTrimValue, &Snapshot::outputTrim, nullptr, 0.0f, -24.0f,
      6.0f },
    { &ids::memoryLookAheadID, &TarnwickAudioProcessor::lookAheadValue, nullptr, &Snapshot::lookAhead, 0.0f, 0.0f,
      1.0f },
    { &ids::memoryMixID, &TarnwickAudioProcessor::mixValue, &Snapshot::mix, nullptr, 1.0f, 0.0f, 1.0f },
    { &ids::memoryGrooveHoldID, &TarnwickAudioProcessor::grooveHoldValue, &Snapshot::grooveHold, nullptr, 0.0f, 0.0f,
      10.0f },
    { &ids::memoryThresholdModeID, &TarnwickAudioProcessor::thresholdModeValue, &Snapshot::thresholdMode, nullptr, 0.0f,
      0.0f, 1.0f },
    { &ids::memoryLowFocusID, &TarnwickAudioProcessor::lowFocusValue, &Snapshot::lowFocus, nullptr, 0.0f, 0.0f, 2.0f },
    { &ids::memoryAutoInputID, &TarnwickAudioProcessor::autoInputValue, nullptr, &Snapshot::autoInput, 0.0f, 0.0f,
      1.0f },
    { &ids::memoryExternalTrimID, &TarnwickAudioProcessor::externalTrimValue, &Snapshot::externalTrim, nullptr, 0.0f,
      -6.0f, 6.0f },
} };

// A switch is on from half its range up, as everywhere else a bool parameter is read.
inline bool isOn (float rawValue)
{
    return rawValue >= 0.5f;
}

// Clamps a stored or captured number into the field's range; a value that is not a number at all
// (never a legal setting) falls back to the default instead of travelling on.
inline float clampToField (const Field& field, float value)
{
    return std::isnan (value) ? field.defaultValue : juce::jlimit (field.low, field.high, value);
}
} // namespace tarnwick::memory
