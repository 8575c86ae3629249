#include "dsp/maths/CoreMath.h"
#include "dsp/maths/PairedMath.h"
#include "dsp/maths/TwoLanes.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

using coremath::decibels;
using coremath::follow;
using coremath::peakOf;
using coremath::smoothstep;

namespace
{
constexpr int ringSize = TarnwickDSP::delayRingSize;

// Ring position a given number of samples before the write position, wrapped into the ring.
int ringIndexBefore (int writeIndex, int samplesBack)
{
    return ((writeIndex - samplesBack) % ringSize + ringSize) % ringSize;
}

int roundedSamples (double samples)
{
    return static_cast<int> (std::lround (samples));
}

// The key's peak in dB as the detector reads it when the key is not the external one.
constexpr double internalKeyPeakDb = -96.0;

constexpr double detectorPeakCeiling = 8.0;
} // namespace

void TarnwickDSP::writeCoreRing (int position, TwoLanes audio, TwoLanes key)
{
    auto& frame = coreRing[static_cast<size_t> (ringIndexBefore (position, 0))];
    audio.store (&frame.audioL);
    key.store (&frame.keyL);
}

// A change of model, external key or look-ahead recomputes every time constant on this sample.
void TarnwickDSP::refreshCoreContext (bool useExternalKey)
{
    if (styleIndex == coreContextStyle && useExternalKey == coreContextExternalKey &&
        lookAheadEnabled == coreContextLookAhead)
        return;
    coreContextStyle = styleIndex;
    coreContextExternalKey = useExternalKey;
    coreContextLookAhead = lookAheadEnabled;
    idleModelsAtRest = false;
    gainComputer.timeRecomputeCounter = 0;
    finalGain.gainRecomputeCounter = 0;
    gainComputer.computerFalling = false;
    finalGain.finalFalling = false;
}

// Without the external key, once its smoothed gain and its calibration are at rest, neither moves
// again until the key returns, so the chain skips both.
bool TarnwickDSP::keyStagesAtRest (bool useExternalKey) const
{
    return ! useExternalKey && keyCalibration.keyGainSmoothedDb == 0.0 && ! keyCalibration.keyCalValid &&
           keyCalibration.keyCalStyle == -1 && keyLevel.keyLevelEnv == 0.0;
}

void TarnwickDSP::refreshHostSampleTerms (bool useExternalKey)
{
    hostTerms.sideChainFilterOn = ! useExternalKey && (scHPFIndex == 1.0 || scHPFIndex == 2.0);
    const int filterIndex = coremath::roundedIndex (scHPFIndex, 3.0);
    hostTerms.bandKeyFilterOn = filterIndex == 1 || filterIndex == 2;
    hostTerms.keyStagesAtRest = keyStagesAtRest (useExternalKey);
    hostTerms.detectorAutoGain = std::max (autoInputGain.autoGainLinear, 1.0e-8);
    hostTerms.thresholdMode = std::clamp (paramSmoothers[thresholdModeSmoother].current, 0.0, 1.0);
    hostTerms.grooveHoldAmount = smoothstep (paramSmoothers[grooveHoldSmoother].current / 10.0);
    refreshFinalGainTimes (useExternalKey);
}

// Writes a sample into the delay ring and reads the delayed audio and the routed key back.
void TarnwickDSP::routeCoreInput (const PairedOversampler::Frame& audio, const PairedOversampler::Frame& key,
                                  double audioGain, double keyGain, int delay, bool useExternalKey, RoutedInput& input)
{
    const TwoLanes in = TwoLanes::load (&audio.left) * TwoLanes (audioGain);
    const TwoLanes keyIn = TwoLanes::load (&key.left) * TwoLanes (keyGain);
    writeCoreRing (coreRingWriteIndex, in, keyIn);
    if (delay == 0)
    {
        // Without look-ahead the ring gives back what was just written.
        in.storeUnaligned (&input.audioL);
        (useExternalKey ? keyIn : in).storeUnaligned (&input.keyL);
    }
    else
    {
        readDelayedAudio (input, delay);
        routeKey (input, keyIn.first(), keyIn.second(), delay, useExternalKey);
    }
    input.audioPeak = peakOf (input.audioL, input.audioR);
    advanceCoreRing();
}

// Without look-ahead the audio leaves the ring as it entered, and unfiltered the key is that audio: its
// peak is the audio's, and the detector peak that one taken back through the automatic gain (dividing
// by a unit gain changes nothing, so at no automatic gain the peak is taken as it is). The ring still
// takes every sample, for when look-ahead or the external key returns.
void TarnwickDSP::routeUndelayedProgramme (const PairedOversampler::Frame* audio, const PairedOversampler::Frame* key,
                                           double audioGain, double keyGain, int count)
{
    const TwoLanes audioGains (audioGain);
    const TwoLanes keyGains (keyGain);
    const double autoGain = hostTerms.detectorAutoGain;
    int ringPosition = coreRingWriteIndex;
    for (int i = 0; i < count; ++i)
    {
        const TwoLanes in = TwoLanes::load (&audio[i].left) * audioGains;
        const TwoLanes keyIn = TwoLanes::load (&key[i].left) * keyGains;
        writeCoreRing (ringPosition, in, keyIn);
        ringPosition = ringIndexBefore (ringPosition, -1);

        auto& input = routedInputs[static_cast<size_t> (i)];
        in.storeUnaligned (&input.audioL);
        in.storeUnaligned (&input.keyL);
        const double peak = peakOf (in.first(), in.second());
        input.audioPeak = peak;
        input.keyPeak = peak;
        input.keyPeakDb = internalKeyPeakDb;
        // A peak is never below zero, so of formDetectorPeak's clamp only the ceiling can act.
        input.detectorPeak = std::min (autoGain == 1.0 ? peak : peak / autoGain, detectorPeakCeiling);
    }
    coreRingWriteIndex = ringPosition;
}

// The look-ahead delay never reaches past the oldest sample the ring still holds.
int TarnwickDSP::limitedCoreDelay() const
{
    return std::clamp (coreDelaySamples, 0, delayRingSize - 1);
}

void TarnwickDSP::readDelayedAudio (RoutedInput& input, int delay) const
{
    const auto& frame = coreRing[static_cast<size_t> (ringIndexBefore (coreRingWriteIndex, delay))];
    input.audioL = frame.audioL;
    input.audioR = frame.audioR;
}

// The key runs ahead of the delayed audio: from the main signal by a per-model share of the
// look-ahead, from the external key by the whole look-ahead (model 2: by 0.55 ms).
void TarnwickDSP::routeKey (RoutedInput& input, double keyL, double keyR, int delay, bool useExternalKey) const
{
    const int D = delay;

    if (! useExternalKey)
    {
        int back = D;
        if (lookAheadEnabled)
        {
            const double lead =
                std::clamp (0.52 * styleWeights[0] + 0.25 * styleWeights[1] + 0.38 * styleWeights[2], 0.0, 0.82);
            back = std::max (D - roundedSamples (lead * D), 0);
        }
        const auto& frame = coreRing[static_cast<size_t> (ringIndexBefore (coreRingWriteIndex, back))];
        input.keyL = frame.audioL;
        input.keyR = frame.audioR;
        return;
    }

    if (lookAheadEnabled && styleIndex == 2)
    {
        const double internalRate = sampleRate * oversamplingFactor;
        const int back = std::max (D - std::min (roundedSamples (0.00055 * internalRate), D), 0);
        const auto& frame = coreRing[static_cast<size_t> (ringIndexBefore (coreRingWriteIndex, back))];
        input.keyL = frame.keyL;
        input.keyR = frame.keyR;
        return;
    }

    input.keyL = keyL;
    input.keyR = keyR;
}

// The high-passed key keeps a little of its lows, and with AUTO on the level the filter removed
// is partly given back so the detector does not fall asleep on bass-heavy material.
void TarnwickDSP::highPassKey (RoutedInput& input)
{
    const bool at120 = scHPFIndex == 2.0;
    const double keep = at120 ? 0.18 : 0.11;
    const double rawPeak = peakOf (input.keyL, input.keyR);
    const TwoLanes key (input.keyL, input.keyR);
    const TwoLanes filtered = keyHpf.process (key);
    const TwoLanes kept = filtered + keep * (key - filtered);
    input.keyL = kept.first();
    input.keyR = kept.second();

    const double keptPeak = peakOf (input.keyL, input.keyR);
    const auto& w = styleWeights;
    const double B = at120 ? 1.0 + 0.25 * w[0] + 0.22 * w[1] + 0.04 * w[2] : 1.0 + 0.2 * w[0] - 0.75 * w[2];
    // With AUTO fully off the boost below is zero whenever the level lost is a number, so its
    // logarithm is not taken; a non-finite peak or weight still goes the whole way.
    if (autoInputGain.autoInputWeight == 0.0 && std::isfinite (rawPeak + keptPeak + B))
        return;

    const double lost = std::min (coremath::decibelRatio (rawPeak, keptPeak), 30.0);
    const double z = at120 ? 2.5 : 1.5;
    const double y = at120 ? 0.42 : 0.18;
    const double A = at120 ? 5.0 : 1.25;
    const double boostDb = std::clamp ((std::max (lost, 0.0) - z) * y, 0.0, A) * B * autoInputGain.autoInputWeight;
    if (boostDb != 0.0)
    {
        const double boost = coremath::gainFromDecibels (boostDb);
        input.keyL *= boost;
        input.keyR *= boost;
    }
}

void TarnwickDSP::updateExternalKeyGain (bool useExternalKey)
{
    // Without the key a gain at zero stays at zero.
    if (! useExternalKey && keyCalibration.keyGainSmoothedDb == 0.0)
    {
        keyCalibration.keyGainSmoothedDb = 0.0;
        return;
    }
    const double target =
        useExternalKey ? std::clamp (keyCalibration.keyCalibrationTrimDb + keyCalibration.keyCalibrationDb, -18.0, 3.0)
                       : 0.0;
    const double falling = keyCalibration.keyCalValid ? keyGainFallSlowCoeff : keyGainFallFastCoeff;
    follow (keyCalibration.keyGainSmoothedDb, target, keyGainRiseCoeff, falling);
    keyCalibration.keyGainSmoothedDb = std::clamp (keyCalibration.keyGainSmoothedDb, -18.0, 3.0);
    if (std::abs (keyCalibration.keyGainSmoothedDb) < 1.0e-12 && std::abs (target) < 1.0e-12)
        keyCalibration.keyGainSmoothedDb = 0.0;
}

// The detector peak is measured before the automatic gain, so the model statistics see the
// programme's own level.
void TarnwickDSP::formDetectorPeak (RoutedInput& input, bool useExternalKey) const
{
    input.keyPeak = peakOf (input.keyL, input.keyR);
    input.keyPeakDb = useExternalKey ? decibels (input.keyPeak) : internalKeyPeakDb;
    const double autoGain = hostTerms.detectorAutoGain;
    double p = input.audioPeak / autoGain;
    if (useExternalKey)
        p = 0.3 * p + 0.7 * input.keyPeak;
    else if (hostTerms.sideChainFilterOn)
        p = 0.74 * input.keyPeak / autoGain + 0.26 * p;
    input.detectorPeak = std::clamp (p, 0.0, detectorPeakCeiling);
}

// The chain's sample starts from the input passes' results; the model statistics read the
// detector peak from the engine.
void TarnwickDSP::takeInputPasses (CoreSample& sample, int index)
{
    const auto i = static_cast<size_t> (index);
    static_cast<RoutedInput&> (sample) = routedInputs[i];
    static_cast<KeyBandLevels&> (sample) = keyBandLevels[i];
    detectorState.detectorPeak = routedInputs[i].detectorPeak;
}

// The caller passes ln(max(lower band gain, 1e-8)), taken alongside another logarithm.
void TarnwickDSP::readBandGains (CoreSample& sample, double lowerGainLog) const
{
    const double lower = std::min (finalGain.gainLow, finalGain.gainHigh);
    sample.bandReductionDb = lower < 1.0 ? -(coremath::decibelsPerNeper * lowerGainLog) : 0.0;
    sample.bandGain = std::clamp (0.54 * finalGain.gainLow + 0.46 * finalGain.gainHigh, 0.035, 1.0);
}

// The routing stores the audio and the key as pairs.
static_assert (offsetof (RoutedInput, audioR) == offsetof (RoutedInput, audioL) + sizeof (double) &&
               offsetof (RoutedInput, keyR) == offsetof (RoutedInput, keyL) + sizeof (double));

// The key band split and the band levels store each low and high pair at once.
static_assert (offsetof (KeyBandLevels, highPeak) == offsetof (KeyBandLevels, lowPeak) + sizeof (double) &&
               offsetof (KeyBandLevels, highRms) == offsetof (KeyBandLevels, lowRms) + sizeof (double) &&
               offsetof (KeyBandLevels, highMix) == offsetof (KeyBandLevels, lowMix) + sizeof (double) &&
               offsetof (KeyBandLevels, highLevelDb) == offsetof (KeyBandLevels, lowLevelDb) + sizeof (double));

namespace
{
// The band gains' low and high levels in dB, each a blend of its band's envelope mix and RMS.
TwoLanes bandLevelsDb (TwoLanes mix, TwoLanes rms) noexcept
{
    return paired::decibels (TwoLanes (0.28, 0.4) * mix + TwoLanes (0.72, 0.6) * rms);
}
} // namespace

// The low band in lane 0 and the high band in lane 1 take the same steps as two scalar followers.
// The crossover runs first over all the passes' samples, its memories held in registers; then the
// followers, theirs in locals too, and the band levels from the followers' registers.
template <bool MeasureLevels>
void TarnwickDSP::splitKeyBands (int count)
{
    struct alignas (16) CrossoverOutputs
    {
        TwoLanes low (int i) const noexcept { return TwoLanes::load (values + 4 * i); }
        TwoLanes high (int i) const noexcept { return TwoLanes::load (values + 4 * i + 2); }
        void set (int i, TwoLanes low, TwoLanes high) noexcept
        {
            low.store (values + 4 * i);
            high.store (values + 4 * i + 2);
        }

        double values[4 * maxInputPassLength];
    } bands;

    // Named rather than in an array, so the compiler keeps them in registers.
    auto lowFirst = keyCrossover[0].memory();
    auto lowSecond = keyCrossover[1].memory();
    auto highFirst = keyCrossover[2].memory();
    auto highSecond = keyCrossover[3].memory();
    for (int i = 0; i < count; ++i)
    {
        const auto& input = routedInputs[static_cast<size_t> (i)];
        const TwoLanes key (input.keyL, input.keyR);
        bands.set (i, keyCrossover[1].process (keyCrossover[0].process (key, lowFirst), lowSecond),
                   keyCrossover[3].process (keyCrossover[2].process (key, highFirst), highSecond));
    }
    keyCrossover[0].keep (lowFirst);
    keyCrossover[1].keep (lowSecond);
    keyCrossover[2].keep (highFirst);
    keyCrossover[3].keep (highSecond);

    TwoLanes ms (detectorState.bandMsLow, detectorState.bandMsHigh);
    TwoLanes env (detectorState.bandEnvLow, detectorState.bandEnvHigh);
    const size_t release = styleWeights[2] > 0.5 ? 0 : styleWeights[1] > 0.5 ? 4 : 2;
    const TwoLanes releaseCoeffs = TwoLanes::loadUnaligned (&bandReleaseCoeffs[release]);
    const TwoLanes attackCoeff (coeff2ms);
    const TwoLanes msCoeff (bandMsCoeff);
    for (int i = 0; i < count; ++i)
    {
        const TwoLanes low = bands.low (i);
        const TwoLanes high = bands.high (i);
        // max(|left|, |right|) for (low, high), keeping the left value on ties and NaN as std::max does.
        const TwoLanes peaks = max (magnitude (seconds (low, high)), magnitude (firsts (low, high)));

        ms += (peaks * peaks - ms) * msCoeff;
        env += (peaks - env) * select (peaks > env, attackCoeff, releaseCoeffs);

        const TwoLanes rms = sqrt (max (TwoLanes(), ms));
        const TwoLanes mix = max (env, 0.35 * peaks);
        const TwoLanes crest = select (rms > TwoLanes (1.0e-6), mix / rms, TwoLanes (1.0));

        auto& levels = keyBandLevels[static_cast<size_t> (i)];
        peaks.storeUnaligned (&levels.lowPeak);
        rms.storeUnaligned (&levels.lowRms);
        levels.totalRms = std::sqrt (std::max (ms.first() + ms.second(), 0.0));
        mix.storeUnaligned (&levels.lowMix);
        levels.bandLevel = std::max ({ levels.highMix, levels.lowMix, routedInputs[static_cast<size_t> (i)].keyPeak });
        levels.crest = std::clamp ((0.64 * crest.second() + 0.36 * crest.first() - 1.15) / 3.1, 0.0, 1.0);
        if constexpr (MeasureLevels)
            bandLevelsDb (mix, rms).storeUnaligned (&levels.lowLevelDb);
    }
    detectorState.bandMsLow = ms.first();
    detectorState.bandMsHigh = ms.second();
    detectorState.bandEnvLow = env.first();
    detectorState.bandEnvHigh = env.second();
}

template void TarnwickDSP::splitKeyBands<false> (int);
template void TarnwickDSP::splitKeyBands<true> (int);

// Only the model in use listens. Idle, model 1's emphasis filters ring out on silence; once they
// are at rest that changes nothing, and at rest before a run of samples they stay so through it.
template <int Model>
void TarnwickDSP::detectModel (CoreSample& sample)
{
    if constexpr (Model == 1)
        detectModel1 (sample);
    else if (! chainTerms.keyEmphasisResting && ! keyEmphasis.atRest())
        keyEmphasis.process (TwoLanes());

    if constexpr (Model == 0)
        detectModel0 (sample);
    else if constexpr (Model == 2)
        detectModel2 (sample);
}

template void TarnwickDSP::detectModel<0> (CoreSample&);
template void TarnwickDSP::detectModel<1> (CoreSample&);
template void TarnwickDSP::detectModel<2> (CoreSample&);

// Model 1 hears an emphasised key and lets its transients lift the level.
void TarnwickDSP::detectModel1 (CoreSample& sample)
{
    const TwoLanes emphasised = keyEmphasis.process (TwoLanes (sample.keyL, sample.keyR));

    const auto& drive = chainTerms.model1Drive;
    const double band = std::max (sample.bandLevel, 1.0e-8);
    const double e = peakOf (emphasised.first(), emphasised.second());
    const double E = std::clamp ((e / band - 0.965) / 0.62, 0.0, 1.0);
    const double limitedE = std::min (e, drive.peakCeiling * band);
    const double ag =
        sample.bandLevel + (std::max (limitedE, sample.bandLevel) - sample.bandLevel) * drive.peakLift * E;

    follow (detectorState.model1TransientFast, ag, coeff0p08ms, coeff5p5ms);
    follow (detectorState.model1TransientSlow, ag, coeff3p2ms, coeff90ms);
    detectorState.model1TransientFast = std::clamp (detectorState.model1TransientFast, 0.0, 4.0);
    detectorState.model1TransientSlow = std::clamp (detectorState.model1TransientSlow, 0.0, 4.0);

    const double q = std::clamp ((detectorState.model1TransientFast - detectorState.model1TransientSlow) /
                                     std::max (0.22 * sample.totalRms + 1.0e-5, 1.0e-5),
                                 0.0, 4.0);
    const double tr = smoothstep (0.48 * q + 0.34 * sample.crest + 0.18 * E);

    follow (detectorState.model1LevelMs, ag * ag, coeff90ms);
    detectorState.model1LevelMs = std::clamp (detectorState.model1LevelMs, 0.0, 36.0);

    const double level = 0.14 * std::sqrt (detectorState.model1LevelMs) + 0.22 * sample.totalRms + 0.52 * ag +
                         (drive.emphasisWeight * E + 0.12 + drive.transientWeight * tr) * ag +
                         drive.fastWeight * detectorState.model1TransientFast * tr;
    sample.transientRatio = E;
    sample.transientAmount = tr;
    sample.transientLevel = ag;
    sample.detectorLevelDb = decibels (level);
}

// Model 0 listens to both bands through the current band gain, the lows softened when unfiltered.
void TarnwickDSP::detectModel0 (CoreSample& sample)
{
    const double b = chainTerms.model0LowScale;
    const double low = sample.bandGain * sample.lowPeak * b;
    const double high = sample.bandGain * sample.highPeak;
    follow (detectorState.model0BandMsLow, low * low, coeff100ms);
    follow (detectorState.model0BandMsHigh, high * high, coeff100ms);
    detectorState.model0BandMsLow = std::clamp (detectorState.model0BandMsLow, 0.0, 36.0);
    detectorState.model0BandMsHigh = std::clamp (detectorState.model0BandMsHigh, 0.0, 36.0);

    const double bLowRms = b * sample.lowRms;
    const double level = 0.76 * std::sqrt (detectorState.model0BandMsLow + detectorState.model0BandMsHigh) +
                         0.18 * std::sqrt (sample.highRms * sample.highRms + bLowRms * bLowRms) +
                         0.06 * std::max (sample.highMix, b * sample.lowMix);
    sample.detectorLevelDb = decibels (level);
}

// Model 2 blends a fast peak-like level with the programme's RMS, more peak-like on crest and
// bursts; unfiltered it tracks its low band, under the external key the key's own envelope.
void TarnwickDSP::detectModel2 (CoreSample& sample)
{
    const bool ext = sample.externalKey;
    const double d = driveAmount;
    const double m = hostTerms.thresholdMode;

    sample.keyRatio = std::clamp ((sample.keyPeak / std::max (sample.audioPeak, 1.0e-5) - 0.45) / 2.2, 0.0, 1.0);
    sample.keyWeight = ext ? 0.45 + 0.55 * sample.keyRatio : 0.0;

    const bool lowBandCase = ! ext && scHPFIndex == 0.0;
    if (lowBandCase)
    {
        const double v = std::max ((1.06 + 0.04 * m) * sample.lowPeak, sample.keyPeak);
        follow (detectorState.model2LowEnvFast, v, coeff0p25ms, coeff50ms);
        follow (detectorState.model2LowEnvSlow, v, coeff220ms);
    }
    else
    {
        follow (detectorState.model2LowEnvFast, 0.0, coeff50ms);
        follow (detectorState.model2LowEnvSlow, 0.0, coeff90ms);
    }
    detectorState.model2LowEnvFast = std::clamp (detectorState.model2LowEnvFast, 0.0, 4.0);
    detectorState.model2LowEnvSlow = std::clamp (detectorState.model2LowEnvSlow, 0.0, 4.0);

    sample.burst = lowBandCase
                       ? smoothstep ((coremath::decibelRatio (detectorState.model2LowEnvFast,
                                                              0.08 * sample.totalRms +
                                                                  0.78 * detectorState.model2LowEnvSlow + 1.0e-8) -
                                      1.6) /
                                     11.0)
                       : 0.0;

    double C = std::min (0.57 + 0.16 * sample.crest + 0.34 * sample.keyWeight + 0.24 * sample.burst, ext ? 0.97 : 0.94);
    C = std::max (C, 0.5);

    const double k = 0.018 + 0.02 * d + 0.014 * sample.keyWeight;
    const double F = std::abs ((0.5 + k) * sample.keyL + (0.5 - k) * sample.keyR);

    if (ext)
        follow (detectorState.model2KeyEnv, std::max ((1.04 + 0.04 * d) * F, sample.keyPeak), coeff0p25ms, coeff8ms);
    else
    {
        follow (detectorState.model2KeyEnv, 0.0, coeff50ms);
        follow (gainComputer.model2ExtGrDb, 0.0, coeff50ms);
    }
    detectorState.model2KeyEnv = std::clamp (detectorState.model2KeyEnv, 0.0, 4.0);

    double aq;
    if (ext)
        aq = decibels (std::max (detectorState.model2KeyEnv, 1.0e-8));
    else if (lowBandCase)
        aq = decibels (sample.totalRms * 0.12 + (0.88 + 0.05 * m) * detectorState.model2LowEnvFast);
    else
        aq = decibels (sample.totalRms * (1.0 - C) +
                       C * std::max ((1.06 + 0.06 * d) * F, (0.86 + 0.04 * sample.keyWeight) * sample.bandLevel));

    const double falling = ext ? coeff50ms : bandReleaseCoeffs[0];
    const double fixedRising = ext ? coeff0p25ms : coeff2ms;
    const double adaptiveRising = ext ? coeff0p25ms : sample.crest > 0.55 ? coeff2ms : coeff3p2ms;
    follow (detectorState.model2LevelAdaptiveDb, aq, adaptiveRising, falling);
    follow (detectorState.model2LevelFixedDb, aq, fixedRising, falling);

    double level = (1.0 - C) * detectorState.model2LevelAdaptiveDb + C * detectorState.model2LevelFixedDb;
    if (ext)
        level = 0.06 * level + 0.94 * aq;
    else if (lowBandCase)
        level = 0.86 * aq + 0.14 * level;
    sample.detectorLevelDb = level;
}

// Models not in use drift toward idle by a multiply-add, so switching back starts near rest. Once a
// pass moves nothing the followers sit at a fixed point, and every later pass would be the same
// no-op until the model changes.
void TarnwickDSP::decayIdleModels()
{
    if (idleModelsAtRest)
        return;

    bool moved = false;
    const auto decay = [&moved] (double& state, double target, double coeff)
    {
        const double next = state + (target - state) * coeff;
        moved = moved || next != state;
        state = next;
    };
    if (styleIndex != 1)
    {
        decay (detectorState.model1TransientFast, 0.0, coeff5p5ms);
        decay (detectorState.model1TransientSlow, 0.0, coeff90ms);
        decay (detectorState.model1LevelMs, 0.0, coeff90ms);
        decay (gainComputer.model1SlowGain, 1.0, coeff90ms);
        decay (colourState.model1ColourEvenAmt, 0.0, coeff90ms);
        decay (colourState.model1ColourOddAmt, 0.0, coeff90ms);
    }
    if (styleIndex != 0)
    {
        decay (gainComputer.model0SlowGain, 1.0, coeff100ms);
        decay (detectorState.model0BandMsLow, 0.0, coeff100ms);
        decay (detectorState.model0BandMsHigh, 0.0, coeff100ms);
        decay (colourState.model0ColourDrive, 0.0, coeff100ms);
        decay (colourState.model0ColourLowpassL, 0.0, coeff100ms);
        decay (colourState.model0ColourLowpassR, 0.0, coeff100ms);
        decay (colourState.model0ColourStateL, 0.0, coeff100ms);
        decay (colourState.model0ColourStateR, 0.0, coeff100ms);
    }
    if (styleIndex != 2)
    {
        decay (detectorState.model2LowEnvFast, 0.0, coeff50ms);
        decay (detectorState.model2KeyEnv, 0.0, coeff50ms);
        decay (gainComputer.model2ExtGrDb, 0.0, coeff50ms);
        decay (detectorState.model2LevelAdaptiveDb, -96.0, coeff50ms);
        decay (detectorState.model2LevelFixedDb, -96.0, coeff50ms);
        decay (detectorState.model2LowEnvSlow, 0.0, coeff90ms);
        decay (colourState.model2GainFollower, 1.0, coeff90ms);
        decay (colourState.model2Thump, 0.0, coeff90ms);
        decay (colourState.model2LowpassL, 0.0, coeff90ms);
        decay (colourState.model2LowpassR, 0.0, coeff90ms);
        decay (colourState.noiseLowpassL, 0.0, coeff90ms);
        decay (colourState.noiseLowpassR, 0.0, coeff90ms);
    }
    idleModelsAtRest = ! moved;
}

void TarnwickDSP::advanceCoreRing()
{
    coreRingWriteIndex = ringIndexBefore (coreRingWriteIndex, -1);
}
