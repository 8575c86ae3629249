/*
 * Receives parameter changes and turns them into smoother targets or direct engine state, ignoring
 * NaN and clamping each value to its range. Continuous controls only move targets, and the
 * per-sample smoothers glide towards them. Discrete switches such as style, key filter, look-ahead
 * and threshold mode also restart calibration, seed the incoming model or start an output
 * crossfade from the last output sample. While the fade-in gain is still 0 just after a reset,
 * several switches apply at once instead of ramping.
 */
#include "dsp/maths/CoreMath.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <cmath>

using coremath::decibelsToGain;
using coremath::roundedIndex;

// Every setter ignores NaN: a target is only ever replaced by a number, so nothing undefined can
// reach the signal path. Infinities are handled by each setter's own clamp.

namespace
{
// NaN, zero and negatives give 0, and anything above the maximum gives the maximum: -3 becomes 0,
// and 15 with a maximum of 10 becomes 10.
double positiveUpTo (double value, double maximum)
{
    return value > 0.0 ? std::min (value, maximum) : 0.0;
}

// The magnitude is floored at 1e-8, so silence reads -160 dB instead of minus infinity.
double levelDb (double magnitude)
{
    return 20.0 * std::log10 (std::max (magnitude, 1.0e-8));
}

// A key filter index above this limit selects the external key. Crossing it either way restarts
// the key calibration.
constexpr double externalKeyIndexLimit = 2.5;
// The Vadar Oride target is re-evaluated at the next native sample.
constexpr int matchTickReevaluate = 15;
} // namespace

void TarnwickDSP::setScHPF (double value)
{
    if (std::isnan (value))
        return;

    const double index = roundedIndex (value, 3.0);
    // Repeating the current index returns early, so it does not clear the key filter memories.
    if (index == scHPFIndex)
        return;

    const bool externalKeyChanged = (scHPFIndex > externalKeyIndexLimit) != (index > externalKeyIndexLimit);
    scHPFIndex = index;
    updateKeyHpfCoeffs();
    if (externalKeyChanged)
        restartExternalKeyCalibration (false);
    keyHpf.clearState();
    nativeKeyHpf.clearState();
    // The level match re-evaluates its target on the next native sample.
    levelMatch.matchTick = matchTickReevaluate;
}

void TarnwickDSP::setStyle (double value)
{
    if (std::isnan (value))
        return;

    const double style = std::clamp (value, 0.0, 2.0);
    // Moves under 0.001 update the selection without reseeding the model or crossfading.
    if (std::abs (style - lastAppliedStyle) > 0.001)
    {
        const int model = roundedIndex (style, 2.0);
        autoInputGain.autoTrimCorrectionDb[static_cast<std::size_t> (model)] = 0.0;
        restartExternalKeyCalibration (true);
        keyCalibration.keyCalStyle = model;
        seedModelState (model);
        // Fast phase of 0.11 s at the internal rate: at 48 kHz and 4x, this is 21120 samples.
        modelStatistics.modelFastPhaseCount = static_cast<int> (std::lround (0.11 * oversamplingFactor * sampleRate));
        startOutputCrossfade (0.008);
        startNewTelemetrySegment();
    }
    styleSelection = style;
    lastAppliedStyle = style;
}

void TarnwickDSP::setCurvoEQ (double value)
{
    if (! std::isnan (value))
        setSmootherTarget (curvoEqSmoother, std::clamp (value, 0.0, 1.0));
}

void TarnwickDSP::setPresence (double value)
{
    // Rounds to the nearest whole index in 0..3: 1.4 gives 1, 2.6 gives 3, anything above 3 gives
    // 3, and zero or below gives 0.
    if (! std::isnan (value))
        presenceIndex = value > 0.0 ? std::floor (std::min (value, 3.0) + 0.5) : 0.0;
}

void TarnwickDSP::setMakeup (double value)
{
    if (! std::isnan (value))
        setSmootherTarget (makeupSmoother, positiveUpTo (value, 10.0));
}

void TarnwickDSP::setInputTrim (double valueDb)
{
    if (std::isnan (valueDb))
        return;
    // The dB and gain followers receive matching targets together, so the two stay consistent as
    // they glide.
    const double db = std::clamp (valueDb, -12.0, 12.0);
    setSmootherTarget (inputTrimDbSmoother, db);
    setSmootherTarget (inputTrimGainSmoother, decibelsToGain (db));
}

void TarnwickDSP::setOutputTrim (double valueDb)
{
    if (std::isnan (valueDb))
        return;
    const double db = std::clamp (valueDb, -24.0, 6.0);
    setSmootherTarget (outputTrimDbSmoother, db);
    setSmootherTarget (outputTrimGainSmoother, decibelsToGain (db));
}

void TarnwickDSP::setLookAhead (bool enabled)
{
    if (enabled == lookAheadEnabled)
        return;

    outputStage.crossfadeFromL = outputStage.lastOutputL;
    outputStage.crossfadeFromR = outputStage.lastOutputR;
    lookAheadEnabled = enabled;

    // If the rate still maps to the running factor, only the oversamplers are cleared. Otherwise
    // the whole engine is reset for the new factor.
    const int factor = oversamplingFactorForRate (sampleRate);
    if (factor == oversamplingFactor)
    {
        resetOversamplers();
    }
    else
    {
        oversamplingFactor = factor;
        reset();
    }
    updateRateDependentCoeffs();

    // The level match may carry its learnt gain across to the other look-ahead context.
    levelMatch.lookAheadCarry = true;
    // A 12 ms crossfade at the native rate: 576 samples at 48 kHz.
    outputStage.crossfadeLength = outputStage.crossfadeCount =
        std::max (1, static_cast<int> (std::lround (0.012 * sampleRate)));
    startNewTelemetrySegment();
}

void TarnwickDSP::setMix (double value)
{
    if (! std::isnan (value))
        setSmootherTarget (mixSmoother, positiveUpTo (value, 1.0));
}

void TarnwickDSP::setGrooveHold (double value)
{
    if (! std::isnan (value))
        setSmootherTarget (grooveHoldSmoother, positiveUpTo (value, 10.0));
}

void TarnwickDSP::setThresholdMode (double value)
{
    if (std::isnan (value))
        return;
    const double mode = roundedIndex (value, 1.0);
    // The crossfade starts only when the target mode actually changes, not when the same mode is
    // set again.
    if (std::abs (mode - paramSmoothers[thresholdModeSmoother].target) > 0.001)
        startOutputCrossfade (0.014);
    setSmootherTarget (thresholdModeSmoother, mode);
}

void TarnwickDSP::setListen (bool enabled)
{
    listenEnabled = enabled;
}

// While the fade-in gain is 0 the engine has just been reset and not yet run a sample: targets applied
// then take effect at once instead of ramping.
void TarnwickDSP::setAuditionMatch (bool enabled)
{
    auditionMatchEnabled = enabled;
    // Once the engine is running, only the flag changes here.
    if (frontEnd.fadeInGain != 0.0)
        return;

    levelMatch.onsetCompDb = 0.0;
    levelMatch.onsetCount = levelMatch.onsetHoldCount = 0;
    levelMatch.matchWeight = enabled ? 1.0 : 0.0;
    // The applied match is the learnt gain less the automatic input gain already applied: a 3 dB
    // match with 1 dB of auto gain applies 2 dB.
    levelMatch.matchAppliedDb = enabled ? levelMatch.matchGainDb - autoInputGain.autoGainAppliedDb : 0.0;
    levelMatch.matchGainLinear = decibelsToGain (levelMatch.matchAppliedDb);
}

void TarnwickDSP::setLowFocus (double value)
{
    if (std::isnan (value))
        return;
    lowFocusIndex = roundedIndex (value, 2.0);
    if (frontEnd.fadeInGain != 0.0)
        return;
    // One-hot weights: index 1 gives {0, 1, 0}.
    for (std::size_t k = 0; k < outputStage.lowFocusWeights.size(); ++k)
        outputStage.lowFocusWeights[k] = static_cast<double> (k) == lowFocusIndex ? 1.0 : 0.0;
}

void TarnwickDSP::setAutoInput (bool enabled)
{
    if (enabled == autoInputEnabled)
        return;
    autoInputEnabled = enabled;

    const double target = enabled ? 1.0 : 0.0;
    // Right after a reset, the weight jumps straight to its end value with a coefficient of 1, and
    // no fast phase starts.
    if (frontEnd.fadeInGain == 0.0)
    {
        autoInputGain.snapWeight (enabled);
        autoInputGain.autoInputWeightCoeff = 1.0;
        levelMatch.fastPhaseCount = 0;
        levelMatch.autoInputFastPending = false;
        return;
    }

    // The larger the gain that switches, the longer the weight takes to cover 98 % of the way.
    const double depth =
        std::clamp (std::abs ((target - autoInputGain.autoInputWeight) * autoInputGain.autoGainDb) / 24.0, 0.0, 1.0);
    // Switching on from weight 0 with 12 dB of auto gain gives a depth of 0.5 and a length of 450
    // + 475 = 925 ms.
    const double lengthMs = enabled ? 450.0 + 950.0 * depth : 350.0 + 350.0 * depth;
    const double lengthSamples = std::max (lengthMs * sampleRate / 1000.0, 1.0);
    // The coefficient leaves 2 % of the distance after lengthSamples steps: 925 ms at 48 kHz is
    // 44400 samples, giving 1 - exp(ln 0.02 / 44400), about 8.8e-5.
    autoInputGain.autoInputWeightCoeff = std::clamp (1.0 - std::exp (std::log (0.02) / lengthSamples), 0.0, 1.0);
    levelMatch.matchTick = matchTickReevaluate;
    levelMatch.fastPhaseCount = fastPhaseLength;
    levelMatch.autoInputFastPending = enabled;
}

void TarnwickDSP::setExternalTrim (double valueDb)
{
    if (std::isnan (valueDb))
        return;
    const double trim = std::clamp (valueDb, -6.0, 6.0);
    // Any real change of trim discards the calibration's learnt trim and reduction.
    if (std::abs (trim - paramSmoothers[externalTrimDbSmoother].target) > 1.0e-9)
    {
        keyCalibration.keyCalibrationTrimDb = 0.0;
        keyCalibration.keyCalGrDb = 0.0;
    }
    setSmootherTarget (externalTrimDbSmoother, trim);
}

void TarnwickDSP::setActiveSlot (int slot)
{
    // Out-of-range slots are clamped to the nearest valid slot, 0 to 3.
    activeSlotIndex = std::clamp (slot, 0, 3);
}

void TarnwickDSP::setHostTempo (double bpm)
{
    // Non-finite tempos are ignored, and finite ones are held to 60..200 BPM.
    if (std::isfinite (bpm))
    {
        hostBpm = std::clamp (bpm, 60.0, 200.0);
        lastHostBpm = hostBpm;
    }
}

void TarnwickDSP::setBypassed (bool shouldBeBypassed)
{
    bypassed = shouldBeBypassed;
}

void TarnwickDSP::restartExternalKeyCalibration (bool keepSmoothedGain)
{
    // When the smoothed key gain is kept, it is first limited to -18..3 dB. Otherwise calibration
    // restarts from 0 dB.
    keyCalibration.restart (keepSmoothedGain ? std::clamp (keyCalibration.keyGainSmoothedDb, -18.0, 3.0) : 0.0);
}

// Gives a model that is switched in the present level and reduction, so it takes over without a jump.
void TarnwickDSP::seedModelState (int model)
{
    // Model indices outside 0..2 are clamped, so the arrays are never indexed out of range.
    const auto m = static_cast<std::size_t> (std::clamp (model, 0, 2));
    // Mean square taken from the detector peak. When that is silent, the blended model level is
    // used instead.
    const double detectorMs = detectorState.detectorPeak * detectorState.detectorPeak;
    if (detectorMs > 1.0e-12)
    {
        // Taking the maximum means seeding can raise a model's level but never lower it.
        modelStatistics.modelMs[m] = std::max (detectorMs, modelStatistics.modelMs[m]);
        modelStatistics.blendedModelMs = std::max (detectorMs, modelStatistics.blendedModelMs);
    }
    else if (modelStatistics.blendedModelMs > 1.0e-12)
    {
        modelStatistics.modelMs[m] = std::max (modelStatistics.blendedModelMs, modelStatistics.modelMs[m]);
    }

    modelStatistics.modelGrDb[m] = modelStatistics.blendedModelGrDb;
    // A weight of 0.02 or below counts as automatic input being off.
    if (autoInputGain.autoInputWeight <= 0.02)
        modelStatistics.modelGrDbAutoOff[m] = modelStatistics.blendedModelGrDb;
    modelStatistics.modelTrimDb[m] = computeModelAutoTrimTarget (
        static_cast<int> (m), levelDb (std::sqrt (std::max (modelStatistics.modelMs[m], 0.0))),
        modelStatistics.modelGrDbAutoOff[m]);

    // The gain is limited to 0.035..1, which is about -29.1 dB to 0 dB.
    const double gain = std::clamp (finalGain.gainApplied, 0.035, 1.0);
    const double low = detectorState.bandMsLow;
    const double high = detectorState.bandMsHigh;
    const double overall = std::sqrt (std::max (low + high, 0.0));
    switch (m)
    {
        case 0:
        {
            // The low band is scaled by 0.74 only when the key filter index is at 0.
            const double lowBandScale = scHPFIndex <= 0.5 ? 0.74 : 1.0;
            gainComputer.model0SlowGain = gain;
            detectorState.model0BandMsLow = std::max (gain * gain * low * lowBandScale * lowBandScale, 0.0);
            detectorState.model0BandMsHigh = std::max (gain * gain * high, 0.0);
            break;
        }
        case 1:
            detectorState.model1LevelMs = std::max (low + high, 0.0);
            detectorState.model1TransientFast =
                std::max ({ detectorState.bandEnvLow, detectorState.bandEnvHigh, overall });
            detectorState.model1TransientSlow = overall;
            gainComputer.model1SlowGain = gain;
            break;
        default:
            detectorState.model2LevelAdaptiveDb = detectorState.model2LevelFixedDb =
                std::max (levelDb (overall), -96.0);
            detectorState.model2LowEnvFast =
                std::max ({ detectorState.bandEnvLow, detectorState.bandEnvHigh, overall });
            detectorState.model2LowEnvSlow = overall;
            // Reduction as a positive dB value: a gain of 0.5 gives about 6.02 dB.
            gainComputer.model2ExtGrDb = std::max (-levelDb (gain), 0.0);
            break;
    }
}

void TarnwickDSP::startOutputCrossfade (double seconds)
{
    outputStage.crossfadeFromL = outputStage.lastOutputL;
    outputStage.crossfadeFromR = outputStage.lastOutputR;
    // The length is in native samples and at least 1: 0.008 s at 48 kHz gives 384.
    outputStage.crossfadeLength = outputStage.crossfadeCount =
        std::max (1, static_cast<int> (std::lround (seconds * sampleRate)));
}
