/*
 * Checks the saved-state format and how restores behave. A blob is "VC2!", then a little-endian
 * 32-bit text length, then single-line XML text and a final zero byte. Helpers build snapshots and
 * processors in known states, then damage or edit blobs at byte or XML level and compare the
 * results with save and restore. Around that, the tests cover round trips, refusal or clamping of
 * bad input, partial states, keeping unknown data, ill-formed UTF-8, saves racing restores and a
 * host calling back during a restore. Each accepted restore advances stateRestoreGeneration by
 * two; a refused blob leaves it unchanged.
 */
#include "Deadline.h"
#include "StateTestSupport.h"

#include "plugin/EditorSize.h"

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>

namespace
{
using namespace tarnwick::statetest;
namespace ids = tarnwick::params;

// Sets every snapshot field, so a round trip of slot A covers the whole slot attribute list.
Snapshot snapshotA()
{
    Snapshot s;
    s.scHPF = 1.0f;
    s.style = 1.0f;
    s.curvoEQ = 0.2f;
    s.presence = 3.0f;
    s.makeup = 2.5f;
    s.inputTrim = -7.25f;
    s.outputTrim = 4.5f;
    s.lookAhead = true;
    s.mix = 0.65f;
    s.grooveHold = 9.5f;
    s.thresholdMode = 1.0f;
    s.lowFocus = 2.0f;
    s.autoInput = true;
    s.externalTrim = 5.5f;
    return s;
}

// Several fields sit at their range ends (makeup 10, output trim -24, external trim -6), which
// puts the clamp limits through a round trip.
Snapshot snapshotB()
{
    Snapshot s;
    s.scHPF = 2.0f;
    s.curvoEQ = 1.0f;
    s.makeup = 10.0f;
    s.inputTrim = 12.0f;
    s.outputTrim = -24.0f;
    s.mix = 0.0f;
    s.lowFocus = 1.0f;
    s.externalTrim = -6.0f;
    return s;
}

Snapshot snapshotD()
{
    Snapshot s;
    s.style = 2.0f;
    s.presence = 1.0f;
    s.grooveHold = 0.3f;
    s.autoInput = true;
    s.externalTrim = 0.1f;
    return s;
}

// Every parameter away from its default, every slot non-default and slot C active.
void configureEverything (Processor& processor)
{
    // Seventeen parameters, in the order that allPlainValues indexes: index 5 is external trim and
    // index 8 is groove hold, as the tests further down rely on.
    const std::pair<const char*, float> values[] = {
        { ids::inputTrim, 5.5f },     { ids::autoInput, 1.0f },   { ids::style, 2.0f },
        { ids::thresholdMode, 1.0f }, { ids::scHpf, 3.0f },       { ids::externalTrim, -2.25f },
        { ids::lookAhead, 1.0f },     { ids::makeup, 7.3f },      { ids::grooveHold, 4.2f },
        { ids::mix, 0.37f },          { ids::curvoEq, 0.81f },    { ids::presence, 2.0f },
        { ids::lowFocus, 1.0f },      { ids::outputTrim, -9.6f }, { ids::auditionMatch, 0.0f },
        { ids::listen, 1.0f },        { ids::bypass, 1.0f },
    };
    for (const auto& [id, value] : values)
        setPlain (processor, id, value);

    // Slot C (index 2) is not written. As the active slot it is expected to equal the processor's
    // current parameters after a round trip.
    setSlot (processor, 0, snapshotA());
    setSlot (processor, 1, snapshotB());
    setSlot (processor, 3, snapshotD());
    processor.activeMemorySlot = 2;
    // Asks for 2000 × 1000; the round trip expects 1350 × 780, which is what editorsize::store
    // keeps of the request.
    tarnwick::editorsize::store (processor.editorWidth, processor.editorHeight, 2000, 1000);
}

std::string textOf (const juce::MemoryBlock& blob)
{
    // Skips the 4-byte magic and the 4-byte length and drops the final zero byte, 9 bytes in all.
    return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
}

juce::uint32 lengthFieldOf (const juce::MemoryBlock& blob)
{
    // The length field is bytes 4 to 7, read as little-endian.
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (blob.getData()) + 4);
}

// Builds a frame by hand around any text; writeInt writes little-endian, and the length does not
// count the trailing zero.
juce::MemoryBlock blobFromText (const std::string& text)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.write ("VC2!", 4);
    out.writeInt ((int)text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return blob;
}

std::string replaced (std::string text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not matched again. Replacing "<TarnwickState " with a longer tag that starts the same way
    // would otherwise loop forever.
    for (auto at = text.find (from); at != std::string::npos; at = text.find (from, at + to.size()))
        text.replace (at, from.size(), to);
    return text;
}

// Decodes with the framework, applies the edit and re-encodes, so the result is again a
// well-formed frame around the edited XML.
juce::MemoryBlock editedXml (const juce::MemoryBlock& blob, const std::function<void (juce::XmlElement&)>& edit)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int)blob.getSize());
    edit (*xml);
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

// Takes the blob by value, so only the returned copy is damaged.
juce::MemoryBlock editedBytes (juce::MemoryBlock blob, const std::function<void (char*)>& edit)
{
    edit (static_cast<char*> (blob.getData()));
    return blob;
}

juce::MemoryBlock withLengthField (juce::MemoryBlock blob, juce::uint32 length)
{
    // Overwrites the second 32-bit word with the length, byte-swapped on big-endian machines so it
    // stays little-endian.
    auto* field = static_cast<juce::uint32*> (blob.getData()) + 1;
    *field = juce::ByteOrder::swapIfBigEndian (length);
    return blob;
}

juce::XmlElement& param (juce::XmlElement& root, const char* id)
{
    // Returns the first PARAM child with that id and throws when none exists, which fails the
    // calling test.
    for (auto* child : root.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return *child;
    throw std::runtime_error (std::string ("no PARAM child for ") + id);
}

juce::XmlElement& memoryOf (juce::XmlElement& root)
{
    // Assumes the memory child exists; the blobs edited here come from save, which always writes
    // it.
    return *root.getChildByName ("corvaneDSPMemory");
}

juce::XmlElement& slotOf (juce::XmlElement& root, const char* index)
{
    return *memoryOf (root).getChildByAttribute ("index", index);
}

// Host threads are often given far smaller stacks than a program's main thread.
void restoreOnSmallStack (Processor& processor, const void* data, int size)
{
    struct RestoreThread : juce::Thread
    {
        RestoreThread (Processor& p, const void* d, int s)
            : juce::Thread ("restore", 512 * 1024), processor (p), data (d), size (s)
        {
        }
        void run() override { processor.setStateInformation (data, size); }
        Processor& processor;
        const void* data;
        int size;
    } thread (processor, data, size);
    thread.startThread();
    const auto patience = std::chrono::milliseconds (tarnwick::test::patience);
    if (! thread.waitForThreadToExit (static_cast<int> (patience.count())))
        tarnwick::test::stopOnStuckThread ("the restore on a small stack");
}

TEST (StateFormat, RoundTripReproducesParametersSlotsAndEditorSize)
{
    auto original = makeQuietProcessor();
    configureEverything (*original);
    const auto first = save (*original);

    auto restored = makeQuietProcessor();
    // The restored processor must match the original in parameters, all four slots, active slot
    // and editor size. Afterwards no auto-save is pending, and the generation is 2 after this one
    // accepted restore.
    restore (*restored, first);

    EXPECT_EQ (allPlainValues (*restored), allPlainValues (*original));
    const auto slots = slotsOf (*restored);
    expectSameSnapshot (slots[0], snapshotA(), "slot A");
    expectSameSnapshot (slots[1], snapshotB(), "slot B");
    expectSameSnapshot (slots[2], original->captureCurrentMemorySnapshot(), "slot C holds the saved parameters");
    expectSameSnapshot (slots[3], snapshotD(), "slot D");
    EXPECT_EQ (restored->activeMemorySlot.load(), 2);
    EXPECT_EQ (restored->editorWidth.load(), 1350);
    EXPECT_EQ (restored->editorHeight.load(), 780);
    EXPECT_FALSE (restored->memoryAutoSavePending);
    EXPECT_EQ (restored->stateRestoreGeneration.load(), 2);

    // Saving either processor again gives the first blob byte for byte, so saving is deterministic
    // and the restore lost nothing.
    EXPECT_EQ (save (*restored), first);
    EXPECT_EQ (save (*original), first);
}

TEST (StateFormat, BlobIsSingleLineXmlInTheFrameworksBinaryForm)
{
    auto processor = makeQuietProcessor();
    configureEverything (*processor);
    const auto blob = save (*processor);
    const auto* bytes = static_cast<const char*> (blob.getData());

    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    EXPECT_EQ (lengthFieldOf (blob), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);
    const auto text = textOf (blob);
    // The three-character string includes a NUL, so embedded zero bytes are searched for as well
    // as line breaks.
    EXPECT_EQ (text.find_first_of (std::string ("\r\n\0", 3)), std::string::npos);
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TarnwickState ", 0), 0u) << text;

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int)text.size()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("editorWidth"), 1350);
    EXPECT_EQ (xml->getIntAttribute ("editorHeight"), 780);
    // Seventeen PARAM children plus the memory child, which is child 17 and so comes last.
    EXPECT_EQ (xml->getNumChildElements(), 18);
    for (const auto* id : allParameterIDs)
        EXPECT_NE (xml->getChildByAttribute ("id", id), nullptr) << id;

    const auto* memory = xml->getChildElement (17);
    ASSERT_EQ (memory->getTagName(), "corvaneDSPMemory");
    EXPECT_EQ (memory->getIntAttribute ("version"), 7);
    EXPECT_EQ (memory->getIntAttribute ("activeSlot"), 2);
    ASSERT_EQ (memory->getNumChildElements(), 4);
    // Every slot has exactly these 15 attributes in this order, with index first.
    const char* slotAttributes[] = { "index",       "sc_hpf",         "style",       "curvo_eq",   "presence",
                                     "makeup",      "input_trim",     "output_trim", "look_ahead", "mix",
                                     "groove_hold", "threshold_mode", "low_focus",   "auto_input", "external_trim" };
    for (int index = 0; index < 4; ++index)
    {
        const auto* slot = memory->getChildElement (index);
        EXPECT_EQ (slot->getTagName(), "slot");
        EXPECT_EQ (slot->getIntAttribute ("index", -1), index);
        ASSERT_EQ (slot->getNumAttributes(), 15);
        for (int a = 0; a < 15; ++a)
            EXPECT_EQ (slot->getAttributeName (a), slotAttributes[a]);
    }
    // Booleans are written as "1", and a range-end makeup reads back as exactly 10.
    EXPECT_EQ (memory->getChildElement (0)->getStringAttribute ("look_ahead"), "1");
    EXPECT_EQ (memory->getChildElement (1)->getDoubleAttribute ("makeup"), 10.0);
}

// A processor restored from this baseline has values at the ends of their ranges and at their
// defaults, so clamped and defaulted values from a damaged blob land on what it already holds.
juce::MemoryBlock clampBaseline()
{
    // Makeup, output trim and style are at range ends, and slot B's makeup and input trim are too.
    // Slot D is active, so slot D follows the parameters.
    auto processor = makeQuietProcessor();
    setPlain (*processor, ids::makeup, 10.0f);
    setPlain (*processor, ids::outputTrim, -24.0f);
    setPlain (*processor, ids::style, 2.0f);
    setPlain (*processor, ids::listen, 1.0f);
    Snapshot b;
    b.makeup = 10.0f;
    b.inputTrim = -12.0f;
    b.style = 1.0f;
    setSlot (*processor, 1, b);
    setSlot (*processor, 0, snapshotA());
    processor->activeMemorySlot = 3;
    return save (*processor);
}

TEST (StateFormat, DamagedOrHostileBlobsChangeNothing)
{
    const auto baseline = clampBaseline();
    const auto baselineText = textOf (baseline);

    // accepted states whether the blob is taken as a restore (generation +2) or refused
    // (generation unchanged). In both cases the processor must end up as it was.
    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        bool accepted;
        bool nullData = false;
    };

    // Three thousand nested elements that never close: deep enough to exhaust a small stack if
    // parsed by recursion, and malformed as well.
    std::string deeplyNested = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TarnwickState>";
    for (int i = 0; i < 3000; ++i)
        deeplyNested += "<a>";

    // Declares an entity that would expand into a makeup PARAM; a blob with a document type must
    // be refused outright.
    const std::string documentType =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <!DOCTYPE TarnwickState [<!ENTITY e \"<PARAM id='makeup' "
        "value='1'/>\">]> <TarnwickState>&e;</TarnwickState>";

    juce::MemoryBlock trailingJunk = baseline;
    trailingJunk.append ("<junk/>", 7);
    // The length now covers the zero byte and the appended text, so the reader must stop at the
    // zero byte.
    trailingJunk = withLengthField (trailingJunk, juce::uint32 (trailingJunk.getSize() - 8));

    // Every case is built from the baseline or from raw text. For example, 0xffffffff is -1 as a
    // signed length and is refused, while 0x7fffffff is cut to the bytes actually present and
    // accepted. The root name must match exactly, case included.
    const Case cases[] = {
        { "null data", juce::MemoryBlock (100, true), false, true },
        { "empty", {}, false },
        { "too short", juce::MemoryBlock (baseline.getData(), 8), false },
        { "wrong magic", editedBytes (baseline, [] (char* b) { b[3] = '?'; }), false },
        { "zero length", withLengthField (baseline, 0), false },
        { "negative length", withLengthField (baseline, 0xffffffffu), false },
        { "huge length is cut to the data", withLengthField (baseline, 0x7fffffffu), true },
        { "text after the zero byte is ignored", trailingJunk, true },
        { "not XML", blobFromText ("these are not the bytes you are looking for"), false },
        { "truncated", juce::MemoryBlock (baseline.getData(), baseline.getSize() / 2), false },
        { "other root", blobFromText (replaced (baselineText, "TarnwickState", "OtherState")), false },
        { "root in other case", blobFromText (replaced (baselineText, "TarnwickState", "tarnwickState")), false },
        { "deeply nested", blobFromText (deeplyNested), false },
        { "document type with entities", blobFromText (documentType), false },
        { "non-finite parameter values give defaults",
          editedXml (baseline,
                     [] (juce::XmlElement& x)
                     {
                         // The baseline holds these four at their defaults, so giving defaults for
                         // non-finite values leaves nothing changed. "1e400" overflows a double
                         // and so counts as non-finite.
                         param (x, ids::curvoEq).setAttribute ("value", "nan");
                         param (x, ids::inputTrim).setAttribute ("value", "inf");
                         param (x, ids::mix).setAttribute ("value", "-inf");
                         param (x, ids::externalTrim).setAttribute ("value", "1e400");
                     }),
          true },
        { "out-of-range parameter values are clamped",
          editedXml (baseline,
                     [] (juce::XmlElement& x)
                     {
                         // Each value is clamped to the range end the baseline already holds:
                         // makeup 10, output trim -24, style 2.
                         param (x, ids::makeup).setAttribute ("value", "1e300");
                         param (x, ids::outputTrim).setAttribute ("value", "-1e6");
                         param (x, ids::style).setAttribute ("value", "99");
                     }),
          true },
        { "slot values: non-finite give defaults, out-of-range are clamped",
          editedXml (baseline,
                     [] (juce::XmlElement& x)
                     {
                         // In slot B, makeup 1e9 clamps to 10 and input trim -50 clamps to -12,
                         // both already in the baseline. The NaN and infinity go to the defaults
                         // the slot already holds, as does slot C's non-numeric look_ahead.
                         auto& b = slotOf (x, "1");
                         b.setAttribute ("makeup", "1e9");
                         b.setAttribute ("input_trim", "-50");
                         b.setAttribute ("curvo_eq", "nan");
                         b.setAttribute ("mix", "inf");
                         slotOf (x, "2").setAttribute ("look_ahead", "nan");
                     }),
          true },
        { "active slot beyond D selects D",
          editedXml (baseline, [] (juce::XmlElement& x) { memoryOf (x).setAttribute ("activeSlot", 7); }), true },
        { "duplicate, missing and out-of-range slot indices are skipped",
          editedXml (baseline,
                     [] (juce::XmlElement& x)
                     {
                         auto& memory = memoryOf (x);
                         // Slots with index 7, -1 and no index go before the real slots. A second
                         // slot 1 goes after the real one, and slot B must keep its saved values.
                         for (const char* index : { "7", "-1", "", "1" })
                         {
                             auto* junk = new juce::XmlElement ("slot");
                             if (*index != 0)
                                 junk->setAttribute ("index", index);
                             junk->setAttribute ("makeup", 3.0);
                             junk->setAttribute ("look_ahead", 1);
                             if (std::string (index) == "1")
                                 memory.addChildElement (junk);
                             else
                                 memory.insertChildElement (junk, 0);
                         }
                     }),
          true },
        { "a repeated parameter child is ignored",
          editedXml (baseline,
                     [] (juce::XmlElement& x)
                     {
                         // A second makeup PARAM, placed after the memory child, is ignored:
                         // makeup stays at 10 and save still matches the baseline.
                         auto* repeat = x.createNewChildElement ("PARAM");
                         repeat->setAttribute ("id", ids::makeup);
                         repeat->setAttribute ("value", 2.0);
                     }),
          true },
        { "legacy memory child is dropped",
          editedXml (baseline,
                     [] (juce::XmlElement& x) {
                         // Unlike other unknown children, this one is neither applied nor written
                         // back, since the saved bytes must equal the baseline.
                         x.createNewChildElement ("TarnwickMemorySlots")
                             ->createNewChildElement ("slot")
                             ->setAttribute ("index", 0);
                     }),
          true },
        { "a second memory child is dropped",
          editedXml (baseline,
                     [] (juce::XmlElement& x)
                     {
                         // A copy of the memory child, placed after the first, with active slot A
                         // and slot B's makeup changed; only the first memory child counts.
                         auto* second = new juce::XmlElement (memoryOf (x));
                         second->setAttribute ("activeSlot", 0);
                         second->getChildByAttribute ("index", "1")->setAttribute ("makeup", 1.0);
                         x.addChildElement (second);
                     }),
          true },
        { "editor size below the minimum is ignored",
          editedXml (baseline,
                     [] (juce::XmlElement& x)
                     {
                         // A width of 899 is below the minimum, so the whole size is ignored and
                         // the saved state keeps the baseline's size.
                         x.setAttribute ("editorWidth", 899);
                         x.setAttribute ("editorHeight", 700);
                     }),
          true },
        { "editor size that is not a number is ignored",
          editedXml (baseline, [] (juce::XmlElement& x) { x.setAttribute ("editorWidth", "nan"); }), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = makeQuietProcessor();
        restore (*processor, baseline);
        ASSERT_EQ (save (*processor), baseline);
        const auto valuesBefore = allPlainValues (*processor);
        const int generationBefore = processor->stateRestoreGeneration.load();

        // The "null data" case passes a null pointer with a size of 100.
        restoreOnSmallStack (*processor, c.nullData ? nullptr : c.blob.getData(), (int)c.blob.getSize());

        // Only an accepted blob advances the generation, and by exactly two.
        EXPECT_EQ (processor->stateRestoreGeneration.load(), generationBefore + (c.accepted ? 2 : 0));
        EXPECT_EQ (allPlainValues (*processor), valuesBefore);
        EXPECT_EQ (save (*processor), baseline);
    }
}

TEST (StateFormat, StateWithoutExternalTrimRestoresItAtZero)
{
    auto source = makeQuietProcessor();
    configureEverything (*source);
    // Removes only the external trim PARAM; the processor is first set to 4 so that a reset to 0
    // can be seen.
    const auto blob = editedXml (save (*source), [] (juce::XmlElement& x)
                                 { x.removeChildElement (&param (x, ids::externalTrim), true); });

    auto processor = makeQuietProcessor();
    setPlain (*processor, ids::externalTrim, 4.0f);
    restore (*processor, blob);

    auto expected = allPlainValues (*source);
    // Index 5 is external trim; every other value comes from the blob.
    expected[5] = 0.0f;
    EXPECT_EQ (allPlainValues (*processor), expected);
    // The active slot still holds the saved trim, so the auto-save is armed to follow the parameters.
    EXPECT_EQ (slotsOf (*processor)[2].externalTrim, -2.25f);
    EXPECT_TRUE (processor->memoryAutoSavePending);
}

TEST (StateFormat, StateWithoutMemoryPutsTheParametersIntoSlotA)
{
    auto source = makeQuietProcessor();
    configureEverything (*source);
    // Drops the whole memory child. Slot A must then take the restored parameters, B to D reset to
    // empty snapshots (slot D was set beforehand) and A becomes active, with no auto-save pending.
    const auto blob =
        editedXml (save (*source), [] (juce::XmlElement& x) { x.removeChildElement (&memoryOf (x), true); });

    auto processor = makeQuietProcessor();
    setSlot (*processor, 3, snapshotD());
    restore (*processor, blob);

    const auto slots = slotsOf (*processor);
    expectSameSnapshot (slots[0], source->captureCurrentMemorySnapshot(), "slot A");
    for (int index = 1; index < 4; ++index)
        expectSameSnapshot (slots[(size_t)index], Snapshot {}, "slot " + std::to_string (index));
    EXPECT_EQ (processor->activeMemorySlot.load(), 0);
    EXPECT_FALSE (processor->memoryAutoSavePending);
}

TEST (StateFormat, ActiveSlotIsClampedAndEditorSizeFollowsTheRule)
{
    const auto baseline = save (*makeQuietProcessor());
    struct Case
    {
        juce::var activeSlot;
        int expectedSlot;
        juce::var width, height;
        int expectedWidth, expectedHeight;
    };
    // Active slot: -2 gives 0, 7 gives 3, "2.9" truncates to 2 and a missing attribute gives 0.
    // Editor size: 900 × 650 gives 1012 × 585, 899 × 700 and a missing size give 1125 × 650, and
    // 2000 × 1000 gives 1350 × 780.
    const Case cases[] = {
        { -2, 0, 900, 650, 1012, 585 },
        { 7, 3, 899, 700, 1125, 650 },
        { "2.9", 2, 2000, 1000, 1350, 780 },
        { {}, 0, {}, {}, 1125, 650 },
    };
    for (const auto& c : cases)
    {
        const auto blob = editedXml (baseline,
                                     [&] (juce::XmlElement& x)
                                     {
                                         for (auto [element, name, value] :
                                              { std::tuple { &memoryOf (x), "activeSlot", c.activeSlot },
                                                std::tuple { &x, "editorWidth", c.width },
                                                std::tuple { &x, "editorHeight", c.height } })
                                         {
                                             // A void value removes the attribute, which tests the
                                             // fallback for a missing one.
                                             if (value.isVoid())
                                                 element->removeAttribute (name);
                                             else
                                                 element->setAttribute (name, value.toString());
                                         }
                                     });
        auto processor = makeQuietProcessor();
        restore (*processor, blob);
        EXPECT_EQ (processor->activeMemorySlot.load(), c.expectedSlot) << c.activeSlot.toString();
        EXPECT_EQ (processor->editorWidth.load(), c.expectedWidth) << c.width.toString();
        EXPECT_EQ (processor->editorHeight.load(), c.expectedHeight) << c.height.toString();
    }
}

TEST (StateFormat, RestoredActiveSlotThatDiffersFromTheParametersIsOverwrittenByTheAutoSave)
{
    auto source = makeQuietProcessor();
    configureEverything (*source);
    // Slot C is active but its makeup now reads 1 while the makeup parameter is 7.3, so the
    // restored slot disagrees with the parameters.
    const auto blob =
        editedXml (save (*source), [] (juce::XmlElement& x) { slotOf (x, "2").setAttribute ("makeup", 1.0); });

    auto processor = makeQuietProcessor();
    HostNotifications notifications;
    processor->addListener (&notifications);
    restore (*processor, blob);
    {
        // These auto-save fields are read under the memory mutex that the processor uses for them.
        const std::lock_guard<std::mutex> lock (processor->memoryMutex);
        EXPECT_TRUE (processor->memoryAutoSavePending);
        EXPECT_TRUE (processor->memorySavingIndicator.load());
        // Straight after the restore the auto-save is armed with a countdown of 40 and the saving
        // indicator is on, while slot C still holds the saved 1.
        EXPECT_EQ (processor->memoryAutoSaveCountdown, 40);
    }
    EXPECT_EQ (slotsOf (*processor)[2].makeup, 1.0f);

    // Forty-one ticks, one more than the countdown, copy the parameters into slot C, and the host
    // gets one state-only notification.
    for (int tick = 0; tick < 41; ++tick)
        processor->processMemoryAutoSaveTimer();
    EXPECT_FLOAT_EQ (slotsOf (*processor)[2].makeup, 7.3f);
    EXPECT_EQ (notifications.stateOnly, 1);
    processor->removeListener (&notifications);
}

TEST (StateFormat, UnknownAttributesAndChildrenAreKeptAndWrittenBack)
{
    const auto blob = editedXml (save (*makeQuietProcessor()),
                                 [] (juce::XmlElement& x)
                                 {
                                     // An unknown root attribute and an unknown child must both
                                     // survive restore and save, while the memory child is still
                                     // written last.
                                     x.setAttribute ("laterVersionFlag", "yes");
                                     x.createNewChildElement ("LaterVersionChild")->setAttribute ("colour", "teal");
                                 });
    auto processor = makeQuietProcessor();
    restore (*processor, blob);

    const auto saved = save (*processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int)saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("laterVersionFlag"), "yes");
    ASSERT_NE (xml->getChildByName ("LaterVersionChild"), nullptr);
    EXPECT_EQ (xml->getChildByName ("LaterVersionChild")->getStringAttribute ("colour"), "teal");
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1)->getTagName(), "corvaneDSPMemory");
}

// A host or tool may write text in another encoding into a state; each ill-formed UTF-8 sequence
// reads as U+FFFD and everything else is restored.
TEST (StateFormat, IllFormedUtf8IsReplacedAndEveryValueKept)
{
    auto source = makeQuietProcessor();
    configureEverything (*source);
    const auto text = textOf (save (*source));
    // Offset just past the opening quote of the mix PARAM's value.
    const auto mixValue = text.find ("\"", text.find ("value=", text.find ("id=\"mix\""))) + 1;

    const std::pair<const char*, const char*> notes[] = {
        { "Caf\xe9 mix", "Caf\xef\xbf\xbd mix" },
        { "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd" },                                 // overlong "/"
        { "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },                 // a surrogate
        { "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // past U+10FFFF
        { "\xe2\x82 cut", "\xef\xbf\xbd cut" },
        { "cut at the quote \xf0\x9f\x8e", "cut at the quote \xef\xbf\xbd" },
        { "well-formed \xe2\x82\xac \xf0\x9f\x8e\x9b", "well-formed \xe2\x82\xac \xf0\x9f\x8e\x9b" },
    };
    for (const auto& [written, read] : notes)
    {
        SCOPED_TRACE (read);
        auto edited = text;
        // Puts a lone 0xff byte right before the closing quote. Mix must still be restored to its
        // exact value, and the generation check shows the blob is not refused.
        edited.insert (mixValue + edited.substr (mixValue).find ('"'), "\xff"); // after the mix value's digits
        // The unknown hostNote attribute carries the test bytes, and after a save it must hold the
        // read column's text.
        edited = replaced (edited, "<TarnwickState ", std::string ("<TarnwickState hostNote=\"") + written + "\" ");

        auto processor = makeQuietProcessor();
        restore (*processor, blobFromText (edited));

        EXPECT_EQ (processor->stateRestoreGeneration.load(), 2);
        EXPECT_EQ (allPlainValues (*processor), allPlainValues (*source));
        const auto slots = slotsOf (*processor);
        expectSameSnapshot (slots[0], snapshotA(), "slot A");
        expectSameSnapshot (slots[3], snapshotD(), "slot D");
        const auto saved = save (*processor);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int)saved.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("hostNote"), juce::String::fromUTF8 (read));
    }
}

// The framework binds a parameter to the last child carrying its ID, whatever that child is; an
// unknown child that happens to carry one must be kept without taking the parameter's place.
TEST (StateFormat, UnknownChildrenNamingParametersAreKeptAndWrittenBack)
{
    auto source = makeQuietProcessor();
    configureEverything (*source);
    const auto blob = editedXml (save (*source),
                                 [] (juce::XmlElement& x)
                                 {
                                     // HostLane carries mix's id and comes last; by the rule
                                     // above, the framework would bind mix to it and its NaN
                                     // value.
                                     auto* last = x.createNewChildElement ("HostLane");
                                     last->setAttribute ("id", ids::mix);
                                     last->setAttribute ("value", "nan");
                                     // HostNote carries makeup's id and comes first, ahead of
                                     // makeup's own PARAM.
                                     auto* first = new juce::XmlElement ("HostNote");
                                     first->setAttribute ("id", ids::makeup);
                                     first->setAttribute ("value", 1.0);
                                     x.insertChildElement (first, 0);
                                     // Only an unknown child names groove_hold now.
                                     x.removeChildElement (&param (x, ids::grooveHold), true);
                                     // With groove hold's PARAM gone, only this unknown child
                                     // names it, and its 9.0 must not be applied.
                                     auto* alone = x.createNewChildElement ("HostLane");
                                     alone->setAttribute ("id", ids::grooveHold);
                                     alone->setAttribute ("value", 9.0);
                                 });

    auto processor = makeQuietProcessor();
    setPlain (*processor, ids::grooveHold, 1.5f);
    restore (*processor, blob);

    auto expected = allPlainValues (*source);
    expected[8] = 1.5f; // groove_hold keeps its value, as if its lone unknown child were absent
    EXPECT_EQ (allPlainValues (*processor), expected);

    // The parameters stay bound to their own children: a change reaches the "PARAM" child only.
    setPlain (*processor, ids::mix, 0.5f);
    setPlain (*processor, ids::makeup, 4.0f);
    const auto saved = save (*processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int)saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_DOUBLE_EQ (param (*xml, ids::mix).getDoubleAttribute ("value"), 0.5);
    EXPECT_DOUBLE_EQ (param (*xml, ids::makeup).getDoubleAttribute ("value"), 4.0);

    std::vector<juce::String> unknown;
    int parameterChildren = 0;
    for (auto* child : xml->getChildIterator())
    {
        if (child->hasTagName ("PARAM"))
            ++parameterChildren;
        else if (! child->hasTagName ("corvaneDSPMemory"))
            unknown.push_back (child->getTagName() + " " + child->getStringAttribute ("id") + " " +
                               child->getStringAttribute ("value"));
    }
    // All 17 PARAM children are written, groove hold's included, and the three unknown children
    // keep their order and exact text. The memory child stays last.
    EXPECT_EQ (parameterChildren, 17);
    EXPECT_EQ (unknown,
               (std::vector<juce::String> { "HostNote makeup 1.0", "HostLane mix nan", "HostLane groove_hold 9.0" }));
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1)->getTagName(), "corvaneDSPMemory");

    // Restoring the saved blob and saving again gives the same bytes, so the kept unknown children
    // are stable.
    auto again = makeQuietProcessor();
    restore (*again, saved);
    EXPECT_EQ (save (*again), saved);
}

// A save running beside a restore on another thread must see the state before or after it, never a
// mixture of the two.
TEST (StateFormat, SavesAndRestoresOnDifferentThreadsNeverMix)
{
    auto first = makeQuietProcessor();
    configureEverything (*first);
    const auto blobX = save (*first);
    const auto blobY = clampBaseline();

    auto processor = makeQuietProcessor();
    restore (*processor, blobX);
    // The restoring thread alternates Y and X 200 times; the last pass (i = 199) restores X.
    auto restorer = std::async (std::launch::async,
                                [&]
                                {
                                    for (int i = 0; i < 200; ++i)
                                        restore (*processor, i % 2 == 0 ? blobY : blobX);
                                });

    int saves = 0, mixtures = 0;
    const auto deadline = std::chrono::steady_clock::now() + tarnwick::test::patience;
    // Saves as fast as possible until the restorer finishes or patience runs out; every save must
    // equal X or Y byte for byte.
    while (! tarnwick::test::readyInTime (restorer, std::chrono::milliseconds (0)) &&
           std::chrono::steady_clock::now() < deadline)
    {
        const auto blob = save (*processor);
        ++saves;
        if (! (blob == blobX || blob == blobY))
            ++mixtures;
    }
    tarnwick::test::finish (restorer, "the restoring thread");

    EXPECT_GT (saves, 0);
    EXPECT_EQ (mixtures, 0) << "of " << saves << " saves";
    // An even generation after all restores end, and a final save equal to X, show the last
    // restore finished in full.
    EXPECT_EQ (processor->stateRestoreGeneration.load() % 2, 0);
    EXPECT_EQ (save (*processor), blobX);
}

// Some hosts answer a parameter change by asking for the state, or even by setting one; when that
// happens inside a restore it must neither dead-lock nor store the half-restored values in a slot.
TEST (StateFormat, HostCallingBackDuringARestoreIsAnsweredSafely)
{
    auto source = makeQuietProcessor();
    configureEverything (*source);
    const auto blob = save (*source);
    const auto other = clampBaseline();

    auto processor = makeQuietProcessor();
    // On the first parameter change it sees, this listener saves and then restores another state,
    // from inside the outer restore.
    struct CallingBackHost : juce::AudioProcessorListener
    {
        CallingBackHost (Processor& p, const juce::MemoryBlock& o) : processor (p), otherState (o) {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            // The nested restore changes parameters too; without this flag the listener would call
            // itself again.
            if (std::exchange (calledBack, true))
                return;
            // The save inside the restore must return, not block, and must not be empty.
            nestedSave = save (processor);
            restore (processor, otherState);
        }
        Processor& processor;
        const juce::MemoryBlock& otherState;
        bool calledBack = false;
        juce::MemoryBlock nestedSave;
    } host (*processor, other);

    processor->addListener (&host);
    restore (*processor, blob);
    processor->removeListener (&host);

    ASSERT_TRUE (host.calledBack);
    EXPECT_FALSE (host.nestedSave.isEmpty());
    // The generation counts only the outer restore. With the final save equal to blob, the nested
    // restore left no trace in the parameters or slots.
    EXPECT_EQ (processor->stateRestoreGeneration.load(), 2);
    EXPECT_EQ (save (*processor), blob);
}
} // namespace
