/*
 * Folds each output sample on the audio thread into two summaries: a meter frame sent once
 * meterSamplesPerFrame samples have gathered, and, while telemetry is enabled, a graph frame sent
 * once per millisecond of audio. accumulateVisualMeterSample is the per-sample entry. It keeps
 * peaks and the operating points, and runs a band and onset analysis of the dry input.
 * sendMeterFrame and sendTelemetryFrame turn the gathered sums into frames, push them through the
 * single-producer rings and clear the sums for the next frame. A lost telemetry frame starts a new
 * segment, which also restarts the analysis and the key level.
 */
#include "dsp/maths/TwoLanes.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <cmath>

namespace
{
// The floor of 1e-8 turns silence into -160 dB instead of minus infinity; callers clamp further
// where their meters need it.
double levelDb (double magnitude)
{
    return 20.0 * std::log10 (std::max (magnitude, 1.0e-8));
}

// This is 3x² - 2x³, flat at both ends; callers pass x already clamped to 0..1, and x = 0.5 gives
// 0.5.
double smoothstep (double x)
{
    return (3.0 - 2.0 * x) * x * x;
}

// Single-producer side of a ring that keeps one slot free: the record is copied in before the
// advanced write position publishes it to the reader.
template <typename Frame, std::size_t size>
bool pushFrame (FifoPositions& positions, std::array<Frame, size>& slots, const Frame& frame)
{
    // Only this thread stores writeIndex, so a relaxed load sees its own last store. The acquire
    // on readIndex pairs with the reader's release, so a slot the reader has freed is finished
    // with before it is overwritten here.
    const int write = positions.writeIndex.load (std::memory_order_relaxed);
    const int next = (write + 1) % static_cast<int> (size);
    // Full when the next position would meet the reader, so at most size - 1 frames wait; a full
    // ring leaves the slots untouched and the frame is dropped.
    if (next == positions.readIndex.load (std::memory_order_acquire))
        return false;

    slots[static_cast<std::size_t> (write)] = frame;
    positions.writeIndex.store (next, std::memory_order_release);
    return true;
}

// Onset energy between -66 dB and -36 dB maps onto 0..1.
constexpr double onsetEnergyFloor = 2.51188643150958e-7;
// u1 below is (fast envelope - floor) / span, so an envelope at the floor gives 0 and one at floor
// + span gives 1.
constexpr double onsetEnergySpan = 2.5093745450780705e-4;
} // namespace

void TarnwickDSP::accumulateVisualMeterSample (const NativePostFrame& frame, StereoSample output,
                                               const HostSampleMeterLatch& meters, bool externalKeyActive)
{
    // The operating point within the meters' ranges, two values at a time.
    const auto& point = meters.operatingPoint;
    // The lower bounds differ per lane and the one-value bound 24 caps both lanes: reduction lands
    // in 0..24 dB and the detector in -96..24 dB.
    const TwoLanes reductionAndDetector =
        clamp (TwoLanes (meters.peakReductionDb, point[0]), TwoLanes (0.0, -96.0), TwoLanes (24.0));
    const TwoLanes thresholdAndOver =
        clamp (TwoLanes (point[1], point[2]), TwoLanes (-48.0, -96.0), TwoLanes (6.0, 48.0));
    const TwoLanes kneeAndRatio = clamp (TwoLanes (point[3], point[4]), TwoLanes (0.05, 1.01), TwoLanes (20.0));
    // Bypass shows no reduction, the detector at the floor and a fixed over value, while
    // threshold, knee and ratio still follow the operating point.
    const double reduction = bypassed ? 0.0 : reductionAndDetector.first();
    const double threshold = thresholdAndOver.first();
    const double over = bypassed ? -24.0 : thresholdAndOver.second();
    const double detector = bypassed ? -96.0 : reductionAndDetector.second();
    const double knee = kneeAndRatio.first();
    const double clampedRatio = kneeAndRatio.second();

    const double inputMagnitude = std::max (std::abs (frame.trimmedInputL), std::abs (frame.trimmedInputR));
    const double outputMagnitude = std::max (std::abs (output.left), std::abs (output.right));
    pendingMeter.inputPeak = std::max (pendingMeter.inputPeak, inputMagnitude);
    pendingMeter.outputPeak = std::max (pendingMeter.outputPeak, outputMagnitude);

    // Reduction is at least 0 and peakGrDb starts at 0, so the first sample of a frame always
    // records a point. The <= lets later samples win ties.
    if (pendingMeter.peakGrDb <= reduction)
    {
        pendingMeter.peakGrDb = reduction;
        pendingMeter.inputAtPeakGr = inputMagnitude;
        pendingMeter.grDetectorLevelDb = detector;
        pendingMeter.grThresholdDb = threshold;
        pendingMeter.grOverDb = over;
        pendingMeter.grKneeDb = knee;
        pendingMeter.grRatio = clampedRatio;
    }
    // Over is clamped to at least -96, or is -24 under bypass, and maxOverDb starts at -96, so
    // this point too is recorded on a frame's first sample.
    if (over >= pendingMeter.maxOverDb)
    {
        pendingMeter.maxOverDb = over;
        pendingMeter.overDetectorLevelDb = detector;
        pendingMeter.overThresholdDb = threshold;
        pendingMeter.overKneeDb = knee;
        pendingMeter.overRatio = clampedRatio;
    }

    // Any keyed sample marks the whole frame as keyed. The two gains below take the latest
    // sample's value, not a peak.
    pendingMeter.externalKey = pendingMeter.externalKey || externalKeyActive;
    pendingMeter.matchGainDb = bypassed ? 0.0 : levelMatch.matchAppliedDb;
    pendingMeter.autoInputGainDb = bypassed ? 0.0 : autoInputGain.autoGainAppliedDb;
    if (externalKeyActive)
        pendingMeter.keyedDetectorMaxDb = std::max (pendingMeter.keyedDetectorMaxDb, detector);

    // restart() leaves the position alone, so it keeps counting across segments and while
    // telemetry is off.
    ++telemetry.samplePosition;

    if (! telemetryEnabled.load (std::memory_order_relaxed))
    {
        // Clearing this makes the next enable start a fresh segment, so the graph never joins
        // levels across the time telemetry was off.
        telemetry.captureStarted = false;
    }
    else
    {
        if (! telemetry.captureStarted)
        {
            telemetry.captureStarted = true;
            startNewTelemetrySegment();
        }

        // Rises at once to a louder sample and falls by telemetryEnvReleaseCoeff of the gap per
        // quieter one.
        double envelope = inputMagnitude;
        if (envelope < telemetry.inputEnv)
            envelope = telemetry.inputEnv + (envelope - telemetry.inputEnv) * telemetryEnvReleaseCoeff;
        telemetry.inputEnv = std::clamp (envelope, 0.0, 16.0);

        // At the 0.035 floor the frame's reduction would be about 29 dB, which sendTelemetryFrame
        // then clamps to 24.
        const double gain = bypassed ? 1.0 : std::clamp (meters.meanGain(), 0.035, 1.0);

        const double dryInputL = frame.dryInputL;
        const double dryInputR = frame.dryInputR;
        const double dryL = std::clamp (dryInputL, -16.0, 16.0);
        const double dryR = std::clamp (dryInputR, -16.0, 16.0);
        // The first sample of a frame sets min and max itself, so the zeros clearFrameSums leaves
        // never show, as they would on a frame of positive samples.
        const bool firstOfFrame = telemetry.frameSamples == 0;
        telemetry.waveformMin = firstOfFrame ? std::min (dryL, dryR) : std::min ({ telemetry.waveformMin, dryL, dryR });
        telemetry.waveformMax = firstOfFrame ? std::max (dryL, dryR) : std::max ({ telemetry.waveformMax, dryL, dryR });

        // Five low-passes per channel; the bands are their differences, the top band the rest.
        double previousL = 0.0;
        double previousR = 0.0;
        // The band signals telescope, so the six bands sum back to the dry input; each band's
        // energy is the mean of its left and right squares.
        for (std::size_t k = 0; k < telemetry.bandLowpassL.size(); ++k)
        {
            telemetry.bandLowpassL[k] += (dryInputL - telemetry.bandLowpassL[k]) * telemetryBandCoeffs[k];
            telemetry.bandLowpassR[k] += (dryInputR - telemetry.bandLowpassR[k]) * telemetryBandCoeffs[k];
            const double bandL = telemetry.bandLowpassL[k] - previousL;
            const double bandR = telemetry.bandLowpassR[k] - previousR;
            telemetry.bandEnergy[k] += (bandL * bandL + bandR * bandR) * 0.5;
            previousL = telemetry.bandLowpassL[k];
            previousR = telemetry.bandLowpassR[k];
        }
        const double topL = dryInputL - previousL;
        const double topR = dryInputR - previousR;
        telemetry.bandEnergy[5] += (topL * topL + topR * topR) * 0.5;

        // Onsets: the top of the spectrum above 4 kHz, high-passed again at 5.5 kHz, against its own slow envelope.
        const double highL = dryInputL - telemetry.bandLowpassL[3];
        const double highR = dryInputR - telemetry.bandLowpassR[3];
        telemetry.onsetLowpassL += (highL - telemetry.onsetLowpassL) * telemetryOnsetFilterCoeff;
        telemetry.onsetLowpassR += (highR - telemetry.onsetLowpassR) * telemetryOnsetFilterCoeff;
        const double transientL = highL - telemetry.onsetLowpassL;
        const double transientR = highR - telemetry.onsetLowpassR;
        const double energy = (transientL * transientL + transientR * transientR) * 0.5;

        // Uses separate coefficients for rising and falling energy and never goes below zero.
        const auto follow = [energy] (double& env, double rise, double fall)
        { env = std::max (env + (energy - env) * (energy > env ? rise : fall), 0.0); };
        follow (telemetry.onsetFastEnv, telemetryOnsetFastAttackCoeff, telemetryOnsetFastReleaseCoeff);
        follow (telemetry.onsetSlowEnv, telemetryOnsetSlowAttackCoeff, telemetryOnsetSlowReleaseCoeff);

        const double u1 = std::clamp ((telemetry.onsetFastEnv - onsetEnergyFloor) / onsetEnergySpan, 0.0, 1.0);
        // Rise is the fast envelope's excess over the slow one, relative to the fast one. With
        // fast = 2 × slow, rise = 0.5, u2 = 0.44 / 0.58 ≈ 0.76 and smoothstep gives ≈ 0.85. The
        // frame keeps the largest product of both factors.
        const double rise = std::min (std::max (telemetry.onsetFastEnv - telemetry.onsetSlowEnv, 0.0) /
                                          std::max (telemetry.onsetFastEnv, 1.0e-12),
                                      1.0);
        const double u2 = std::clamp ((rise - 0.06) / 0.58, 0.0, 1.0);
        telemetry.maxOnset = std::max (telemetry.maxOnset, smoothstep (u1) * smoothstep (u2));

        telemetry.inputEnvSum += telemetry.inputEnv;
        telemetry.gainSum += gain;
        ++telemetry.frameSamples;

        // The key level averages only keyed, unbypassed samples, and keyUsed tells
        // sendTelemetryFrame whether there were any.
        if (externalKeyActive && ! bypassed)
        {
            telemetry.keyUsed = true;
            telemetry.keyEnvSum += std::clamp (keyLevel.keyLevelEnv, 0.0, 16.0);
            ++telemetry.keyCount;
        }

        // Adding 1000 per sample and subtracting the rate gives one frame per millisecond without
        // drift: at 44100 Hz, mostly 44 samples with a 45th now and then, 44.1 on average.
        telemetry.clock += 1000.0;
        if (telemetry.clock >= sampleRate)
        {
            telemetry.clock -= sampleRate;
            sendTelemetryFrame();
        }
    }

    // Meter frames keep going whether telemetry is on or off.
    if (++pendingMeter.sampleCount >= meterSamplesPerFrame)
        sendMeterFrame();
}

void TarnwickDSP::sendTelemetryFrame()
{
    // The floor of 1 guards the averages below against division by zero.
    const double n = std::max (telemetry.frameSamples, 1);

    GraphTelemetryFrame frame;
    frame.samplePosition = telemetry.samplePosition;
    frame.segmentId = telemetry.segmentId;
    frame.sampleRate = static_cast<float> (sampleRate);
    frame.waveformMin = static_cast<float> (std::clamp (telemetry.waveformMin, -16.0, 16.0));
    frame.waveformMax = static_cast<float> (std::clamp (telemetry.waveformMax, -16.0, 16.0));
    for (std::size_t k = 0; k < frame.bandRms.size(); ++k)
        frame.bandRms[k] = static_cast<float> (std::sqrt (std::max (telemetry.bandEnergy[k] / n, 0.0)));
    frame.transientStrength = static_cast<float> (telemetry.maxOnset);
    frame.inputLevelDb =
        static_cast<float> (std::clamp (levelDb (std::clamp (telemetry.inputEnvSum / n, 0.0, 16.0)), -96.0, 24.0));
    // Reduction comes from the mean linear gain, not the mean dB: a mean gain of 0.5 shows as
    // about 6.02 dB.
    frame.gainReductionDb =
        bypassed ? 0.0f
                 : static_cast<float> (
                       std::clamp (-20.0 * std::log10 (std::clamp (telemetry.gainSum / n, 0.035, 1.0)), 0.0, 24.0));
    frame.keyLevelDb = telemetry.keyUsed
                           ? static_cast<float> (std::clamp (
                                 levelDb (telemetry.keyEnvSum / std::max (telemetry.keyCount, 1)), -96.0, 24.0))
                           : -96.0f;
    frame.externalKeyActive = telemetry.keyUsed ? 1 : 0;
    frame.bypassed = bypassed ? 1 : 0;

    // The first lost frame breaks the run: later frames belong to a new segment, so the graph shows
    // a gap instead of joining levels across the missing time.
    if (! pushFrame (telemetryFifo, telemetryFifoFrames, frame) && ! telemetryFifoOverflowed.exchange (true))
    {
        // This happens only when the flag was not already set, since exchange returns its old
        // value; while it stays set, later lost frames fall through and just drop their sums.
        startNewTelemetrySegment();
        // Returns early because the restart above has already cleared the frame's sums.
        return;
    }

    telemetry.clearFrameSums();
}

void TarnwickDSP::sendMeterFrame()
{
    // Under 0.01 dB of reduction the frame shows the point of largest excess instead, and the
    // input at peak falls back to the input peak.
    const bool reduced = pendingMeter.peakGrDb > 0.01;

    VisualMeterFrame frame;
    frame.inputPeakDb = static_cast<float> (levelDb (pendingMeter.inputPeak));
    frame.outputPeakDb = static_cast<float> (levelDb (pendingMeter.outputPeak));
    frame.inputAtPeakGrDb = reduced ? static_cast<float> (levelDb (pendingMeter.inputAtPeakGr)) : frame.inputPeakDb;
    frame.gainReductionDb = static_cast<float> (pendingMeter.peakGrDb);
    frame.detectorLevelDb =
        static_cast<float> (reduced ? pendingMeter.grDetectorLevelDb : pendingMeter.overDetectorLevelDb);
    frame.thresholdDb = static_cast<float> (reduced ? pendingMeter.grThresholdDb : pendingMeter.overThresholdDb);
    frame.overThresholdDb = static_cast<float> (reduced ? pendingMeter.grOverDb : pendingMeter.maxOverDb);
    frame.kneeDb = static_cast<float> (reduced ? pendingMeter.grKneeDb : pendingMeter.overKneeDb);
    frame.ratio = static_cast<float> (reduced ? pendingMeter.grRatio : pendingMeter.overRatio);
    frame.externalKeyPeakDb = pendingMeter.externalKey ? static_cast<float> (pendingMeter.keyedDetectorMaxDb) : -96.0f;
    frame.matchGainDb = static_cast<float> (std::clamp (pendingMeter.matchGainDb, -24.0, 8.75));
    frame.autoInputGainDb = static_cast<float> (std::clamp (pendingMeter.autoInputGainDb, -12.0, 24.0));
    // Uses the samples actually gathered: 1470 samples at 44100 Hz give 1/30 s.
    frame.durationSeconds = static_cast<float> (pendingMeter.sampleCount / sampleRate);
    frame.externalKeyActive = pendingMeter.externalKey;
    frame.bypassed = bypassed;

    // A full ring drops the frame and raises the flag; the pending frame restarts either way.
    if (! pushFrame (meterFifo, meterFifoFrames, frame))
        meterFifoOverflowed.store (true);

    restartPendingMeterFrame();
}

void TarnwickDSP::restartPendingMeterFrame()
{
    // Seeds the empty frame with the latched knee and ratio and the gains in force, so a frame
    // that records nothing still shows current values.
    pendingMeter.restart (operatingPointLatch.latchedKneeDb, operatingPointLatch.latchedRatio,
                          bypassed ? 0.0 : levelMatch.matchAppliedDb, bypassed ? 0.0 : autoInputGain.autoGainAppliedDb);
}

// The key level the telemetry shows restarts with it.
void TarnwickDSP::restartTelemetryAccumulators()
{
    telemetry.restart();
    keyLevel.reset();
}

void TarnwickDSP::startNewTelemetrySegment()
{
    // Unsigned arithmetic wraps without overflow; 0 is never a valid segment.
    auto next = static_cast<std::uint32_t> (telemetry.segmentId) + 1u;
    if (next == 0u)
        next = 1u;
    telemetry.segmentId = static_cast<std::int32_t> (next);
    // The filters and envelopes start from silence in the new segment, so no state from before the
    // gap leaks into it.
    restartTelemetryAccumulators();
}
