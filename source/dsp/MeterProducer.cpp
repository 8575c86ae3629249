/*
 * Turns each processed sample into display data, sent as two kinds of frame. Meter frames go out
 * every meterSamplesPerFrame samples, and graph telemetry frames go out about once per millisecond
 * while telemetry is enabled. accumulateVisualMeterSample updates running peaks and sums, then
 * calls sendMeterFrame or sendTelemetryFrame when a frame is due. Each send builds a frame, pushes
 * it through a single-producer ring with pushFrame, and resets its sums. Telemetry is split into
 * numbered segments: starting capture or losing a frame begins a new segment with zeroed filters.
 */
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <cmath>

namespace
{
// Floors the magnitude at 1e-8, so silence reads -160 dB instead of minus infinity.
double levelDb (double magnitude)
{
    return 20.0 * std::log10 (std::max (magnitude, 1.0e-8));
}

// Eases from 0 to 1 with flat ends, for inputs already clamped to 0..1; 0.25 maps to 0.15625 and
// 0.5 to 0.5.
double smoothstep (double x)
{
    return (3.0 - 2.0 * x) * x * x;
}

// Single-producer side of a ring that keeps one slot free: the record is copied in before the
// advanced write position publishes it to the reader.
template <typename Frame, std::size_t size>
bool pushFrame (FifoPositions& positions, std::array<Frame, size>& slots, const Frame& frame)
{
    const int write = positions.writeIndex.load (std::memory_order_relaxed);
    // With size 4 the ring holds at most three frames: it is full when the next write position
    // would meet the read position, and then the frame is dropped.
    const int next = (write + 1) % static_cast<int> (size);
    if (next == positions.readIndex.load (std::memory_order_acquire))
        return false;

    slots[static_cast<std::size_t> (write)] = frame;
    positions.writeIndex.store (next, std::memory_order_release);
    return true;
}

// Onset energy between -66 dB and -36 dB maps onto 0..1.
constexpr double onsetEnergyFloor = 2.51188643150958e-7;
constexpr double onsetEnergySpan = 2.5093745450780705e-4;
} // namespace

// Each call counts as one sample; the meter fields hold maxima, and the settings seen at them,
// until sendMeterFrame reads and resets them.
void TarnwickDSP::accumulateVisualMeterSample (double trimmedInputL, double trimmedInputR, double dryInputL,
                                               double dryInputR, double outputL, double outputR, double gainReductionDb,
                                               double gainLinear, double detectorLevelDb, double thresholdDb,
                                               double overThresholdDb, double kneeDb, double ratio,
                                               bool externalKeyActive)
{
    const double reduction = bypassed ? 0.0 : std::clamp (gainReductionDb, 0.0, 24.0);
    const double threshold = std::clamp (thresholdDb, -48.0, 6.0);
    const double over = bypassed ? -24.0 : std::clamp (overThresholdDb, -96.0, 48.0);
    const double detector = bypassed ? -96.0 : std::clamp (detectorLevelDb, -96.0, 24.0);
    const double knee = std::clamp (kneeDb, 0.05, 20.0);
    const double clampedRatio = std::clamp (ratio, 1.01, 20.0);

    const double inputMagnitude = std::max (std::abs (trimmedInputL), std::abs (trimmedInputR));
    const double outputMagnitude = std::max (std::abs (outputL), std::abs (outputR));
    meterInputPeak = std::max (meterInputPeak, inputMagnitude);
    meterOutputPeak = std::max (meterOutputPeak, outputMagnitude);

    // The sum restarts at 0 and reduction is never negative, so the first sample always latches.
    // With <=, an equal later peak replaces the earlier one.
    if (meterPeakGrDb <= reduction)
    {
        meterPeakGrDb = reduction;
        meterInputAtPeakGr = inputMagnitude;
        meterGrDetectorLevelDb = detector;
        meterGrThresholdDb = threshold;
        meterGrOverDb = over;
        meterGrKneeDb = knee;
        meterGrRatio = clampedRatio;
    }
    // Starts at -96 with over clamped to at least -96, so this also latches on the first sample;
    // sendMeterFrame falls back to it when no reduction happened.
    if (over >= meterMaxOverDb)
    {
        meterMaxOverDb = over;
        meterOverDetectorLevelDb = detector;
        meterOverThresholdDb = threshold;
        meterOverKneeDb = knee;
        meterOverRatio = clampedRatio;
    }

    meterExternalKey = meterExternalKey || externalKeyActive;
    meterMatchGainDb = bypassed ? 0.0 : matchAppliedDb;
    meterAutoInputGainDb = bypassed ? 0.0 : autoGainAppliedDb;
    if (externalKeyActive)
        meterKeyedDetectorMaxDb = std::max (meterKeyedDetectorMaxDb, detector);

    ++telemetrySamplePosition;

    // Turning telemetry off clears the started flag, so the next enabled sample opens a fresh
    // segment instead of continuing from stale filter state.
    if (! telemetryEnabled.load (std::memory_order_relaxed))
    {
        telemetryCaptureStarted = false;
    }
    else
    {
        if (! telemetryCaptureStarted)
        {
            telemetryCaptureStarted = true;
            startNewTelemetrySegment();
        }

        // Instant attack: a louder sample is taken at once, while a quieter one pulls the envelope
        // down by telemetryEnvReleaseCoeff of the difference.
        double envelope = inputMagnitude;
        if (envelope < telemetryInputEnv)
            envelope = telemetryInputEnv + (envelope - telemetryInputEnv) * telemetryEnvReleaseCoeff;
        telemetryInputEnv = std::clamp (envelope, 0.0, 16.0);

        const double gain = bypassed ? 1.0 : std::clamp (gainLinear, 0.035, 1.0);

        const double dryL = std::clamp (dryInputL, -16.0, 16.0);
        const double dryR = std::clamp (dryInputR, -16.0, 16.0);
        // The sums leave min and max at 0, so the first sample replaces them outright; otherwise
        // every frame's range would stretch to include zero.
        const bool firstOfFrame = telemetryFrameSamples == 0;
        telemetryWaveformMin = firstOfFrame ? std::min (dryL, dryR) : std::min ({ telemetryWaveformMin, dryL, dryR });
        telemetryWaveformMax = firstOfFrame ? std::max (dryL, dryR) : std::max ({ telemetryWaveformMax, dryL, dryR });

        // Five low-passes per channel; the bands are their differences, the top band the rest.
        double previousL = 0.0;
        double previousR = 0.0;
        // Each band is one low-pass minus the one before it in the array. Its energy is the mean
        // of the two channels' squares, taken from the unclamped dry input.
        for (std::size_t k = 0; k < telemetryBandLowpassL.size(); ++k)
        {
            telemetryBandLowpassL[k] += (dryInputL - telemetryBandLowpassL[k]) * telemetryBandCoeffs[k];
            telemetryBandLowpassR[k] += (dryInputR - telemetryBandLowpassR[k]) * telemetryBandCoeffs[k];
            const double bandL = telemetryBandLowpassL[k] - previousL;
            const double bandR = telemetryBandLowpassR[k] - previousR;
            telemetryBandEnergy[k] += (bandL * bandL + bandR * bandR) * 0.5;
            previousL = telemetryBandLowpassL[k];
            previousR = telemetryBandLowpassR[k];
        }
        const double topL = dryInputL - previousL;
        const double topR = dryInputR - previousR;
        telemetryBandEnergy[5] += (topL * topL + topR * topR) * 0.5;

        // Onsets: the top of the spectrum above 4 kHz, high-passed again at 5.5 kHz, against its own slow envelope.
        const double highL = dryInputL - telemetryBandLowpassL[3];
        const double highR = dryInputR - telemetryBandLowpassR[3];
        telemetryOnsetLowpassL += (highL - telemetryOnsetLowpassL) * telemetryOnsetFilterCoeff;
        telemetryOnsetLowpassR += (highR - telemetryOnsetLowpassR) * telemetryOnsetFilterCoeff;
        const double transientL = highL - telemetryOnsetLowpassL;
        const double transientR = highR - telemetryOnsetLowpassR;
        const double energy = (transientL * transientL + transientR * transientR) * 0.5;

        const auto follow = [energy] (double& env, double rise, double fall)
        { env = std::max (env + (energy - env) * (energy > env ? rise : fall), 0.0); };
        follow (telemetryOnsetFastEnv, telemetryOnsetFastAttackCoeff, telemetryOnsetFastReleaseCoeff);
        follow (telemetryOnsetSlowEnv, telemetryOnsetSlowAttackCoeff, telemetryOnsetSlowReleaseCoeff);

        // If the fast envelope is twice the slow one, rise is 0.5, so u2 = (0.5 - 0.06) / 0.58 ≈
        // 0.759, which smoothsteps to ≈ 0.853. The 1e-12 keeps silence from dividing by zero.
        const double u1 = std::clamp ((telemetryOnsetFastEnv - onsetEnergyFloor) / onsetEnergySpan, 0.0, 1.0);
        const double rise = std::min (std::max (telemetryOnsetFastEnv - telemetryOnsetSlowEnv, 0.0) /
                                          std::max (telemetryOnsetFastEnv, 1.0e-12),
                                      1.0);
        const double u2 = std::clamp ((rise - 0.06) / 0.58, 0.0, 1.0);
        // A loud but steady high band (small rise) or a sharp but quiet one (small u1) both score
        // near 0; the frame keeps the strongest onset.
        telemetryMaxOnset = std::max (telemetryMaxOnset, smoothstep (u1) * smoothstep (u2));

        telemetryInputEnvSum += telemetryInputEnv;
        telemetryGainSum += gain;
        ++telemetryFrameSamples;

        if (externalKeyActive && ! bypassed)
        {
            telemetryKeyUsed = true;
            telemetryKeyEnvSum += std::clamp (keyLevelEnv, 0.0, 16.0);
            ++telemetryKeyCount;
        }

        // Carries the remainder, so frames average one per millisecond. At 48 kHz one goes out
        // every 48 samples; at 44.1 kHz most take 44 samples, with a 45-sample frame one time in
        // ten.
        telemetryClock += 1000.0;
        if (telemetryClock >= sampleRate)
        {
            telemetryClock -= sampleRate;
            sendTelemetryFrame();
        }
    }

    if (++meterSampleCount >= meterSamplesPerFrame)
        sendMeterFrame();
}

void TarnwickDSP::sendTelemetryFrame()
{
    const double n = std::max (telemetryFrameSamples, 1);

    GraphTelemetryFrame frame;
    frame.samplePosition = telemetrySamplePosition;
    frame.segmentId = telemetrySegmentId;
    frame.sampleRate = static_cast<float> (sampleRate);
    frame.waveformMin = static_cast<float> (std::clamp (telemetryWaveformMin, -16.0, 16.0));
    frame.waveformMax = static_cast<float> (std::clamp (telemetryWaveformMax, -16.0, 16.0));
    for (std::size_t k = 0; k < frame.bandRms.size(); ++k)
        frame.bandRms[k] = static_cast<float> (std::sqrt (std::max (telemetryBandEnergy[k] / n, 0.0)));
    frame.transientStrength = static_cast<float> (telemetryMaxOnset);
    frame.inputLevelDb =
        static_cast<float> (std::clamp (levelDb (std::clamp (telemetryInputEnvSum / n, 0.0, 16.0)), -96.0, 24.0));
    // Converts the frame's mean linear gain to reduction; a mean of 0.5 gives about 6.02 dB.
    frame.gainReductionDb =
        bypassed ? 0.0f
                 : static_cast<float> (
                       std::clamp (-20.0 * std::log10 (std::clamp (telemetryGainSum / n, 0.035, 1.0)), 0.0, 24.0));
    // Averages the key envelope only over samples where the key was active and processing was not
    // bypassed.
    frame.keyLevelDb =
        telemetryKeyUsed ? static_cast<float> (
                               std::clamp (levelDb (telemetryKeyEnvSum / std::max (telemetryKeyCount, 1)), -96.0, 24.0))
                         : -96.0f;
    frame.externalKeyActive = telemetryKeyUsed ? 1 : 0;
    frame.bypassed = bypassed ? 1 : 0;

    // The first lost frame breaks the run: later frames belong to a new segment, so the graph shows
    // a gap instead of joining levels across the missing time.
    if (! pushFrame (telemetryFifo, telemetryFifoFrames, frame) && ! telemetryFifoOverflowed.exchange (true))
    {
        // Only a failure while telemetryFifoOverflowed was unset gets here. The new segment also
        // clears the sums, so returning early skips nothing; later losses just drop the frame.
        startNewTelemetrySegment();
        return;
    }

    clearTelemetryFrameSums();
}

void TarnwickDSP::sendMeterFrame()
{
    // Below 0.01 dB of reduction, the frame shows the moment closest to threshold rather than the
    // peak reduction.
    const bool reduced = meterPeakGrDb > 0.01;

    VisualMeterFrame frame;
    frame.inputPeakDb = static_cast<float> (levelDb (meterInputPeak));
    frame.outputPeakDb = static_cast<float> (levelDb (meterOutputPeak));
    frame.inputAtPeakGrDb = reduced ? static_cast<float> (levelDb (meterInputAtPeakGr)) : frame.inputPeakDb;
    frame.gainReductionDb = static_cast<float> (meterPeakGrDb);
    frame.detectorLevelDb = static_cast<float> (reduced ? meterGrDetectorLevelDb : meterOverDetectorLevelDb);
    frame.thresholdDb = static_cast<float> (reduced ? meterGrThresholdDb : meterOverThresholdDb);
    frame.overThresholdDb = static_cast<float> (reduced ? meterGrOverDb : meterMaxOverDb);
    frame.kneeDb = static_cast<float> (reduced ? meterGrKneeDb : meterOverKneeDb);
    frame.ratio = static_cast<float> (reduced ? meterGrRatio : meterOverRatio);
    frame.externalKeyPeakDb = meterExternalKey ? static_cast<float> (meterKeyedDetectorMaxDb) : -96.0f;
    frame.matchGainDb = static_cast<float> (std::clamp (meterMatchGainDb, -24.0, 8.75));
    frame.autoInputGainDb = static_cast<float> (std::clamp (meterAutoInputGainDb, -12.0, 24.0));
    frame.durationSeconds = static_cast<float> (meterSampleCount / sampleRate);
    frame.externalKeyActive = meterExternalKey;
    frame.bypassed = bypassed;

    // A full ring drops the frame and sets the flag; the pending values are reset either way.
    if (! pushFrame (meterFifo, meterFifoFrames, frame))
        meterFifoOverflowed.store (true);

    restartPendingMeterFrame();
}

// Latch fields restart at values any sample beats, while knee and ratio restart from the latched
// settings.
void TarnwickDSP::restartPendingMeterFrame()
{
    meterSampleCount = 0;
    meterInputPeak = 0.0;
    meterOutputPeak = 0.0;
    meterPeakGrDb = 0.0;
    meterInputAtPeakGr = 0.0;
    meterGrDetectorLevelDb = -96.0;
    meterGrThresholdDb = -18.0;
    meterGrOverDb = -24.0;
    meterGrKneeDb = latchedKneeDb;
    meterGrRatio = latchedRatio;
    meterMaxOverDb = -96.0;
    meterOverDetectorLevelDb = -96.0;
    meterOverThresholdDb = -18.0;
    meterOverKneeDb = latchedKneeDb;
    meterOverRatio = latchedRatio;
    meterKeyedDetectorMaxDb = -96.0;
    meterMatchGainDb = bypassed ? 0.0 : matchAppliedDb;
    meterAutoInputGainDb = bypassed ? 0.0 : autoGainAppliedDb;
    meterExternalKey = false;
}

// Also zeroes keyLevelEnv and every filter, so a new segment inherits nothing from before a gap.
void TarnwickDSP::restartTelemetryAccumulators()
{
    telemetryClock = 0.0;
    telemetryInputEnv = 0.0;
    keyLevelEnv = 0.0;
    telemetryBandLowpassL.fill (0.0);
    telemetryBandLowpassR.fill (0.0);
    telemetryOnsetLowpassL = 0.0;
    telemetryOnsetLowpassR = 0.0;
    telemetryOnsetFastEnv = 0.0;
    telemetryOnsetSlowEnv = 0.0;
    clearTelemetryFrameSums();
}

// What one telemetry frame sums up; cleared after every frame and on a restart.
void TarnwickDSP::clearTelemetryFrameSums()
{
    telemetryFrameSamples = 0;
    telemetryInputEnvSum = 0.0;
    telemetryGainSum = 0.0;
    telemetryKeyEnvSum = 0.0;
    telemetryKeyCount = 0;
    telemetryKeyUsed = false;
    telemetryWaveformMin = 0.0;
    telemetryWaveformMax = 0.0;
    telemetryBandEnergy.fill (0.0);
    telemetryMaxOnset = 0.0;
}

void TarnwickDSP::startNewTelemetrySegment()
{
    // Unsigned arithmetic wraps without overflow; 0 is never a valid segment.
    auto next = static_cast<std::uint32_t> (telemetrySegmentId) + 1u;
    if (next == 0u)
        next = 1u;
    telemetrySegmentId = static_cast<std::int32_t> (next);
    restartTelemetryAccumulators();
}
