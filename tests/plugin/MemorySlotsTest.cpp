/*
 * Tests the processor's memory-slot auto-save. A parameter change arms a countdown, ticks of
 * processMemoryAutoSaveTimer run it down, and when it expires the active slot is written and the
 * host gets one state-only notification. The fixture drives ticks by hand and reads the pending
 * flag and the countdown under memoryMutex. Further tests cover explicit stores, resync, snapshot
 * capture and comparison, and a real message-loop timer.
 */
#include "StateTestSupport.h"

#include <cmath>
#include <limits>

namespace
{
using namespace tarnwick::statetest;
namespace ids = tarnwick::params;

// A save is attempted on the 40th tick after the tick that noticed the change.
constexpr int ticksUntilSave = 41;

// notifications is declared after processor and so is destroyed before it; removing the listener
// in the destructor body means the processor no longer points at it by then.
class MemoryAutoSave : public ::testing::Test
{
protected:
    MemoryAutoSave() { processor->addListener (&notifications); }
    ~MemoryAutoSave() override { processor->removeListener (&notifications); }

    void tick (int count)
    {
        for (int i = 0; i < count; ++i)
            processor->processMemoryAutoSaveTimer();
    }

    bool pending()
    {
        const std::lock_guard<std::mutex> lock (processor->memoryMutex);
        return processor->memoryAutoSavePending;
    }

    int countdown()
    {
        const std::lock_guard<std::mutex> lock (processor->memoryMutex);
        return processor->memoryAutoSaveCountdown;
    }

    Snapshot slot (int index) { return slotsOf (*processor)[(size_t)index]; }

    std::unique_ptr<Processor> processor = makeQuietProcessor();
    HostNotifications notifications;
};

// Slot 2 is made active under the lock before the changes, so the save must land there. Forty
// ticks leave the save pending, the saving indicator lit and the host untold. The forty-first tick
// stores both values, clears both flags and sends exactly one state-only notification, and 200
// more ticks send nothing.
TEST_F (MemoryAutoSave, StoresTheActiveSlotFortyTicksAfterTheLastChangeAndTellsTheHostOnce)
{
    {
        const std::lock_guard<std::mutex> lock (processor->memoryMutex);
        processor->activeMemorySlot = 2;
    }
    setPlain (*processor, ids::makeup, 6.5f);
    setPlain (*processor, ids::style, 1.0f);

    tick (ticksUntilSave - 1);
    EXPECT_EQ (slot (2).makeup, 0.0f);
    EXPECT_TRUE (pending());
    EXPECT_TRUE (processor->memorySavingIndicator.load());
    EXPECT_EQ (notifications.all, 0);

    tick (1);
    EXPECT_FLOAT_EQ (slot (2).makeup, 6.5f);
    EXPECT_EQ (slot (2).style, 1.0f);
    expectSameSnapshot (slot (0), Snapshot {}, "other slots untouched");
    EXPECT_FALSE (pending());
    EXPECT_FALSE (processor->memorySavingIndicator.load());
    EXPECT_EQ (notifications.stateOnly, 1);
    EXPECT_EQ (notifications.all, 1);

    tick (200);
    EXPECT_EQ (notifications.all, 1);
}

TEST_F (MemoryAutoSave, EveryFurtherChangeRestartsTheWait)
{
    // Ten changes 30 ticks apart each restart the wait before it can expire. After the last
    // change, 30 + 10 ticks still store nothing, and the next tick stores 0.5 * 10 = 5.0.
    for (int change = 1; change <= 10; ++change)
    {
        setPlain (*processor, ids::grooveHold, 0.5f * change);
        tick (30);
    }
    EXPECT_EQ (slot (0).grooveHold, 0.0f);
    tick (ticksUntilSave - 30 - 1);
    EXPECT_EQ (slot (0).grooveHold, 0.0f);
    tick (1);
    EXPECT_FLOAT_EQ (slot (0).grooveHold, 5.0f);
    EXPECT_EQ (notifications.stateOnly, 1);
}

// The test expects changes to these three parameters never to arm a save, so slot 0 and the host
// are left alone.
TEST_F (MemoryAutoSave, ListenBypassAndLevelMatchNeverStore)
{
    const auto before = slot (0);
    setPlain (*processor, ids::listen, 1.0f);
    setPlain (*processor, ids::bypass, 1.0f);
    setPlain (*processor, ids::auditionMatch, 0.0f);
    tick (200);
    EXPECT_FALSE (pending());
    expectSameSnapshot (slot (0), before, "after listen, bypass and audition_match");
    EXPECT_EQ (notifications.all, 0);
}

TEST_F (MemoryAutoSave, AChangeRevertedInTimeStoresNothing)
{
    // Mix is set back to 1.0, the value slot 0 already holds, before the wait expires; this must
    // leave nothing pending and tell the host nothing.
    setPlain (*processor, ids::mix, 0.4f);
    tick (10);
    setPlain (*processor, ids::mix, 1.0f);
    tick (200);
    EXPECT_FALSE (pending());
    EXPECT_EQ (slot (0).mix, 1.0f);
    EXPECT_EQ (notifications.all, 0);
}

// While editorActionArmed is set, the countdown stays at 40 through 500 ticks. Once it is cleared,
// the full 41 ticks are needed again.
TEST_F (MemoryAutoSave, AnArmedEditorActionFreezesThePendingSave)
{
    setPlain (*processor, ids::inputTrim, -4.0f);
    processor->editorActionArmed = true;
    tick (500);
    EXPECT_TRUE (pending());
    EXPECT_EQ (countdown(), 40);
    EXPECT_EQ (slot (0).inputTrim, 0.0f);

    processor->editorActionArmed = false;
    tick (ticksUntilSave - 1);
    EXPECT_EQ (slot (0).inputTrim, 0.0f);
    tick (1);
    EXPECT_FLOAT_EQ (slot (0).inputTrim, -4.0f);
    EXPECT_EQ (notifications.stateOnly, 1);
}

// After one increment of stateRestoreGeneration, ticks neither arm a save nor reach the slot.
// After a second increment, the next 41 ticks store the change.
TEST_F (MemoryAutoSave, TicksStandAsideWhileARestoreOrRecallIsUnderWay)
{
    ++processor->stateRestoreGeneration;
    setPlain (*processor, ids::presence, 2.0f);
    tick (200);
    EXPECT_FALSE (pending());
    EXPECT_EQ (slot (0).presence, 0.0f);

    ++processor->stateRestoreGeneration;
    tick (ticksUntilSave);
    EXPECT_EQ (slot (0).presence, 2.0f);
}

// The active slot is read when the save fires: 9 is set after 20 ticks, clamps to 3, and slot 0
// stays untouched.
TEST_F (MemoryAutoSave, ReactsToTheSlotMadeActiveDuringTheWait)
{
    setPlain (*processor, ids::lowFocus, 2.0f);
    tick (20);
    {
        const std::lock_guard<std::mutex> lock (processor->memoryMutex);
        processor->activeMemorySlot = 9; // clamped to slot D wherever it is used
    }
    tick (ticksUntilSave - 20);
    EXPECT_EQ (slot (3).lowFocus, 2.0f);
    EXPECT_EQ (slot (0).lowFocus, 0.0f);
}

// Each pair is a requested index and its clamped result. The output trim differs per case, so
// every store changes a slot and notifies, four times in all, and leaves no auto-save pending for
// later ticks.
TEST_F (MemoryAutoSave, ExplicitStoreClampsTheSlotAndMakesItActive)
{
    const std::pair<int, int> cases[] = { { -1, 0 }, { 7, 3 }, { 1, 1 }, { 2, 2 } };
    for (const auto& [requested, expected] : cases)
    {
        setPlain (*processor, ids::outputTrim, -3.0f * float (expected + 1));
        processor->storeCurrentToMemorySlot (requested);
        EXPECT_EQ (processor->activeMemorySlot.load(), expected) << requested;
        EXPECT_FLOAT_EQ (slot (expected).outputTrim, -3.0f * float (expected + 1)) << requested;
        EXPECT_FALSE (pending()) << requested;
        EXPECT_FALSE (processor->memorySavingIndicator.load()) << requested;
    }
    EXPECT_EQ (notifications.stateOnly, 4);
    tick (200);
    EXPECT_EQ (notifications.all, 4);
}

// A notification follows only when the stored values or the active slot change.
TEST_F (MemoryAutoSave, ExplicitStoreTellsTheHostUnlessNothingChanged)
{
    processor->storeCurrentToMemorySlot (0);
    EXPECT_EQ (notifications.all, 0) << "same values into the active slot";

    processor->storeCurrentToMemorySlot (1);
    EXPECT_EQ (notifications.stateOnly, 1) << "identical values, but another slot becomes active";

    setPlain (*processor, ids::makeup, 1.0f);
    processor->storeCurrentToMemorySlot (1);
    EXPECT_EQ (notifications.stateOnly, 2) << "new values into the active slot";
}

// Overwriting slot 1 with defaults makes it differ from the parameters, so resync arms the full
// countdown and 41 ticks write makeup 3.0 back.
TEST_F (MemoryAutoSave, ResyncRearmsWhenTheActiveSlotDiffersFromTheParameters)
{
    setPlain (*processor, ids::makeup, 3.0f);
    processor->storeCurrentToMemorySlot (1);
    EXPECT_FALSE (pending());

    setSlot (*processor, 1, Snapshot {});
    processor->resyncMemoryAutoSave();
    EXPECT_TRUE (pending());
    EXPECT_EQ (countdown(), 40);
    tick (ticksUntilSave);
    EXPECT_FLOAT_EQ (slot (1).makeup, 3.0f);
}

// Expected capture rules: mix 7 clamps to 1, a minus-infinity input trim becomes -12, a NaN groove
// hold becomes 0, auto input 0.49 reads as off, and null curvoEQ and externalTrim pointers fall
// back to 0.5 and 0.
TEST (MemorySnapshot, CaptureClampsAndFallsBackToDefaults)
{
    auto processor = makeQuietProcessor();
    setPlain (*processor, ids::style, 2.0f);
    setPlain (*processor, ids::lookAhead, 1.0f);
    *processor->mixValue = 7.0f;
    *processor->inputTrimValue = -std::numeric_limits<float>::infinity();
    *processor->grooveHoldValue = std::numeric_limits<float>::quiet_NaN();
    *processor->autoInputValue = 0.49f;
    processor->curvoEQValue = nullptr;
    processor->externalTrimValue = nullptr;

    const auto captured = processor->captureCurrentMemorySnapshot();
    EXPECT_EQ (captured.style, 2.0f);
    EXPECT_TRUE (captured.lookAhead);
    EXPECT_EQ (captured.mix, 1.0f);
    EXPECT_EQ (captured.inputTrim, -12.0f);
    EXPECT_EQ (captured.grooveHold, 0.0f);
    EXPECT_FALSE (captured.autoInput);
    EXPECT_EQ (captured.curvoEQ, 0.5f);
    EXPECT_EQ (captured.externalTrim, 0.0f);
}

// Each float member is nudged by ±0.0009, which must still compare equal both ways, and by
// ±0.0012, which must not. A NaN member compares unequal even to itself, and any differing bool
// fails the comparison.
TEST (MemorySnapshot, ApproximatelyEqualsAllowsAThousandthPerValue)
{
    using Member = float Snapshot::*;
    const Member numbers[] = {
        &Snapshot::scHPF,      &Snapshot::style,         &Snapshot::curvoEQ,    &Snapshot::presence,
        &Snapshot::makeup,     &Snapshot::inputTrim,     &Snapshot::outputTrim, &Snapshot::mix,
        &Snapshot::grooveHold, &Snapshot::thresholdMode, &Snapshot::lowFocus,   &Snapshot::externalTrim,
    };
    const Snapshot base;
    for (const auto member : numbers)
    {
        for (const auto& [offset, equal] : { std::pair { 0.0009f, true }, std::pair { -0.0009f, true },
                                             std::pair { 0.0012f, false }, std::pair { -0.0012f, false } })
        {
            auto other = base;
            other.*member += offset;
            EXPECT_EQ (base.approximatelyEquals (other), equal) << offset;
            EXPECT_EQ (other.approximatelyEquals (base), equal) << offset;
        }
        auto notANumber = base;
        notANumber.*member = std::numeric_limits<float>::quiet_NaN();
        EXPECT_FALSE (base.approximatelyEquals (notANumber));
        EXPECT_FALSE (notANumber.approximatelyEquals (notANumber));
    }

    for (const auto member : { &Snapshot::lookAhead, &Snapshot::autoInput })
    {
        auto other = base;
        other.*member = true;
        EXPECT_FALSE (base.approximatelyEquals (other));
    }
    EXPECT_TRUE (base.approximatelyEquals (base));
}

// Drives the auto-save from a timer on the running message loop, the way the processor timer does.
class AutoSaveTicker : public juce::Timer
{
public:
    explicit AutoSaveTicker (Processor& processorToTick) : processor (processorToTick) {}
    // Notes the first tick after which slot 0's makeup is non-zero, the moment the auto-save
    // stored it.
    void timerCallback() override
    {
        processor.processMemoryAutoSaveTimer();
        if (storedAt == 0.0 && slotsOf (processor)[0].makeup != 0.0f)
            storedAt = juce::Time::getMillisecondCounterHiRes();
    }
    Processor& processor;
    double storedAt = 0.0;
};

// With an 8 ms timer, 41 ticks take about 41 * 8 = 328 ms; the test accepts anything from 280 ms
// up to 1200 ms.
TEST (MemoryAutoSaveOnMessageLoop, StoresAboutAThirdOfASecondAfterTheLastChange)
{
    auto processor = makeQuietProcessor();
    HostNotifications notifications;
    processor->addListener (&notifications);
    AutoSaveTicker ticker (*processor);
    ticker.startTimer (8);

    setPlain (*processor, ids::makeup, 2.0f);
    const double changedAt = juce::Time::getMillisecondCounterHiRes();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    ticker.stopTimer();
    processor->removeListener (&notifications);

    ASSERT_NE (ticker.storedAt, 0.0);
    const double delayMs = ticker.storedAt - changedAt;
    EXPECT_GE (delayMs, 280.0);
    EXPECT_LT (delayMs, 1200.0);
    EXPECT_EQ (notifications.stateOnly, 1);
    EXPECT_EQ (notifications.all, 1);
}
} // namespace
