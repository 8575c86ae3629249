/*
 * A painted choice control uses an invisible combo box to hold its choice. makeInert cuts the box
 * off from the mouse, the keyboard and assistive technology. The handler built here gives the
 * painted control a combo-box role whose value is the box's current item text. Assistive
 * technology changes the choice by naming an item, and the box's listeners then hear of the
 * change.
 */
#include "editor/controls/ChoiceCarrier.h"

namespace
{
class CarrierValue : public juce::AccessibilityTextValueInterface
{
public:
    explicit CarrierValue (juce::ComboBox& box) : carrier (box) {}

    bool isReadOnly() const override { return false; }
    juce::String getCurrentValueAsString() const override { return carrier.getText(); }

    // Trims the new text, then compares it with each item's text, ignoring case, and selects the
    // first match. Text that matches no item, including empty text, leaves the choice unchanged.
    void setValueAsString (const juce::String& newValue) override
    {
        for (int i = 0; i < carrier.getNumItems(); ++i)
            if (carrier.getItemText (i).equalsIgnoreCase (newValue.trim()))
                return carrier.setSelectedItemIndex (i, juce::sendNotificationSync);
    }

private:
    juce::ComboBox& carrier;
};
} // namespace

namespace ChoiceCarrier
{
void makeInert (juce::ComboBox& carrier)
{
    carrier.setVisible (false);
    carrier.setInterceptsMouseClicks (false, false);
    carrier.setWantsKeyboardFocus (false);
    carrier.setAccessible (false);
}

std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler (juce::Component& control,
                                                                        juce::ComboBox& carrier)
{
    std::unique_ptr<juce::AccessibilityValueInterface> value = std::make_unique<CarrierValue> (carrier);
    return std::make_unique<juce::AccessibilityHandler> (control, juce::AccessibilityRole::comboBox,
                                                         juce::AccessibilityActions {},
                                                         juce::AccessibilityHandler::Interfaces { std::move (value) });
}
} // namespace ChoiceCarrier
