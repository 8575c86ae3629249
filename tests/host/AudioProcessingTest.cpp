/*
 * Checks that noise at 48 kHz comes out of the hosted plug-in finite and audible. This is tested
 * for each pairing of float or double precision with stereo, stereo with side-chain, or mono
 * routing. Each case applies its routing to the fresh instance, then prepares with its precision
 * and runs blocks of the matching sample type.
 */
#include "HostedPlugin.h"

#include <string>

namespace
{
using tarnwick::host::HostedPluginTest;
using Precision = juce::AudioProcessor::ProcessingPrecision;

// Bus setups a case applies before preparation; stereo keeps the default layout.
enum class Routing
{
    stereo,
    stereoWithSidechain,
    mono
};

struct ProcessingCase
{
    Precision precision;
    Routing routing;
};

// Builds names such as "DoubleStereoWithSidechain", used both when printing a case and as the
// test's name suffix. The bare precision is returned only for a value outside the three
// enumerators.
std::string describe (const ProcessingCase& processingCase)
{
    const std::string precision =
        processingCase.precision == juce::AudioProcessor::doublePrecision ? "Double" : "Float";
    switch (processingCase.routing)
    {
        case Routing::stereo:
            return precision + "Stereo";
        case Routing::stereoWithSidechain:
            return precision + "StereoWithSidechain";
        case Routing::mono:
            return precision + "Mono";
    }
    return precision;
}

void PrintTo (const ProcessingCase& processingCase, std::ostream* stream)
{
    *stream << describe (processingCase);
}

std::string caseName (const ::testing::TestParamInfo<ProcessingCase>& info)
{
    return describe (info.param);
}

class HostedProcessing : public HostedPluginTest, public ::testing::WithParamInterface<ProcessingCase>
{
protected:
    // Enabling all buses adds the side-chain input, and mono sets the main input and output to
    // mono. A failed ASSERT here returns only from this helper, so the test checks HasFatalFailure
    // before preparing.
    void route (Routing routing)
    {
        if (routing == Routing::stereoWithSidechain)
        {
            ASSERT_TRUE (plugin->enableAllBuses());
        }
        else if (routing == Routing::mono)
        {
            auto layout = plugin->getBusesLayout();
            layout.getChannelSet (true, 0) = juce::AudioChannelSet::mono();
            layout.getChannelSet (false, 0) = juce::AudioChannelSet::mono();
            ASSERT_TRUE (plugin->setBusesLayout (layout));
        }
    }

    // Runs eight 512-sample noise blocks with seeds 1 to 8, checking each for NaN or infinity
    // right after processing. Only the last block must have an RMS above 0.001 on each output
    // channel, so quiet output in earlier blocks does not fail the case.
    template <typename Sample>
    void runNoiseBlocks()
    {
        constexpr int blockSize = 512;
        constexpr int blocks = 8;
        for (int index = 0; index < blocks; ++index)
        {
            auto buffer = makeNoiseBlock<Sample> (blockSize, index + 1);
            process (buffer);
            ASSERT_TRUE (tarnwick::host::allFinite (buffer)) << "block " << index;
            if (index == blocks - 1)
            {
                for (int channel = 0; channel < plugin->getTotalNumOutputChannels(); ++channel)
                {
                    EXPECT_GT (buffer.getRMSLevel (channel, 0, blockSize), Sample (0.001)) << "channel " << channel;
                }
            }
        }
    }
};

TEST_P (HostedProcessing, NoiseAt48kComesOutFiniteAndAudible)
{
    route (GetParam().routing);
    if (HasFatalFailure())
        return;
    prepare (48000.0, 512, GetParam().precision);
    // The sample type must match the precision passed to prepare.
    if (GetParam().precision == juce::AudioProcessor::doublePrecision)
        runNoiseBlocks<double>();
    else
        runNoiseBlocks<float>();
}

INSTANTIATE_TEST_SUITE_P (
    Blocks, HostedProcessing,
    ::testing::Values (ProcessingCase { juce::AudioProcessor::singlePrecision, Routing::stereo },
                       ProcessingCase { juce::AudioProcessor::doublePrecision, Routing::stereo },
                       ProcessingCase { juce::AudioProcessor::singlePrecision, Routing::stereoWithSidechain },
                       ProcessingCase { juce::AudioProcessor::doublePrecision, Routing::stereoWithSidechain },
                       ProcessingCase { juce::AudioProcessor::singlePrecision, Routing::mono },
                       ProcessingCase { juce::AudioProcessor::doublePrecision, Routing::mono }),
    caseName);
} // namespace
