/*
 * Builds three display histories from a stream of telemetry frames: a ring of raw per-frame
 * samples, level points spaced 10 ms apart that are smoothed over a triangular window, and phrase
 * columns emitted 30 times a second that carry waveform extent, smoothed gain reduction and
 * spectral colour. appendTelemetryFrame is the single entry point, and it drives the other steps
 * in a fixed order. Each frame feeds the column accumulators and the reduction follower before any
 * due columns are written. A change of sample rate, a position that goes backwards, or bypass
 * clears every history. A gap in the stream is bridged by at most a fixed number of points or
 * columns per frame.
 */
#include "editor/graph/GraphPanelHistory.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int maxLevelPointsPerFrame = 802;
constexpr int maxColumnsPerFrame = 902;
constexpr float maxReductionDb = 24.0f;
constexpr float waveformLimit = 16.0f;

// Rounds to the nearest sample and never returns less than 1, so no loop that steps by the hop can
// stall. For example, 0.01 s at 44100 Hz gives 441.
std::uint64_t hopSamples (double samples)
{
    return (std::uint64_t)std::max (1LL, std::llround (samples));
}

float decibels (double linear)
{
    // The floor of 1e-8 keeps log10 away from zero and caps the result at -160 dB.
    return (float)(20.0 * std::log10 (std::max (linear, 1.0e-8)));
}

float smoothstep (float x)
{
    // Gives 0 at or below 0, 1 at or above 1 and 0.5 at 0.5, with flat ends.
    const auto u = std::clamp (x, 0.0f, 1.0f);
    return u * u * (3.0f - 2.0f * u);
}
} // namespace

// sampleRate is deliberately left untouched, so the next frame can still be compared against the
// last known rate.
void GraphPanelHistory::resetHistories()
{
    rawSamples.clear();
    levelPoints.clear();
    phraseColumns.clear();
    lastSamplePosition = 0;
    nextLevelPointPosition = 0;
    nextColumnPosition = 0;
    reductionFollowerDb = 0.0;
    reductionFollowerPosition = 0;
    reductionFollowerStarted = false;
    clearColumnAccumulators();
    smoothedCentroid = defaultCentroid;
    smoothedBrightness = defaultBrightness;
    previousTransient = 0.0f;
    colourSmoothingStarted = false;
}

void GraphPanelHistory::clearColumnAccumulators()
{
    columnWaveformMin = 0.0f;
    columnWaveformMax = 0.0f;
    columnWaveformStarted = false;
    columnBandEnergy.fill (0.0);
    columnTransientMax = 0.0f;
    columnFrameCount = 0;
}

void GraphPanelHistory::appendTelemetryFrame (const GraphTelemetryFrame& frame)
{
    // Frames without a segment or with an implausible rate are dropped without touching any state.
    if (frame.segmentId == 0 || frame.sampleRate < 1000.0f)
        return;

    const auto position = frame.samplePosition;
    // Two timelines must never mix: a new rate or a position that does not advance starts afresh.
    if (std::abs ((double)frame.sampleRate - sampleRate) > 0.5 ||
        (lastSamplePosition != 0 && position <= lastSamplePosition))
        resetHistories();
    sampleRate = frame.sampleRate;

    // Bypass wipes every history so no stale trace stays on screen, and it returns before the
    // frame is stored.
    if (frame.bypassed != 0)
    {
        resetHistories();
        return;
    }

    rawSamples.push ({ position, frame.inputLevelDb, std::clamp (frame.gainReductionDb, 0.0f, maxReductionDb),
                       frame.keyLevelDb, frame.externalKeyActive != 0 });
    lastSamplePosition = position;

    // The order matters: the column accumulators and the follower take this frame before
    // appendPhraseColumns writes any due column, so that column includes the current frame.
    appendLevelPoints (position);
    accumulateColumn (frame);
    advanceReductionFollower (frame.gainReductionDb, position);
    appendPhraseColumns (position);
}

void GraphPanelHistory::accumulateColumn (const GraphTelemetryFrame& frame)
{
    // Reversed min and max are swapped, and both are held to ±16.
    const auto lo = std::clamp (std::min (frame.waveformMin, frame.waveformMax), -waveformLimit, waveformLimit);
    const auto hi = std::clamp (std::max (frame.waveformMin, frame.waveformMax), -waveformLimit, waveformLimit);
    if (columnWaveformStarted)
    {
        columnWaveformMin = std::min (columnWaveformMin, lo);
        columnWaveformMax = std::max (columnWaveformMax, hi);
    }
    else
    {
        columnWaveformMin = lo;
        columnWaveformMax = hi;
        columnWaveformStarted = true;
    }

    for (size_t i = 0; i < columnBandEnergy.size(); ++i)
    {
        // Squares of the clamped band RMS are summed here and divided by the frame count in
        // summariseSpectrum to give a mean square.
        const double band = std::clamp (frame.bandRms[i], 0.0f, waveformLimit);
        columnBandEnergy[i] += band * band;
    }
    columnTransientMax = std::max (columnTransientMax, std::clamp (frame.transientStrength, 0.0f, 1.0f));
    ++columnFrameCount;
}

void GraphPanelHistory::appendLevelPoints (std::uint64_t position)
{
    const auto hop = hopSamples (0.01 * sampleRate);
    const auto half = hopSamples (0.03 * sampleRate);

    // Zero means unset, so the first centre is rounded up to a multiple of the hop. For example,
    // position 1000 with a hop of 480 gives 1440.
    if (nextLevelPointPosition == 0)
        nextLevelPointPosition = (position + hop - 1) / hop * hop;

    // A point is due only once samples reach half a window past its centre, so its averaging
    // window is complete.
    const auto isDue = [&] { return position >= nextLevelPointPosition && position - nextLevelPointPosition >= half; };
    if (! isDue())
        return;

    // After a long gap only the present matters; catching up point by point would cost unbounded work.
    if ((position - nextLevelPointPosition - half) / hop >= (std::uint64_t)maxLevelPointsPerFrame)
    {
        levelPoints.clear();
        // The history is dropped and the next centre jumps to the multiple of the hop at or below
        // position - half.
        nextLevelPointPosition = (position - half) / hop * hop;
    }

    int emitted = 0;
    while (emitted < maxLevelPointsPerFrame && isDue())
    {
        levelPoints.push (makeLevelPoint (nextLevelPointPosition, half));
        nextLevelPointPosition += hop;
        ++emitted;
    }

    if (emitted == maxLevelPointsPerFrame && isDue())
    {
        const auto start = position - half;
        // After hitting the cap, the next centre moves to the first multiple of the hop above
        // position - half. For example, a start of 5000 with a hop of 480 gives 5280.
        nextLevelPointPosition = start + hop - start % hop;
    }
}

GraphPanelHistory::LevelPoint GraphPanelHistory::makeLevelPoint (std::uint64_t centre, std::uint64_t halfWidth) const
{
    LevelPoint point;
    point.samplePosition = centre;

    // The window is clamped at zero so the unsigned subtraction cannot wrap.
    const auto windowStart = centre > halfWidth ? centre - halfWidth : 0;
    const auto windowEnd = centre + halfWidth;
    // With no overlapping samples, the point is returned with only its position set.
    if (rawSamples.empty() || rawSamples.fromOldest (0).samplePosition > windowEnd ||
        rawSamples.newest().samplePosition < windowStart)
        return point;

    // Positions rise strictly through the ring, so the window's first sample is found by bisection.
    int lo = 0;
    int hi = rawSamples.count;
    while (lo < hi)
    {
        const auto mid = (lo + hi) / 2;
        if (rawSamples.fromOldest (mid).samplePosition < windowStart)
            lo = mid + 1;
        else
            hi = mid;
    }

    double weightSum = 0.0, inputSum = 0.0, gainSum = 0.0, keySum = 0.0, keyWeightSum = 0.0;
    // The weight is triangular, and because the span is half + 1, samples exactly half a window
    // away still count a little. With a half width of 1440, a distance of 720 gives a weight of
    // about 0.5.
    const auto span = (double)halfWidth + 1.0;
    for (int i = lo; i < rawSamples.count; ++i)
    {
        const auto& raw = rawSamples.fromOldest (i);
        if (raw.samplePosition > windowEnd)
            break;
        const auto distance = raw.samplePosition >= centre ? raw.samplePosition - centre : centre - raw.samplePosition;
        const auto weight = std::max (0.0, 1.0 - (double)distance / span);
        if (weight <= 0.0)
            continue;
        weightSum += weight;
        // Levels are averaged as linear amplitudes and only converted back to decibels at the end.
        inputSum += weight * std::pow (10.0, raw.inputLevelDb / 20.0);
        gainSum += weight * std::pow (10.0, -raw.gainReductionDb / 20.0);
        if (raw.externalKeyActive)
        {
            keySum += weight * std::pow (10.0, raw.keyLevelDb / 20.0);
            keyWeightSum += weight;
        }
    }

    if (weightSum <= 0.0)
        return point;

    const auto meanInput = inputSum / weightSum;
    point.inputLevelDb = meanInput < 1.0e-8 ? -96.0f : std::clamp (decibels (meanInput), -96.0f, 24.0f);
    // Gain reduction is averaged as linear gain. Equal weights on 0 dB and 12 dB give gains of 1
    // and 0.251, a mean of 0.626 and so about 4.07 dB.
    point.gainReductionDb =
        std::min (maxReductionDb, (float)(-20.0 * std::log10 (std::clamp (gainSum / weightSum, 1.0e-8, 1.0))));
    // Key level averages only the frames with an external key; otherwise keyValid keeps its
    // default.
    if (keyWeightSum > 0.0)
    {
        point.keyLevelDb = std::clamp (decibels (keySum / keyWeightSum), -96.0f, 24.0f);
        point.keyValid = true;
    }
    return point;
}

void GraphPanelHistory::advanceReductionFollower (float gainReductionDb, std::uint64_t position)
{
    const double target = std::clamp (gainReductionDb, 0.0f, maxReductionDb);
    // The first call, or a position that does not advance, snaps the follower straight to the
    // target.
    if (reductionFollowerStarted && reductionFollowerPosition != 0 && position > reductionFollowerPosition)
    {
        constexpr double attackSeconds = 0.018;
        constexpr double releaseSeconds = 0.11;
        // The time step is capped at 0.1 s. A 10 ms step during attack moves 43% of the way, so a
        // target of 10 dB from 0 gives 4.26 dB.
        const auto dt = std::min ((double)(position - reductionFollowerPosition) / sampleRate, 0.1);
        const auto tau = target > reductionFollowerDb ? attackSeconds : releaseSeconds;
        reductionFollowerDb += (target - reductionFollowerDb) * (1.0 - std::exp (-dt / tau));
        reductionFollowerDb = std::clamp (reductionFollowerDb, 0.0, (double)maxReductionDb);
    }
    else
    {
        reductionFollowerDb = target;
        reductionFollowerStarted = true;
    }
    reductionFollowerPosition = position;
}

void GraphPanelHistory::appendPhraseColumns (std::uint64_t position)
{
    // At 48 kHz this is a hop of 1600 samples.
    const auto hop = hopSamples (sampleRate / 30.0);
    // Zero means unset, so the first column sits at the current position.
    auto columnPosition = nextColumnPosition != 0 ? nextColumnPosition : position;
    if (position < columnPosition)
        return;

    if ((position - columnPosition) / hop >= (std::uint64_t)maxColumnsPerFrame)
    {
        phraseColumns.clear();
        columnPosition = position;
        nextColumnPosition = position;
    }

    int written = 0;
    while (written < maxColumnsPerFrame && position >= columnPosition)
    {
        // Only the first column in a call gets the accumulated waveform and spectrum, because the
        // accumulators are cleared after each push and later columns see a frame count of zero.
        const bool firstInCall = written == 0;
        PhraseColumn column;
        column.samplePosition = columnPosition;
        column.gainReductionDb = (float)reductionFollowerDb;
        if (firstInCall)
        {
            column.waveformMin = columnWaveformMin;
            column.waveformMax = columnWaveformMax;
        }

        if (columnFrameCount > 0)
            summariseSpectrum (column, firstInCall);
        else
        {
            // A catch-up column across a gap has nothing of its own: it keeps the colour and stays silent.
            column.centroid = std::clamp (smoothedCentroid, 0.0f, 1.0f);
            column.brightness = std::clamp (smoothedBrightness, 0.0f, 1.0f);
        }

        phraseColumns.push (column);
        columnPosition += hop;
        clearColumnAccumulators();
        ++written;
    }

    nextColumnPosition = columnPosition;
    // When the cap is reached while still behind, the next column is scheduled one hop past the
    // current position.
    if (written == maxColumnsPerFrame && position >= columnPosition)
        nextColumnPosition = position + hop;
}

// The smoothed colour is reused without being updated, and previousTransient is reset so the
// transient decay does not carry across silence.
void GraphPanelHistory::markColumnQuiet (PhraseColumn& column)
{
    column.centroid = std::clamp (smoothedCentroid, 0.0f, 1.0f);
    column.brightness = std::clamp (smoothedBrightness, 0.0f, 1.0f);
    column.transient = 0.0f;
    column.loudness = 0.0f;
    previousTransient = 0.0f;
}

void GraphPanelHistory::summariseSpectrum (PhraseColumn& column, bool firstInCall)
{
    // The weights rise towards the upper bands and increase their share of the amplitude, while
    // the positions place each band on a 0 to 1 axis for the centroid.
    static constexpr std::array<float, bandCount> bandWeights { 1.0f, 1.03f, 1.08f, 1.22f, 1.55f, 2.05f };
    static constexpr std::array<float, bandCount> bandPositions { 0.03f, 0.16f, 0.34f, 0.55f, 0.78f, 0.97f };

    std::array<float, bandCount> energy {};
    float energySum = 0.0f;
    for (size_t i = 0; i < energy.size(); ++i)
    {
        energy[i] = std::max (0.0f, (float)(columnBandEnergy[i] / columnFrameCount));
        energySum += energy[i];
    }

    // Level is the combined RMS across bands, raised when needed to 0.22 of the larger waveform
    // peak.
    auto level = std::sqrt (energySum);
    if (firstInCall)
        level = std::max (level, 0.22f * std::max (std::abs (column.waveformMin), std::abs (column.waveformMax)));

    // Loudness runs from 0 at -72 dB to 1 at -48 dB, so -60 dB gives 0.5.
    const auto loudness = smoothstep ((decibels (level) + 72.0f) / 24.0f);
    if (loudness <= 0.02f)
        return markColumnQuiet (column);

    std::array<float, bandCount> amplitude {};
    float amplitudeSum = 0.0f;
    for (size_t i = 0; i < amplitude.size(); ++i)
    {
        amplitude[i] = std::sqrt (energy[i]) * bandWeights[i];
        amplitudeSum += amplitude[i];
    }
    if (amplitudeSum <= 1.0e-9f)
        return markColumnQuiet (column);

    float entropy = 0.0f, largestShare = 0.0f, weightedPosition = 0.0f;
    for (size_t i = 0; i < amplitude.size(); ++i)
    {
        const auto share = amplitude[i] / amplitudeSum;
        if (share > 1.0e-12f)
            entropy -= share * std::log (share);
        largestShare = std::max (largestShare, share);
        weightedPosition += amplitude[i] * bandPositions[i];
    }
    // Normalising by log of bandCount makes equal shares give 1 and a single band give 0.
    entropy /= std::log ((float)bandCount);

    const auto rawCentroid = weightedPosition / amplitudeSum;
    // The 0.82 power lifts middle values, so 0.5 becomes about 0.57.
    const auto centroid =
        rawCentroid < 0.0f ? 0.0f : std::clamp (std::pow (std::min (rawCentroid, 1.0f), 0.82f), 0.0f, 1.0f);

    const auto highShare = std::min (1.0f, (amplitude[4] + amplitude[5]) / amplitudeSum);
    const auto topShare = std::min (1.0f, amplitude[5] / amplitudeSum);
    // This gate opens from -64 dB to -30 dB of combined energy in bands 4 and 5.
    const auto highBandGate = smoothstep ((decibels (std::sqrt (energy[4] + energy[5])) + 64.0f) / 34.0f);

    const auto highTerm = std::clamp ((highShare - 0.045f) / 0.28f, 0.0f, 1.0f);
    const auto spread = std::clamp ((1.0f - largestShare) / 0.78f, 0.0f, 1.0f);
    const auto topTerm = 0.25f * std::clamp ((topShare - 0.015f) / 0.18f, 0.0f, 1.0f);

    const auto presenceMix = 0.3f * highBandGate + 0.45f * highTerm + topTerm;
    // The five coefficients sum to 1 and every term is non-negative, so brightness lies between
    // 0.14 and 1.
    const auto brightnessMix = 0.09f * spread + 0.16f * entropy + 0.23f * highShare + 0.38f * centroid + 0.14f;
    const auto brightness = std::clamp (brightnessMix, 0.0f, 1.0f);
    // presenceMix scales the peak transient between 58% and 100% of its value.
    auto transient =
        std::clamp (columnTransientMax * (0.58f + 0.42f * std::clamp (presenceMix, 0.0f, 1.0f)), 0.0f, 1.0f);

    if (! colourSmoothingStarted)
    {
        smoothedCentroid = centroid;
        smoothedBrightness = brightness;
        colourSmoothingStarted = true;
    }
    else
    {
        // Colour rises quickly and settles slowly, so a bright hit shows without flicker afterwards.
        smoothedCentroid += (centroid - smoothedCentroid) * (centroid > smoothedCentroid ? 0.72f : 0.3f);
        smoothedBrightness += (brightness - smoothedBrightness) * (brightness > smoothedBrightness ? 0.56f : 0.26f);
        // The transient decays to 28% per column at most, so a hit of 1.0 leaves at least 0.28 in
        // the next column.
        transient = std::max (previousTransient * 0.28f, transient);
    }
    previousTransient = transient;

    column.centroid = std::clamp (smoothedCentroid, 0.0f, 1.0f);
    column.brightness = std::clamp (smoothedBrightness, 0.0f, 1.0f);
    column.transient = transient;
    column.loudness = loudness;
}
