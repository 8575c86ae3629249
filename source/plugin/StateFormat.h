#pragma once

#include "plugin/PluginProcessor.h"

namespace tarnwick
{
// The 14 memory values held by a parameter tree's "PARAM" children: the first child naming each
// parameter counts, a missing or non-finite value gives the default, and the values are clamped to
// the slot ranges.
TarnwickAudioProcessor::MemorySnapshot memorySnapshotFromState (const juce::ValueTree& state);
} // namespace tarnwick
