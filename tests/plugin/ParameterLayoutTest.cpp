/*
 * Checks the external trim's text conversions both ways, and that a parameter fed text lands
 * inside its range. It also checks the answers the processor gives for name, tail, MIDI, programs
 * and bypass, which bus layouts it accepts, and which parameters bump the memory change counter.
 * Each test builds its own processor, so nothing is shared between tests.
 */
#include "plugin/ParameterLayout.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace tarnwick::params;

TEST (ExternalTrimText, ValueToText)
{
    // Text has one decimal and a sign on positive values, and anything that rounds to zero
    // (including -0.0) prints as unsigned "0.0". Because 1.25 and 0.25 are exact in float and give
    // +1.3 and +0.3, halves round away from zero.
    const std::pair<float, const char*> cases[] = {
        { 2.0f, "+2.0" },   { -1.5f, "-1.5" }, { 6.0f, "+6.0" },    { -6.0f, "-6.0" }, { 0.04f, "0.0" },
        { -0.04f, "0.0" },  { 0.0f, "0.0" },   { -0.0f, "0.0" },    { 0.05f, "+0.1" }, { 1.25f, "+1.3" },
        { -1.25f, "-1.3" }, { 0.25f, "+0.3" }, { -0.051f, "-0.1" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (externalTrimValueToText (value, 0), juce::String (text)) << value;
}

TEST (ExternalTrimText, TextToValue)
{
    // Leading spaces and a trailing "dB" are accepted, while text that does not start with a
    // number reads as 0. Results are clamped to the ±6 range: "1e1" is 10 and gives 6, "-7" gives
    // -6. Numbers too large for a float, such as "1e39" and "1e999", also reach the range ends.
    const std::pair<const char*, float> cases[] = {
        { "2.5", 2.5f },   { "-3", -3.0f },        { "+1.5 dB", 1.5f }, { "  -4.2 dB", -4.2f },
        { "0.0", 0.0f },   { "dB 3", 0.0f },       { "", 0.0f },        { "abc", 0.0f },
        { "nan", 0.0f },   { "1e1 dB", 6.0f },     { "-7", -6.0f },     { "1e39", 6.0f },
        { "1e999", 6.0f }, { "-1e999 dB", -6.0f }, { "inf", 6.0f },     { "-inf", -6.0f },
    };
    for (const auto& [text, value] : cases)
    {
        const float parsed = externalTrimTextToValue (text);
        // Checked before the value so that a NaN or infinity is reported as such, not as a failed
        // float comparison.
        EXPECT_TRUE (std::isfinite (parsed)) << text;
        EXPECT_FLOAT_EQ (parsed, value) << text;
    }
}

// Infinities and numbers past the float range reach the range's ends; only NaN falls back to 0.
TEST (ParameterLayout, TextReachesTheParameterWithinItsRange)
{
    TarnwickAudioProcessor processor;
    auto* parameter = processor.parameters.getParameter (externalTrim);
    ASSERT_NE (parameter, nullptr);
    // The same edge cases go through the parameter's own text hook and back out of the normalised
    // 0..1 range, so the clamping holds end to end.
    const std::pair<const char*, float> cases[] = {
        { "nan", 0.0f },   { "NaN dB", 0.0f }, { "inf", 6.0f },
        { "-inf", -6.0f }, { "1e999", 6.0f },  { "-1e999 dB", -6.0f },
    };
    for (const auto& [text, value] : cases)
    {
        const float normalised = parameter->getValueForText (text);
        EXPECT_TRUE (std::isfinite (normalised)) << text;
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (normalised), value) << text;
    }
}

TEST (Processor, FixedAnswers)
{
    TarnwickAudioProcessor processor;
    EXPECT_EQ (processor.getName(), juce::String ("Tarnwick"));
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 2.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // With a single program, asking for program 3 leaves program 0 current.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String ("Default"));
    // An index past the one program gives an empty name, not "Default".
    EXPECT_TRUE (processor.getProgramName (5).isEmpty());
    EXPECT_EQ (processor.getBypassParameter(), processor.parameters.getParameter (bypass));
}

TEST (Processor, BusLayoutsAHostCannotExpress)
{
    TarnwickAudioProcessor processor;
    // Only a layout with both a main input and a main output is accepted; a lone output or a lone
    // input is refused.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (processor.isBusesLayoutSupported (noInput));

    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (processor.isBusesLayoutSupported (noOutput));

    juce::AudioProcessor::BusesLayout mainOnly;
    mainOnly.inputBuses.add (juce::AudioChannelSet::mono());
    mainOnly.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_TRUE (processor.isBusesLayoutSupported (mainOnly));
}

TEST (Processor, OnlyMemoryParametersCountAsChanges)
{
    TarnwickAudioProcessor processor;
    // Listen, bypass and audition match leave the counter alone. Every other listed parameter adds
    // exactly one per change.
    const std::pair<const char*, int> cases[] = {
        { listen, 0 },       { bypass, 0 },    { auditionMatch, 0 }, { style, 1 },    { makeup, 1 },
        { externalTrim, 1 }, { lookAhead, 1 }, { autoInput, 1 },     { lowFocus, 1 },
    };
    for (const auto& [id, expected] : cases)
    {
        const int before = processor.memoryChangeCounter.load();
        auto* parameter = processor.parameters.getParameter (id);
        // Moving to the end opposite the current value guarantees a real change, whatever value
        // the parameter starts with.
        parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);
        EXPECT_EQ (processor.memoryChangeCounter.load() - before, expected) << id;
    }
}
} // namespace
