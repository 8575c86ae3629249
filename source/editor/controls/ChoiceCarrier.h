#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A painted choice control keeps its selection in a combo box that carries the parameter attachment
// and nothing else. The box is never part of the window; assistive technology reaches the choice
// through the painted control.
namespace ChoiceCarrier
{
// Not visible, no mouse, no keyboard focus, nothing for assistive technology. Callers never add it
// as a child.
void makeInert (juce::ComboBox& carrier);

// For the painted control: a combo-box role whose value is the carrier's choice, read and set by its text.
std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler (juce::Component& control,
                                                                        juce::ComboBox& carrier);
} // namespace ChoiceCarrier
