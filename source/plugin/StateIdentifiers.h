/*
 * Declares the identifiers the saved state uses: two editor size properties, the memory tree with
 * its slot children, each slot's index, the schema version and the active slot, one property for
 * each of the 14 stored memory values, and the type and property names of the parameter children.
 */
#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Names used by the saved state and the memory slots. They are part of the project file format:
// never rename one.
namespace tarnwick::ids
{
inline const juce::Identifier editorWidthStateID { "editorWidth" };
inline const juce::Identifier editorHeightStateID { "editorHeight" };
// Root of the memory tree; each child named by memorySlotID is one slot, told apart by its
// memorySlotIndexID property.
inline const juce::Identifier memoryRootID { "corvaneDSPMemory" };
inline const juce::Identifier memorySlotID { "slot" };
inline const juce::Identifier memorySlotIndexID { "index" };
inline const juce::Identifier memorySchemaVersionID { "version" };
inline const juce::Identifier activeSlotID { "activeSlot" };
inline const juce::Identifier memoryScHPFID { "sc_hpf" };
inline const juce::Identifier memoryStyleID { "style" };
inline const juce::Identifier memoryCurvoEQID { "curvo_eq" };
inline const juce::Identifier memoryPresenceID { "presence" };
inline const juce::Identifier memoryMakeupID { "makeup" };
inline const juce::Identifier memoryInputTrimID { "input_trim" };
inline const juce::Identifier memoryOutputTrimID { "output_trim" };
inline const juce::Identifier memoryLookAheadID { "look_ahead" };
inline const juce::Identifier memoryMixID { "mix" };
inline const juce::Identifier memoryGrooveHoldID { "groove_hold" };
inline const juce::Identifier memoryThresholdModeID { "threshold_mode" };
inline const juce::Identifier memoryLowFocusID { "low_focus" };
inline const juce::Identifier memoryAutoInputID { "auto_input" };
inline const juce::Identifier memoryExternalTrimID { "external_trim" };
// These three name the parameter tree's own children ("PARAM", with "id" and "value"), which
// memorySnapshotFromState reads.
inline const juce::Identifier apvtsParameterType { "PARAM" };
inline const juce::Identifier apvtsParameterID { "id" };
inline const juce::Identifier apvtsParameterValue { "value" };
} // namespace tarnwick::ids
