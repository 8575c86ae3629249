#pragma once

#include "dsp/colour/ColourRecord.h"
#include "dsp/colour/ColourState.h"
#include "dsp/CoreSample.h"
#include "dsp/detector/AutoInputGainState.h"
#include "dsp/detector/DetectorState.h"
#include "dsp/detector/ModelStatistics.h"
#include "dsp/FrontEndState.h"
#include "dsp/gain/FinalGainState.h"
#include "dsp/gain/GainComputer.h"
#include "dsp/gain/GrooveHoldState.h"
#include "dsp/gain/KeyCalibrationState.h"
#include "dsp/gain/KeyLevelState.h"
#include "dsp/gain/OperatingPointLatch.h"
#include "dsp/maths/Biquad.h"
#include "dsp/maths/BiquadPair.h"
#include "dsp/maths/CoreMath.h"
#include "dsp/maths/PairedOversampler.h"
#include "dsp/meters/FifoPositions.h"
#include "dsp/meters/MeterFrames.h"
#include "dsp/meters/MeterProducerState.h"
#include "dsp/output/LevelMatchState.h"
#include "dsp/output/MatchContext.h"
#include "dsp/output/OutputStageState.h"
#include "dsp/ParamSmoothers.h"
#include "dsp/StabilityGuardState.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// The compressor's whole signal path. The processor owns one by value, drives it through prepare,
// the setters and processBlockTyped, and reads a few members directly (latency, the queues). Below
// that interface come preparation, the guard and the block driver, then the stages in the order a
// sample meets them, each with its functions and its state.
class TarnwickDSP
{
public:
    using Biquad = ::Biquad;
    using BiquadPair = ::BiquadPair;
    using VisualMeterFrame = ::VisualMeterFrame;
    using GraphTelemetryFrame = ::GraphTelemetryFrame;
    using MatchContextEntry = ::MatchContextEntry;

    // What the native-rate front end hands to the output stage for one host sample.
    struct NativePostFrame
    {
        double trimmedInputL = 0.0;
        double trimmedInputR = 0.0;
        double dryInputL = 0.0;
        double dryInputR = 0.0;
        double inputGain = 1.0;
        double fadeInGain = 1.0;
        double mix = 1.0;
        double outputGain = 1.0;
    };

    struct StereoSample
    {
        double left = 0.0;
        double right = 0.0;
    };

    enum ParamSmoother : int
    {
        curvoEqSmoother,
        makeupSmoother,
        inputTrimDbSmoother,
        inputTrimGainSmoother,
        externalTrimDbSmoother,
        outputTrimDbSmoother,
        outputTrimGainSmoother,
        mixSmoother,
        grooveHoldSmoother,
        thresholdModeSmoother,
        numParamSmoothers
    };

    static constexpr int numMatchContexts = LevelMatchState::contextCount;
    static constexpr int delayRingSize = 4096;
    static constexpr int meterFifoSize = 2048;
    static constexpr int telemetryFifoSize = 8192;

    // ---- What the processor calls and reads ----

    void prepare (double newSampleRate, int maximumBlockSize, bool keepLearntState);
    // Parameter targets; the processor calls them once per block in this order.
    void setScHPF (double value);
    void setStyle (double value);
    void setCurvoEQ (double value);
    void setPresence (double value);
    void setMakeup (double value);
    void setInputTrim (double valueDb);
    void setOutputTrim (double valueDb);
    void setLookAhead (bool enabled);
    void setMix (double value);
    void setGrooveHold (double value);
    void setThresholdMode (double value);
    void setListen (bool enabled);
    void setAuditionMatch (bool enabled);
    void setLowFocus (double value);
    void setAutoInput (bool enabled);
    void setExternalTrim (double valueDb);
    void setActiveSlot (int slot);
    void setHostTempo (double bpm);
    void setBypassed (bool shouldBeBypassed);
    // The block driver, instantiated for float and double.
    template <typename T>
    void processBlockTyped (const T* inL, const T* inR, const T* keyL, const T* keyR, T* outL, T* outR, int numSamples,
                            bool useExternalKey);
    // A host reset keeps what the engine learnt of the programme; a plain one forgets it.
    void resetKeepingLearntState();
    void reset();

    int latencySamples = 0;

    // Meter queue to the message thread.
    FifoPositions meterFifo;
    std::array<VisualMeterFrame, meterFifoSize> meterFifoFrames {};
    std::atomic<bool> meterFifoOverflowed { false };

    // Telemetry queue to the graph and its capture switch.
    FifoPositions telemetryFifo;
    std::array<GraphTelemetryFrame, telemetryFifoSize> telemetryFifoFrames {};
    std::atomic<bool> telemetryFifoOverflowed { false };
    std::atomic<bool> telemetryEnabled { false };

    // ---- Preparation and coefficient design ----

    void rebuildFilterDesigns();
    void updateRateDependentCoeffs();
    void setSmootherTarget (ParamSmoother smoother, double target) noexcept
    {
        paramSmoothers.setTarget (smoother, target);
    }
    void updateKeyHpfCoeffs();
    void updateXoverCoeffs();
    void updateEQCoeffs();
    void updateFixedCoeffs();
    void updateLatency();
    static int oversamplingFactorForRate (double rate);

    // Native (host) sample rate and the oversampling factor.
    double sampleRate = 44100.0;
    int oversamplingFactor = 4;

    // One-pole coefficients, poles and counts derived from the rate and the oversampling factor.
    // Native rate:
    double paramSmoothCoeff = 0.0;
    double tempoCoeff = 0.0;
    double outputDcCoeff = 0.0;
    double eqGlideCoeff = 1.0;
    double lowFocusCoeff = 0.0;
    double matchWeightCoeff = 0.0;
    double listenCoeff = 1.0;
    std::array<double, 3> matchFastCoeffs {};
    std::array<double, 3> matchSlowCoeffs {};
    std::array<double, 3> matchGainCoeffs {};
    std::array<double, 3> matchGainExternalCoeffs {};
    double matchFastPhaseAverageCoeff = 0.0;
    double matchFastPhaseGainCoeff = 0.0;
    double onsetCompCoeff = 0.0;
    double onsetGrCoeff = 0.0;
    double autoGainMsCoeff = 0.0;
    double autoGainHoldPeakCoeff = 0.0;
    double autoGainPeakEnvCoeff = 0.0;
    double autoTrimDecayCoeff = 0.0;
    std::array<double, 3> autoGainUpCoeffs {};
    std::array<double, 3> autoGainDownCoeffs {};
    std::array<double, 3> autoTrimCorrectionCoeffs {};
    // Internal rate, named by their time where several followers share them:
    double bandMsCoeff = 0.0;
    double coeff0p08ms = 0.0;
    double coeff0p18ms = 0.0;
    double coeff0p25ms = 0.0;
    double coeff2ms = 0.0;
    double coeff3p2ms = 0.0;
    double coeff5p5ms = 0.0;
    double coeff8ms = 0.0;
    double coeff50ms = 0.0;
    double coeff90ms = 0.0;
    double coeff100ms = 0.0;
    double coeff220ms = 0.0;
    double coeff260ms = 0.0;
    double keyGainFallFastCoeff = 0.0;
    double keyGainFallSlowCoeff = 0.0;
    double keyGainRiseCoeff = 0.0;
    double modelStatsMsCoeff = 0.0;
    double modelStatsDownCoeff = 0.0;
    double modelStatsUpCoeff = 0.0;
    double modelStatsFastMsCoeff = 0.0;
    double modelStatsFastDownCoeff = 0.0;
    double modelStatsFastUpCoeff = 0.0;
    double grooveCoeff18ms = 0.0;
    double grooveCoeff90ms = 0.0;
    double grooveCoeff260ms = 0.0;
    double grooveCoeff420ms = 0.0;
    // Per calibration window:
    double keyCalMeanRiseCoeff = 0.0;
    double keyCalMeanFallCoeff = 0.0;
    double keyCalPeakFallCoeff = 0.0;
    double keyCalGrCoeff = 0.0;
    double keyCalTrimFallCoeff = 0.0;
    double keyCalTrimRiseCoeff = 0.0;
    // Poles and counts:
    double msPerInternalSample = 1000.0 / 176400.0;
    double dcPole = 0.995;
    double driftPole = 0.995;
    int keyCalWindowSamples = 1;
    int keyCalGiveUpWindows = 1;
    int fastPhaseLength = 1;
    int silenceLimit = 1;
    int onsetLength = 1;
    int onsetHoldLength = 1;

    // ---- Parameter targets as the setters left them, with the smoothers the signal path reads ----

    // Shared by the setters, the resets and the core.
    void restartExternalKeyCalibration (bool keepSmoothedGain);
    void seedModelState (int model);
    void startOutputCrossfade (double seconds);

    double scHPFIndex = 0.0;
    double presenceIndex = 0.0;
    double styleSelection = 0.0;
    double lastAppliedStyle = 0.0;
    ParamSmoothers<numParamSmoothers> paramSmoothers { { {
        { 0.5, 0.5 }, // curvo EQ
        { 0.0, 0.0 }, // makeup
        { 0.0, 0.0 }, // input trim dB
        { 1.0, 1.0 }, // input trim gain
        { 0.0, 0.0 }, // external trim dB
        { 0.0, 0.0 }, // output trim dB
        { 1.0, 1.0 }, // output trim gain
        { 1.0, 1.0 }, // mix
        { 0.0, 0.0 }, // groove hold
        { 0.0, 0.0 }, // threshold mode
    } } };
    double lowFocusIndex = 0.0;
    bool auditionMatchEnabled = true;
    bool autoInputEnabled = false;
    double smoothedBpm = 120.0;
    double hostBpm = 120.0;
    double lastHostBpm = 120.0;
    bool lookAheadEnabled = false;
    bool listenEnabled = false;
    bool bypassed = false;
    int activeSlotIndex = 0;

    // ---- Reset, learnt state and the stability guard ----

    // The level match and automatic input gain as carried across a preparation or a host reset.
    struct LearntState
    {
        LevelMatchState levelMatch;
        AutoInputGainState autoInputGain;
        bool autoInputEnabled = false;
        ModelStatistics modelStatistics;
        double detectorPeak = 0.0;
    };
    void resetOversamplers();
    void captureLearntState (LearntState& learnt) const;
    void restoreLearntState (const LearntState& learnt);
    static bool biquadStateIsUnsafe (const Biquad& filter);
    static bool biquadStateIsUnsafe (const BiquadPair& pair);
    bool engineStateIsUnsafe() const;
    void recoverFromUnsafeState();
    void runStabilityGuard (double& outL, double& outR, double inputL, double inputR);
    // Host samples up to and including the next on which the guard tests the engine's whole state.
    int samplesThroughStateCheck() const;

    // The stability guard's clock and the input peaks its runaway test scales with.
    StabilityGuardState stabilityGuard;
    // Counts the guard's recoveries (wrapping), so the block driver can tell that the engine was reset.
    std::uint32_t stabilityRecoveries = 0;
    // Preallocated so a host reset on the audio thread can carry the learnt state without allocating.
    LearntState learntStateBackup;

    // ---- Block driver ----

    template <typename T>
    void processNativeBlock (const T* inL, const T* inR, const T* keyL, const T* keyR, T* outL, T* outR, int numSamples,
                             bool useExternalKey);
    // How many host samples the native path runs through the front end and the core before the
    // output stage takes the first of them: at most `remaining`, and one where more could change a bit.
    int nativeStretchLength (int remaining, bool useExternalKey) const;
    template <typename T>
    int processOversampledBlock (PairedOversampler& oversampler, const T* inL, const T* inR, const T* keyL,
                                 const T* keyR, T* outL, T* outR, int numSamples, bool useExternalKey,
                                 bool stopAtRecovery);

    // Oversamplers and the work buffers sized at preparation; the block driver never grows them.
    std::unique_ptr<PairedOversampler> oversampler2x;
    std::unique_ptr<PairedOversampler> oversampler4x;
    juce::AudioBuffer<double> oversampleBuffer { 4, 0 };
    int maxBlockSize = 1;

    // ---- Front end, at the native rate ----

    NativePostFrame advanceNativeFrame (double inL, double inR);
    // The same step while frontEndIndependentOfCore() holds, after a full step with no setter since.
    NativePostFrame advanceNativeFrameAtRest (double inL, double inR);
    void advanceFadeIn();
    void updateSmoothedTerms();
    NativePostFrame advanceInput (double inL, double inR);
    // Whether the front end may run over a stretch of host samples ahead of the core.
    bool frontEndIndependentOfCore() const;
    // Whether the output EQ's curve waits for a redesign that may come on any later host sample.
    bool curveRedesignPending() const;

    FrontEndState frontEnd;
    // Native-rate delay of the dry and trimmed input, and the fade-in's step.
    int lookAheadDelaySamples = 0;
    double fadeInStep = 0.0;
    // Active compressor model and the drive and tempo terms derived from it per native sample.
    int styleIndex = 0;
    std::array<double, 3> styleWeights { 1.0, 0.0, 0.0 };
    double driveAmount = 0.0;
    double driveTanhArg = 1.0;
    double driveTanhNorm = std::tanh (1.0);
    double beatMs = 500.0;
    std::array<double, 6> bandReleaseCoeffs {};

    // ---- The core ----

    // One internal sample through all of it, the reference the block drivers' passes over stretches
    // keep to sample for sample. The busiest stages take the model in use as a compile-time
    // constant, so each model's arithmetic folds the one-hot weights; the model is chosen once per
    // host sample.
    StereoSample processInternalOversampled (double inL, double inR, double keyL, double keyR, bool useExternalKey);
    // The core split in three: the input passes over the internal samples of one host sample (the
    // audio and the key scaled by their gains), the feedback chain of one of those samples, which
    // records what the passes after it will read, and those passes over a stretch of recorded
    // samples: the final reductions, the meter latches and the colour stage, which writes the wet
    // and the removed signal. The model is fixed for a block, so a stretch has one.
    void runInputPasses (const PairedOversampler::Frame* audio, const PairedOversampler::Frame* key, double audioGain,
                         double keyGain, int count, bool useExternalKey);
    // Detector level, threshold, over, knee and ratio of one internal sample.
    using OperatingPoint = std::array<double, 5>;
    // What the meters take of one host sample's internal samples: the deepest reduction, the
    // operating point latched with it and the mean applied gain.
    struct HostSampleMeterLatch
    {
        double peakReductionDb = 0.0;
        OperatingPoint operatingPoint {};
        double gainSum = 0.0; // of the applied gain, which the chain leaves within the meters' range
        int count = 0;
        bool bypassed = false; // then the meters show unity gain
        double meanGain() const noexcept { return ! bypassed && count > 0 ? gainSum / count : 1.0; }
    };
    // The chain over count of the samples the input passes left, from the first given, each recording
    // its colour input in the colour record and its operating point, from the slot given.
    void runFeedbackChain (int first, int count, bool useExternalKey, int colourSlot);
    // One sample of the chain, after refreshChainTerms.
    template <int Model>
    void feedbackChain (int index, bool useExternalKey, int colourSlot);
    ChainTerms chainTerms;
    template <int Model>
    void refreshChainTerms (bool useExternalKey);
    // Host samples whose internal samples run through the chain before the colour stage takes them.
    // Longer stretches spread each pass's setup over more samples until their records outgrow the
    // caches: 32 measured about 1 % faster than 16 or 64.
    static constexpr int coreStretchLength = 32;
    static constexpr int maxColourStretch = coreStretchLength * 4;
    using ColourStretchRecord = ColourRecord<maxColourStretch>;
    ColourStretchRecord colourRecord {};
    // The operating point each sample of the stretch left, for the meter latches.
    std::array<OperatingPoint, maxColourStretch> operatingPoints {};
    // Each recorded sample's final reduction in dB into the colour record, over the first count;
    // the latched reduction is then the last one's.
    void takeFinalReductions (int count);
    // What the output stage and the meters read of each host sample of an oversampled block, kept
    // from the front end and the chain until the way down has run. After a recovery that plays on,
    // the block driver clears the rest of them, so the rest of the block is silent.
    struct HostSampleRecord
    {
        NativePostFrame frame;
        HostSampleMeterLatch meters;
    };
    std::vector<HostSampleRecord> hostSampleRecords;
    // The meters of count host samples whose internal samples, factor each, fill the recorded
    // stretch, given the operating point as it stood before the stretch.
    void latchStretchMeters (HostSampleRecord* hostSamples, int count, int factor,
                             const OperatingPoint& pointBefore) const;
    // The colour stage over the first count samples of a record; it pads an odd count.
    void runColourStretch (ColourStretchRecord& record, int count, PairedOversampler::Frame* wet,
                           PairedOversampler::Frame* removed);
    // The input passes' results for the internal samples of one host sample, or of a whole stretch
    // while the front end and the key's stages rest.
    static constexpr int maxInputPassLength = maxColourStretch;
    std::array<RoutedInput, maxInputPassLength> routedInputs {};
    std::array<KeyBandLevels, maxInputPassLength> keyBandLevels {};
    // What the core reads that changes at most once per host sample, taken before its input passes.
    struct HostSampleTerms
    {
        bool sideChainFilterOn = false; // the key's high-pass runs: 60 or 120 Hz, no external key
        bool bandKeyFilterOn = false;   // the filter choice rounded to 60 or 120 Hz, as the band gains read it
        bool keyStagesAtRest = true;    // no external key, and its gain and calibration at rest: both skip
        double detectorAutoGain = 1.0;  // the automatic input gain the detector peak is taken back through
        double thresholdMode = 0.0;     // the smoothed threshold mode within 0..1
        double grooveHoldAmount = 0.0;  // the groove hold's smoothed amount through its curve
        double finalAttackCoeff = 1.0;  // the final smoother's coefficients, taken when it recomputes
        double finalReleaseCoeff = 1.0;
    };
    HostSampleTerms hostTerms;
    void refreshHostSampleTerms (bool useExternalKey);
    bool keyStagesAtRest (bool useExternalKey) const;
    // One per model, kept between samples rather than built afresh: every stage overwrites its
    // outputs on every sample, and the quantities only another model produces keep their defaults.
    std::array<CoreSample, 3> coreSamples {};
    template <int Model>
    static constexpr std::array<double, 3> modelWeights { Model == 0 ? 1.0 : 0.0, Model == 1 ? 1.0 : 0.0,
                                                          Model == 2 ? 1.0 : 0.0 };
    // Calls stage (std::integral_constant<int, model>).
    template <typename Stage>
    static decltype (auto) withModel (int model, Stage&& stage)
    {
        switch (model)
        {
            case 0:
                return stage (std::integral_constant<int, 0> {});
            case 1:
                return stage (std::integral_constant<int, 1> {});
            default:
                return stage (std::integral_constant<int, 2> {});
        }
    }
    // A change of model, external key or look-ahead makes the core recompute its time constants.
    void refreshCoreContext (bool useExternalKey);
    int coreContextStyle = -1;
    bool coreContextExternalKey = false;
    bool coreContextLookAhead = false;

    // ---- Routing and detector ----

    void routeCoreInput (const PairedOversampler::Frame& audio, const PairedOversampler::Frame& key, double audioGain,
                         double keyGain, int delay, bool useExternalKey, RoutedInput& input);
    // The routing and detector peak above, for the samples of a pass without look-ahead, external key
    // or side-chain filter.
    void routeUndelayedProgramme (const PairedOversampler::Frame* audio, const PairedOversampler::Frame* key,
                                  double audioGain, double keyGain, int count);
    void writeCoreRing (int position, TwoLanes audio, TwoLanes key);
    int limitedCoreDelay() const;
    void readDelayedAudio (RoutedInput& input, int delay) const;
    void routeKey (RoutedInput& input, double keyL, double keyR, int delay, bool useExternalKey) const;
    void advanceCoreRing();
    void highPassKey (RoutedInput& input);
    void formDetectorPeak (RoutedInput& input, bool useExternalKey) const;
    // The key bands over the passes' samples, and with MeasureLevels their levels.
    template <bool MeasureLevels>
    void splitKeyBands (int count);
    void takeInputPasses (CoreSample& sample, int index);
    void updateExternalKeyGain (bool useExternalKey);
    template <int Model>
    void detectModel (CoreSample& sample);
    void detectModel1 (CoreSample& sample);
    void detectModel0 (CoreSample& sample);
    void detectModel2 (CoreSample& sample);
    void decayIdleModels();

    // Internal-rate look-ahead delay of the core's audio and key inputs.
    std::array<CoreRingFrame, delayRingSize> coreRing {};
    int coreRingWriteIndex = 0;
    int coreDelaySamples = 0;
    // Side-chain filters, left and right channel in lanes 0 and 1: high-passes, the 128 Hz band
    // split (low, low, high, high) and the emphasis.
    BiquadPair keyHpf;
    BiquadPair nativeKeyHpf;
    std::array<BiquadPair, 4> keyCrossover {};
    BiquadPair keyEmphasis;
    DetectorState detectorState;
    bool idleModelsAtRest = false; // the last idle decay pass moved nothing

    // ---- Model statistics and the automatic input gain ----

    template <int Model>
    void updateModelStatistics (CoreSample& sample);
    // At the native rate, in the front end.
    void updateAutoInputGain (double inL, double inR);
    static double computeModelAutoTrimTarget (int model, double levelDb, double grDb);

    ModelStatistics modelStatistics;
    // What the automatic gain learnt, and the gain as applied, which follows the switch.
    AutoInputGainState autoInputGain;

    // ---- Gain computer ----

    // Defined in gain/GainComputerStage.h, which every caller includes.
    template <int Model>
    inline void computeGain (CoreSample& sample);
    template <int Model>
    void updateComputerTimes (const CoreSample& sample);
    template <int Model>
    void proposeGain (CoreSample& sample);
    void advanceTimeRecomputeCounter (const CoreSample& sample);
    double keyOffset (double levelDb, bool useExternalKey) const;
    // Detector level, threshold, over, knee and ratio as the chain last latched them.
    OperatingPoint latchedOperatingPoint() const;

    GainComputerState gainComputer;
    OperatingPointLatch operatingPointLatch;

    // ---- External-key calibration ----

    void updateAutoExternalKeyCalibration (double level, double keyPeak, double gainReduction, bool externalKeyActive);
    void closeExternalKeyCalibrationWindow (int model, double ceilingDb);
    void followKeyLevel (double target);
    double externalKeyPeakCeilingDb (int model) const;

    // The calibration and the smoothed key gain it feeds, and the key level it follows.
    KeyCalibrationState keyCalibration;
    KeyLevelState keyLevel;

    // ---- Band gains, groove hold and the final gain ----

    // Defined in gain/BandGainsStage.h, which every caller includes.
    template <int Model>
    inline void applyBandGainsAndGrooveHold (CoreSample& sample);
    template <int Model>
    void updateBandGains (const CoreSample& sample, double proposal);
    void readBandGains (CoreSample& sample, double lowerGainLog) const;
    template <int Model>
    double applyGrooveHold (const CoreSample& sample, double blended, double previousGain, double amount);
    double grooveHoldLengthMs (bool external) const;
    // The hold's clock runs up to this limit, which moves with the tempo.
    double grooveHoldClockLimitMs() const;
    bool grooveHoldResting() const;
    void refreshFinalGainTimes (bool external);
    template <int Model>
    void refreshFinalGainTimes (bool external);
    void updateFinalGain (double held, double previousGain);

    FinalGainState finalGain;
    GrooveHoldState grooveHold;

    // ---- Saturation and colour ----

    // What the model's colour stage reads of the sample, into the colour record's slot.
    template <int Model>
    void recordColourInput (const CoreSample& sample, int slot);
    // The colour stage of the one sample in the colour record's first slot.
    StereoSample applyColour();
    template <int Model, int Capacity>
    void applyColourStretch (const ColourStretchRecord& record, int count, PairedOversampler::Frame* wet,
                             PairedOversampler::Frame* removed);
    // Each model's saturation, colour and output clip over a stretch of recorded samples, in passes
    // that keep their values for at most Capacity samples; one sample at a time, they fold into the
    // plain sequence.
    template <int Capacity>
    void applyModel0ColourStretch (const ColourStretchRecord& record, int count, PairedOversampler::Frame* wet,
                                   PairedOversampler::Frame* removed);
    template <int Capacity>
    void applyModel1ColourStretch (const ColourStretchRecord& record, int count, PairedOversampler::Frame* wet,
                                   PairedOversampler::Frame* removed);
    template <int Capacity>
    void applyModel2ColourStretch (const ColourStretchRecord& record, int count, PairedOversampler::Frame* wet,
                                   PairedOversampler::Frame* removed);
    // Inline below the knee, where nearly every sample is; NaN and infinities fail the test and
    // take the full path, which zeroes them.
    static double softClip (double x, double knee, double ceiling)
    {
        return std::abs (x) <= std::max (std::abs (knee), softClipMinimumKnee) ? x
                                                                               : softClipAboveKnee (x, knee, ceiling);
    }
    static constexpr double softClipMinimumKnee = 0.001;
    // For magnitudes above the knee, NaN and infinities only.
    static double softClipAboveKnee (double x, double knee, double ceiling);

    // Saturation, colour, noise, the DC blocker and the latest removed signal.
    ColourState colourState;

    // ---- Output stage and level match, at the native rate ----

    StereoSample finishNativeFrame (double wetL, double wetR, double removedL, double removedR,
                                    const NativePostFrame& frame);
    StereoSample finishNativeFrame (double wetL, double wetR, double removedL, double removedR,
                                    const NativePostFrame& frame, const MatchSettings& settings);
    StereoSample shapeOutputSpectrum (double wetL, double wetR);
    void updateVadarOride (double wetL, double wetR, const NativePostFrame& frame);
    void updateVadarOride (double wetL, double wetR, const NativePostFrame& frame, const MatchSettings& settings);
    void updateOnsetCompensation (bool inputPresent, double fade);
    void startEmptyAverages();
    void enterMatchContext (int key, const MatchSettings& settings);
    // Read once a block by the block driver; the overloads without them read them afresh.
    MatchSettings matchSettings() const;
    int computeMatchContextKey() const;
    bool matchEntryFits (const MatchContextEntry& entry) const;

    // Output-stage EQ: the curve and presence filters glide, low focus does not.
    Biquad midLowShelf;
    Biquad midUpperPeak;
    Biquad midLowerPeak;
    Biquad midHighShelf;
    Biquad sideHighShelf;
    Biquad presencePeak;
    Biquad presenceDip;
    // Both low-focus high-passes of the side signal: lane 0 at 120 Hz, lane 1 at 300 Hz.
    BiquadPair lowFocusHpf;
    // The output stage beside its filters, the bypass blend's step, and the output level match
    // ("Vadar Oride"), which uses the contexts of the active memory slot.
    OutputStageState outputStage;
    double bypassStep = 1.0;
    LevelMatchState levelMatch;

    // ---- Meters and telemetry ----

    // The applied gain as the meters show it.
    double meterGain() const noexcept { return bypassed ? 1.0 : std::clamp (finalGain.gainApplied, 0.035, 1.0); }
    // One host sample's frame, its output and what the core latched for the meters.
    void accumulateVisualMeterSample (const NativePostFrame& frame, StereoSample output,
                                      const HostSampleMeterLatch& meters, bool externalKeyActive);
    void restartPendingMeterFrame();
    void restartTelemetryAccumulators();
    void startNewTelemetrySegment();
    void sendMeterFrame();
    void sendTelemetryFrame();

    // The meter frame and the telemetry frame being accumulated for the queues above.
    int meterSamplesPerFrame = 1470;
    PendingMeterFrame pendingMeter;
    TelemetryAccumulator telemetry;
    double telemetryEnvReleaseCoeff = 0.0;
    std::array<double, 5> telemetryBandCoeffs {};
    double telemetryOnsetFilterCoeff = 0.0;
    double telemetryOnsetFastAttackCoeff = 0.0;
    double telemetryOnsetFastReleaseCoeff = 0.0;
    double telemetryOnsetSlowAttackCoeff = 0.0;
    double telemetryOnsetSlowReleaseCoeff = 0.0;
};
