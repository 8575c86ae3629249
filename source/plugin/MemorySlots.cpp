/*
 * Keeps four memory slots in step with the live parameters. Snapshots are built from the parameter
 * atomics through the fields table. Storing a slot, resyncing, and the timer's auto-save all
 * change slot contents and auto-save state under memoryMutex. The auto-save debounces: each change
 * of memoryChangeCounter re-arms a countdown of autoSaveDelayTicks, and only when that runs out is
 * the active slot overwritten. The host hears of a non-parameter state change only when a slot's
 * content really moved. An odd or changed restore generation ends a tick without writing.
 */
#include "plugin/MemoryFields.h"
#include "plugin/PluginProcessor.h"

#include <cmath>

namespace
{
using tarnwick::memory::autoSaveDelayTicks;
using tarnwick::memory::clampSlot;

// Number fields within 0.001 of each other count as equal, so 0.5 and 0.5008 match while 0.5 and
// 0.502 do not.
constexpr float slotValueTolerance = 0.001f;

bool isRewriteUnderWay (int generation)
{
    return (generation & 1) != 0;
}

void notifyHostOfSlotChange (juce::AudioProcessor& processor)
{
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails {}.withNonParameterStateChanged (true));
}
} // namespace

bool TarnwickAudioProcessor::MemorySnapshot::approximatelyEquals (const MemorySnapshot& other) const
{
    for (const auto& field : tarnwick::memory::fields)
    {
        if (field.number != nullptr)
        {
            // Written so that a NaN difference counts as unequal.
            if (! (std::abs (this->*field.number - other.*field.number) <= slotValueTolerance))
                return false;
        }
        else if (this->*field.flag != other.*field.flag)
        {
            return false;
        }
    }
    return true;
}

// A field with no parameter pointer takes its default as a number and reads off as a switch;
// numbers are clamped into range, and NaN becomes the default.
TarnwickAudioProcessor::MemorySnapshot TarnwickAudioProcessor::captureCurrentMemorySnapshot() const
{
    MemorySnapshot snapshot;
    for (const auto& field : tarnwick::memory::fields)
    {
        const std::atomic<float>* raw = this->*field.rawValue;
        if (field.number != nullptr)
            snapshot.*field.number =
                raw != nullptr ? tarnwick::memory::clampToField (field, raw->load()) : field.defaultValue;
        else
            snapshot.*field.flag = raw != nullptr && tarnwick::memory::isOn (raw->load());
    }
    return snapshot;
}

// unchanged holds only when the target was already the active slot and already held these values.
// So picking another slot, or storing values that differ, tells the host.
void TarnwickAudioProcessor::storeCurrentToMemorySlot (int slot)
{
    const int target = clampSlot (slot);
    const auto current = captureCurrentMemorySnapshot();

    bool unchanged = false;
    {
        const std::lock_guard<std::mutex> lock (memoryMutex);
        unchanged = activeMemorySlot.load() == target && memorySlots[(size_t)target].approximatelyEquals (current);
        memorySlots[(size_t)target] = current;
        activeMemorySlot = target;
    }

    resyncMemoryAutoSave();

    if (! unchanged)
        notifyHostOfSlotChange (*this);
}

// The counter is read before the capture. A change that lands in between leaves
// memoryChangeCounterSeen behind the counter, so the next timer tick re-arms the countdown.
void TarnwickAudioProcessor::resyncMemoryAutoSave()
{
    const int counter = memoryChangeCounter.load();
    const auto current = captureCurrentMemorySnapshot();

    const std::lock_guard<std::mutex> lock (memoryMutex);
    const bool matches = memorySlots[(size_t)clampSlot (activeMemorySlot.load())].approximatelyEquals (current);
    memoryChangeCounterSeen = counter;
    memoryAutoSavePending = ! matches;
    memorySavingIndicator = ! matches;
    memoryAutoSaveCountdown = matches ? 0 : autoSaveDelayTicks;
}

void TarnwickAudioProcessor::processMemoryAutoSaveTimer()
{
    const int generation = stateRestoreGeneration.load();
    if (isRewriteUnderWay (generation))
        return;

    const int counter = memoryChangeCounter.load();

    int slot = 0;
    int seenBeforeCapture = 0;
    {
        const std::lock_guard<std::mutex> lock (memoryMutex);
        // A restore that began between the first generation read and taking the lock also ends the
        // tick.
        if (stateRestoreGeneration.load() != generation)
            return;

        if (counter != memoryChangeCounterSeen)
        {
            memoryChangeCounterSeen = counter;
            memoryAutoSavePending = true;
            memorySavingIndicator = true;
            memoryAutoSaveCountdown = autoSaveDelayTicks;
        }
        else if (! memoryAutoSavePending)
        {
            return;
        }

        // An armed COPY or RESET in the editor is about to decide where the values go: hold still.
        if (editorActionArmed.load())
            return;

        // At 40 ticks the slot is written on the 41st tick without a further change.
        if (memoryAutoSaveCountdown > 0)
        {
            --memoryAutoSaveCountdown;
            return;
        }

        slot = clampSlot (activeMemorySlot.load());
        seenBeforeCapture = memoryChangeCounterSeen;
    }

    // The capture runs without the lock; the locked section below then checks that nothing moved
    // meanwhile.
    const auto current = captureCurrentMemorySnapshot();

    {
        const std::lock_guard<std::mutex> lock (memoryMutex);
        if (stateRestoreGeneration.load() != generation)
            return;

        const int counterNow = memoryChangeCounter.load();
        // A change or a slot switch during the capture could leave the snapshot mixing two states,
        // so the wait starts again rather than storing it.
        if (counterNow != seenBeforeCapture || clampSlot (activeMemorySlot.load()) != slot)
        {
            memoryChangeCounterSeen = counterNow;
            memoryAutoSavePending = true;
            memorySavingIndicator = true;
            memoryAutoSaveCountdown = autoSaveDelayTicks;
            return;
        }

        memoryAutoSavePending = false;
        memorySavingIndicator = false;
        memoryAutoSaveCountdown = 0;

        auto& stored = memorySlots[(size_t)slot];
        // A slot that already matches is neither rewritten nor reported to the host.
        if (stored.approximatelyEquals (current))
            return;
        stored = current;
    }

    notifyHostOfSlotChange (*this);
}
