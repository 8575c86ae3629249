#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
template <typename T>
const T* advanced (const T* pointer, int offset)
{
    return pointer != nullptr ? pointer + offset : nullptr;
}

template <typename T>
T* advanced (T* pointer, int offset)
{
    return pointer != nullptr ? pointer + offset : nullptr;
}

// A missing channel reads as silence, and so does a non-finite sample from the host: once inside,
// it would reach the output through the dry path of the mix and the bypass blend.
template <typename T>
double sampleAt (const T* pointer, int index)
{
    if (pointer == nullptr)
        return 0.0;
    const auto sample = static_cast<double> (pointer[index]);
    return std::isfinite (sample) ? sample : 0.0;
}

// What the output stage and the meters read of the front end and the core besides the frame and
// the colour stage's results, as it stood after one host sample.
struct CoreReadings
{
    double inputPeakEnvelope = 0.0;
    double gainApplied = 1.0;
    OperatingPointLatch operatingPoint;

    // The core's part, taken after the sample's feedback chain; its reduction is replaced by the
    // one the pass after the chain takes.
    void takeCore (const TarnwickDSP& engine)
    {
        gainApplied = engine.finalGain.gainApplied;
        operatingPoint = engine.operatingPointLatch;
    }

    void putBack (TarnwickDSP& engine) const
    {
        engine.autoInputGain.autoGainPeakEnv = inputPeakEnvelope;
        engine.finalGain.gainApplied = gainApplied;
        engine.operatingPointLatch = operatingPoint;
    }
};
} // namespace

template <typename T>
void TarnwickDSP::processBlockTyped (const T* inL, const T* inR, const T* keyL, const T* keyR, T* outL, T* outR,
                                     int numSamples, bool useExternalKey)
{
    const juce::ScopedNoDenormals noDenormals;

    if (inL == nullptr || inR == nullptr || outL == nullptr || numSamples < 1)
        return;

    // Before the first preparation the scratch buffers are empty: nothing can be processed.
    const int chunkLimit =
        std::min ({ maxBlockSize, oversampleBuffer.getNumSamples(), static_cast<int> (hostSampleRecords.size()) });
    if (chunkLimit < 1)
        return;

    if (numSamples > chunkLimit)
    {
        for (int start = 0; start < numSamples; start += chunkLimit)
            processBlockTyped (inL + start, inR + start, advanced (keyL, start), advanced (keyR, start), outL + start,
                               advanced (outR, start), std::min (chunkLimit, numSamples - start), useExternalKey);
        return;
    }

    auto* oversampler = oversamplingFactor == 4   ? oversampler4x.get()
                        : oversamplingFactor == 2 ? oversampler2x.get()
                                                  : nullptr;
    if (oversampler == nullptr)
    {
        processNativeBlock (inL, inR, keyL, keyR, outL, outR, numSamples, useExternalKey);
        return;
    }

    // A stability recovery ends the oversampled pass early; the rest of the block then runs again
    // from the inputs on the reset engine, so only the sample that tripped the guard is lost. That
    // rerun happens once: later trips in the block play on, so a block never costs more than two.
    const int done =
        processOversampledBlock (*oversampler, inL, inR, keyL, keyR, outL, outR, numSamples, useExternalKey, true);
    if (done < numSamples)
        processOversampledBlock (*oversampler, inL + done, inR + done, advanced (keyL, done), advanced (keyR, done),
                                 outL + done, advanced (outR, done), numSamples - done, useExternalKey, false);
}

// The native path runs the front end, the input passes and the feedback chain over a stretch of
// host samples, the colour stage over the stretch at once, then the output stage sample by sample.
// The output stage reads the core's latches, its gain and the front end's peak envelope as they
// stood after its own sample: they are kept per sample and put back before it.
template <typename T>
void TarnwickDSP::processNativeBlock (const T* inL, const T* inR, const T* keyL, const T* keyR, T* outL, T* outR,
                                      int numSamples, bool useExternalKey)
{
    using Frame = PairedOversampler::Frame;
    std::array<Frame, coreStretchLength> audio {}, key {}, wet {}, removed {};
    std::array<NativePostFrame, coreStretchLength> frames {};
    std::array<CoreReadings, coreStretchLength> readings {};

    const MatchSettings settings = matchSettings();
    for (int first = 0; first < numSamples;)
    {
        int count = nativeStretchLength (numSamples - first, useExternalKey);

        // Over more than one sample the front end is at rest and runs ahead of the core.
        for (int i = 0; i < count; ++i)
        {
            const auto s = static_cast<size_t> (i);
            audio[s] = { sampleAt (inL, first + i), sampleAt (inR, first + i) };
            key[s] = useExternalKey ? Frame { sampleAt (keyL, first + i), sampleAt (keyR, first + i) } : audio[s];
            frames[s] = i > 0 ? advanceNativeFrameAtRest (audio[s].left, audio[s].right)
                              : advanceNativeFrame (audio[s].left, audio[s].right);
            readings[s].inputPeakEnvelope = autoInputGain.autoGainPeakEnv;
        }
        // The input passes run over the stretch too while the key's stages rest: then the chain
        // moves nothing they read, and the front end at rest gives every sample the same input gain.
        const bool passesAhead = count > 1 && keyStagesAtRest (useExternalKey);
        if (passesAhead)
            runInputPasses (audio.data(), key.data(), frames[0].inputGain, frames[0].inputGain, count, false);
        // The model is the same for the whole stretch: the front end has run over it.
        withModel (styleIndex,
                   [&] (auto model)
                   {
                       refreshChainTerms<decltype (model)::value> (useExternalKey);
                       for (int i = 0; i < count; ++i)
                       {
                           const auto s = static_cast<size_t> (i);
                           const double g = frames[s].inputGain;
                           if (! passesAhead)
                               runInputPasses (&audio[s], &key[s], g, useExternalKey ? 1.0 : g, 1, useExternalKey);
                           feedbackChain<decltype (model)::value> (passesAhead ? i : 0, useExternalKey, i);
                           readings[s].takeCore (*this);
                       }
                   });
        takeFinalReductions (count);
        for (int i = 0; i < count; ++i)
            readings[static_cast<size_t> (i)].operatingPoint.latchedGainReductionDb = colourRecord.finalReductionDb[i];
        runColourStretch (colourRecord, count, wet.data(), removed.data());

        for (int i = 0; i < count; ++i)
        {
            const auto s = static_cast<size_t> (i);
            readings[s].putBack (*this);
            const auto& frame = frames[s];
            const auto recoveriesBefore = stabilityRecoveries;
            const auto out =
                finishNativeFrame (wet[s].left, wet[s].right, removed[s].left, removed[s].right, frame, settings);

            outL[first + i] = static_cast<T> (out.left);
            if (outR != nullptr)
                outR[first + i] = static_cast<T> (out.right);

            HostSampleMeterLatch meters;
            meters.peakReductionDb = operatingPointLatch.latchedGainReductionDb;
            meters.operatingPoint = latchedOperatingPoint();
            meters.gainSum = meterGain();
            meters.count = 1;
            accumulateVisualMeterSample (frame, out, meters, operatingPointLatch.latchedExternalKey);

            // A stability recovery resets all that the stretch's later samples moved in the front
            // end and the core (at rest, the front end moves nothing the reset keeps): they run
            // again from their inputs on the reset engine.
            if (stabilityRecoveries != recoveriesBefore)
                count = i + 1;
        }
        first += count;
    }
}

// More than one host sample only where the output stage reads nothing that a later sample of the
// stretch moves, besides what the native path keeps per sample: the front end at rest, the output
// EQ's curve designed, no key level (the telemetry's restart clears it, and the chain reads it), and
// the stretch ending on the stability guard's next test of the whole state.
int TarnwickDSP::nativeStretchLength (int remaining, bool useExternalKey) const
{
    if (useExternalKey || keyLevel.keyLevelEnv != 0.0 || ! frontEndIndependentOfCore() || curveRedesignPending())
        return 1;
    return std::min ({ remaining, coreStretchLength, samplesThroughStateCheck() });
}

// Returns the number of native samples finished: all of them, or, when asked to stop at a recovery,
// up to and including the sample at which the stability guard reset the engine (the reset clears
// the oversampled block still pending).
template <typename T>
int TarnwickDSP::processOversampledBlock (PairedOversampler& oversampler, const T* inL, const T* inR, const T* keyL,
                                          const T* keyR, T* outL, T* outR, int numSamples, bool useExternalKey,
                                          bool stopAtRecovery)
{
    const int factor = oversamplingFactor;
    double* nativeL = oversampleBuffer.getWritePointer (0);
    double* nativeR = oversampleBuffer.getWritePointer (1);
    double* nativeKeyL = oversampleBuffer.getWritePointer (2);
    double* nativeKeyR = oversampleBuffer.getWritePointer (3);
    for (int i = 0; i < numSamples; ++i)
    {
        nativeL[i] = sampleAt (inL, i);
        nativeR[i] = sampleAt (inR, i);
    }
    if (useExternalKey)
        for (int i = 0; i < numSamples; ++i)
        {
            nativeKeyL[i] = sampleAt (keyL, i);
            nativeKeyR[i] = sampleAt (keyR, i);
        }

    oversampler.processUp (nativeL, nativeR, useExternalKey ? nativeKeyL : nullptr,
                           useExternalKey ? nativeKeyR : nullptr, numSamples);
    auto* programme = oversampler.programme();
    const auto* key = oversampler.keyInput();
    auto* removed = oversampler.key();

    HostSampleRecord* records = hostSampleRecords.data();

    // The native buffers still hold the host samples as read above. The core's feedback chain runs
    // over a stretch of host samples, then its colour stage over the same stretch. The front end runs
    // over the stretch ahead of the chain whenever nothing passes between them within it; at rest
    // after the stretch's first step.
    for (int first = 0; first < numSamples; first += coreStretchLength)
    {
        const int end = std::min (first + coreStretchLength, numSamples);
        const int stretchStart = first * factor;
        const bool frontEndAhead = frontEndIndependentOfCore();
        if (frontEndAhead)
        {
            records[first].frame = advanceNativeFrame (nativeL[first], nativeR[first]);
            for (int m = first + 1; m < end; ++m)
                records[m].frame = advanceNativeFrameAtRest (nativeL[m], nativeR[m]);
        }
        // With the key's stages at rest too, the chain moves nothing the input passes read, and every
        // host sample of the stretch has the same input gain: the passes run over the whole stretch,
        // and so does the chain, whose terms the front end has already settled for it.
        const int stretchSamples = (end - first) * factor;
        const OperatingPoint pointBeforeStretch = latchedOperatingPoint();
        if (frontEndAhead && keyStagesAtRest (useExternalKey))
        {
            const double g = records[first].frame.inputGain;
            runInputPasses (programme + stretchStart, key + stretchStart, g, g, stretchSamples, false);
            runFeedbackChain (0, stretchSamples, useExternalKey, 0);
        }
        else
            for (int m = first; m < end; ++m)
            {
                auto& record = records[m];
                if (! frontEndAhead)
                    record.frame = advanceNativeFrame (nativeL[m], nativeR[m]);

                const double g = record.frame.inputGain;
                const int hostSampleStart = m * factor;
                runInputPasses (programme + hostSampleStart, key + hostSampleStart, g, useExternalKey ? 1.0 : g, factor,
                                useExternalKey);
                runFeedbackChain (0, factor, useExternalKey, hostSampleStart - stretchStart);
            }

        // The passes after the chain: the final reductions, each host sample's meters, the colour stage.
        takeFinalReductions (stretchSamples);
        latchStretchMeters (records + first, end - first, factor, pointBeforeStretch);
        runColourStretch (colourRecord, stretchSamples, programme + stretchStart, removed + stretchStart);
    }

    oversampler.processDown (numSamples);
    const auto* wet = oversampler.wetOutput();
    const auto* removedOutput = oversampler.removedOutput();

    const MatchSettings settings = matchSettings();
    for (int m = 0; m < numSamples; ++m)
    {
        const HostSampleRecord& record = records[m];
        const auto recoveriesBefore = stabilityRecoveries;
        const auto out = finishNativeFrame (wet[m].left, wet[m].right, removedOutput[m].left, removedOutput[m].right,
                                            record.frame, settings);
        outL[m] = static_cast<T> (out.left);
        if (outR != nullptr)
            outR[m] = static_cast<T> (out.right);

        accumulateVisualMeterSample (record.frame, out, record.meters, operatingPointLatch.latchedExternalKey);

        // A recovery drops the rest of the pending block: its samples play silence through the
        // reset output stage.
        if (stabilityRecoveries != recoveriesBefore)
        {
            if (stopAtRecovery)
                return m + 1;
            std::fill (records + m + 1, records + numSamples, HostSampleRecord {});
        }
    }
    return numSamples;
}

void TarnwickDSP::resetOversamplers()
{
    if (oversampler2x != nullptr)
        oversampler2x->reset();
    if (oversampler4x != nullptr)
        oversampler4x->reset();
    if (! oversampleBuffer.hasBeenCleared())
        oversampleBuffer.clear();
}

template void TarnwickDSP::processBlockTyped<float> (const float*, const float*, const float*, const float*, float*,
                                                     float*, int, bool);
template void TarnwickDSP::processBlockTyped<double> (const double*, const double*, const double*, const double*,
                                                      double*, double*, int, bool);
