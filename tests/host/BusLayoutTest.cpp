/*
 * Checks the hosted plug-in's buses as a VST3 host sees them: their names and default state, which
 * channel layouts it accepts, and that an applied mono layout reads back on every bus. Layouts
 * always list main input, side-chain and main output in that order. A switched-off side-chain is
 * given as a disabled set rather than left out.
 */
#include "HostedPlugin.h"

#include <vector>

namespace
{
using tarnwick::host::HostedPluginTest;
using Set = juce::AudioChannelSet;

// There are two input buses and one output. The side-chain starts disabled, and every bus, enabled
// or not, holds stereo as its last enabled layout.
TEST_F (HostedPluginTest, BusesHaveTheirNamesAndDefaultState)
{
    ASSERT_EQ (plugin->getBusCount (true), 2);
    ASSERT_EQ (plugin->getBusCount (false), 1);

    struct ExpectedBus
    {
        bool isInput;
        int index;
        const char* name;
        bool enabled;
    };
    const ExpectedBus buses[] = {
        { true, 0, "Input", true },
        { true, 1, "Sidechain", false },
        { false, 0, "Output", true },
    };
    for (const auto& expected : buses)
    {
        const auto* bus = plugin->getBus (expected.isInput, expected.index);
        ASSERT_NE (bus, nullptr) << expected.name;
        EXPECT_EQ (bus->getName(), expected.name);
        EXPECT_EQ (bus->isEnabled(), expected.enabled) << expected.name;
        EXPECT_EQ (bus->getLastEnabledLayout(), Set::stereo()) << expected.name;
    }
}

// One layout to offer and whether the plug-in should accept it; the description labels a failure.
struct LayoutCase
{
    const char* description;
    Set mainInput;
    Set sidechain;
    Set mainOutput;
    bool accepted;
};

// Always builds three buses in the fixed order main input, side-chain, main output, matching the
// bus counts checked above.
juce::AudioProcessor::BusesLayout makeLayout (const LayoutCase& layoutCase)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (layoutCase.mainInput);
    layout.inputBuses.add (layoutCase.sidechain);
    layout.outputBuses.add (layoutCase.mainOutput);
    return layout;
}

// A VST3 host always passes every declared bus; it can only switch one off.
TEST_F (HostedPluginTest, AcceptsOnlyMatchingMonoOrStereoMainBusesAndAMonoOrStereoSidechain)
{
    // Main buses pass only as matching mono or stereo pairs. The side-chain may be off, mono or
    // stereo; LCR, quadraphonic or two discrete channels are refused even next to stereo main
    // buses.
    const std::vector<LayoutCase> cases = {
        { "stereo in and out", Set::stereo(), Set::disabled(), Set::stereo(), true },
        { "mono in and out", Set::mono(), Set::disabled(), Set::mono(), true },
        { "stereo in, mono out", Set::stereo(), Set::disabled(), Set::mono(), false },
        { "mono in, stereo out", Set::mono(), Set::disabled(), Set::stereo(), false },
        { "5.1 in and out", Set::create5point1(), Set::disabled(), Set::create5point1(), false },
        { "quadraphonic in and out", Set::quadraphonic(), Set::disabled(), Set::quadraphonic(), false },
        { "two discrete channels in and out", Set::discreteChannels (2), Set::disabled(), Set::discreteChannels (2),
          false },
        { "stereo with stereo sidechain", Set::stereo(), Set::stereo(), Set::stereo(), true },
        { "stereo with mono sidechain", Set::stereo(), Set::mono(), Set::stereo(), true },
        { "mono with stereo sidechain", Set::mono(), Set::stereo(), Set::mono(), true },
        { "stereo with LCR sidechain", Set::stereo(), Set::createLCR(), Set::stereo(), false },
        { "stereo with quadraphonic sidechain", Set::stereo(), Set::quadraphonic(), Set::stereo(), false },
        { "stereo with two discrete sidechain channels", Set::stereo(), Set::discreteChannels (2), Set::stereo(),
          false },
    };
    // checkBusesLayoutSupported only asks and applies nothing, so every case is judged against the
    // same default state.
    for (const auto& layoutCase : cases)
        EXPECT_EQ (plugin->checkBusesLayoutSupported (makeLayout (layoutCase)), layoutCase.accepted)
            << layoutCase.description;
}

// Unlike the query above, setBusesLayout applies the layout. Each bus is read back to confirm that
// mono took hold on both inputs and the output.
TEST_F (HostedPluginTest, AppliedMonoLayoutIsWhatTheHostThenSees)
{
    const LayoutCase mono { "mono with mono sidechain", Set::mono(), Set::mono(), Set::mono(), true };
    ASSERT_TRUE (plugin->setBusesLayout (makeLayout (mono)));
    EXPECT_EQ (plugin->getChannelLayoutOfBus (true, 0), Set::mono());
    EXPECT_EQ (plugin->getChannelLayoutOfBus (true, 1), Set::mono());
    EXPECT_EQ (plugin->getChannelLayoutOfBus (false, 0), Set::mono());
}
} // namespace
