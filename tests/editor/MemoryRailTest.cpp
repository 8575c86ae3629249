/*
 * Tests the editor's memory rail: recalling slots, copying into a slot, a two-step reset, the
 * look-ahead button and tracking of edits against the shown slot. The fixture registers a listener
 * that counts non-parameter state changes, creates the editor after it, and reads and writes the
 * processor's slots under memoryMutex. Status messages and armed states run down through
 * timerCallback, which the tests call directly to count ticks exactly.
 */
#include "EditorTestSupport.h"

using namespace tarnwick::editortest;
using Editor = TarnwickAudioProcessorEditor;
using Snapshot = TarnwickAudioProcessor::MemorySnapshot;

namespace
{
struct HostChangeCounter : juce::AudioProcessorListener
{
    int stateChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Parameter notifications are ignored; only changes flagged as non-parameter state are
        // counted.
        if (details.nonParameterStateChanged)
            ++stateChanges;
    }
};

class MemoryRail : public ::testing::Test
{
protected:
    std::unique_ptr<TarnwickAudioProcessor> processor = makeQuietProcessor();
    HostChangeCounter counter;
    std::unique_ptr<Editor> editor;

    void SetUp() override
    {
        // Registered before the editor exists, so any state changes during construction are
        // counted too; TearDown undoes the two steps in reverse order.
        processor->addListener (&counter);
        editor = std::make_unique<Editor> (*processor);
    }

    void TearDown() override
    {
        editor.reset();
        processor->removeListener (&counter);
    }

    Snapshot slot (int index)
    {
        // memoryMutex guards memorySlots; the slot is returned by value so the lock is released on
        // return.
        const std::lock_guard<std::mutex> lock (processor->memoryMutex);
        return processor->memorySlots[(size_t)index];
    }

    void putSlot (int index, const Snapshot& snapshot)
    {
        const std::lock_guard<std::mutex> lock (processor->memoryMutex);
        processor->memorySlots[(size_t)index] = snapshot;
    }

    // Fixed values for each field listed, used as a stored slot and as the state expected after a
    // recall.
    static Snapshot distinctSettings()
    {
        Snapshot s;
        s.scHPF = 2.0f;
        s.style = 1.0f;
        s.curvoEQ = 0.8f;
        s.presence = 3.0f;
        s.makeup = 4.0f;
        s.inputTrim = -3.0f;
        s.outputTrim = 2.0f;
        s.lookAhead = true;
        s.mix = 0.6f;
        s.grooveHold = 5.0f;
        s.thresholdMode = 1.0f;
        s.lowFocus = 2.0f;
        s.autoInput = true;
        s.externalTrim = -2.5f;
        return s;
    }
};
} // namespace

TEST_F (MemoryRail, RecallPushesTheSlotAndKeepsTheLeftSlotsEdits)
{
    const auto wanted = distinctSettings();
    putSlot (1, wanted);
    // An edit to the active slot A, which the recall must store into slot 0 before loading B.
    setPlain (*processor, "makeup", 7.0f);
    const auto editedA = processor->captureCurrentMemorySnapshot();
    const auto generation = processor->stateRestoreGeneration.load();

    // The button's own handler, run synchronously: a message loop here would also let the editor's
    // 33 ms timer tick the status countdown.
    editor->slotButtons[1].onClick();

    EXPECT_TRUE (processor->captureCurrentMemorySnapshot().approximatelyEquals (wanted));
    EXPECT_TRUE (slot (0).approximatelyEquals (editedA));
    EXPECT_EQ (processor->activeMemorySlot.load(), 1);
    // The recall raises the restore generation twice.
    EXPECT_EQ (processor->stateRestoreGeneration.load(), generation + 2);
    EXPECT_EQ (editor->shownSlot, 1);
    EXPECT_FALSE (editor->shownSlotModified);
    EXPECT_FALSE (processor->memorySavingIndicator.load());
    EXPECT_EQ (editor->statusMessage, juce::String ("RECALLED B"));
    // The countdown of 36 matches the 36 ticks after which the message must be empty.
    EXPECT_EQ (editor->messageCountdown, 36);
    EXPECT_GE (counter.stateChanges, 1);

    // The message runs out after its ticks.
    for (int tick = 0; tick < 36; ++tick)
        editor->timerCallback();
    EXPECT_TRUE (editor->statusMessage.isEmpty());
}

TEST_F (MemoryRail, RecallOfTheActiveSlotKeepsTheValues)
{
    setPlain (*processor, "mix", 0.3f);
    const auto before = processor->captureCurrentMemorySnapshot();
    const auto changesBefore = counter.stateChanges;

    // Recalling the slot already active leaves the values as they were, still stores them in the
    // slot and still notifies the host.
    editor->slotClicked (0);

    EXPECT_TRUE (processor->captureCurrentMemorySnapshot().approximatelyEquals (before));
    EXPECT_TRUE (slot (0).approximatelyEquals (before));
    EXPECT_GT (counter.stateChanges, changesBefore);
    EXPECT_EQ (editor->statusMessage, juce::String ("RECALLED A"));
}

TEST_F (MemoryRail, CopyThenSlotStoresIntoThatSlot)
{
    setPlain (*processor, "groove_hold", 3.0f);
    editor->copyClicked();
    EXPECT_TRUE (editor->copyArmed);
    EXPECT_TRUE (processor->editorActionArmed.load());

    editor->slotClicked (2);

    EXPECT_TRUE (slot (2).approximatelyEquals (processor->captureCurrentMemorySnapshot()));
    EXPECT_EQ (processor->activeMemorySlot.load(), 2);
    EXPECT_FALSE (editor->copyArmed);
    EXPECT_FALSE (processor->editorActionArmed.load());
    EXPECT_EQ (editor->statusMessage, juce::String ("COPIED TO C"));
    // A copy message lasts 48 ticks, longer than a recall's 36.
    EXPECT_EQ (editor->messageCountdown, 48);

    // COPY twice returns to idle with no message; COPY never times out.
    editor->copyClicked();
    // A hundred ticks leave COPY armed; only a second click disarms it.
    for (int tick = 0; tick < 100; ++tick)
        editor->timerCallback();
    EXPECT_TRUE (editor->copyArmed);
    editor->copyClicked();
    EXPECT_FALSE (editor->copyArmed);
    EXPECT_FALSE (processor->editorActionArmed.load());
    EXPECT_TRUE (editor->statusMessage.isEmpty());
}

TEST_F (MemoryRail, ResetArmsThenResetsEveryParameterAndStoresTheDefaults)
{
    const auto wanted = distinctSettings();
    putSlot (3, wanted);
    editor->slotClicked (3);
    // Bypass and listen are set so the reset is seen to cover them as well.
    setPlain (*processor, "bypass", 1.0f);
    setPlain (*processor, "listen", 1.0f);

    editor->resetClicked();
    EXPECT_TRUE (editor->resetArmed);
    EXPECT_TRUE (processor->editorActionArmed.load());
    // The first click only arms; the recalled makeup value is still in place.
    EXPECT_FLOAT_EQ (plain (*processor, "makeup"), wanted.makeup);

    editor->resetClicked();
    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // Every parameter must be a ranged one for its default to be compared.
        ASSERT_NE (ranged, nullptr);
        EXPECT_FLOAT_EQ (ranged->getValue(), ranged->getDefaultValue()) << ranged->getParameterID();
    }
    // The defaults are stored into the active slot, which stays 3.
    EXPECT_TRUE (slot (3).approximatelyEquals (Snapshot {}));
    EXPECT_EQ (processor->activeMemorySlot.load(), 3);
    EXPECT_FALSE (editor->resetArmed);
    EXPECT_FALSE (processor->editorActionArmed.load());
    EXPECT_EQ (editor->statusMessage, juce::String ("RESET SAVED"));
}

TEST_F (MemoryRail, ArmedResetGivesUpAfterItsTicks)
{
    // Arming reset cancels a pending COPY.
    editor->copyClicked();
    editor->resetClicked();
    EXPECT_FALSE (editor->copyArmed);
    EXPECT_TRUE (editor->resetArmed);

    // Still armed after 71 ticks; the 72nd disarms it and clears the processor's flag.
    for (int tick = 0; tick < 71; ++tick)
        editor->timerCallback();
    EXPECT_TRUE (editor->resetArmed);
    editor->timerCallback();
    EXPECT_FALSE (editor->resetArmed);
    EXPECT_FALSE (processor->editorActionArmed.load());
}

TEST_F (MemoryRail, LookAheadButtonTogglesTheParameter)
{
    editor->lookAheadButton.triggerClick();
    // triggerClick delivers the click asynchronously, so a short dispatch loop lets it run before
    // the check.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FLOAT_EQ (plain (*processor, "look_ahead"), 1.0f);
    // Calling the handler directly toggles the parameter back off.
    editor->lookAheadClicked();
    EXPECT_FLOAT_EQ (plain (*processor, "look_ahead"), 0.0f);
}

TEST_F (MemoryRail, SlotStateFollowsEditsAndSaving)
{
    // refreshSlotState sets the baseline; one timer tick after the mix edit is enough to mark the
    // slot modified.
    editor->refreshSlotState();
    EXPECT_FALSE (editor->shownSlotModified);
    setPlain (*processor, "mix", 0.25f);
    editor->timerCallback();
    EXPECT_TRUE (editor->shownSlotModified);

    editor->copyClicked();
    savePng (snapshotOf (*editor), "editor_rail_copy_armed.png");
}
