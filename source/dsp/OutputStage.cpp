/*
 * Takes the compressor's wet signal through the final stages to the output sample.
 * shapeOutputSpectrum filters the mid and side parts, narrows the bass and removes DC.
 * finishNativeFrame then fades, mixes with the dry input and soft-clips. After that it applies
 * listen, the stability guard, a pending crossfade and the bypass ramp, in that order, so later
 * stages act on the clipped result.
 */
#include "dsp/CoreMath.h"
#include "dsp/TarnwickDSP.h"
#include "dsp/TwoLanes.h"

#include <algorithm>
#include <cmath>

using coremath::smoothstep;

namespace
{
// Written as a weighted sum so that a full weight gives `to` exactly.
double crossfade (double from, double to, double weight)
{
    return (1.0 - weight) * from + weight * to;
}
} // namespace

TarnwickDSP::StereoSample TarnwickDSP::shapeOutputSpectrum (double wetL, double wetR)
{
    const double glide = eqGlideCoeff;
    // Halving both parts lets mid + side and mid - side below give back the left and right inputs
    // exactly.
    double mid = (wetL + wetR) / 2.0;
    double side = (wetL - wetR) / 2.0;
    mid = midLowShelf.processGliding (mid, glide);
    mid = midUpperPeak.processGliding (mid, glide);
    mid = midLowerPeak.processGliding (mid, glide);
    mid = midHighShelf.processGliding (mid, glide);
    mid = presencePeak.processGliding (mid, glide);
    mid = presenceDip.processGliding (mid, glide);
    side = sideHighShelf.processGliding (side, glide);

    // Low focus narrows the bass by high-passing the side signal; the weights glide between choices.
    const int focus = coremath::roundedIndex (lowFocusIndex, 2.0);
    // Each weight glides toward 1 if it is the chosen focus and toward 0 otherwise, so switching
    // blends rather than clicks.
    for (int i = 0; i < 3; ++i)
        lowFocusWeights[static_cast<size_t> (i)] +=
            ((i == focus ? 1.0 : 0.0) - lowFocusWeights[static_cast<size_t> (i)]) * lowFocusCoeff;
    const TwoLanes highPassed = lowFocusHpf.process (TwoLanes (side));
    const double side120 = highPassed.first();
    const double side300 = highPassed.second();
    // Dividing by the sum keeps the side level whole while the weights glide and do not add to 1.
    const double weightSum = std::max (lowFocusWeights[0] + lowFocusWeights[1] + lowFocusWeights[2], 1.0e-12);
    const double focusedSide =
        (lowFocusWeights[0] * side + lowFocusWeights[1] * side120 + lowFocusWeights[2] * side300) / weightSum;

    double left = mid + focusedSide;
    double right = mid - focusedSide;
    // Subtracts a slow one-pole low-pass from each channel to block DC.
    outputDcL += (left - outputDcL) * outputDcCoeff;
    outputDcR += (right - outputDcR) * outputDcCoeff;
    left -= outputDcL;
    right -= outputDcR;
    return { left, right };
}

TarnwickDSP::StereoSample TarnwickDSP::finishNativeFrame (double wetL, double wetR, double removedL, double removedR,
                                                          const NativePostFrame& frame)
{
    const auto shaped = shapeOutputSpectrum (wetL, wetR);
    const double fadedL = shaped.left * frame.fadeInGain;
    const double fadedR = shaped.right * frame.fadeInGain;

    updateVadarOride (fadedL, fadedR, frame);

    const double mix = frame.mix;
    StereoSample out {
        softClip ((fadedL * matchGainLinear * mix + (1.0 - mix) * frame.dryInputL) * frame.outputGain, 1.0, 1.22),
        softClip ((fadedR * matchGainLinear * mix + (1.0 - mix) * frame.dryInputR) * frame.outputGain, 1.0, 1.22)
    };

    // Listen plays what the compressor removed, faded in like the output but not clipped.
    listenWeight = std::clamp (listenWeight + ((listenEnabled ? 1.0 : 0.0) - listenWeight) * listenCoeff, 0.0, 1.0);
    // Below 1e-5 the listen blend is skipped, so the normal path is left as is once listen has
    // faded out.
    if (listenWeight > 1.0e-5)
    {
        out.left += (frame.fadeInGain * removedL - out.left) * listenWeight;
        out.right += (frame.fadeInGain * removedR - out.right) * listenWeight;
    }

    runStabilityGuard (out.left, out.right, frame.trimmedInputL, frame.trimmedInputR);

    if (crossfadeCount > 0)
    {
        // crossfadeCount counts down. With length 4, a count of 4 gives weight 0, so the output
        // stays at crossfadeFrom, and a count of 1 gives progress 0.75.
        const double progress =
            1.0 - static_cast<double> (crossfadeCount) / static_cast<double> (std::max (crossfadeLength, 1));
        const double weight = smoothstep (progress);
        out.left = crossfadeFromL + (out.left - crossfadeFromL) * weight;
        out.right = crossfadeFromR + (out.right - crossfadeFromR) * weight;
        --crossfadeCount;
    }

    // Ramps by bypassStep per sample, with smoothstep shaping; at 1 the output is exactly the dry
    // input.
    bypassMix = bypassed ? std::min (bypassMix + bypassStep, 1.0) : std::max (bypassMix - bypassStep, 0.0);
    const double bypassWeight = smoothstep (bypassMix);
    out.left = crossfade (out.left, frame.dryInputL, bypassWeight);
    out.right = crossfade (out.right, frame.dryInputR, bypassWeight);

    lastOutputL = out.left;
    lastOutputR = out.right;
    return out;
}
