#include "dsp/CoreMath.h"
#include "dsp/EngineBiquads.h"

#include <algorithm>
#include <cmath>

using coremath::decibelsToGain;
using coremath::roundedIndex;

namespace
{
// A learnt value is carried only inside its range; anything non-finite becomes the fallback.
double carried (double value, double low, double high, double fallback)
{
    return std::isfinite (value) ? std::clamp (value, low, high) : fallback;
}

constexpr double minMatchGainDb = -24.0;
constexpr double maxMatchGainDb = 8.75;
} // namespace

void TarnwickDSP::reset()
{
    paramSmoothersAtRest = false;

    // Filters: memories only; the designs stay.
    forEachBiquad (*this, [] (auto& filter) { filter.clearState(); });

    // Core state.
    gainLow = gainHigh = gainApplied = 1.0;
    gainComputer.reset();
    detectorState.reset();
    detectorPeak = 0.0;
    modelStatistics.reset();
    autoTrimTargetDb.fill (0.0);
    autoTrimCorrectionDb.fill (0.0);
    autoGainDb = autoGainAppliedDb = 0.0;
    autoGainMsRaw = autoGainMsFiltered = autoGainHoldPeak = autoGainPeakEnv = 0.0;
    autoGainLinear = 1.0;
    restartExternalKeyCalibration (false);
    grooveHold.reset();
    colourState.reset();
    // Unit coefficients and cleared counters make the next sample recompute everything.
    finalAttackCoeff = finalReleaseCoeff = 1.0;
    gainRecomputeCounter = 0;
    finalFalling = false;
    coreContextStyle = -1;
    idleModelsAtRest = false;
    coreContextExternalKey = coreContextLookAhead = false;

    // Level match, learnt table included.
    dryFastMs = wetFastMs = drySlowMs = wetSlowMs = 0.0;
    matchGainDb = matchTargetDb = matchAppliedDb = matchRampTargetDb = 0.0;
    onsetCompDb = onsetHeldDb = onsetGrSmoothDb = 0.0;
    matchGainLinear = 1.0;
    silentSampleCount = onsetCount = onsetHoldCount = 0;
    matchRampCount = matchTick = fastPhaseCount = 0;
    signalActive = autoInputFastPending = lookAheadCarry = false;
    lastContextKey = -1;
    matchContextState.fill (MatchContextEntry {});

    // Followers snap to their switches instead of gliding.
    autoInputWeight = autoInputEnabled ? 1.0 : 0.0;
    autoInputWeightCoeff = 1.0;
    const int lowFocus = roundedIndex (lowFocusIndex, 2.0);
    for (int k = 0; k < 3; ++k)
        lowFocusWeights[static_cast<std::size_t> (k)] = k == lowFocus ? 1.0 : 0.0;
    matchWeight = auditionMatchEnabled ? 1.0 : 0.0;
    bypassMix = bypassed ? 1.0 : 0.0;
    listenWeight = listenEnabled ? 1.0 : 0.0;
    for (auto smoother : { thresholdModeSmoother, externalTrimDbSmoother })
        paramSmoothers[smoother].current = paramSmoothers[smoother].target;
    for (auto [dbSmoother, gainSmoother] : { std::pair { inputTrimDbSmoother, inputTrimGainSmoother },
                                             std::pair { outputTrimDbSmoother, outputTrimGainSmoother } })
    {
        paramSmoothers[gainSmoother].current = decibelsToGain (paramSmoothers[dbSmoother].current);
        paramSmoothers[gainSmoother].target = decibelsToGain (paramSmoothers[dbSmoother].target);
    }

    // Model selection from the targets, at once.
    styleIndex = roundedIndex (styleSelection, 2.0);
    styleWeights = { 0.0, 0.0, 0.0 };
    styleWeights[static_cast<std::size_t> (styleIndex)] = 1.0;
    static constexpr double driveDepth[] = { 0.58, 0.22, 0.18 };
    driveAmount = std::clamp (paramSmoothers[makeupSmoother].current / 10.0, 0.0, 1.0);
    driveTanhArg = 1.0 + driveAmount * driveDepth[styleIndex];
    driveTanhNorm = std::tanh (driveTanhArg);
    beatMs = 60000.0 / std::clamp (smoothedBpm, 80.0, 160.0);
    const double internalRate = oversamplingFactor * sampleRate;
    const auto internalCoeff = [internalRate] (double ms)
    { return 1.0 - std::exp (-1.0 / (ms / 1000.0 * internalRate)); };
    bandReleaseCoeffs[0] = internalCoeff (std::clamp (0.19 * beatMs, 70.0, 175.0));
    bandReleaseCoeffs[1] = internalCoeff (std::clamp (0.14 * beatMs, 45.0, 125.0));
    bandReleaseCoeffs[2] = coeff260ms;
    bandReleaseCoeffs[3] = coeff220ms;

    // Delays, fade-in and update memories.
    for (auto* ring : { &coreRingInputL, &coreRingInputR, &coreRingKeyL, &coreRingKeyR, &trimmedInputRingL,
                        &trimmedInputRingR, &dryInputRingL, &dryInputRingR })
        ring->fill (0.0);
    coreRingWriteIndex = lookAheadWriteIndex = 0;
    fadeInGain = 0.0;
    deltaL = deltaR = 0.0;
    eqLastCurvoAmount = eqLastPresenceIndex = -1.0;
    eqUpdateCounter = 0;
    unsafeCheckCounter = modelFastPhaseCount = 0;
    runawayInputPeak = previousRunawayInputPeak = 0.0;

    // Output stage.
    outputDcL = outputDcR = 0.0;
    crossfadeCount = 0;
    crossfadeLength = 1;
    crossfadeFromL = crossfadeFromR = lastOutputL = lastOutputR = 0.0;

    // Operating-point latches.
    latchedKneeDb = 8.5;
    latchedRatio = 1.5;
    latchedDetectorLevelDb = -96.0;
    latchedThresholdDb = -18.0;
    latchedOverDb = -24.0;
    latchedGainReductionDb = 0.0;
    latchedExternalKey = false;

    // Producers restart; the queues and their flags belong to the reader.
    restartPendingMeterFrame();
    startNewTelemetrySegment();

    resetOversamplers();
}

void TarnwickDSP::resetKeepingLearntState()
{
    captureLearntState (learntStateBackup);
    reset();
    restoreLearntState (learntStateBackup);
}

void TarnwickDSP::captureLearntState (LearntState& learnt) const
{
    learnt.matchContextState = matchContextState;
    learnt.lastContextKey = lastContextKey;
    learnt.dryFastMs = carried (dryFastMs, 0.0, 64.0, 0.0);
    learnt.wetFastMs = carried (wetFastMs, 0.0, 64.0, 0.0);
    learnt.drySlowMs = carried (drySlowMs, 0.0, 64.0, 0.0);
    learnt.wetSlowMs = carried (wetSlowMs, 0.0, 64.0, 0.0);

    // A restore ramp that is still running carries where it was heading, if its context still fits.
    const bool contextKnown = lastContextKey >= 0 && lastContextKey < numMatchContexts;
    const bool rampCarried = matchRampCount > 0 && contextKnown && std::isfinite (matchRampTargetDb) &&
                             matchContextState[static_cast<std::size_t> (lastContextKey)].valid &&
                             matchContextState[static_cast<std::size_t> (lastContextKey)].confidence >= 0.7 &&
                             matchEntryFits (matchContextState[static_cast<std::size_t> (lastContextKey)]);
    const double g = rampCarried ? std::clamp (matchRampTargetDb, minMatchGainDb, maxMatchGainDb)
                                 : carried (matchGainDb, minMatchGainDb, maxMatchGainDb, 0.0);
    learnt.carriedMatchGainDb = g;
    learnt.matchTargetDb = carried (matchTargetDb, minMatchGainDb, maxMatchGainDb, g);

    learnt.autoGainDb = carried (autoGainDb, -12.0, 24.0, 0.0);
    learnt.autoTrimTargetDb = autoTrimTargetDb;
    learnt.autoTrimCorrectionDb = autoTrimCorrectionDb;
    learnt.autoGainMsRaw = carried (autoGainMsRaw, 0.0, 64.0, 0.0);
    learnt.autoGainMsFiltered = carried (autoGainMsFiltered, 0.0, 64.0, 0.0);
    learnt.autoGainHoldPeak = carried (autoGainHoldPeak, 0.0, 8.0, 0.0);
    learnt.autoGainPeakEnv = carried (autoGainPeakEnv, 0.0, 8.0, 0.0);
    learnt.autoInputEnabled = autoInputEnabled;
    learnt.modelStatistics = modelStatistics;
    learnt.detectorPeak = detectorPeak;
    learnt.onsetGrSmoothDb = carried (onsetGrSmoothDb, 0.0, 24.0, 0.0);
}

void TarnwickDSP::restoreLearntState (const LearntState& learnt)
{
    matchContextState = learnt.matchContextState;
    lastContextKey = learnt.lastContextKey;
    dryFastMs = learnt.dryFastMs;
    wetFastMs = learnt.wetFastMs;
    drySlowMs = learnt.drySlowMs;
    wetSlowMs = learnt.wetSlowMs;
    matchGainDb = matchRampTargetDb = learnt.carriedMatchGainDb;
    matchTargetDb = learnt.matchTargetDb;
    autoGainDb = learnt.autoGainDb;
    autoTrimTargetDb = learnt.autoTrimTargetDb;
    autoTrimCorrectionDb = learnt.autoTrimCorrectionDb;
    autoGainMsRaw = learnt.autoGainMsRaw;
    autoGainMsFiltered = learnt.autoGainMsFiltered;
    autoGainHoldPeak = learnt.autoGainHoldPeak;
    autoGainPeakEnv = learnt.autoGainPeakEnv;
    autoInputEnabled = learnt.autoInputEnabled;
    modelStatistics = learnt.modelStatistics;
    detectorPeak = learnt.detectorPeak;
    onsetGrSmoothDb = learnt.onsetGrSmoothDb;

    matchRampCount = 0;
    matchTick = 0;
    // The restored averages hold while the fade-in runs instead of being overwritten by its quiet start.
    matchStatsHeld = true;
    restartExternalKeyCalibration (false);

    autoInputWeight = autoInputEnabled ? 1.0 : 0.0;
    autoGainAppliedDb = autoGainDb * autoInputWeight;
    autoGainLinear = std::abs (autoGainAppliedDb) < 1.0e-12 ? 1.0 : decibelsToGain (autoGainAppliedDb);

    onsetCompDb = 0.0;
    matchWeight = auditionMatchEnabled ? 1.0 : 0.0;
    matchAppliedDb = (learnt.carriedMatchGainDb - autoGainAppliedDb + onsetCompDb) * matchWeight;
    matchGainLinear = decibelsToGain (matchAppliedDb);

    onsetHeldDb = onsetGrSmoothDb;
    signalActive = false;
    silentSampleCount = silenceLimit;
    onsetCount = onsetHoldCount = 0;
}
