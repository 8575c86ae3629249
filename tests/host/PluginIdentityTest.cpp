/*
 * Checks how the plug-in presents itself to a VST3 host: what a scan reports, the fixed answers an
 * instance gives, the program list read straight from the component's unit interface, and the tail
 * length at several sample rates. The program list is read by reaching past JUCE's wrapper through
 * an extensions visitor to the raw IComponent and querying IUnitInfo on it.
 */
#include "HostedPlugin.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

namespace
{
using tarnwick::host::HostedPluginTest;
using tarnwick::host::scannedDescription;

// Uses the description from the host's scan, so it runs without the hosted-instance fixture.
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
    // Double-precision support matters because the robustness tests also host the plug-in in
    // double precision.
    EXPECT_TRUE (plugin->supportsDoublePrecisionProcessing());
}

// The plug-in's program lists as a VST3 host reads them from the component's unit information.
struct ProgramList
{
    bool rootUnitUsesIt = false;
    juce::StringArray programNames;
};

// Returns an empty list when the instance is not a VST3 client or its component has no IUnitInfo,
// so the one-list assertion fails rather than crashes.
std::vector<ProgramList> programListsOf (const juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        // Only the VST3 branch of the visitor is overridden; other formats leave the pointer null.
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions (visitor);

    std::vector<ProgramList> lists;
    Steinberg::Vst::IUnitInfo* units = nullptr;
    if (visitor.component == nullptr ||
        visitor.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)) !=
            Steinberg::kResultOk)
        return lists;

    Steinberg::Vst::UnitInfo root {};
    // Unit index 0 is read as the root unit, whose program list ID marks which list it uses.
    units->getUnitInfo (0, root);
    for (Steinberg::int32 index = 0; index < units->getProgramListCount(); ++index)
    {
        Steinberg::Vst::ProgramListInfo info {};
        ProgramList list;
        // A list whose info cannot be read is skipped, not added empty.
        if (units->getProgramListInfo (index, info) != Steinberg::kResultOk)
            continue;
        list.rootUnitUsesIt = root.programListId == info.id;
        for (Steinberg::int32 program = 0; program < info.programCount; ++program)
        {
            Steinberg::Vst::String128 name {};
            units->getProgramName (info.id, program, name);
            // String128 holds UTF-16, so it is read through a UTF-16 pointer into a juce::String.
            list.programNames.add (juce::String (
                juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))));
        }
        lists.push_back (list);
    }
    // Releases the reference that the successful queryInterface took.
    units->release();
    return lists;
}

TEST_F (HostedPluginTest, PublishesOneNamedProgram)
{
    const auto lists = programListsOf (*plugin);
    ASSERT_EQ (lists.size(), 1u);
    EXPECT_TRUE (lists[0].rootUnitUsesIt);
    EXPECT_EQ (lists[0].programNames.joinIntoString ("|"), "Default");
}

// Parameterised by the host sample rate.
class TailAtRate : public HostedPluginTest, public ::testing::WithParamInterface<double>
{
};

TEST_P (TailAtRate, IsTwoSeconds)
{
    prepare (GetParam(), 512);
    // The tail is set in seconds, so it must not change with the rate.
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 2.0);
}

INSTANTIATE_TEST_SUITE_P (HostRates, TailAtRate, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0));
} // namespace
