/*
 * Checks the plug-in's parameter list as a hosted VST3 instance shows it to the host. One table
 * gives, for each parameter in host order, its name, ID, kind, normalised default, choice texts,
 * automatability and unit label, and one test walks the host's parameters against it index by
 * index. Two smaller tests check that bypass is the host's bypass parameter and how the external
 * sidechain trim prints its value.
 */
#include "HostedPlugin.h"

#include <vector>

namespace
{
using tarnwick::host::HostedPluginTest;

enum class Kind
{
    continuous,
    toggle,
    choice
};

// One row of the expected table; the last two fields default to automatable with no unit label, so
// only the rows that differ set them.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    Kind kind;
    float defaultNormalised;
    // Texts in step order; empty for continuous parameters and toggles, which skips the text loop
    // below.
    std::vector<const char*> choices;
    bool automatable = true;
    const char* label = "";
};

// Host order. Float defaults are normalised over their ranges: input -12..12, external -6..6, output -24..6.
const std::vector<ExpectedParameter> expectedParameters = {
    { "input_trim", "Audio Input", Kind::continuous, 0.5f, {} },
    { "auto_input", "Auto Input", Kind::toggle, 0.0f, {} },
    { "style", "Type", Kind::choice, 0.0f, { "Type 1", "Type 2", "Type 3" } },
    { "threshold_mode", "Threshold", Kind::choice, 0.0f, { "Gentle", "Push" } },
    { "sc_hpf", "Sidechain", Kind::choice, 0.0f, { "Off", "60Hz", "120Hz", "EXT" } },
    { "external_trim", "External Sidechain Trim", Kind::continuous, 0.5f, {}, true, "dB" },
    { "look_ahead", "Look-ahead", Kind::toggle, 0.0f, {}, false },
    { "makeup", "Drive", Kind::continuous, 0.0f, {} },
    { "groove_hold", "Groove Hold", Kind::continuous, 0.0f, {} },
    { "mix", "Mix", Kind::continuous, 1.0f, {} },
    { "curvo_eq", "Curvo EQ", Kind::continuous, 0.5f, {} },
    { "presence", "Presence", Kind::choice, 0.0f, { "Off", "1.4k", "2.6k", "4.1k" } },
    { "low_focus", "Low Focus", Kind::choice, 0.0f, { "Off", "120 Hz", "300 Hz" } },
    { "output_trim", "Output Trim", Kind::continuous, 0.8f, {} },
    { "audition_match", "Vadar Oride", Kind::toggle, 1.0f, {} },
    { "listen", "Listen", Kind::toggle, 0.0f, {} },
    { "bypass", "Bypass", Kind::toggle, 0.0f, {} },
};

TEST_F (HostedPluginTest, ParametersMatchTheTableInHostOrder)
{
    const auto& parameters = plugin->getParameters();
    // Asserted rather than expected, so a count mismatch stops the test before the table is
    // indexed past its end.
    ASSERT_EQ (parameters.size(), static_cast<int> (expectedParameters.size()));

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto& expected = expectedParameters[static_cast<size_t> (index)];
        const auto& parameter = *parameters[index];
        // Tags every failure inside the loop with the parameter's ID, since the loop runs over all
        // parameters in one test.
        SCOPED_TRACE (expected.id);

        EXPECT_EQ (parameter.getName (1024), expected.name);
        // The host sees a numeric VST3 ID, so it is compared with the ID derived from the table's
        // string ID.
        EXPECT_EQ (hostedParameterID (parameter), vst3ParameterID (expected.id));
        // Both the default and the freshly created value are compared in normalised form; for
        // example output_trim's 0.8 over -24..6 is -24 + 0.8 * 30 = 0 dB.
        EXPECT_NEAR (parameter.getDefaultValue(), expected.defaultNormalised, 1.0e-6f);
        EXPECT_NEAR (parameter.getValue(), expected.defaultNormalised, 1.0e-6f);
        EXPECT_EQ (parameter.isAutomatable(), expected.automatable);
        EXPECT_EQ (parameter.getLabel(), expected.label);

        switch (expected.kind)
        {
            case Kind::continuous:
                EXPECT_FALSE (parameter.isDiscrete());
                break;
            case Kind::toggle:
                // A toggle shows the host two steps, off and on.
                EXPECT_EQ (parameter.getNumSteps(), 2);
                break;
            case Kind::choice:
                EXPECT_EQ (parameter.getNumSteps(), static_cast<int> (expected.choices.size()));
                break;
        }

        // Choice texts are read at evenly spaced normalised values: with 4 choices, choice 2 is
        // read at 2 / 3, about 0.667.
        const auto count = static_cast<int> (expected.choices.size());
        for (int choice = 0; choice < count; ++choice)
            EXPECT_EQ (parameter.getText (static_cast<float> (choice) / static_cast<float> (count - 1), 1024),
                       expected.choices[static_cast<size_t> (choice)]);
    }
}

TEST_F (HostedPluginTest, BypassIsTheHostBypassParameter)
{
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    // Bypass must be the last parameter in host order and reachable by both its name and its ID.
    EXPECT_EQ (bypass, plugin->getParameters().getLast());
    EXPECT_EQ (bypass, parameterNamed ("Bypass"));
    EXPECT_EQ (bypass, parameterWithID ("bypass"));
}

TEST_F (HostedPluginTest, ExternalTrimTextShowsSignAndOneDecimal)
{
    auto* trim = parameterWithID ("external_trim");
    ASSERT_NE (trim, nullptr);
    // Each normalised value maps to -6 + 12 * value dB; 0.375 gives -1.5, and 0.5 + 0.04 / 12
    // gives +0.04 dB, which must print as "0.0" without a sign.
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "-6.0" }, { 0.375f, "-1.5" }, { 0.5f, "0.0" }, { 0.5f + 0.04f / 12.0f, "0.0" }, { 1.0f, "+6.0" },
    };
    for (const auto& [normalised, text] : cases)
        EXPECT_EQ (trim->getText (normalised, 1024), text) << normalised;
}
} // namespace
