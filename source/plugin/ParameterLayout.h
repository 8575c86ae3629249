#pragma once

#include <juce_core/juce_core.h>

// The parameter IDs, shared by the processor, the saved state and the editor's attachments.
namespace tarnwick::params
{
inline constexpr const char* inputTrim = "input_trim";
inline constexpr const char* autoInput = "auto_input";
inline constexpr const char* style = "style";
inline constexpr const char* thresholdMode = "threshold_mode";
inline constexpr const char* scHpf = "sc_hpf";
inline constexpr const char* externalTrim = "external_trim";
inline constexpr const char* lookAhead = "look_ahead";
inline constexpr const char* makeup = "makeup";
inline constexpr const char* grooveHold = "groove_hold";
inline constexpr const char* mix = "mix";
inline constexpr const char* curvoEq = "curvo_eq";
inline constexpr const char* presence = "presence";
inline constexpr const char* lowFocus = "low_focus";
inline constexpr const char* outputTrim = "output_trim";
inline constexpr const char* auditionMatch = "audition_match";
inline constexpr const char* listen = "listen";
inline constexpr const char* bypass = "bypass";

inline constexpr float externalTrimLowest = -6.0f;
inline constexpr float externalTrimHighest = 6.0f;

// Text shown for the external side-chain trim: one decimal, "+" on positive values, and tiny
// values shown as a plain 0 so the display never flickers between "-0.0" and "+0.0".
juce::String externalTrimValueToText (float value, int maximumLength);

// Reads the leading number of the text, limited to the trim's range; a unit after it is ignored, and
// text without a number (or reading as NaN) gives 0.
float externalTrimTextToValue (const juce::String& text);
} // namespace tarnwick::params
