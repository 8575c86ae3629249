/*
 * Matches the processed (wet) loudness to the dry input at the audio rate. It keeps fast and slow
 * mean-square averages of both signals and sets a target gain from their difference. matchGainDb
 * is then moved to that target by a linear ramp or a one-pole glide. What is learnt is stored per
 * context key in matchContextState, so returning to a context whose entry is trusted and still
 * fits the settings resumes its averages and gain. updateVadarOride is the per-sample entry. It
 * runs onset compensation, then any context switch, the averages, the periodic target and the gain
 * step, and finally weights the result into matchAppliedDb and matchGainLinear.
 */
#include "dsp/maths/CoreMath.h"
#include "dsp/maths/TwoLanes.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

using coremath::roundedIndex;

namespace
{
constexpr double maxMeanSquare = 64.0;
constexpr double minMatchDb = -24.0;
constexpr double maxMatchDb = 8.75;
constexpr double presenceFloorDb = -58.0;
// A fade-in gain above this counts as a completed fade.
constexpr double fadeInComplete = 0.995;
// The target is recomputed when matchTick reaches this, then counts up from 0 again, so once every
// 16 samples.
constexpr int targetInterval = 15;
// Keys are 48 × slot + 16 × style + 12 external + 2 threshold mode + 1 look-ahead. With style up
// to 2 the largest offset is 47, so key / 48 is the slot.
constexpr int contextsPerSlot = 48;

double clampMeanSquare (double x)
{
    return std::clamp (x, 0.0, maxMeanSquare);
}

double clampMatchDb (double x)
{
    return std::clamp (x, minMatchDb, maxMatchDb);
}

// Loudness of a stereo pair with the side weighted down, as mid² + 0.64 side², for two pairs at once
// (the dry and the wet signal). A sum of squares needs only its upper bound: min (limit, x) is
// std::min (x, limit) in each lane.
TwoLanes stereoMeanSquares (TwoLanes left, TwoLanes right)
{
    const TwoLanes mid = (left + right) / 2.0;
    const TwoLanes side = (left - right) / 2.0;
    // Left = right = 1 gives 1, left = 1 and right = -1 gives 0.64: an out-of-phase pair counts
    // 0.64 of an in-phase one.
    return min (TwoLanes (maxMeanSquare), mid * mid + 0.64 * side * side);
}

// The magnitude at the presence floor. Away from it the comparison in dB is settled by the
// magnitude alone, far beyond the logarithm's rounding; only within a hair of it is the level in
// dB compared as such.
const double presenceFloorMagnitude = std::exp (presenceFloorDb / coremath::decibelsPerNeper);
constexpr double presenceFloorMargin = 1.0e-9;

bool exceedsPresenceFloor (double magnitude)
{
    if (magnitude > presenceFloorMagnitude * (1.0 + presenceFloorMargin))
        return true;
    if (magnitude < presenceFloorMagnitude * (1.0 - presenceFloorMargin))
        return false;
    return coremath::decibels (magnitude) > presenceFloorDb;
}
} // namespace

// Reads the smoothers' targets, not their current values, so a knob still moving already counts at
// its destination when entries are checked.
MatchSettings TarnwickDSP::matchSettings() const
{
    MatchSettings settings;
    settings.key = computeMatchContextKey();
    settings.model = roundedIndex (styleSelection, 2.0);
    settings.externalKey = roundedIndex (scHPFIndex, 3.0) == 3;
    settings.makeupAmount = paramSmoothers[makeupSmoother].target;
    settings.curvoEQAmount = paramSmoothers[curvoEqSmoother].target;
    settings.grooveHoldAmount = paramSmoothers[grooveHoldSmoother].target;
    settings.presenceIndex = roundedIndex (presenceIndex, 3.0);
    settings.lowFocusIndex = roundedIndex (lowFocusIndex, 2.0);
    return settings;
}

int TarnwickDSP::computeMatchContextKey() const
{
    // Every term except the look-ahead is even, so bit 0 of the key is the look-ahead alone;
    // enterMatchContext relies on this.
    return contextsPerSlot * std::clamp (activeSlotIndex, 0, 3) + 16 * roundedIndex (styleSelection, 2.0) +
           (roundedIndex (scHPFIndex, 3.0) == 3 ? 12 : 0) +
           (paramSmoothers[thresholdModeSmoother].target >= 0.5 ? 2 : 0) + (lookAheadEnabled ? 1 : 0);
}

bool TarnwickDSP::matchEntryFits (const MatchContextEntry& entry) const
{
    return matchSettings().fit (entry);
}

// After at least silenceLimit silent samples, with audition on, returning input is turned down by
// the remembered reduction, capped at 12 dB. The cut aims there for onsetHoldLength samples, then
// at that reduction minus the current one, until onsetCount runs out.
void TarnwickDSP::updateOnsetCompensation (bool inputPresent, double fade)
{
    if (! inputPresent)
    {
        levelMatch.signalActive = false;
        // Saturates at silenceLimit + 1, so a long silence cannot overflow the count.
        levelMatch.silentSampleCount = std::min (levelMatch.silentSampleCount, silenceLimit) + 1;
    }
    else if (fade > fadeInComplete)
    {
        // Material after a silence starts turned down by the reduction the compressor had before it.
        if (! levelMatch.signalActive && levelMatch.silentSampleCount >= silenceLimit && auditionMatchEnabled &&
            levelMatch.onsetGrSmoothDb > 0.15)
        {
            levelMatch.onsetHeldDb = std::min (levelMatch.onsetGrSmoothDb, 12.0);
            levelMatch.onsetCompDb = -levelMatch.onsetHeldDb;
            levelMatch.onsetCount = onsetLength;
            levelMatch.onsetHoldCount = onsetHoldLength;
        }
        levelMatch.signalActive = true;
        levelMatch.silentSampleCount = 0;
        // The smoothed reduction only moves on present, faded-in input outside an onset, so
        // through a silence it still holds the reduction from before it.
        if (levelMatch.onsetCount <= 0)
            levelMatch.onsetGrSmoothDb = std::clamp (
                levelMatch.onsetGrSmoothDb +
                    (std::clamp (operatingPointLatch.latchedGainReductionDb, 0.0, 24.0) - levelMatch.onsetGrSmoothDb) *
                        onsetGrCoeff,
                0.0, 24.0);
    }

    if (levelMatch.onsetCount <= 0 || ! inputPresent || ! auditionMatchEnabled)
    {
        levelMatch.onsetCount = 0;
        levelMatch.onsetHoldCount = 0;
        // A compensation that has gone stays at zero, the step's result, without the step.
        if (levelMatch.onsetCompDb != 0.0)
        {
            levelMatch.onsetCompDb += (0.0 - levelMatch.onsetCompDb) * onsetCompCoeff;
            if (std::abs (levelMatch.onsetCompDb) < 1.0e-9)
                levelMatch.onsetCompDb = 0.0;
        }
        return;
    }

    // After the hold, held 6 dB with a current reduction of 4 dB aims at 2 dB, so the compensation
    // heads toward -2 dB.
    const double aim =
        levelMatch.onsetHoldCount > 0
            ? levelMatch.onsetHeldDb
            : std::clamp (levelMatch.onsetHeldDb - std::clamp (operatingPointLatch.latchedGainReductionDb, 0.0, 24.0),
                          0.0, 12.0);
    levelMatch.onsetCompDb += (-aim - levelMatch.onsetCompDb) * onsetCompCoeff;
    --levelMatch.onsetCount;
    if (levelMatch.onsetHoldCount > 0)
        --levelMatch.onsetHoldCount;
}

// The averages start from zero and fill from the programme: dry and wet fill alike, so their ratio
// is the level ratio over the time since the start, however short. One sample's ratio, which could
// be anything on programme material, would sit in the averages for seconds.
void TarnwickDSP::startEmptyAverages()
{
    levelMatch.dryFastMs = levelMatch.drySlowMs = levelMatch.wetFastMs = levelMatch.wetSlowMs = 0.0;
}

// slotChanged compares key / 48. carry needs the keys to differ only in the look-ahead bit (XOR =
// 1) while a carry is pending; any other switch cancels it.
void TarnwickDSP::enterMatchContext (int key, const MatchSettings& settings)
{
    const bool slotChanged =
        levelMatch.lastContextKey >= 0 && levelMatch.lastContextKey / contextsPerSlot != key / contextsPerSlot;
    const bool carry =
        levelMatch.lookAheadCarry && levelMatch.lastContextKey >= 0 && (levelMatch.lastContextKey ^ key) == 1;
    if (! carry)
        levelMatch.lookAheadCarry = false;

    auto& entry = levelMatch.matchContextState[static_cast<size_t> (key)];
    // An entry is restored only when valid, at least 0.7 confident and matching the current
    // settings.
    if (entry.valid && entry.confidence >= 0.7 && settings.fit (entry))
    {
        levelMatch.dryFastMs = clampMeanSquare (entry.dryFastMs);
        levelMatch.wetFastMs = clampMeanSquare (entry.wetFastMs);
        levelMatch.drySlowMs = clampMeanSquare (entry.drySlowMs);
        levelMatch.wetSlowMs = clampMeanSquare (entry.wetSlowMs);
        levelMatch.matchTargetDb = clampMatchDb (entry.matchTargetDb);
        levelMatch.matchRampTargetDb = clampMatchDb (entry.matchGainDb);
        if (carry)
        {
            // A carried switch ramps over outputStage.crossfadeCount samples, at least 1, and ends
            // the carry.
            levelMatch.matchRampCount = std::max (outputStage.crossfadeCount, 1);
            levelMatch.lookAheadCarry = false;
        }
        else
        {
            static constexpr double rampMsByModel[] = { 90.0, 70.0, 110.0 };
            const double rampMs = slotChanged ? 20.0 : rampMsByModel[settings.model];
            // Other restored switches ramp over 20 ms on a slot change or the model's time
            // otherwise: 90 ms at 48000 Hz is 4320 samples.
            levelMatch.matchRampCount = std::max (1, static_cast<int> (std::lround (sampleRate * rampMs / 1000.0)));
        }
        levelMatch.matchTick = 0;
    }
    else
    {
        startEmptyAverages();
        // Otherwise the gain stays put, with both targets on it so nothing jumps. matchTick = 16
        // computes a target on the next sample; a carry waits a full interval instead.
        levelMatch.matchTargetDb = levelMatch.matchRampTargetDb = levelMatch.matchGainDb;
        levelMatch.matchRampCount = 0;
        levelMatch.matchTick = carry ? 0 : targetInterval;
        if (carry || slotChanged)
            levelMatch.fastPhaseCount = std::max (levelMatch.fastPhaseCount, fastPhaseLength);
        // The entry is invalid until this context's samples refill it.
        entry.confidence = 0.0;
        entry.valid = false;
    }

    levelMatch.lastContextKey = key;
    levelMatch.matchStatsHeld = false;
}

void TarnwickDSP::updateVadarOride (double wetL, double wetR, const NativePostFrame& frame)
{
    updateVadarOride (wetL, wetR, frame, matchSettings());
}

void TarnwickDSP::updateVadarOride (double wetL, double wetR, const NativePostFrame& frame,
                                    const MatchSettings& settings)
{
    const double fade = frame.fadeInGain;
    const bool fadeComplete = fade > fadeInComplete;
    // The dry signal in lane 0 and the wet in lane 1, here and in the averages below.
    const TwoLanes instantMs = stereoMeanSquares (TwoLanes (frame.dryInputL, wetL), TwoLanes (frame.dryInputR, wetR));
    const double dryMs = instantMs.first();
    // Presence comes from the auto input gain's peak envelope, not from this sample's mean square.
    const bool inputPresent = exceedsPresenceFloor (autoInputGain.autoGainPeakEnv);

    updateOnsetCompensation (inputPresent, fade);

    const int key = settings.key;
    // The switch comes first so that this sample updates the restored or emptied state.
    if (key != levelMatch.lastContextKey)
        enterMatchContext (key, settings);

    // Once auto input is on and its weight has reached 0.98, a fast phase starts and a target is
    // computed on this same sample.
    if (levelMatch.autoInputFastPending && autoInputEnabled && autoInputGain.autoInputWeight >= 0.98)
    {
        levelMatch.fastPhaseCount = fastPhaseLength;
        levelMatch.autoInputFastPending = false;
        levelMatch.matchTick = targetInterval;
    }

    const int model = settings.model;
    const bool external = settings.externalKey;
    const bool fastPhase = levelMatch.fastPhaseCount > 0;
    double fast = matchFastCoeffs[static_cast<size_t> (model)];
    double slow = matchSlowCoeffs[static_cast<size_t> (model)];
    if (fastPhase)
    {
        fast = std::max (fast, matchFastPhaseAverageCoeff);
        slow = std::max (slow, matchFastPhaseAverageCoeff);
    }

    bool averagesKept = false;
    // Lane 0 reads dry and lane 1 reads wet from adjacent fields, as the static_assert below
    // guarantees.
    TwoLanes fastMs = TwoLanes::loadUnaligned (&levelMatch.dryFastMs);
    TwoLanes slowMs = TwoLanes::loadUnaligned (&levelMatch.drySlowMs);
    // After the fade the averages update. During a fade they are kept while held, and are
    // otherwise zeroed on every sample until the fade completes.
    if (fadeComplete)
    {
        levelMatch.matchStatsHeld = false;
        fastMs += (instantMs - fastMs) * TwoLanes (fast);
        slowMs += (instantMs - slowMs) * TwoLanes (slow);
    }
    else if (levelMatch.matchStatsHeld)
    {
        averagesKept = true;
    }
    else
    {
        // The averages start empty, as startEmptyAverages leaves them.
        fastMs = slowMs = TwoLanes();
    }
    fastMs = clamp (fastMs, 0.0, maxMeanSquare);
    slowMs = clamp (slowMs, 0.0, maxMeanSquare);
    fastMs.storeUnaligned (&levelMatch.dryFastMs);
    slowMs.storeUnaligned (&levelMatch.drySlowMs);

    auto& entry = levelMatch.matchContextState[static_cast<size_t> (key)];
    // The ramp stops and both targets move to the current gain, so the gain holds where it is.
    if (entry.valid && ! settings.fit (entry))
    {
        // A setting moved inside the context: what it learnt no longer applies.
        entry.confidence = 0.0;
        entry.valid = false;
        if (levelMatch.matchRampCount > 0)
        {
            levelMatch.matchRampCount = 0;
            levelMatch.matchTick = targetInterval;
            levelMatch.matchRampTargetDb = levelMatch.matchTargetDb = levelMatch.matchGainDb;
        }
    }

    if (fadeComplete && dryMs > 1.6e-6)
    {
        entry.valid = true;
        // Confidence closes (1 - c) × coeff of its gap per loud, faded-in sample: with coeff 0.001
        // it passes 0.7 after about 1204 samples.
        entry.confidence =
            std::clamp (entry.confidence + (1.0 - entry.confidence) * (external ? slow : fast), 0.0, 1.0);
    }

    if (levelMatch.matchTick >= targetInterval)
    {
        levelMatch.matchTick = 0;
        // No target is set while a look-ahead carry's crossfade runs; the carry ends at the first
        // tick after it.
        if (! (levelMatch.lookAheadCarry && outputStage.crossfadeCount > 0))
        {
            const double dryDb = coremath::loudnessDecibels (external ? levelMatch.drySlowMs : levelMatch.dryFastMs);
            const double wetDb = coremath::loudnessDecibels (external ? levelMatch.wetSlowMs : levelMatch.wetFastMs);
            // The external key uses the slow averages. Dry -20 dB, wet -14 dB and auto input gain
            // 2 dB give a target of -4 dB, which becomes -6 dB once matchAppliedDb subtracts the
            // auto gain.
            if (fadeComplete && dryDb > presenceFloorDb)
                levelMatch.matchTargetDb = clampMatchDb (dryDb - wetDb + autoInputGain.autoGainAppliedDb);
            else if (! fadeComplete && ! averagesKept)
                levelMatch.matchTargetDb = 0.0;
            levelMatch.lookAheadCarry = false;
        }
    }
    else
    {
        ++levelMatch.matchTick;
    }

    bool rampContinues = false;
    if (levelMatch.matchRampCount > 0)
    {
        // Divides the remaining gap by the remaining steps, so the last step lands exactly: 4 dB
        // over 4 samples moves 1 dB each.
        levelMatch.matchGainDb += (levelMatch.matchRampTargetDb - levelMatch.matchGainDb) / levelMatch.matchRampCount;
        rampContinues = levelMatch.matchRampCount > 1;
        --levelMatch.matchRampCount;
    }
    else
    {
        double approach = external ? matchGainExternalCoeffs[static_cast<size_t> (model)]
                                   : matchGainCoeffs[static_cast<size_t> (model)];
        if (fastPhase)
            approach = std::max (approach, matchFastPhaseGainCoeff);
        // Without a ramp the gain glides toward the target by a fraction of the gap, raised during
        // a fast phase.
        levelMatch.matchGainDb += (levelMatch.matchTargetDb - levelMatch.matchGainDb) * approach;
    }
    levelMatch.matchGainDb = clampMatchDb (levelMatch.matchGainDb);
    // The fast phase counts down only on faded-in samples.
    if (fastPhase && fadeComplete)
        --levelMatch.fastPhaseCount;

    // The averages and the gain are within their ranges already: they were clamped above.
    if (! rampContinues)
    {
        fastMs.storeUnaligned (&entry.dryFastMs);
        slowMs.storeUnaligned (&entry.drySlowMs);
        entry.matchGainDb = levelMatch.matchGainDb;
        entry.matchTargetDb = clampMatchDb (levelMatch.matchTargetDb);
        settings.stampInto (entry);
    }

    // A weight at its target would stay there: the step is skipped.
    const double weightTarget = auditionMatchEnabled ? 1.0 : 0.0;
    if (levelMatch.matchWeight != weightTarget)
        levelMatch.matchWeight =
            std::clamp (levelMatch.matchWeight + (weightTarget - levelMatch.matchWeight) * matchWeightCoeff, 0.0, 1.0);
    // With gain -4 dB, auto gain 2 dB, no onset cut and weight 0.5, the applied gain is -3 dB.
    levelMatch.matchAppliedDb =
        (levelMatch.matchGainDb - autoInputGain.autoGainAppliedDb + levelMatch.onsetCompDb) * levelMatch.matchWeight;
    // The dB-to-gain conversion runs only when the applied dB changes, so a steady gain costs no
    // conversion per sample.
    if (levelMatch.matchAppliedDb != levelMatch.matchGainMemoDb)
    {
        levelMatch.matchGainMemoDb = levelMatch.matchAppliedDb;
        levelMatch.matchGainMemoLinear = coremath::decibelsToGain (levelMatch.matchAppliedDb);
    }
    levelMatch.matchGainLinear = levelMatch.matchGainMemoLinear;
}

// The dry and wet averages of each speed load and store as pairs, in the state and in the learnt entries.
static_assert (offsetof (LevelMatchState, wetFastMs) == offsetof (LevelMatchState, dryFastMs) + sizeof (double) &&
               offsetof (LevelMatchState, wetSlowMs) == offsetof (LevelMatchState, drySlowMs) + sizeof (double) &&
               offsetof (MatchContextEntry, wetFastMs) == offsetof (MatchContextEntry, dryFastMs) + sizeof (double) &&
               offsetof (MatchContextEntry, wetSlowMs) == offsetof (MatchContextEntry, drySlowMs) + sizeof (double));
