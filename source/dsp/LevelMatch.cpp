/*
 * Matches the wet output's loudness to the dry input, one call of updateVadarOride per native
 * sample. It keeps fast and slow mean squares of dry and wet, turns their ratio into a target in
 * dB every sixteenth call, and moves the match gain toward that target. It moves by smoothing, or
 * linearly over a ramp. Each context (slot, model, external key, threshold mode, look-ahead) keeps
 * an entry of its averages and gain, restored when the context is entered again and its settings
 * still fit. An onset offset and the audition weight are folded into the linear gain at the end.
 */
#include "dsp/CoreMath.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <cmath>

using coremath::roundedIndex;

namespace
{
// Mean squares are held within 0..64, that is magnitudes up to 8.
constexpr double maxMeanSquare = 64.0;
constexpr double minMatchDb = -24.0;
constexpr double maxMatchDb = 8.75;
constexpr double presenceFloorDb = -58.0;
constexpr double fadeInComplete = 0.995;
// The target is recomputed when matchTick reaches 15 and the tick is then reset, so once in every
// 16 calls.
constexpr int targetInterval = 15;
// Within a slot the key spans at most 32 + 12 + 2 + 1 = 47, so key / 48 recovers the slot.
constexpr int contextsPerSlot = 48;

double clampMeanSquare (double x)
{
    return std::clamp (x, 0.0, maxMeanSquare);
}

double clampMatchDb (double x)
{
    return std::clamp (x, minMatchDb, maxMatchDb);
}

// Loudness of a stereo pair with the side weighted down, as mid² + 0.64 side².
double stereoMeanSquare (double left, double right)
{
    // Example: left 1, right 0 gives mid 0.5 and side 0.5, so 0.25 + 0.64 · 0.25 = 0.41.
    const double mid = (left + right) / 2.0;
    const double side = (left - right) / 2.0;
    return clampMeanSquare (mid * mid + 0.64 * side * side);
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

int TarnwickDSP::computeMatchContextKey() const
{
    // Example: slot 1, model 2, external key, push mode, look-ahead on gives 48 + 32 + 12 + 2 + 1
    // = 95. Look-ahead is the lowest bit, so keys differing only by it XOR to 1.
    return contextsPerSlot * std::clamp (activeSlotIndex, 0, 3) + 16 * roundedIndex (styleSelection, 2.0) +
           (roundedIndex (scHPFIndex, 3.0) == 3 ? 12 : 0) +
           (paramSmoothers[thresholdModeSmoother].target >= 0.5 ? 2 : 0) + (lookAheadEnabled ? 1 : 0);
}

bool TarnwickDSP::matchEntryFits (const MatchContextEntry& entry) const
{
    // An entry still fits while makeup, curve and groove hold stay within these tolerances of
    // their targets and the presence and low-focus indices are unchanged.
    return std::abs (entry.makeupAmount - paramSmoothers[makeupSmoother].target) <= 1.25 &&
           std::abs (entry.curvoEQAmount - paramSmoothers[curvoEqSmoother].target) <= 0.1 &&
           std::abs (entry.grooveHoldAmount - paramSmoothers[grooveHoldSmoother].target) <= 1.5 &&
           entry.presenceIndex == roundedIndex (presenceIndex, 3.0) &&
           entry.lowFocusIndex == roundedIndex (lowFocusIndex, 2.0);
}

void TarnwickDSP::updateOnsetCompensation (bool inputPresent, double fade)
{
    if (! inputPresent)
    {
        signalActive = false;
        // The silence count saturates at silenceLimit + 1, so it cannot overflow over a long
        // silence.
        silentSampleCount = std::min (silentSampleCount, silenceLimit) + 1;
    }
    else if (fade > fadeInComplete)
    {
        // Material after a silence starts turned down by the reduction the compressor had before it.
        if (! signalActive && silentSampleCount >= silenceLimit && auditionMatchEnabled && onsetGrSmoothDb > 0.15)
        {
            // The held offset is the smoothed reduction, capped at 12 dB, applied for onsetLength
            // samples, the first onsetHoldLength of them at full depth.
            onsetHeldDb = std::min (onsetGrSmoothDb, 12.0);
            onsetCompDb = -onsetHeldDb;
            onsetCount = onsetLength;
            onsetHoldCount = onsetHoldLength;
        }
        signalActive = true;
        silentSampleCount = 0;
        // The smoothed reduction learns only while no onset runs, so the onset's own turn-down
        // does not feed it.
        if (onsetCount <= 0)
            onsetGrSmoothDb = std::clamp (
                onsetGrSmoothDb + (std::clamp (latchedGainReductionDb, 0.0, 24.0) - onsetGrSmoothDb) * onsetGrCoeff,
                0.0, 24.0);
    }

    if (onsetCount <= 0 || ! inputPresent || ! auditionMatchEnabled)
    {
        onsetCount = 0;
        onsetHoldCount = 0;
        // Outside an onset, or without audition, the offset decays toward 0 and is snapped to 0
        // once below 1e-9.
        onsetCompDb += (0.0 - onsetCompDb) * onsetCompCoeff;
        if (std::abs (onsetCompDb) < 1.0e-9)
            onsetCompDb = 0.0;
        return;
    }

    // After the hold, the aim is what the compressor's current reduction leaves of the held one.
    // For example, held 6 dB and current 4 dB give an aim of 2 dB, so the offset moves toward -2
    // dB.
    const double aim = onsetHoldCount > 0
                           ? onsetHeldDb
                           : std::clamp (onsetHeldDb - std::clamp (latchedGainReductionDb, 0.0, 24.0), 0.0, 12.0);
    onsetCompDb += (-aim - onsetCompDb) * onsetCompCoeff;
    --onsetCount;
    if (onsetHoldCount > 0)
        --onsetHoldCount;
}

// The averages start from zero and fill from the programme: dry and wet fill alike, so their ratio
// is the level ratio over the time since the start, however short. One sample's ratio, which could
// be anything on programme material, would sit in the averages for seconds.
void TarnwickDSP::startEmptyAverages()
{
    dryFastMs = drySlowMs = wetFastMs = wetSlowMs = 0.0;
}

void TarnwickDSP::enterMatchContext (int key)
{
    const bool slotChanged = lastContextKey >= 0 && lastContextKey / contextsPerSlot != key / contextsPerSlot;
    // The state is carried only when the look-ahead bit alone toggled and a carry was pending; any
    // other change clears it.
    const bool carry = lookAheadCarry && lastContextKey >= 0 && (lastContextKey ^ key) == 1;
    if (! carry)
        lookAheadCarry = false;

    auto& entry = matchContextState[static_cast<size_t> (key)];
    // A learnt entry is restored only at confidence 0.7 or more. The gain then ramps to it over
    // the crossfade when carried, otherwise over the model's time, or 20 ms on a slot change. At
    // 48 kHz, model 0 gives 4320 samples.
    if (entry.valid && entry.confidence >= 0.7 && matchEntryFits (entry))
    {
        dryFastMs = clampMeanSquare (entry.dryFastMs);
        wetFastMs = clampMeanSquare (entry.wetFastMs);
        drySlowMs = clampMeanSquare (entry.drySlowMs);
        wetSlowMs = clampMeanSquare (entry.wetSlowMs);
        matchTargetDb = clampMatchDb (entry.matchTargetDb);
        matchRampTargetDb = clampMatchDb (entry.matchGainDb);
        if (carry)
        {
            matchRampCount = std::max (crossfadeCount, 1);
            lookAheadCarry = false;
        }
        else
        {
            static constexpr double rampMsByModel[] = { 90.0, 70.0, 110.0 };
            const double rampMs = slotChanged ? 20.0 : rampMsByModel[roundedIndex (styleSelection, 2.0)];
            matchRampCount = std::max (1, static_cast<int> (std::lround (sampleRate * rampMs / 1000.0)));
        }
        matchTick = 0;
    }
    else
    {
        startEmptyAverages();
        // Without a usable entry the target equals the current gain, so nothing jumps. A tick of
        // targetInterval makes the next call compute a target at once, except when carried.
        matchTargetDb = matchRampTargetDb = matchGainDb;
        matchRampCount = 0;
        matchTick = carry ? 0 : targetInterval;
        if (carry || slotChanged)
            fastPhaseCount = std::max (fastPhaseCount, fastPhaseLength);
        entry.confidence = 0.0;
        entry.valid = false;
    }

    lastContextKey = key;
    matchStatsHeld = false;
}

void TarnwickDSP::updateVadarOride (double wetL, double wetR, const NativePostFrame& frame)
{
    const double fade = frame.fadeInGain;
    const bool fadeComplete = fade > fadeInComplete;
    const double dryMs = stereoMeanSquare (frame.dryInputL, frame.dryInputR);
    const double wetMs = stereoMeanSquare (wetL, wetR);
    const bool inputPresent = exceedsPresenceFloor (autoGainPeakEnv);

    updateOnsetCompensation (inputPresent, fade);

    const int key = computeMatchContextKey();
    if (key != lastContextKey)
        enterMatchContext (key);

    // Once the automatic input gain has fully engaged, the fast phase restarts and a target is due
    // on the next call.
    if (autoInputFastPending && autoInputEnabled && autoInputWeight >= 0.98)
    {
        fastPhaseCount = fastPhaseLength;
        autoInputFastPending = false;
        matchTick = targetInterval;
    }

    const int model = roundedIndex (styleSelection, 2.0);
    const bool external = roundedIndex (scHPFIndex, 3.0) == 3;
    const bool fastPhase = fastPhaseCount > 0;
    double fast = matchFastCoeffs[static_cast<size_t> (model)];
    double slow = matchSlowCoeffs[static_cast<size_t> (model)];
    if (fastPhase)
    {
        fast = std::max (fast, matchFastPhaseAverageCoeff);
        slow = std::max (slow, matchFastPhaseAverageCoeff);
    }

    bool averagesKept = false;
    // The averages follow the programme only after the fade-in. During it they are kept while
    // matchStatsHeld is set and are emptied otherwise.
    if (fadeComplete)
    {
        matchStatsHeld = false;
        dryFastMs += (dryMs - dryFastMs) * fast;
        wetFastMs += (wetMs - wetFastMs) * fast;
        drySlowMs += (dryMs - drySlowMs) * slow;
        wetSlowMs += (wetMs - wetSlowMs) * slow;
    }
    else if (matchStatsHeld)
    {
        averagesKept = true;
    }
    else
    {
        startEmptyAverages();
    }
    dryFastMs = clampMeanSquare (dryFastMs);
    wetFastMs = clampMeanSquare (wetFastMs);
    drySlowMs = clampMeanSquare (drySlowMs);
    wetSlowMs = clampMeanSquare (wetSlowMs);

    auto& entry = matchContextState[static_cast<size_t> (key)];
    if (entry.valid && ! matchEntryFits (entry))
    {
        // A setting moved inside the context: what it learnt no longer applies.
        entry.confidence = 0.0;
        entry.valid = false;
        // A ramp toward values learnt under the old settings is abandoned, and the gain holds
        // where it is.
        if (matchRampCount > 0)
        {
            matchRampCount = 0;
            matchTick = targetInterval;
            matchRampTargetDb = matchTargetDb = matchGainDb;
        }
    }

    if (fadeComplete && dryMs > 1.6e-6)
    {
        entry.valid = true;
        // Confidence grows toward 1 at the averaging rate, the slow one under the external key.
        entry.confidence =
            std::clamp (entry.confidence + (1.0 - entry.confidence) * (external ? slow : fast), 0.0, 1.0);
    }

    if (matchTick >= targetInterval)
    {
        matchTick = 0;
        // No target is taken while a look-ahead carry's crossfade still runs.
        if (! (lookAheadCarry && crossfadeCount > 0))
        {
            const double dryDb = coremath::loudnessDecibels (external ? drySlowMs : dryFastMs);
            const double wetDb = coremath::loudnessDecibels (external ? wetSlowMs : wetFastMs);
            if (fadeComplete && dryDb > presenceFloorDb)
                matchTargetDb = clampMatchDb (dryDb - wetDb + autoGainAppliedDb);
            else if (! fadeComplete && ! averagesKept)
                matchTargetDb = 0.0;
            lookAheadCarry = false;
        }
    }
    else
    {
        ++matchTick;
    }

    bool rampContinues = false;
    if (matchRampCount > 0)
    {
        // Each step covers the remaining distance divided by the remaining count, so the last step
        // lands exactly on the ramp target.
        matchGainDb += (matchRampTargetDb - matchGainDb) / matchRampCount;
        rampContinues = matchRampCount > 1;
        --matchRampCount;
    }
    else
    {
        double approach = external ? matchGainExternalCoeffs[static_cast<size_t> (model)]
                                   : matchGainCoeffs[static_cast<size_t> (model)];
        if (fastPhase)
            approach = std::max (approach, matchFastPhaseGainCoeff);
        matchGainDb += (matchTargetDb - matchGainDb) * approach;
    }
    matchGainDb = clampMatchDb (matchGainDb);
    if (fastPhase && fadeComplete)
        --fastPhaseCount;

    // The averages and the gain are within their ranges already: they were clamped above.
    if (! rampContinues)
    {
        entry.dryFastMs = dryFastMs;
        entry.wetFastMs = wetFastMs;
        entry.drySlowMs = drySlowMs;
        entry.wetSlowMs = wetSlowMs;
        entry.matchGainDb = matchGainDb;
        entry.matchTargetDb = clampMatchDb (matchTargetDb);
        entry.makeupAmount = paramSmoothers[makeupSmoother].target;
        entry.curvoEQAmount = paramSmoothers[curvoEqSmoother].target;
        entry.grooveHoldAmount = paramSmoothers[grooveHoldSmoother].target;
        entry.presenceIndex = roundedIndex (presenceIndex, 3.0);
        entry.lowFocusIndex = roundedIndex (lowFocusIndex, 2.0);
    }

    matchWeight =
        std::clamp (matchWeight + ((auditionMatchEnabled ? 1.0 : 0.0) - matchWeight) * matchWeightCoeff, 0.0, 1.0);
    // The target includes the automatic gain, so it is taken out here; the onset offset is added;
    // and the sum is scaled by the audition weight, which fades between 0 and 1.
    matchAppliedDb = (matchGainDb - autoGainAppliedDb + onsetCompDb) * matchWeight;
    // The conversion to linear runs only when the applied dB changes.
    if (matchAppliedDb != matchGainMemoDb)
    {
        matchGainMemoDb = matchAppliedDb;
        matchGainMemoLinear = coremath::decibelsToGain (matchAppliedDb);
    }
    matchGainLinear = matchGainMemoLinear;
}
