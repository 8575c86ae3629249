/*
 * Turns the host rate and the oversampling factor into the engine's follower coefficients, sample
 * counts, latency and filter designs. updateRateDependentCoeffs computes each one-pole coefficient
 * and count from a time constant at either the host rate or the oversampled rate, then calls the
 * latency and filter updates in turn. Filters redesigned in place take new current coefficients
 * through setCurrent, while the output EQ's curve and presence filters only take new targets
 * through setTargets and glide toward them. All of it reads sampleRate and oversamplingFactor, so
 * both must hold their new values before the update runs.
 */
#include "dsp/maths/FilterDesign.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Q of the side-chain and low-focus high-passes: alpha = sin(w0) / 1.414.
constexpr double keyHighPassQ = 0.707;

// One-pole follower coefficient for a time constant in seconds at a rate.
double onePole (double seconds, double rate)
{
    // Per-sample step of a follower with a time constant in seconds: at 15 ms and 48 kHz it is 1 -
    // exp(-1/720) ≈ 0.00139.
    return 1.0 - std::exp (-1.0 / (seconds * rate));
}

// A count of samples for a time, never below one.
int sampleCount (double seconds, double rate)
{
    // Rounds to the nearest count, so 10 ms at 44.1 kHz gives 441; a time under half a sample
    // still gives one, so counts used as lengths or divisors never reach zero.
    return std::max (1, static_cast<int> (std::lround (seconds * rate)));
}

// Shelves are clamped like peaks: an 8.1 or 11 kHz shelf above a low host's Nyquist is unstable.
double clampToEqRange (double frequency, double rate)
{
    // At a 22.05 kHz host the ceiling is 9922.5 Hz, so the 11 kHz shelf is pulled down to it while
    // the 8.1 kHz shelf keeps its frequency.
    return std::clamp (frequency, 20.0, 0.45 * rate);
}

BiquadCoefficients curvePeak (double frequency, double rate, double q, double gainDb)
{
    constexpr double flatGainDb = 1.0e-4;
    // Below 0.0001 dB the peak returns default coefficients instead of a design, the same value
    // the presence filters are given when switched off.
    if (std::abs (gainDb) < flatGainDb)
        return {};
    return FilterDesign::peaking (clampToEqRange (frequency, rate), rate, q, gainDb);
}

BiquadCoefficients curveLowShelf (double frequency, double rate, double slope, double gainDb)
{
    return FilterDesign::lowShelf (clampToEqRange (frequency, rate), rate, slope, gainDb);
}

BiquadCoefficients curveHighShelf (double frequency, double rate, double slope, double gainDb)
{
    return FilterDesign::highShelf (clampToEqRange (frequency, rate), rate, slope, gainDb);
}

// Gain in dB of a curve filter for t in -1..1, with separate scales for boost and cut sides.
double curveGainDb (double t, double scaleAtPositive, double scaleAtNegative)
{
    // A positive scale on the negative side cuts: with scales 4 and 2.25, t = 0.5 gives +2 dB and
    // t = -0.5 gives -1.125 dB.
    return t >= 0.0 ? scaleAtPositive * t : scaleAtNegative * t;
}

double presenceFrequency (double index)
{
    // Index 1 selects 1400 Hz, 2 selects 2600 Hz and anything above 2.5 selects 4100 Hz; the
    // caller only gets here with the index above 0.5.
    return index <= 1.5 ? 1400.0 : index <= 2.5 ? 2600.0 : 4100.0;
}
} // namespace

void TarnwickDSP::updateRateDependentCoeffs()
{
    const double nativeRate = sampleRate;
    // The rate the oversampled core runs at, such as 96 kHz for a 48 kHz host with factor 2.
    const double internalRate = sampleRate * oversamplingFactor;

    msPerInternalSample = 1000.0 / internalRate;

    paramSmoothCoeff = onePole (0.015, nativeRate);
    paramSmoothers.atRest = false;
    tempoCoeff = onePole (0.28, nativeRate);
    outputDcCoeff = onePole (0.5, nativeRate);
    eqGlideCoeff = onePole (0.0012, nativeRate);
    lowFocusCoeff = onePole (0.032, nativeRate);
    matchWeightCoeff = onePole (0.035, nativeRate);
    listenCoeff = onePole (0.007, nativeRate);
    // Each table holds one time per model index 0 to 2; the loop converts them at the host rate
    // into the matching per-model coefficient arrays.
    constexpr double matchFastSeconds[] { 1.1, 0.9, 1.25 };
    constexpr double matchSlowSeconds[] { 1.8, 1.5, 2.1 };
    constexpr double matchGainSeconds[] { 0.55, 0.45, 0.625 };
    constexpr double matchGainExternalSeconds[] { 0.9, 0.75, 1.05 };
    constexpr double autoGainUpSeconds[] { 1.8, 0.9, 1.1 };
    constexpr double autoGainDownSeconds[] { 0.65, 0.35, 0.45 };
    constexpr double autoTrimCorrectionSeconds[] { 3.6, 2.6, 2.1 };
    for (size_t model = 0; model < 3; ++model)
    {
        matchFastCoeffs[model] = onePole (matchFastSeconds[model], nativeRate);
        matchSlowCoeffs[model] = onePole (matchSlowSeconds[model], nativeRate);
        matchGainCoeffs[model] = onePole (matchGainSeconds[model], nativeRate);
        matchGainExternalCoeffs[model] = onePole (matchGainExternalSeconds[model], nativeRate);
        autoGainUpCoeffs[model] = onePole (autoGainUpSeconds[model], nativeRate);
        autoGainDownCoeffs[model] = onePole (autoGainDownSeconds[model], nativeRate);
        autoTrimCorrectionCoeffs[model] = onePole (autoTrimCorrectionSeconds[model], nativeRate);
    }
    matchFastPhaseAverageCoeff = onePole (0.012, nativeRate);
    matchFastPhaseGainCoeff = onePole (0.010, nativeRate);
    onsetCompCoeff = onePole (0.024, nativeRate);
    onsetGrCoeff = onePole (0.14, nativeRate);
    autoGainMsCoeff = onePole (1.1, nativeRate);
    autoGainHoldPeakCoeff = onePole (1.4, nativeRate);
    autoGainPeakEnvCoeff = onePole (0.008, nativeRate);
    autoTrimDecayCoeff = onePole (2.2, nativeRate);

    // From here the followers step at the internal rate: with a 96 kHz internal rate, coeff2ms = 1
    // - exp(-1/192) ≈ 0.0052.
    bandMsCoeff = onePole (0.06, internalRate);
    coeff0p08ms = onePole (0.00008, internalRate);
    coeff0p18ms = onePole (0.00018, internalRate);
    coeff0p25ms = onePole (0.00025, internalRate);
    coeff2ms = onePole (0.002, internalRate);
    coeff3p2ms = onePole (0.0032, internalRate);
    coeff5p5ms = onePole (0.0055, internalRate);
    coeff8ms = onePole (0.008, internalRate);
    coeff50ms = onePole (0.05, internalRate);
    coeff90ms = onePole (0.09, internalRate);
    coeff100ms = onePole (0.1, internalRate);
    coeff220ms = onePole (0.22, internalRate);
    coeff260ms = onePole (0.26, internalRate);
    // Only entries 4 and 5 of the band release table are set here.
    bandReleaseCoeffs[4] = onePole (0.115, internalRate);
    bandReleaseCoeffs[5] = onePole (0.082, internalRate);
    keyGainFallFastCoeff = onePole (0.012, internalRate);
    keyGainFallSlowCoeff = onePole (0.09, internalRate);
    keyGainRiseCoeff = onePole (0.45, internalRate);
    modelStatsMsCoeff = onePole (0.56, internalRate);
    modelStatsDownCoeff = onePole (0.95, internalRate);
    modelStatsUpCoeff = onePole (2.2, internalRate);
    modelStatsFastMsCoeff = onePole (0.016, internalRate);
    modelStatsFastDownCoeff = onePole (0.014, internalRate);
    modelStatsFastUpCoeff = onePole (0.024, internalRate);
    grooveCoeff18ms = onePole (0.018, internalRate);
    grooveCoeff90ms = onePole (0.09, internalRate);
    grooveCoeff260ms = onePole (0.26, internalRate);
    grooveCoeff420ms = onePole (0.42, internalRate);

    // The calibration's followers step once per window of W internal samples.
    const int windowSamples = sampleCount (0.01, internalRate);
    // At a 96 kHz internal rate the window is 960 samples and the window rate 100 Hz, so
    // keyCalMeanRiseCoeff = 1 - exp(-1/18) ≈ 0.054; the max keeps the rate used at least 1 Hz.
    const double windowRate = std::max (1.0, internalRate) / windowSamples;
    keyCalMeanRiseCoeff = onePole (0.18, windowRate);
    keyCalMeanFallCoeff = onePole (0.32, windowRate);
    keyCalPeakFallCoeff = onePole (0.9, windowRate);
    keyCalGrCoeff = onePole (1.5, windowRate);
    keyCalTrimFallCoeff = onePole (1.5, windowRate);
    keyCalTrimRiseCoeff = onePole (0.5, windowRate);

    keyCalWindowSamples = windowSamples;
    // 225 windows of about 10 ms each, roughly 2.25 seconds.
    keyCalGiveUpWindows = 225;
    // With 441 samples at 44.1 kHz the bypass blend moves 1/441 per host sample, crossing in about
    // 10 ms.
    bypassStep = 1.0 / sampleCount (0.01, nativeRate);
    fastPhaseLength = sampleCount (0.25, nativeRate);
    silenceLimit = sampleCount (0.05, nativeRate);
    onsetLength = sampleCount (0.6, nativeRate);
    onsetHoldLength = sampleCount (0.07, nativeRate);

    // One-pole radius for an 8 Hz corner: at 48 kHz internal, exp(-2π·8/48000) ≈ 0.99895;
    // driftPole does the same at 14 Hz.
    dcPole = std::exp (-twoPi * 8.0 / internalRate);
    driftPole = std::exp (-twoPi * 14.0 / internalRate);

    // Latency and every filter design depend on the rate as well, so a rate or factor change
    // redesigns them all here.
    updateLatency();
    updateKeyHpfCoeffs();
    updateXoverCoeffs();
    updateEQCoeffs();
    updateFixedCoeffs();
}

void TarnwickDSP::updateLatency()
{
    // Any factor other than 2 or 4 finds no oversampler and counts as native, with zero
    // oversampler latency.
    const auto* oversampler = oversamplingFactor == 4   ? oversampler4x.get()
                              : oversamplingFactor == 2 ? oversampler2x.get()
                                                        : nullptr;
    const double oversamplerLatency = oversampler != nullptr ? oversampler->getLatencyInSamples() : 0.0;

    if (lookAheadEnabled)
    {
        // The core's ring holds 4096 internal samples: at very high host rates the look-ahead is
        // shortened to what the ring can supply, so the reported latency stays the applied delay.
        const int factor = std::max (oversamplingFactor, 1);
        // The ring's last index over the factor, by integer division, is the longest look-ahead in
        // host samples the ring can hold, added to the oversampler's rounded-up latency.
        const int longestLatency = static_cast<int> (std::ceil (oversamplerLatency)) + (delayRingSize - 1) / factor;
        // At 48 kHz the look-ahead is lround(446.4) = 446 host samples unless the ring bound is
        // lower.
        latencySamples = std::min (static_cast<int> (std::lround (0.0093 * sampleRate)), longestLatency);
        // The look-ahead left after the oversampler's own latency, in internal samples: factor 2,
        // latency 446 and 10 samples of oversampler latency give 872; the max keeps it at zero
        // when the oversampler alone exceeds the look-ahead.
        coreDelaySamples =
            static_cast<int> (std::lround (factor * std::max (latencySamples - oversamplerLatency, 0.0)));
    }
    else
    {
        latencySamples = static_cast<int> (std::ceil (oversamplerLatency));
        coreDelaySamples = 0;
    }
    // Held to 0..4095 whichever branch ran.
    lookAheadDelaySamples = std::clamp (latencySamples, 0, 4095);
}

void TarnwickDSP::updateKeyHpfCoeffs()
{
    // Index 1 filters at 60 Hz and 2 at 120 Hz; 0 or anything above 2.5 leaves both key filters on
    // default coefficients.
    const bool filtered = scHPFIndex > 0.5 && scHPFIndex <= 2.5;
    const double frequency = scHPFIndex <= 1.5 ? 60.0 : 120.0;
    const auto internal = filtered ? FilterDesign::highPass (frequency, sampleRate * oversamplingFactor, keyHighPassQ)
                                   : BiquadCoefficients {};
    // A second design with the same corner at the host rate, for the native key filter.
    const auto native = filtered ? FilterDesign::highPass (frequency, sampleRate, keyHighPassQ) : BiquadCoefficients {};

    FilterDesign::setCurrent (keyHpf, internal);
    FilterDesign::setCurrent (nativeKeyHpf, native);
}

void TarnwickDSP::updateXoverCoeffs()
{
    // Two Butterworth sections in series make each fourth-order Linkwitz-Riley band.
    const double internalRate = sampleRate * oversamplingFactor;
    // sqrt(0.5) ≈ 0.7071; at 128 Hz, sections 0 and 1 cascade into the low band and 2 and 3 into
    // the high band.
    const double butterworthQ = std::sqrt (0.5);
    const auto lowPass = FilterDesign::lowPass (128.0, internalRate, butterworthQ);
    const auto highPass = FilterDesign::highPass (128.0, internalRate, butterworthQ);

    FilterDesign::setCurrent (keyCrossover[0], lowPass);
    FilterDesign::setCurrent (keyCrossover[1], lowPass);
    FilterDesign::setCurrent (keyCrossover[2], highPass);
    FilterDesign::setCurrent (keyCrossover[3], highPass);
}

void TarnwickDSP::updateEQCoeffs()
{
    const double rate = sampleRate;
    // Maps the smoothed curve control from 0..1 onto -1..1: 0.75 gives t = 0.5, and 0.5 gives a
    // flat t of 0.
    const double t = std::clamp (2.0 * (paramSmoothers[curvoEqSmoother].current - 0.5), -1.0, 1.0);

    // Targets only, so each filter glides to its new design: at t = 0.5 both the low shelf and the
    // mid high shelf head to +2 dB, the 724 Hz peak to -0.9 dB, and the 362 Hz peak, at zero gain,
    // to default coefficients.
    FilterDesign::setTargets (midLowShelf, curveLowShelf (91.0, rate, 1.15, curveGainDb (t, 4.0, 2.25)));
    FilterDesign::setTargets (midUpperPeak, curvePeak (724.0, rate, 0.75, curveGainDb (t, -1.8, 0.0)));
    FilterDesign::setTargets (midLowerPeak, curvePeak (362.0, rate, 0.7, curveGainDb (t, 0.0, -1.0)));
    FilterDesign::setTargets (midHighShelf, curveHighShelf (11000.0, rate, 0.5, curveGainDb (t, 4.0, 2.0)));
    FilterDesign::setTargets (sideHighShelf, curveHighShelf (8100.0, rate, 0.5, curveGainDb (t, 6.0, 4.0)));

    // At index 0 both presence filters head to default coefficients, the same as a flat peak.
    if (presenceIndex <= 0.5)
    {
        FilterDesign::setTargets (presencePeak, {});
        FilterDesign::setTargets (presenceDip, {});
        return;
    }
    const double frequency = presenceFrequency (presenceIndex);
    FilterDesign::setTargets (presencePeak, curvePeak (frequency, rate, 0.95, 1.826));
    // The dip sits at 0.52 of the peak's frequency, so a 1400 Hz peak has its dip at 728 Hz.
    FilterDesign::setTargets (presenceDip, curvePeak (0.52 * frequency, rate, 1.1, -1.25));
}

void TarnwickDSP::updateFixedCoeffs()
{
    // Two designs at the host rate in one filter: slot 0 at 120 Hz and slot 1 at 300 Hz.
    FilterDesign::setCurrent (lowFocusHpf, 0, FilterDesign::highPass (120.0, sampleRate, keyHighPassQ));
    FilterDesign::setCurrent (lowFocusHpf, 1, FilterDesign::highPass (300.0, sampleRate, keyHighPassQ));

    const double internalRate = sampleRate * oversamplingFactor;
    // The emphasis centre is 0.22 of the internal rate, capped at 6 kHz: a 22.05 kHz internal rate
    // gives 4851 Hz, and from about 27.3 kHz upward it stays at 6000 Hz.
    const auto emphasis = FilterDesign::peaking (std::min (0.22 * internalRate, 6000.0), internalRate, 0.82, 5.0);
    FilterDesign::setCurrent (keyEmphasis, emphasis);
}
