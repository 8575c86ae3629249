#include "dsp/gain/BandGainsStage.h"
#include "dsp/gain/GainComputerStage.h"
#include "dsp/maths/CoreMath.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>

using coremath::decibels;

// The compressor core. Each line is one stage; the stages live in Detector.cpp, AutoInputGain.cpp,
// GainComputerStage.h, KeyCalibration.cpp, BandGainsStage.h, and for the colour stage Saturation.cpp and
// one file per model (Model0Colour.cpp, Model1Colour.cpp, Model2Colour.cpp). An internal sample
// passes three parts in turn:
// - the input passes, which depend on the input alone: the block driver runs each over all internal
//   samples of a host sample before the chain takes the first of them (the host sample's input gain
//   follows the model statistics, so the passes go no further ahead than one host sample, except
//   while the front end and the key's stages rest: then over a stretch);
// - the feedback chain, whose final gain the next sample's chain reads: the only sample-by-sample loop;
// - the passes after the chain, whose results nothing in the chain reads back: the block driver runs
//   them over a stretch of samples after the chain: the final reductions in dB, the meter latches
//   (the oversampled driver; the native one takes each sample's meters as it finishes it) and the
//   colour stage.
TarnwickDSP::StereoSample TarnwickDSP::processInternalOversampled (double inL, double inR, double keyL, double keyR,
                                                                   bool useExternalKey)
{
    const PairedOversampler::Frame audio { inL, inR };
    const PairedOversampler::Frame key { keyL, keyR };
    runInputPasses (&audio, &key, 1.0, 1.0, 1, useExternalKey);
    runFeedbackChain (0, 1, useExternalKey, 0);
    takeFinalReductions (1);
    return applyColour();
}

TarnwickDSP::StereoSample TarnwickDSP::applyColour()
{
    PairedOversampler::Frame wet;
    PairedOversampler::Frame removed;
    runColourStretch (colourRecord, 1, &wet, &removed);
    return { wet.left, wet.right };
}

void TarnwickDSP::runInputPasses (const PairedOversampler::Frame* audio, const PairedOversampler::Frame* key,
                                  double audioGain, double keyGain, int count, bool useExternalKey)
{
    // Once per host sample: the context and the terms that change no faster.
    refreshCoreContext (useExternalKey);
    refreshHostSampleTerms (useExternalKey);

    // Per sample, in one loop: delay and key routing, side-chain filter, detector peak. Then over the
    // passes' samples: the key bands, and their levels.
    const int delay = limitedCoreDelay();
    if (delay == 0 && ! useExternalKey && ! hostTerms.sideChainFilterOn)
        routeUndelayedProgramme (audio, key, audioGain, keyGain, count);
    else
        for (int i = 0; i < count; ++i)
        {
            auto& input = routedInputs[static_cast<size_t> (i)];
            routeCoreInput (audio[i], key[i], audioGain, keyGain, delay, useExternalKey, input);
            if (hostTerms.sideChainFilterOn)
                highPassKey (input);
            formDetectorPeak (input, useExternalKey);
        }
    // Model 2 under the external key reads no band levels.
    if (useExternalKey && styleIndex == 2)
        splitKeyBands<false> (count);
    else
        splitKeyBands<true> (count);
}

// The model is chosen once for the host sample's internal samples, not per sample.
void TarnwickDSP::runFeedbackChain (int first, int count, bool useExternalKey, int colourSlot)
{
    withModel (styleIndex,
               [&] (auto model)
               {
                   refreshChainTerms<decltype (model)::value> (useExternalKey);
                   for (int i = 0; i < count; ++i)
                   {
                       feedbackChain<decltype (model)::value> (first + i, useExternalKey, colourSlot + i);
                       operatingPoints[static_cast<size_t> (colourSlot + i)] = latchedOperatingPoint();
                   }
               });
}

// Nothing in the chain moves these, so its samples share them: a caller of the chain takes them
// once before a run of samples whose front end has advanced.
template <int Model>
void TarnwickDSP::refreshChainTerms (bool useExternalKey)
{
    const double weight = autoInputGain.autoInputWeight;
    chainTerms.lookAhead = lookAheadEnabled && ! useExternalKey ? 1.0 : 0.0;
    chainTerms.autoTrimShare = 1.0 - weight;
    chainTerms.driveCurve = coremath::smoothstep (driveAmount);
    chainTerms.autoGainOff = weight <= 0.02;
    chainTerms.autoGainSettled = chainTerms.autoGainOff || weight >= 0.98;
    chainTerms.grooveHoldResting = grooveHoldResting();
    chainTerms.keyEmphasisResting = Model != 1 && keyEmphasis.atRest();
    if constexpr (Model == 0)
        chainTerms.model0LowScale = scHPFIndex == 0.0 ? 0.74 : 1.0;
    if constexpr (Model == 1)
        chainTerms.model1Drive = Model1DriveTerms::of (driveAmount);
}

template <int Model>
void TarnwickDSP::feedbackChain (int index, bool useExternalKey, int colourSlot)
{
    auto& sample = coreSamples[static_cast<size_t> (Model)];
    sample.externalKey = useExternalKey;
    takeInputPasses (sample, index);

    // The external key's gain and the model statistics that steer the automatic gain.
    if (! hostTerms.keyStagesAtRest)
        updateExternalKeyGain (useExternalKey);
    updateModelStatistics<Model> (sample);

    // The model's detector; the others' state drifts toward idle.
    detectModel<Model> (sample);
    decayIdleModels();

    // Gain computer, external-key calibration, band gains and the final gain.
    computeGain<Model> (sample);
    if (! hostTerms.keyStagesAtRest)
        updateAutoExternalKeyCalibration (sample.measuredLevelDb, sample.keyPeak, sample.gainReductionDb,
                                          useExternalKey);
    advanceTimeRecomputeCounter (sample);
    applyBandGainsAndGrooveHold<Model> (sample);

    // What the saturation, colour and output clip will read.
    recordColourInput<Model> (sample, colourSlot);
}

template void TarnwickDSP::refreshChainTerms<0> (bool);
template void TarnwickDSP::refreshChainTerms<1> (bool);
template void TarnwickDSP::refreshChainTerms<2> (bool);
template void TarnwickDSP::feedbackChain<0> (int, bool, int);
template void TarnwickDSP::feedbackChain<1> (int, bool, int);
template void TarnwickDSP::feedbackChain<2> (int, bool, int);

TarnwickDSP::OperatingPoint TarnwickDSP::latchedOperatingPoint() const
{
    return { operatingPointLatch.latchedDetectorLevelDb, operatingPointLatch.latchedThresholdDb,
             operatingPointLatch.latchedOverDb, operatingPointLatch.latchedKneeDb, operatingPointLatch.latchedRatio };
}

// The final gain lies within minimumGain..1 (or is NaN), so its reduction is never negative.
// Nothing in the chain reads it back, so the logarithms run here, over the stretch, off the
// chain's path from one sample to the next.
void TarnwickDSP::takeFinalReductions (int count)
{
    auto& record = colourRecord;
    for (int i = 0; i < count; ++i)
        record.finalReductionDb[i] = -decibels (record.gain[i]);
    operatingPointLatch.latchedGainReductionDb = record.finalReductionDb[count - 1];
}

// Per host sample of a stretch, from what the chain recorded of its factor internal samples: the
// meters show the operating point of the sample with the deepest reduction, ties going to the later
// one; a NaN reduction never latches, so a host sample whose reductions are all NaN keeps the point
// as it stood before it. The chain's final smoother has left the applied gain within the meters'
// range (or NaN), so neither it nor the reduction is clamped again here.
void TarnwickDSP::latchStretchMeters (HostSampleRecord* hostSamples, int count, int factor,
                                      const OperatingPoint& pointBefore) const
{
    const auto& record = colourRecord;
    const OperatingPoint* before = &pointBefore;
    for (int m = 0; m < count; ++m)
    {
        // Latched by reference and written once at the end: the record is not built in a copy.
        double peakReductionDb = 0.0;
        double gainSum = 0.0;
        const OperatingPoint* point = before;
        const int end = (m + 1) * factor;
        for (int slot = m * factor; slot < end; ++slot)
        {
            gainSum += record.gain[slot];
            if (record.finalReductionDb[slot] >= peakReductionDb)
            {
                peakReductionDb = record.finalReductionDb[slot];
                point = &operatingPoints[static_cast<size_t> (slot)];
            }
        }
        auto& meters = hostSamples[m].meters;
        meters.peakReductionDb = peakReductionDb;
        meters.operatingPoint = *point;
        meters.gainSum = gainSum;
        meters.count = factor;
        meters.bypassed = bypassed;
        before = &operatingPoints[static_cast<size_t> (end - 1)];
    }
}

void TarnwickDSP::runColourStretch (ColourStretchRecord& record, int count, PairedOversampler::Frame* wet,
                                    PairedOversampler::Frame* removed)
{
    if (count < 1)
        return;
    record.padOddStretch (count);
    withModel (styleIndex,
               [&] (auto model)
               {
                   if (count == 1)
                       applyColourStretch<decltype (model)::value, 1> (record, count, wet, removed);
                   else
                       applyColourStretch<decltype (model)::value, maxColourStretch> (record, count, wet, removed);
               });
    colourState.deltaL = removed[count - 1].left;
    colourState.deltaR = removed[count - 1].right;
}

template <int Model, int Capacity>
void TarnwickDSP::applyColourStretch (const ColourStretchRecord& record, int count, PairedOversampler::Frame* wet,
                                      PairedOversampler::Frame* removed)
{
    if constexpr (Model == 0)
        applyModel0ColourStretch<Capacity> (record, count, wet, removed);
    else if constexpr (Model == 1)
        applyModel1ColourStretch<Capacity> (record, count, wet, removed);
    else
        applyModel2ColourStretch<Capacity> (record, count, wet, removed);
}
