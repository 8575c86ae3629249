#include "plugin/StateFormat.h"

#include "plugin/EditorSize.h"
#include "plugin/MemoryFields.h"
#include "plugin/ParameterLayout.h"
#include "plugin/StateIdentifiers.h"
#include "plugin/StateRewriteLock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{
using MemorySnapshot = TarnwickAudioProcessor::MemorySnapshot;
using namespace tarnwick::ids;

using tarnwick::memory::clampSlot;
using tarnwick::memory::slotCount;

constexpr int memorySchemaVersion = 7;
constexpr juce::uint32 binaryXmlMagic = 0x21324356; // "VC2!"
constexpr int blobHeaderBytes = 8;
const juce::Identifier legacyMemoryType { "TarnwickMemorySlots" };

// A saved state nests three elements deep. The parser recurses once per level, so a small blob of a
// few thousand nested elements would overflow the host thread's stack; anything past this depth is
// refused before parsing.
constexpr int deepestAcceptedNesting = 64;

// A stored number that is absent or not finite gives the field's default; any other is clamped to
// the field's range.
float storedNumber (const tarnwick::memory::Field& field, const juce::var* stored)
{
    if (stored == nullptr)
        return field.defaultValue;
    const double value = *stored;
    if (! std::isfinite (value))
        return field.defaultValue;
    return static_cast<float> (juce::jlimit (double (field.low), double (field.high), value));
}

const char* skipPast (const char* from, const char* end, const char* terminator)
{
    const auto* found = std::search (from, end, terminator, terminator + std::strlen (terminator));
    return found == end ? nullptr : found + std::strlen (terminator);
}

bool startsWith (const char* from, const char* end, const char* prefix)
{
    const auto length = std::strlen (prefix);
    return size_t (end - from) >= length && std::memcmp (from, prefix, length) == 0;
}

// Returns the position just past the '>' of a start tag, skipping quoted attribute values.
const char* skipStartTag (const char* from, const char* end)
{
    for (const char* p = from; p != end; ++p)
    {
        if (*p == '"' || *p == '\'')
        {
            p = std::find (p + 1, end, *p);
            if (p == end)
                return nullptr;
        }
        else if (*p == '>')
        {
            return p + 1;
        }
    }
    return nullptr;
}

// Counts element nesting the way the parser will meet it (over-counting is harmless). A document
// type declaration is refused too: its entities can expand into further elements the count cannot
// see. A saved state contains neither.
bool hasSafeNesting (const char* text, size_t length)
{
    const char* const end = text + length;
    int depth = 0;
    for (const char* p = std::find (text, end, '<'); p != end; p = std::find (p, end, '<'))
    {
        const char* next = p + 1;
        if (startsWith (next, end, "?"))
            p = skipPast (next, end, "?>");
        else if (startsWith (next, end, "!--"))
            p = skipPast (next + 3, end, "-->");
        else if (startsWith (next, end, "![CDATA["))
            p = skipPast (next + 8, end, "]]>");
        else if (startsWith (next, end, "!"))
            return false;
        else if (startsWith (next, end, "/"))
        {
            depth = std::max (depth - 1, 0);
            p = skipPast (next, end, ">");
        }
        else
        {
            p = skipStartTag (next, end);
            if (p != nullptr && p[-2] != '/' && ++depth > deepestAcceptedNesting)
                return false;
        }

        if (p == nullptr)
            return false;
    }
    return true;
}

// Length of the well-formed UTF-8 sequence at `from`, or the negated length of its longest valid
// prefix (at least one byte) when the bytes there are not well-formed.
int utf8SequenceLength (const unsigned char* from, const unsigned char* end)
{
    const unsigned char lead = from[0];
    if (lead < 0x80)
        return 1;

    int length = 0;
    unsigned char secondLowest = 0x80, secondHighest = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        secondLowest = lead == 0xe0 ? 0xa0 : 0x80;  // no overlong forms
        secondHighest = lead == 0xed ? 0x9f : 0xbf; // no surrogates
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        secondLowest = lead == 0xf0 ? 0x90 : 0x80;
        secondHighest = lead == 0xf4 ? 0x8f : 0xbf; // nothing past U+10FFFF
    }
    else
        return -1;

    for (int i = 1; i < length; ++i)
    {
        const bool inRange = from + i < end && (i == 1 ? from[i] >= secondLowest && from[i] <= secondHighest
                                                       : from[i] >= 0x80 && from[i] <= 0xbf);
        if (! inRange)
            return -i;
    }
    return length;
}

// A host or tool may have added text in another encoding (a Latin-1 name, say). Each ill-formed
// sequence becomes U+FFFD, so the rest of the state still reads as it was written.
std::string withIllFormedUtf8Replaced (const char* text, int length)
{
    static constexpr char replacementCharacter[] = "\xef\xbf\xbd";
    const auto* from = reinterpret_cast<const unsigned char*> (text);
    const auto* end = from + length;

    std::string repaired;
    repaired.reserve (size_t (length));
    while (from != end)
    {
        const int sequence = utf8SequenceLength (from, end);
        if (sequence > 0)
            repaired.append (reinterpret_cast<const char*> (from), size_t (sequence));
        else
            repaired.append (replacementCharacter);
        from += std::abs (sequence);
    }
    return repaired;
}

// The XML text of a blob in the framework's binary form ("VC2!", the text length, the text, a zero
// byte), or nothing when the blob cannot hold a state. A length past the data is cut to the data,
// the text ends early at a zero byte, and ill-formed UTF-8 in it is replaced.
std::optional<juce::String> stateTextFromBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < blobHeaderBytes + 1)
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return std::nullopt;

    const auto declaredLength = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (declaredLength <= 0)
        return std::nullopt;

    const char* text = bytes + blobHeaderBytes;
    const int available = std::min (int (declaredLength), sizeInBytes - blobHeaderBytes);
    const int length = int (std::find (text, text + available, '\0') - text);
    const auto repaired = withIllFormedUtf8Replaced (text, length);
    if (repaired.empty() || ! hasSafeNesting (repaired.data(), repaired.size()))
        return std::nullopt;

    return juce::String::fromUTF8 (repaired.data(), int (repaired.size()));
}

juce::ValueTree memoryTree (const std::array<MemorySnapshot, slotCount>& slots, int activeSlot)
{
    juce::ValueTree memory (memoryRootID);
    memory.setProperty (memorySchemaVersionID, memorySchemaVersion, nullptr);
    memory.setProperty (activeSlotID, activeSlot, nullptr);
    for (int index = 0; index < slotCount; ++index)
    {
        const auto& snapshot = slots[(size_t)index];
        juce::ValueTree slot (memorySlotID);
        slot.setProperty (memorySlotIndexID, index, nullptr);
        for (const auto& field : tarnwick::memory::fields)
        {
            if (field.number != nullptr)
                slot.setProperty (*field.id, double (snapshot.*field.number), nullptr);
            else
                slot.setProperty (*field.id, snapshot.*field.flag, nullptr);
        }
        memory.appendChild (slot, nullptr);
    }
    return memory;
}

MemorySnapshot snapshotFromSlot (const juce::ValueTree& slot)
{
    MemorySnapshot snapshot;
    for (const auto& field : tarnwick::memory::fields)
    {
        const auto* stored = slot.getPropertyPointer (*field.id);
        if (field.number != nullptr)
            snapshot.*field.number = storedNumber (field, stored);
        else if (stored != nullptr)
            snapshot.*field.flag = *stored;
    }
    return snapshot;
}

// The slots of a restored memory child: the first child for each index wins, children with a
// missing or out-of-range index are skipped, and unfilled slots keep their defaults.
std::array<MemorySnapshot, slotCount> slotsFromMemory (const juce::ValueTree& memory)
{
    std::array<MemorySnapshot, slotCount> slots {};
    std::array<bool, slotCount> filled {};
    for (const auto& child : memory)
    {
        if (child.getType() != memorySlotID)
            continue;
        const int index = child.getProperty (memorySlotIndexID, -1);
        if (index < 0 || index >= slotCount || filled[(size_t)index])
            continue;
        filled[(size_t)index] = true;
        slots[(size_t)index] = snapshotFromSlot (child);
    }
    return slots;
}

struct RestoredState
{
    juce::ValueTree tree;
    juce::ValueTree memory;
};

// The value a parameter ends up holding for a stored value: its default when the stored value is
// not finite, else the value limited to its range and steps.
float valueTheParameterTakes (const juce::RangedAudioParameter& parameter, const juce::var& stored)
{
    const double value = stored;
    if (! std::isfinite (value))
        return parameter.convertFrom0to1 (parameter.getDefaultValue());
    return parameter.convertFrom0to1 (parameter.convertTo0to1 (float (value)));
}

juce::ValueTree parameterChild (const juce::String& id, double value)
{
    juce::ValueTree child (apvtsParameterType);
    child.setProperty (apvtsParameterID, id, nullptr);
    child.setProperty (apvtsParameterValue, value, nullptr);
    return child;
}

// Builds the tree to hand to the parameter tree from a parsed state, in one pass so that a blob
// with very many children costs linear time: the memory child is taken out (the first one counts),
// legacy memory children are dropped, each parameter keeps only its first "PARAM" child (the
// framework would take the last, the slots the first), and a missing external trim is added at 0.
// A stored value is replaced by the value the parameter will actually hold, so that no NaN reaches
// a parameter and the next save and the slots read what the parameter holds.
//
// The framework binds a parameter to the last child whose "id" names it, whatever the child's type.
// Other children that happen to carry a parameter's ID are kept like any unknown child, but placed
// before every "PARAM" child, and a parameter named only by such children gets a "PARAM" child with
// its current value: the restore then goes as if they were absent.
RestoredState restoredStateFromXml (juce::XmlElement& xml, const juce::AudioProcessorValueTreeState& parameters)
{
    RestoredState restored;
    std::vector<juce::ValueTree> childrenNamingAParameter;
    std::vector<juce::ValueTree> children;
    std::set<juce::String> parameterIDsSeen;

    for (auto* element : xml.getChildIterator())
    {
        if (element->isTextElement())
            continue;

        const auto type = element->getTagName();
        if (type == memoryRootID.toString())
        {
            if (! restored.memory.isValid())
                restored.memory = juce::ValueTree::fromXml (*element);
            continue;
        }
        if (type == legacyMemoryType.toString())
            continue;

        auto child = juce::ValueTree::fromXml (*element);
        const auto id = child.getProperty (apvtsParameterID).toString();
        if (auto* parameter = parameters.getParameter (id))
        {
            if (type != apvtsParameterType.toString())
            {
                childrenNamingAParameter.push_back (std::move (child));
                continue;
            }
            if (! parameterIDsSeen.insert (id).second)
                continue;

            if (const auto* value = child.getPropertyPointer (apvtsParameterValue))
            {
                const auto held = valueTheParameterTakes (*parameter, *value);
                if (! (held == float (double (*value))))
                    child.setProperty (apvtsParameterValue, double (held), nullptr);
            }
        }
        children.push_back (std::move (child));
    }

    if (parameterIDsSeen.insert (tarnwick::params::externalTrim).second)
        children.push_back (parameterChild (tarnwick::params::externalTrim, 0.0));
    for (const auto& named : childrenNamingAParameter)
    {
        const auto id = named.getProperty (apvtsParameterID).toString();
        if (parameterIDsSeen.insert (id).second)
        {
            const auto& parameter = *parameters.getParameter (id);
            children.push_back (parameterChild (id, parameter.convertFrom0to1 (parameter.getValue())));
        }
    }

    xml.deleteAllChildElements();
    restored.tree = juce::ValueTree::fromXml (xml);
    for (auto* group : { &childrenNamingAParameter, &children })
        for (auto& child : *group)
            restored.tree.appendChild (child, nullptr);
    return restored;
}

void removeChildrenOfType (juce::ValueTree& tree, const juce::Identifier& type)
{
    for (int index = tree.getNumChildren(); --index >= 0;)
        if (tree.getChild (index).getType() == type)
            tree.removeChild (index, nullptr);
}
} // namespace

namespace tarnwick
{
MemorySnapshot memorySnapshotFromState (const juce::ValueTree& state)
{
    MemorySnapshot snapshot;
    for (const auto& field : memory::fields)
    {
        const auto parameter =
            std::find_if (state.begin(), state.end(),
                          [&] (const juce::ValueTree& child)
                          {
                              return child.getType() == apvtsParameterType &&
                                     child.getProperty (apvtsParameterID).toString() == field.id->toString();
                          });
        const auto* stored = parameter != state.end() ? (*parameter).getPropertyPointer (apvtsParameterValue) : nullptr;
        const float value = storedNumber (field, stored);
        if (field.number != nullptr)
            snapshot.*field.number = value;
        else
            snapshot.*field.flag = memory::isOn (value);
    }
    return snapshot;
}
} // namespace tarnwick

void TarnwickAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const tarnwick::StateRewriteLock guard (*this);

    const int counterBefore = memoryChangeCounter.load();
    auto state = parameters.copyState();
    const int counterAfter = memoryChangeCounter.load();
    const auto current = tarnwick::memorySnapshotFromState (state);

    std::array<MemorySnapshot, slotCount> slots;
    int active = 0;
    {
        const std::lock_guard<std::mutex> lock (memoryMutex);
        active = clampSlot (activeMemorySlot.load());
        // Inside a restore or recall the parameters are half changed: save the slots as they are.
        if (! guard.isNested())
        {
            memorySlots[(size_t)active] = current;
            memoryChangeCounterSeen = counterBefore;
            const bool movedWhileCopying = counterAfter != counterBefore;
            memoryAutoSavePending = movedWhileCopying;
            memorySavingIndicator = movedWhileCopying;
            memoryAutoSaveCountdown = movedWhileCopying ? tarnwick::memory::autoSaveDelayTicks : 0;
        }
        slots = memorySlots;
    }

    removeChildrenOfType (state, memoryRootID);
    state.appendChild (memoryTree (slots, active), nullptr);
    state.setProperty (editorWidthStateID, editorWidth.load(), nullptr);
    state.setProperty (editorHeightStateID, editorHeight.load(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TarnwickAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    tarnwick::StateRewriteLock guard (*this);
    if (guard.isNested())
        return;

    const auto text = stateTextFromBlob (data, sizeInBytes);
    if (! text.has_value())
        return;

    const auto xml = juce::parseXML (*text);
    if (xml == nullptr || xml->getTagName() != parameters.state.getType().toString())
        return;

    auto [tree, memory] = restoredStateFromXml (*xml, parameters);
    const int width = tree.getProperty (editorWidthStateID, editorWidth.load());
    const int height = tree.getProperty (editorHeightStateID, editorHeight.load());

    guard.beginRewrite();
    tarnwick::editorsize::store (editorWidth, editorHeight, width, height);
    parameters.replaceState (tree);

    std::array<MemorySnapshot, slotCount> slots {};
    int active = 0;
    if (memory.isValid())
    {
        active = clampSlot (memory.getProperty (activeSlotID, 0));
        slots = slotsFromMemory (memory);
    }
    else
    {
        slots[0] = captureCurrentMemorySnapshot();
    }

    {
        const std::lock_guard<std::mutex> lock (memoryMutex);
        memorySlots = slots;
        activeMemorySlot = active;
        memoryChangeCounterSeen = memoryChangeCounter.load();
        memoryAutoSavePending = false;
        memoryAutoSaveCountdown = 0;
        memorySavingIndicator = false;
    }
    guard.endRewrite();

    resyncMemoryAutoSave();
}
