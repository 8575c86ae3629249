/*
 * Defines the plugin's parameter set: the text conversions for the external side-chain trim, small
 * factories that build float, bool and choice parameters sharing one ID version, and the static
 * layout that the processor's value tree state is built from. The layout adds all 17 parameters in
 * one call, in the order the arguments are written.
 */
#include "plugin/ParameterLayout.h"

#include "plugin/PluginProcessor.h"

#include <cmath>

namespace tarnwick::params
{
juce::String externalTrimValueToText (float value, int)
{
    // Anything strictly inside ±0.05 shows as zero, so -0.04 gives "0.0" with no sign, while 0.05
    // stays and reads "+0.1".
    const float shown = std::abs (value) < 0.05f ? 0.0f : value;
    // Halves round away from zero (1.25 reads "+1.3"); juce::String would round them to even.
    const double tenths = std::round (static_cast<double> (shown) * 10.0) / 10.0;
    // Negatives take their sign from the number: -3.25 rounds to -33 tenths and reads "-3.3", and
    // 2 reads "+2.0".
    return (shown > 0.0f ? "+" : "") + juce::String (tenths, 1);
}

float externalTrimTextToValue (const juce::String& text)
{
    // Clamped here, before the narrowing to float, so a number past the float range (or an infinity)
    // lands on the range's end like any other large value.
    const double value = text.getDoubleValue();
    // A NaN would pass through jlimit's comparisons unchanged, so it is caught first and mapped to
    // 0.
    if (std::isnan (value))
        return 0.0f;
    // For example, "9 dB" reads as 9 and comes back as 6, the top of the range.
    return static_cast<float> (juce::jlimit (double (externalTrimLowest), double (externalTrimHighest), value));
}
} // namespace tarnwick::params

namespace
{
constexpr int parameterVersion = 1;

// Every parameter built by these helpers gets the same version hint.
juce::ParameterID makeID (const char* id)
{
    return { id, parameterVersion };
}

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name, float low, float high,
                                                      float step, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (makeID (id), name,
                                                        juce::NormalisableRange<float> (low, high, step), defaultValue);
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* name, bool defaultValue,
                                                    bool automatable = true)
{
    // Automatable unless the caller passes false, and in the layout only the look-ahead switch
    // does.
    return std::make_unique<juce::AudioParameterBool> (
        makeID (id), name, defaultValue, juce::AudioParameterBoolAttributes().withAutomatable (automatable));
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const char* id, const char* name,
                                                        const juce::StringArray& choices)
{
    // Every choice starts on its first entry.
    return std::make_unique<juce::AudioParameterChoice> (makeID (id), name, choices, 0);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout TarnwickAudioProcessor::createParameterLayout()
{
    using namespace tarnwick::params;

    // Built without the helpers because it needs the dB label and the custom text functions. Its
    // range has no step, so the trim moves continuously between -6 and 6.
    auto externalTrimParameter = std::make_unique<juce::AudioParameterFloat> (
        makeID (externalTrim), "External Sidechain Trim",
        juce::NormalisableRange<float> (externalTrimLowest, externalTrimHighest), 0.0f,
        juce::AudioParameterFloatAttributes()
            .withLabel ("dB")
            .withStringFromValueFunction (externalTrimValueToText)
            .withValueFromStringFunction (externalTrimTextToValue));

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Choice parameters hold their entry index, so "Sidechain" reads as 0 to 3 and 3 means EXT.
    // Look-ahead is the only parameter hosts cannot automate, Vadar Oride starts on, Mix starts at
    // 1 and Curvo EQ at 0.5.
    layout.add (
        makeFloat (inputTrim, "Audio Input", -12.0f, 12.0f, 0.1f, 0.0f), makeBool (autoInput, "Auto Input", false),
        makeChoice (style, "Type", { "Type 1", "Type 2", "Type 3" }),
        makeChoice (thresholdMode, "Threshold", { "Gentle", "Push" }),
        makeChoice (scHpf, "Sidechain", { "Off", "60Hz", "120Hz", "EXT" }), std::move (externalTrimParameter),
        makeBool (lookAhead, "Look-ahead", false, false), makeFloat (makeup, "Drive", 0.0f, 10.0f, 0.1f, 0.0f),
        makeFloat (grooveHold, "Groove Hold", 0.0f, 10.0f, 0.1f, 0.0f), makeFloat (mix, "Mix", 0.0f, 1.0f, 0.01f, 1.0f),
        makeFloat (curvoEq, "Curvo EQ", 0.0f, 1.0f, 0.01f, 0.5f),
        makeChoice (presence, "Presence", { "Off", "1.4k", "2.6k", "4.1k" }),
        makeChoice (lowFocus, "Low Focus", { "Off", "120 Hz", "300 Hz" }),
        makeFloat (outputTrim, "Output Trim", -24.0f, 6.0f, 0.1f, 0.0f), makeBool (auditionMatch, "Vadar Oride", true),
        makeBool (listen, "Listen", false), makeBool (bypass, "Bypass", false));
    return layout;
}
