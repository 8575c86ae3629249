#include "HostedPlugin.h"

namespace
{
using tarnwick::host::HostedPluginTest;
using tarnwick::host::scannedDescription;

TEST (PluginIdentity, ScanShowsNameVendorVersionAndCategory)
{
    const auto& description = scannedDescription();
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.name, "Tarnwick");
    EXPECT_EQ (description.manufacturerName, "Corvane DSP");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_EQ (description.category, "Fx|Dynamics|EQ");
    EXPECT_FALSE (description.isInstrument);
}

TEST_F (HostedPluginTest, InstanceAnswersTheHostsFixedQuestions)
{
    EXPECT_EQ (plugin->getName(), "Tarnwick");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->supportsDoublePrecisionProcessing());
}

class TailAtRate : public HostedPluginTest, public ::testing::WithParamInterface<double>
{
};

TEST_P (TailAtRate, IsTwoSeconds)
{
    prepare (GetParam(), 512);
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 2.0);
}

INSTANTIATE_TEST_SUITE_P (HostRates, TailAtRate, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0));
} // namespace
