/*
 * Declares the processor that joins the host, the parameters, the DSP engine and the editor,
 * acting as an audio processor, its own timer and a listener on the value tree state. Each block,
 * a DSPParameterSnapshot is filled from the cached parameter atomics and applied to the engine.
 * The 14 memory parameters feed four memory slots guarded by memoryMutex, and the telemetry
 * history is guarded by telemetryLock. Members are public, so the editor and the processor's other
 * source files read and write them directly.
 */
#pragma once

#include "dsp/TarnwickDSP.h"
#include "plugin/LatencyHandOver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

class TarnwickAudioProcessor : public juce::AudioProcessor,
                               public juce::Timer,
                               public juce::AudioProcessorValueTreeState::Listener
{
public:
    // One meter record as the editor receives it.
    struct MeterFrame
    {
        // Level fields default to -96 dB and gain fields to 0 dB, so a frame never filled reads as
        // silent with no gain change.
        float inputPeakDb = -96.0f;
        float outputPeakDb = -96.0f;
        float inputAtPeakGrDb = -96.0f;
        float gainReductionDb = 0.0f;
        float kneeDb = 8.5f;
        float ratio = 1.5f;
        float detectorLevelDb = -96.0f;
        float thresholdDb = -18.0f;
        float overThresholdDb = -24.0f;
        float externalKeyPeakDb = -96.0f;
        float matchGainDb = 0.0f;
        float autoInputGainDb = 0.0f;
        // One thirtieth of a second, about 0.033 s, by default.
        float durationSeconds = 1.0f / 30.0f;
        bool externalKeyActive = false;
        bool bypassed = false;
        juce::uint64 sequence = 0;
    };

    // The 14 settings one memory slot holds.
    struct MemorySnapshot
    {
        // Choice settings are kept as the entry index in a float, as their parameters hold them.
        // The defaults match the parameter defaults, including curvoEQ at 0.5 and mix at 1.
        float scHPF = 0.0f;
        float style = 0.0f;
        float curvoEQ = 0.5f;
        float presence = 0.0f;
        float makeup = 0.0f;
        float inputTrim = 0.0f;
        float outputTrim = 0.0f;
        bool lookAhead = false;
        float mix = 1.0f;
        float grooveHold = 0.0f;
        float thresholdMode = 0.0f;
        float lowFocus = 0.0f;
        bool autoInput = false;
        float externalTrim = 0.0f;

        bool approximatelyEquals (const MemorySnapshot& other) const;
    };

    // The per-block copy of the parameter values handed to the engine.
    struct DSPParameterSnapshot
    {
        // Holds the memory settings plus listen, auditionMatch and the active slot. auditionMatch
        // starts true, like its parameter.
        float scHPF = 0.0f;
        float style = 0.0f;
        float curvoEQ = 0.5f;
        float presence = 0.0f;
        float makeup = 0.0f;
        float inputTrim = 0.0f;
        float outputTrim = 0.0f;
        bool lookAhead = false;
        float mix = 1.0f;
        float grooveHold = 0.0f;
        float thresholdMode = 0.0f;
        bool listen = false;
        bool auditionMatch = true;
        float lowFocus = 0.0f;
        bool autoInput = false;
        float externalTrim = 0.0f;
        juce::int32 activeSlot = 0;
    };

    static constexpr int telemetryHistorySize = 32768;

    TarnwickAudioProcessor();
    ~TarnwickAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Audio callback
    bool captureDSPParameterSnapshot (DSPParameterSnapshot& snapshot) const;
    // prepareToPlay and reset call this only after captureDSPParameterSnapshot returns true.
    void applyDSPTargets (const DSPParameterSnapshot& snapshot);
    template <typename T>
    void processAudioBlock (juce::AudioBuffer<T>& buffer, bool bypassed);

    // Memory slots
    MemorySnapshot captureCurrentMemorySnapshot() const;
    void storeCurrentToMemorySlot (int slot);
    void resyncMemoryAutoSave();
    void processMemoryAutoSaveTimer();

    // Meter and telemetry consumers
    bool popMeterFrame (MeterFrame& frame);
    // Functions ending in Locked expect the caller to hold telemetryLock, as prepareToPlay does
    // when it discards the queue and resets the history.
    void collectPendingGraphTelemetryFramesLocked();
    int popGraphTelemetryFrames (GraphTelemetryFrame* destination, int maximumFrames);
    void discardQueuedTelemetryLocked();
    void resetTelemetryHistoryLocked();
    void storeTelemetryFrameLocked (const GraphTelemetryFrame& frame, bool bypassed);
    // Tells the host the latency published last, unless another report is under way (see LatencyHandOver).
    void reportLatencyToHost();

    // Declared before dsp and the cached pointers. The constructor builds it from
    // createParameterLayout in its initialiser list, before the body fills the pointers.
    juce::AudioProcessorValueTreeState parameters;
    TarnwickDSP dsp;
    // Set true by prepareToPlay. reset does nothing until then, and dsp.prepare is told whether
    // preparation already happened.
    bool prepared = false;
    std::atomic<bool> lastBlockBypassed { false };
    // Audio-thread copy of whether the last applied targets chose the external key.
    bool externalKeyTargeted = false;
    std::atomic<juce::uint64> meterFrameSequence { 0 };

    // Null until the constructor fills them. Choice parameters hold their entry index, and
    // switches hold 0 or 1.
    std::atomic<float>* scHPFValue = nullptr;
    std::atomic<float>* styleValue = nullptr;
    std::atomic<float>* curvoEQValue = nullptr;
    std::atomic<float>* presenceValue = nullptr;
    std::atomic<float>* makeupValue = nullptr;
    std::atomic<float>* inputTrimValue = nullptr;
    std::atomic<float>* outputTrimValue = nullptr;
    std::atomic<float>* lookAheadValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* grooveHoldValue = nullptr;
    std::atomic<float>* thresholdModeValue = nullptr;
    std::atomic<float>* listenValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* auditionMatchValue = nullptr;
    std::atomic<float>* lowFocusValue = nullptr;
    std::atomic<float>* autoInputValue = nullptr;
    std::atomic<float>* externalTrimValue = nullptr;
    // Returned to the host by getBypassParameter.
    juce::RangedAudioParameter* bypassParameter = nullptr;

    juce::CriticalSection telemetryLock;
    std::unique_ptr<GraphTelemetryFrame[]> telemetryHistory;
    int telemetryHistoryWriteIndex = 0;
    int telemetryHistoryCount = 0;
    juce::uint64 telemetryHistoryFirstSequence = 0;
    juce::uint64 telemetryHistoryNextSequence = 0;
    juce::uint64 telemetryReadSequence = 0;
    juce::uint64 telemetryLastSamplePosition = 0;
    float telemetryLastSampleRate = 0.0f;
    bool telemetryBypassFrameStored = false;
    // Copied into dsp.telemetryEnabled at the end of prepareToPlay, which switches telemetry off
    // while the engine is being prepared.
    bool graphTelemetryRequested = false;
    int telemetryTickCount = 0;

    // The engine latency the audio thread saw last; a change is published to the hand-over.
    std::atomic<int> publishedLatencySamples { -1 };
    // prepareToPlay publishes the engine latency here and then asks for it to be reported to the
    // host.
    LatencyHandOver latencyHandOver;
    // Default editor size, saved into the state and read back on restore through
    // editorsize::store.
    std::atomic<int> editorWidth { 1125 };
    std::atomic<int> editorHeight { 650 };

    // Guards memorySlots, memoryChangeCounterSeen, memoryAutoSaveCountdown and
    // memoryAutoSavePending. activeMemorySlot and memorySavingIndicator are atomics but are also
    // written under it.
    std::mutex memoryMutex;
    // Four slots. The state code assigns arrays of slotCount snapshots to this one, so slotCount
    // must stay 4.
    std::array<MemorySnapshot, 4> memorySlots {};
    std::atomic<int> activeMemorySlot { 0 };
    // Bumped by parameterChanged. A difference from memoryChangeCounterSeen means a memory
    // parameter moved since the slot was last brought up to date.
    std::atomic<int> memoryChangeCounter { 0 };
    int memoryChangeCounterSeen = 0;
    // Set to tarnwick::memory::autoSaveDelayTicks when a save leaves an auto-save pending, and 0
    // otherwise.
    int memoryAutoSaveCountdown = 0;
    bool memoryAutoSavePending = false;
    std::atomic<bool> memorySavingIndicator { false };
    std::atomic<bool> editorActionArmed { false };
    std::atomic<int> stateRestoreGeneration { 0 };
    // Recursive so that a host which asks for the state from inside a parameter change caused by a
    // restore or a slot recall is answered instead of dead-locking its own thread.
    std::recursive_mutex stateMutex;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwickAudioProcessor)
};
