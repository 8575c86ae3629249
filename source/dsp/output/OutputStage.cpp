/*
 * Turns the compressor's wet stereo signal into the plugin's output sample. shapeOutputSpectrum
 * splits the signal into mid and side, runs the mid through the gliding EQ chain and the side
 * through a high shelf and a low-focus blend, then rebuilds left and right and subtracts a slowly
 * tracked DC. finishNativeFrame fades that in and calls updateVadarOride before the mix reads the
 * match gain. It then mixes wet against dry, soft-clips, and applies the listen blend, the
 * stability guard, the switch crossfade and the bypass fade in that order. The blends and trackers
 * persist in outputStage between calls.
 */
#include "dsp/maths/CoreMath.h"
#include "dsp/maths/TwoLanes.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <array>
#include <cmath>

using coremath::smoothstep;

namespace
{
// Written as a weighted sum so that a full weight gives `to` exactly.
double crossfade (double from, double to, double weight)
{
    return (1.0 - weight) * from + weight * to;
}

// Whether the weights are one at the chosen index and zero elsewhere.
bool standsAtChoice (const std::array<double, 3>& weights, int choice)
{
    return weights[0] == (choice == 0 ? 1.0 : 0.0) && weights[1] == (choice == 1 ? 1.0 : 0.0) &&
           weights[2] == (choice == 2 ? 1.0 : 0.0);
}
} // namespace

TarnwickDSP::StereoSample TarnwickDSP::shapeOutputSpectrum (double wetL, double wetR)
{
    const double glide = eqGlideCoeff;
    // Halving both keeps the rebuild below exact: mid + side gives wetL and mid - side gives wetR.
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
    // Weights that stand at their choice already would not move: the glide is skipped.
    const int focus = coremath::roundedIndex (lowFocusIndex, 2.0);
    // Each weight moves lowFocusCoeff of its remaining distance per sample; with a coefficient of
    // 0.01, weights {1, 0, 0} heading for focus 2 become {0.99, 0, 0.01} after one sample.
    if (! standsAtChoice (outputStage.lowFocusWeights, focus))
        for (int i = 0; i < 3; ++i)
            outputStage.lowFocusWeights[static_cast<size_t> (i)] +=
                ((i == focus ? 1.0 : 0.0) - outputStage.lowFocusWeights[static_cast<size_t> (i)]) * lowFocusCoeff;
    // One call high-passes the same side sample in both lanes, giving the two filtered candidates
    // together.
    const TwoLanes highPassed = lowFocusHpf.process (TwoLanes (side));
    const double side120 = highPassed.first();
    const double side300 = highPassed.second();
    // The targets sum to one, but dividing by the actual sum keeps the side level if rounding
    // drifts it; the floor keeps the division finite.
    const double weightSum = std::max (
        outputStage.lowFocusWeights[0] + outputStage.lowFocusWeights[1] + outputStage.lowFocusWeights[2], 1.0e-12);
    const double focusedSide = (outputStage.lowFocusWeights[0] * side + outputStage.lowFocusWeights[1] * side120 +
                                outputStage.lowFocusWeights[2] * side300) /
                               weightSum;

    double left = mid + focusedSide;
    double right = mid - focusedSide;
    // One-pole trackers: each follows its channel by outputDcCoeff of the gap per sample, so
    // subtracting them removes only slow offsets.
    outputStage.outputDcL += (left - outputStage.outputDcL) * outputDcCoeff;
    outputStage.outputDcR += (right - outputStage.outputDcR) * outputDcCoeff;
    left -= outputStage.outputDcL;
    right -= outputStage.outputDcR;
    return { left, right };
}

TarnwickDSP::StereoSample TarnwickDSP::finishNativeFrame (double wetL, double wetR, double removedL, double removedR,
                                                          const NativePostFrame& frame)
{
    // Reads the settings for this frame; a caller already holding them passes them to the overload
    // below instead.
    return finishNativeFrame (wetL, wetR, removedL, removedR, frame, matchSettings());
}

TarnwickDSP::StereoSample TarnwickDSP::finishNativeFrame (double wetL, double wetR, double removedL, double removedR,
                                                          const NativePostFrame& frame, const MatchSettings& settings)
{
    const auto shaped = shapeOutputSpectrum (wetL, wetR);
    // The fade-in is applied before the level match, so the match sees the same faded signal that
    // is mixed.
    const double fadedL = shaped.left * frame.fadeInGain;
    const double fadedR = shaped.right * frame.fadeInGain;

    updateVadarOride (fadedL, fadedR, frame, settings);

    const double mix = frame.mix;
    // With mix 0.5, match gain 2, faded wet 0.2 and dry 0.1, the sum is 0.2 × 2 × 0.5 + 0.5 × 0.1
    // = 0.25, which is scaled by the output gain before clipping.
    StereoSample out {
        softClip ((fadedL * levelMatch.matchGainLinear * mix + (1.0 - mix) * frame.dryInputL) * frame.outputGain, 1.0,
                  1.22),
        softClip ((fadedR * levelMatch.matchGainLinear * mix + (1.0 - mix) * frame.dryInputR) * frame.outputGain, 1.0,
                  1.22)
    };

    // Listen plays what the compressor removed, faded in like the output but not clipped.
    // A weight at its target would stay there: the step is skipped.
    const double listenTarget = listenEnabled ? 1.0 : 0.0;
    if (outputStage.listenWeight != listenTarget)
        outputStage.listenWeight =
            std::clamp (outputStage.listenWeight + (listenTarget - outputStage.listenWeight) * listenCoeff, 0.0, 1.0);
    if (outputStage.listenWeight > 1.0e-5)
    {
        // At weight 1 the output becomes the faded removed signal alone; it is blended after the
        // soft clip, so it is never clipped.
        out.left += (frame.fadeInGain * removedL - out.left) * outputStage.listenWeight;
        out.right += (frame.fadeInGain * removedR - out.right) * outputStage.listenWeight;
    }

    // The guard sees the output with listen blended in, but before the crossfade and bypass.
    runStabilityGuard (out.left, out.right, frame.trimmedInputL, frame.trimmedInputR);

    if (outputStage.crossfadeCount > 0)
    {
        // The count falls from the length to zero: with a length of 100 and a count of 25,
        // progress is 0.75. The max keeps a zero length from dividing by zero.
        const double progress = 1.0 - static_cast<double> (outputStage.crossfadeCount) /
                                          static_cast<double> (std::max (outputStage.crossfadeLength, 1));
        const double weight = smoothstep (progress);
        out.left = outputStage.crossfadeFromL + (out.left - outputStage.crossfadeFromL) * weight;
        out.right = outputStage.crossfadeFromR + (out.right - outputStage.crossfadeFromR) * weight;
        --outputStage.crossfadeCount;
    }

    // The bypass blend moves linearly by bypassStep per sample within 0 to 1, and smoothstep eases
    // it; at full weight the output is exactly the dry input.
    outputStage.bypassMix = bypassed ? std::min (outputStage.bypassMix + bypassStep, 1.0)
                                     : std::max (outputStage.bypassMix - bypassStep, 0.0);
    const double bypassWeight = smoothstep (outputStage.bypassMix);
    out.left = crossfade (out.left, frame.dryInputL, bypassWeight);
    out.right = crossfade (out.right, frame.dryInputR, bypassWeight);

    // Stored after every blend, so it holds the value actually sent out.
    outputStage.lastOutputL = out.left;
    outputStage.lastOutputR = out.right;
    return out;
}
