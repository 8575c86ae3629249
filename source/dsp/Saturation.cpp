#include "dsp/ColourLanes.h"
#include "dsp/CoreMath.h"
#include "dsp/PairedMath.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <cmath>

using coremath::smoothstep;

namespace
{
constexpr double activeWeight = 1.0e-5;

double blendCoeff (double from, double to, double amount)
{
    return from + std::clamp (amount, 0.0, 1.0) * (to - from);
}

// tanh(x * arg) / tanh(arg): unity slope at small levels is traded for a ceiling that rises with arg.
// The divisor is the same for both channels, so it is computed once, and both channels share one
// paired tanh.
struct NormalisedTanh
{
    NormalisedTanh (double argument, double normalisation) : arg (argument), norm (normalisation) {}
    explicit NormalisedTanh (double argument) : NormalisedTanh (argument, coremath::tanhViaExp (argument)) {}

    TarnwickDSP::StereoSample operator() (double left, double right) const
    {
        if (! (norm > 1.0e-8))
            return { left, right };
        const auto t = paired::tanh (left * arg, right * arg);
        return { t.first / norm, t.second / norm };
    }

    double arg, norm;
};

double decibelsToGain (double db)
{
    return std::exp (db * colourlanes::nepersPerDecibel);
}
} // namespace

double TarnwickDSP::softClipAboveKnee (double x, double knee, double ceiling)
{
    if (! std::isfinite (x))
        return 0.0;
    const double kn = std::max (std::abs (knee), softClipMinimumKnee);
    const double magnitude = std::abs (x);
    const double c = std::max (std::abs (ceiling), kn + 0.001);
    const double clipped = std::min (kn + (c - kn) * coremath::tanhViaExp ((magnitude - kn) / (c - kn)), c);
    return x < 0.0 ? -clipped : clipped;
}

void TarnwickDSP::recordColourInput (const CoreSample& sample, ColourInput& colour) const
{
    colour.externalKey = sample.externalKey;
    colour.audioL = sample.audioL;
    colour.audioR = sample.audioR;
    colour.gain = gainApplied;
    colour.finalReductionDb = sample.finalReductionDb;
    colour.drive = driveAmount;
    colour.driveTanhArg = driveTanhArg;
    colour.driveTanhNorm = driveTanhNorm;
    colour.lowRms = sample.lowRms;
    colour.lowPeak = sample.lowPeak;
    colour.bandLevel = sample.bandLevel;
    colour.totalRms = sample.totalRms;
    colour.crest = sample.crest;
    colour.punch = sample.punch;
    colour.burst = sample.burst;
    colour.keyWeight = sample.keyWeight;
    colour.keyRatio = sample.keyRatio;
    colour.gainDrop = sample.gainDrop;
    colour.bandExcess = sample.bandExcess;
    colour.gainMotion = sample.gainMotion;
}

template <int Model>
TarnwickDSP::StereoSample TarnwickDSP::saturate (StereoSample in, const ColourInput& drive)
{
    const auto both = [] (double x) { return TwoLanes (x); };
    const auto out = colourlanes::saturate<Model> (
        TwoLanes (in.left, in.right), { both (drive.drive), both (drive.driveTanhArg), both (drive.driveTanhNorm) });
    return { out.first(), out.second() };
}

template <int Model>
TarnwickDSP::StereoSample TarnwickDSP::applyModel1Colour (StereoSample out, const ColourInput& sample, double grDb,
                                                          double depth)
{
    const double d = sample.drive;
    constexpr double w1 = modelWeights<Model>[1];
    const double G = depth;
    const double D = std::clamp (grDb / 7.0, 0.0, 1.0);
    const double gk = smoothstep (d);
    const double p = sample.punch;
    const double crest = sample.crest;
    const bool external = sample.externalKey;
    const double amount = external ? 0.62 * sample.gainMotion : std::clamp (0.2 * p + sample.gainMotion, 0.0, 1.0);
    const double aV = external ? 0.75 : 1.0;

    const double evenTarget = std::min ((0.2 + 0.62 * aV * D + 0.16 * G + 0.1 * p) * gk, 1.0);
    const double oddTarget = std::min ((0.42 * d + 0.44 * crest + 0.48 * aV * D + 0.18 * p) * gk, 1.0);
    const double amountCoeff = blendCoeff (coeff90ms, coeff5p5ms, 0.22 * gk * crest + 0.55 * gk * D * aV + 0.23 * d);
    colourState.model1ColourEvenAmt = std::clamp (
        colourState.model1ColourEvenAmt + (std::max (evenTarget, 0.0) - colourState.model1ColourEvenAmt) * amountCoeff,
        0.0, 1.0);
    colourState.model1ColourOddAmt = std::clamp (
        colourState.model1ColourOddAmt + (std::max (oddTarget, 0.0) - colourState.model1ColourOddAmt) * amountCoeff,
        0.0, 1.0);

    const double I = std::clamp (0.42 * p + 0.16 * gk * crest, 0.0, external ? 0.22 : 0.34);
    const double I2 = 1.0 - 0.28 * I;
    const double pre = 1.0 + (0.6 - 0.18 * I) * d + 0.065 * G * gk + 0.12 * gk * D * aV;
    const NormalisedTanh shaper (std::max (1.0 + (0.36 - 0.1 * I) * d + 0.12 * D, 1.0));
    const double mixWeight = (0.046 + 0.365 * d * I2 + 0.112 * D * aV) * gk * w1;
    const double square =
        (0.008 + 0.06 * d * I2 + 0.02 * D * aV) * gk * w1 * (0.36 + 0.88 * colourState.model1ColourEvenAmt);
    const double cube =
        (0.01 + 0.138 * d * I2 + 0.052 * D * aV) * gk * w1 * (0.34 + 0.94 * colourState.model1ColourOddAmt);
    const double aT = external ? 18.0 : 32.0;
    const double aU = external ? 0.0048 : 0.0072 + 0.003 * p + 0.002 * I;
    const double highBoost = std::clamp (aT * amount, 0.0, 1.0) * w1 * d * aU;
    const double mix = smoothstep (mixWeight);

    const auto polynomial = [&] (double x)
    {
        double y = pre * x;
        y = y + square * y * y;
        return y - cube * y * y * y;
    };
    const auto shaped = shaper (polynomial (out.left), polynomial (out.right));
    const auto colour = [&] (double x, double y, double previous)
    { return x + mix * (softClip (y, 1.08, 1.36) - x) + (x - previous) * highBoost; };
    return { colour (out.left, shaped.left, colourState.colourPrevL),
             colour (out.right, shaped.right, colourState.colourPrevR) };
}

template <int Model>
TarnwickDSP::StereoSample TarnwickDSP::applyModel2Colour (StereoSample out, const ColourInput& sample, double depth)
{
    const double d = sample.drive;
    constexpr double w2 = modelWeights<Model>[2];
    const double G = depth;
    const bool external = sample.externalKey;
    const double la = lookAheadEnabled && ! external ? 1.0 : 0.0;
    const double motion = sample.gainMotion;

    const double aO = external ? std::clamp (0.1 * sample.bandExcess + 0.42 * motion, 0.0, 0.16) : motion;
    const double aS = external ? 0.32 : 0.42;
    const double aR = external ? 0.58 : 1.0;
    const double gain = std::clamp (sample.gain, 0.035, 1.0);

    colourState.model2GainFollower =
        std::clamp (colourState.model2GainFollower +
                        (gain - colourState.model2GainFollower) *
                            blendCoeff (coeff90ms, coeff3p2ms, 0.26 * d + 21.0 * sample.gainDrop + 0.28 * G),
                    0.035, 1.15);

    const double I =
        std::clamp (aS * G + 0.34 * d + 0.7 * sample.keyWeight + 0.32 * sample.burst + 0.1 * la * w2, 0.0, 1.0);
    const double gJ = std::clamp ((external ? 0.1 : 0.26) * sample.bandExcess + 0.74 * aO, 0.0, 1.0);
    const double gK = sample.keyWeight * sample.keyRatio * (external ? 0.95 : 1.45);
    const double thumpTarget = std::clamp (
        (4.6 + 2.15 * I + gK) * (gain - colourState.model2GainFollower) + (2.2 + 1.75 * I) * gJ, -0.68, 0.68);
    colourState.model2Thump =
        std::clamp (colourState.model2Thump + (thumpTarget - colourState.model2Thump) *
                                                  blendCoeff (coeff5p5ms, coeff0p18ms, 0.58 * I + 18.0 * gJ),
                    -0.68, 0.68);

    const double lowpassCoeff = blendCoeff (coeff5p5ms, coeff90ms, 1.0 - G);
    const double gS = (0.42 + 1.08 * d) * w2 * aR;
    const double gU = (0.045 + 0.054 * G + 0.018 * d) * gS;
    const double gV = 1.0 + (0.88 + 0.58 * G + aO * (external ? 8.5 : 15.0)) * gS;
    const double gT = 1.0 + (0.032 + 0.05 * d + 0.03 * I) * gS * colourState.model2Thump;
    const double gW = (0.014 + 0.048 * d + 0.14 * aO) * gS;
    const double gR = (0.028 + 0.11 * d + 0.038 * G + 0.022 * aO) * gS;
    const double mix = smoothstep ((0.165 + 0.405 * d + 0.115 * G + std::clamp (20.0 * aO, 0.0, 0.1)) * aR * w2);

    // Two steps of one linear congruential generator give the left and right noise values.
    const std::uint32_t seed = colourState.prngState;
    const std::uint32_t leftState = seed * 1664525u + 1013904223u;
    const std::uint32_t rightState = seed * 389569705u + 1196435762u;
    colourState.prngState = rightState;
    const double noiseL = static_cast<double> (leftState >> 9) * (1.0 / 4194304.0) - 1.0;
    const double noiseR = static_cast<double> (rightState >> 9) * (1.0 / 4194304.0) - 1.0;
    colourState.noiseLowpassL += (noiseL - colourState.noiseLowpassL) * coeff2ms;
    colourState.noiseLowpassR += (noiseR - colourState.noiseLowpassR) * coeff2ms;
    const double noiseAmplitude = (1.35e-4 * std::clamp (80.0 * aO, 0.0, 1.0) + 3.5e-5 + 8.0e-5 * G) *
                                  std::clamp (38.0 * (sample.totalRms - 0.00035), 0.0, 1.0) * w2 * d * d * aR;

    const double thump = (0.00075 + 0.0017 * d + 0.00085 * I) * gS * colourState.model2Thump;
    colourState.driftState = driftPole * colourState.driftState + (thump - colourState.driftInput);
    colourState.driftInput = thump;

    const auto shaperInput = [&] (double x, double& lowpass)
    {
        lowpass = std::clamp (lowpass + (x - lowpass) * lowpassCoeff, -1.6, 1.6);
        const double k = ((x - lowpass) * gU + x) * gV * gT;
        return gW * k * k + k;
    };
    const double inL = shaperInput (out.left, colourState.model2LowpassL);
    const double inR = shaperInput (out.right, colourState.model2LowpassR);
    const auto shaped = paired::tanh (inL, inR);

    const auto colour = [&] (double x, double t, double noise, double noiseLowpass)
    {
        const double y = t / (1.0 + 0.5 * (gV - 1.0));
        const double z = softClip (y + gR * y * y * y, 1.02, 1.25);
        return x + mix * (z - x) + (noise - noiseLowpass) * noiseAmplitude + colourState.driftState;
    };
    return { colour (out.left, shaped.first, noiseL, colourState.noiseLowpassL),
             colour (out.right, shaped.second, noiseR, colourState.noiseLowpassR) };
}

double TarnwickDSP::blockDc (double x, double& previousInput, double& previousOutput) const
{
    const double y = x - previousInput + dcPole * previousOutput;
    previousInput = x;
    previousOutput = y;
    return y;
}

// Models 1 and 2, one sample at a time.
template <int Model>
TarnwickDSP::StereoSample TarnwickDSP::applySaturationAndColour (const ColourInput& sample,
                                                                 PairedOversampler::Frame& removed)
{
    static_assert (Model != 0, "model 0 runs in passes over a stretch");
    const double d = sample.drive;
    constexpr auto& w = modelWeights<Model>;

    const auto saturated = saturate<Model> ({ sample.audioL, sample.audioR }, sample);
    const double xL = saturated.left;
    const double xR = saturated.right;
    StereoSample out { xL * sample.gain, xR * sample.gain };
    removed = { xL - out.left, xR - out.right };

    const double grDb = sample.finalReductionDb;
    const double depth = std::clamp (grDb / 10.0, 0.0, 1.0);

    // The drive shapes the sound without making it louder; never negative, as drive, depth and the
    // weights are not.
    const double compensationDb =
        (0.28 * w[0] + 0.34 * w[1] + 0.32 * w[2]) * depth * d + (2.35 * w[0] + 1.45 * w[1] + 1.85 * w[2]) * d * d;
    const double compensation = compensationDb != 0.0 ? decibelsToGain (-compensationDb) : 1.0;

    if (w[1] > activeWeight)
        out = applyModel1Colour<Model> (out, sample, grDb, depth);
    if (w[2] > activeWeight)
        out = applyModel2Colour<Model> (out, sample, depth);

    if (compensationDb != 0.0)
    {
        out.left *= compensation;
        out.right *= compensation;
    }

    if (w[1] > activeWeight)
    {
        colourState.colourPrevL += (out.left - colourState.colourPrevL) * coeff90ms;
        colourState.colourPrevR += (out.right - colourState.colourPrevR) * coeff90ms;
    }
    else
    {
        colourState.colourPrevL = out.left;
        colourState.colourPrevR = out.right;
    }

    const double yL = blockDc (out.left, colourState.dcInputL, colourState.dcOutputL);
    const double yR = blockDc (out.right, colourState.dcInputR, colourState.dcOutputR);
    return { softClip (yL, 1.18, 1.58), softClip (yR, 1.18, 1.58) };
}

template TarnwickDSP::StereoSample TarnwickDSP::applySaturationAndColour<1> (const ColourInput&,
                                                                             PairedOversampler::Frame&);
template TarnwickDSP::StereoSample TarnwickDSP::applySaturationAndColour<2> (const ColourInput&,
                                                                             PairedOversampler::Frame&);
template TarnwickDSP::StereoSample TarnwickDSP::saturate<0> (StereoSample, const ColourInput&);
template TarnwickDSP::StereoSample TarnwickDSP::saturate<1> (StereoSample, const ColourInput&);
