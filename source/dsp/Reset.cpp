#include "dsp/EngineBiquads.h"
#include "dsp/maths/CoreMath.h"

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
    paramSmoothers.atRest = false;

    // Filters: memories only; the designs stay.
    forEachBiquad (*this, [] (auto& filter) { filter.clearState(); });

    // Core state, each stage whole: unit coefficients and cleared counters make the next sample
    // recompute every time.
    detectorState.reset();
    modelStatistics.reset();
    autoInputGain.reset (autoInputEnabled);
    gainComputer.reset();
    restartExternalKeyCalibration (false);
    keyLevel.reset();
    finalGain.reset();
    grooveHold.reset();
    colourState.reset();
    coreContextStyle = -1;
    idleModelsAtRest = false;
    coreContextExternalKey = coreContextLookAhead = false;

    // Level match, learnt table included, and the output stage.
    levelMatch.reset (auditionMatchEnabled);
    outputStage.reset (roundedIndex (lowFocusIndex, 2.0), listenEnabled, bypassed);

    // Followers snap to their switches instead of gliding.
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

    // Delays, the front end and the stability-check clock.
    coreRing.fill (CoreRingFrame {});
    coreRingWriteIndex = 0;
    frontEnd.reset();
    stabilityGuard.reset();

    // The operating point the meters start from.
    operatingPointLatch.reset();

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
    // The level match carries its contexts, its averages and where its gain was heading; the rest
    // starts afresh.
    auto& match = learnt.levelMatch;
    match.reset (auditionMatchEnabled);
    match.matchContextState = levelMatch.matchContextState;
    match.lastContextKey = levelMatch.lastContextKey;
    match.dryFastMs = carried (levelMatch.dryFastMs, 0.0, 64.0, 0.0);
    match.wetFastMs = carried (levelMatch.wetFastMs, 0.0, 64.0, 0.0);
    match.drySlowMs = carried (levelMatch.drySlowMs, 0.0, 64.0, 0.0);
    match.wetSlowMs = carried (levelMatch.wetSlowMs, 0.0, 64.0, 0.0);

    // A restore ramp that is still running carries where it was heading, if its context still fits.
    const int key = levelMatch.lastContextKey;
    const bool contextKnown = key >= 0 && key < numMatchContexts;
    const auto& entry = levelMatch.matchContextState[static_cast<std::size_t> (contextKnown ? key : 0)];
    const bool rampCarried = levelMatch.matchRampCount > 0 && contextKnown &&
                             std::isfinite (levelMatch.matchRampTargetDb) && entry.valid && entry.confidence >= 0.7 &&
                             matchEntryFits (entry);
    const double g = rampCarried ? std::clamp (levelMatch.matchRampTargetDb, minMatchGainDb, maxMatchGainDb)
                                 : carried (levelMatch.matchGainDb, minMatchGainDb, maxMatchGainDb, 0.0);
    match.matchGainDb = match.matchRampTargetDb = g;
    match.matchTargetDb = carried (levelMatch.matchTargetDb, minMatchGainDb, maxMatchGainDb, g);
    match.onsetGrSmoothDb = carried (levelMatch.onsetGrSmoothDb, 0.0, 24.0, 0.0);

    // The automatic gain carries all it learnt and applies it at once through the switch.
    const auto& from = autoInputGain;
    auto& to = learnt.autoInputGain;
    to.reset (autoInputEnabled);
    to.autoGainDb = carried (from.autoGainDb, -12.0, 24.0, 0.0);
    to.autoTrimTargetDb = from.autoTrimTargetDb;
    to.autoTrimCorrectionDb = from.autoTrimCorrectionDb;
    to.autoGainMsRaw = carried (from.autoGainMsRaw, 0.0, 64.0, 0.0);
    to.autoGainMsFiltered = carried (from.autoGainMsFiltered, 0.0, 64.0, 0.0);
    to.autoGainHoldPeak = carried (from.autoGainHoldPeak, 0.0, 8.0, 0.0);
    to.autoGainPeakEnv = carried (from.autoGainPeakEnv, 0.0, 8.0, 0.0);
    to.snapWeight (autoInputEnabled);
    learnt.autoInputEnabled = autoInputEnabled;
    learnt.modelStatistics = modelStatistics.learnt();
    learnt.detectorPeak = detectorState.detectorPeak;
}

// Follows a reset, so whatever the learnt state does not carry is already at its start.
void TarnwickDSP::restoreLearntState (const LearntState& learnt)
{
    levelMatch = learnt.levelMatch;
    autoInputGain = learnt.autoInputGain;
    autoInputEnabled = learnt.autoInputEnabled;
    modelStatistics = learnt.modelStatistics;
    detectorState.detectorPeak = learnt.detectorPeak;

    // The restored averages hold while the fade-in runs instead of being overwritten by its quiet start.
    levelMatch.matchStatsHeld = true;
    restartExternalKeyCalibration (false);

    levelMatch.matchWeight = auditionMatchEnabled ? 1.0 : 0.0;
    levelMatch.matchAppliedDb =
        (levelMatch.matchGainDb - autoInputGain.autoGainAppliedDb + levelMatch.onsetCompDb) * levelMatch.matchWeight;
    levelMatch.matchGainLinear = decibelsToGain (levelMatch.matchAppliedDb);

    levelMatch.onsetHeldDb = levelMatch.onsetGrSmoothDb;
    levelMatch.silentSampleCount = silenceLimit;
}
