#include "dsp/colour/ColourLanes.h"
#include "dsp/TarnwickDSP.h"

#include <cstdint>

// Type 3's saturation, colour and output clip over a stretch of internal samples: a tanh shaper
// driven harder as the gain drops, a thump that follows sudden gain changes, and a little noise and
// drift. As for Type 1, the work of a sample that carries nothing to the next runs two samples at a
// time in plain loops and the followers run between them as short scans; every value takes the
// operations it would take one sample at a time, in the same order.
namespace
{
using namespace colourlanes;

// What one pass hands the next, a value per sample.
template <int Capacity>
struct Model2Stretch
{
    using Values = LaneArray<Capacity>;
    Values outL, outR, depth, compensation, aO;
    Values gain, gainCoeff, thumpScale, thumpOffset, thumpCoeff, lowpassCoeff, thumpGain, thumpDrift;
    Values thump, drift, lowpassL, lowpassR, hissL, hissR;
    Values shaperInput, shaperGain, shaperThump, shaperSquare, shaperCube, shaperNorm, mix, noiseAmplitude;
};

struct Model2Coeffs
{
    double gainSlow, gainFast, thumpSlow, thumpFast, lowpassFast, lowpassSlow, noise, driftPole, dcPole;
    bool lookAhead;
};

// Saturation, the final gain and what it removed. A pass of its own, as the tanh's chain of
// exponentials and divides is long: in a short loop the chains of successive samples overlap.
template <typename Layout, bool Driven, int Capacity>
void saturate (const Record& record, int count, Model2Stretch<Capacity>& s, PairedOversampler::Frame* removed)
{
    for (int i = 0; i < count; i += Layout::step)
        saturateAndApplyGain<2, Layout, Driven> (Layout::sample (record, i), i, count, s.outL, s.outR, removed);
}

// The drive compensation (given drive in the stretch), and what the gain follower, the thump and the
// shaper's low-pass move toward and how fast.
template <typename Layout, bool Driven, int Capacity>
void aim (const Record& record, int count, const Model2Coeffs& k, Model2Stretch<Capacity>& s)
{
    for (int i = 0; i < count; i += Layout::step)
    {
        const auto sample = Layout::sample (record, i);
        const LaneMask external = sample.externalKey();
        const TwoLanes d = driveOf<Driven> (sample);

        const TwoLanes G = clamp (sample (&Record::finalReductionDb) / 10.0, 0.0, 1.0);
        Layout::setValue (s.depth, i, G);
        if constexpr (Driven)
            Layout::setValue (s.compensation, i, Layout::perSample (compensationDb<2> (G, d), libraryCompensationGain));

        const TwoLanes la = choose (external, 0.0, k.lookAhead ? 1.0 : 0.0);
        const TwoLanes motion = sample (&Record::gainMotion);
        const TwoLanes bandExcess = sample (&Record::bandExcess);
        const TwoLanes keyWeight = sample (&Record::keyWeight);
        const TwoLanes aO = select (external, clamp (0.1 * bandExcess + 0.42 * motion, 0.0, 0.16), motion);
        Layout::setValue (s.aO, i, aO);
        const TwoLanes aS = choose (external, 0.32, 0.42);
        const TwoLanes aR = choose (external, 0.58, 1.0);
        Layout::setValue (s.gain, i, clamp (sample (&Record::gain), 0.035, 1.0));
        Layout::setValue (s.gainCoeff, i,
                          blendCoeff (k.gainSlow, k.gainFast, 0.26 * d + 21.0 * sample (&Record::gainDrop) + 0.28 * G));

        const TwoLanes I =
            clamp (aS * G + 0.34 * d + 0.7 * keyWeight + 0.32 * sample (&Record::burst) + 0.1 * la, 0.0, 1.0);
        const TwoLanes gJ = clamp (choose (external, 0.1, 0.26) * bandExcess + 0.74 * aO, 0.0, 1.0);
        const TwoLanes gK = keyWeight * sample (&Record::keyRatio) * choose (external, 0.95, 1.45);
        Layout::setValue (s.thumpScale, i, 4.6 + 2.15 * I + gK);
        Layout::setValue (s.thumpOffset, i, (2.2 + 1.75 * I) * gJ);
        Layout::setValue (s.thumpCoeff, i, blendCoeff (k.thumpSlow, k.thumpFast, 0.58 * I + 18.0 * gJ));
        Layout::setValue (s.lowpassCoeff, i, blendCoeff (k.lowpassFast, k.lowpassSlow, 1.0 - G));

        const TwoLanes gS = (0.42 + 1.08 * d) * aR;
        Layout::setValue (s.thumpGain, i, (0.032 + 0.05 * d + 0.03 * I) * gS);
        Layout::setValue (s.thumpDrift, i, (0.00075 + 0.0017 * d + 0.00085 * I) * gS);
    }
}

// The gain follower, the thump that follows the gain's distance from it, and the drift the thump
// leaves; the shaper's low-pass.
template <int Capacity>
void followGainThumpAndLowpass (int count, const Model2Coeffs& k, ColourState& state, Model2Stretch<Capacity>& s)
{
    double follower = state.model2GainFollower;
    double thump = state.model2Thump;
    double driftInput = state.driftInput;
    double drift = state.driftState;
    double lowpassL = state.model2LowpassL;
    double lowpassR = state.model2LowpassR;
    for (int i = 0; i < count; ++i)
    {
        const double gain = s.gain[i];
        follower = std::clamp (follower + (gain - follower) * s.gainCoeff[i], 0.035, 1.15);
        const double thumpTarget = std::clamp (s.thumpScale[i] * (gain - follower) + s.thumpOffset[i], -0.68, 0.68);
        thump = std::clamp (thump + (thumpTarget - thump) * s.thumpCoeff[i], -0.68, 0.68);
        const double thumpDrift = s.thumpDrift[i] * thump;
        drift = k.driftPole * drift + (thumpDrift - driftInput);
        driftInput = thumpDrift;
        lowpassL = std::clamp (lowpassL + (s.outL[i] - lowpassL) * s.lowpassCoeff[i], -1.6, 1.6);
        lowpassR = std::clamp (lowpassR + (s.outR[i] - lowpassR) * s.lowpassCoeff[i], -1.6, 1.6);
        s.thump[i] = thump;
        s.drift[i] = drift;
        s.lowpassL[i] = lowpassL;
        s.lowpassR[i] = lowpassR;
    }
    padOddStretch (count, s.thump, s.drift, s.lowpassL, s.lowpassR);
    state.model2GainFollower = follower;
    state.model2Thump = thump;
    state.driftInput = driftInput;
    state.driftState = drift;
    state.model2LowpassL = lowpassL;
    state.model2LowpassR = lowpassR;
}

// Two steps of one linear congruential generator give the left and right noise values; what the
// colour adds is each value less its low-pass.
template <int Capacity>
void makeNoise (int count, double coeff, ColourState& state, Model2Stretch<Capacity>& s)
{
    std::uint32_t seed = state.prngState;
    double lowpassL = state.noiseLowpassL;
    double lowpassR = state.noiseLowpassR;
    for (int i = 0; i < count; ++i)
    {
        const std::uint32_t leftState = seed * 1664525u + 1013904223u;
        const std::uint32_t rightState = seed * 389569705u + 1196435762u;
        seed = rightState;
        const double noiseL = static_cast<double> (leftState >> 9) * (1.0 / 4194304.0) - 1.0;
        const double noiseR = static_cast<double> (rightState >> 9) * (1.0 / 4194304.0) - 1.0;
        lowpassL += (noiseL - lowpassL) * coeff;
        lowpassR += (noiseR - lowpassR) * coeff;
        s.hissL[i] = noiseL - lowpassL;
        s.hissR[i] = noiseR - lowpassR;
    }
    padOddStretch (count, s.hissL, s.hissR);
    state.prngState = seed;
    state.noiseLowpassL = lowpassL;
    state.noiseLowpassR = lowpassR;
}

// The shaper's terms, which follow the depth, the drive, the programme and the thump; how much of
// it the colour mixes in, and how much noise. A pass apart from the shaper, whose chain is long.
template <typename Layout, bool Driven, int Capacity>
void aimShaper (const Record& record, int count, Model2Stretch<Capacity>& s)
{
    for (int i = 0; i < count; i += Layout::step)
    {
        const auto sample = Layout::sample (record, i);
        const LaneMask external = sample.externalKey();
        const TwoLanes d = driveOf<Driven> (sample);
        const TwoLanes G = Layout::value (s.depth, i);
        const TwoLanes aO = Layout::value (s.aO, i);
        const TwoLanes aR = choose (external, 0.58, 1.0);
        const TwoLanes gS = (0.42 + 1.08 * d) * aR;
        const TwoLanes gV = 1.0 + (0.88 + 0.58 * G + aO * choose (external, 8.5, 15.0)) * gS;
        Layout::setValue (s.shaperInput, i, (0.045 + 0.054 * G + 0.018 * d) * gS);
        Layout::setValue (s.shaperGain, i, gV);
        Layout::setValue (s.shaperThump, i, 1.0 + Layout::value (s.thumpGain, i) * Layout::value (s.thump, i));
        Layout::setValue (s.shaperSquare, i, (0.014 + 0.048 * d + 0.14 * aO) * gS);
        Layout::setValue (s.shaperCube, i, (0.028 + 0.11 * d + 0.038 * G + 0.022 * aO) * gS);
        Layout::setValue (s.shaperNorm, i, 1.0 + 0.5 * (gV - 1.0));
        Layout::setValue (s.mix, i, smoothstep ((0.165 + 0.405 * d + 0.115 * G + clamp (20.0 * aO, 0.0, 0.1)) * aR));
        Layout::setValue (s.noiseAmplitude, i,
                          (1.35e-4 * clamp (80.0 * aO, 0.0, 1.0) + 3.5e-5 + 8.0e-5 * G) *
                              clamp (38.0 * (sample (&Record::totalRms) - 0.00035), 0.0, 1.0) * d * d * aR);
    }
}

// The shaper, driven by the low-passed difference and the thump, clipped and mixed into the output
// with the noise and the drift; the compensation (given drive in the stretch) brings it down.
template <typename Layout, bool Driven, int Capacity>
void shapeAndMix (int count, Model2Stretch<Capacity>& s)
{
    for (int i = 0; i < count; i += Layout::step)
    {
        const TwoLanes gU = Layout::value (s.shaperInput, i);
        const TwoLanes gV = Layout::value (s.shaperGain, i);
        const TwoLanes gT = Layout::value (s.shaperThump, i);
        const TwoLanes gW = Layout::value (s.shaperSquare, i);
        const TwoLanes gR = Layout::value (s.shaperCube, i);
        const TwoLanes norm = Layout::value (s.shaperNorm, i);
        const TwoLanes mix = Layout::value (s.mix, i);
        const TwoLanes noiseAmplitude = Layout::value (s.noiseAmplitude, i);
        const TwoLanes drift = Layout::value (s.drift, i);

        const auto colour = [&] (TwoLanes x, TwoLanes lowpass, TwoLanes hiss)
        {
            const TwoLanes k = ((x - lowpass) * gU + x) * gV * gT;
            const TwoLanes y = paired::tanh (gW * k * k + k) / norm;
            const TwoLanes z = softClip (y + gR * y * y * y, 1.02, 1.25);
            const TwoLanes out = x + mix * (z - x) + hiss * noiseAmplitude + drift;
            if constexpr (Driven)
                return out * Layout::value (s.compensation, i);
            else
                return out;
        };
        Layout::setChannels (s.outL, s.outR, i,
                             Layout::each (colour, Layout::channels (s.outL, s.outR, i),
                                           Layout::channels (s.lowpassL, s.lowpassR, i),
                                           Layout::channels (s.hissL, s.hissR, i)));
    }
}

// The DC blocker and the output clip.
template <int Capacity>
void blockDcAndClip (int count, double dcPole, ColourState& state, const Model2Stretch<Capacity>& s,
                     PairedOversampler::Frame* wet)
{
    DcBlocker dc (state);
    for (int i = 0; i < count; ++i)
        outputClip (dc (TwoLanes (s.outL[i], s.outR[i]), dcPole)).store (&wet[i].left);
    state.colourPrevL = s.outL[count - 1];
    state.colourPrevR = s.outR[count - 1];
    dc.storeTo (state);
}
} // namespace

template <int Capacity>
void TarnwickDSP::applyModel2ColourStretch (const ColourStretchRecord& record, int count, PairedOversampler::Frame* wet,
                                            PairedOversampler::Frame* removed)
{
    jassert (count >= 1 && count <= Capacity);
    const Model2Coeffs k { coeff90ms, coeff3p2ms, coeff5p5ms, coeff0p18ms, coeff5p5ms,
                           coeff90ms, coeff2ms,   driftPole,  dcPole,      lookAheadEnabled };
    using Layout = LayoutFor<Capacity>;
    Model2Stretch<Capacity> s;
    const auto run = [&] (auto driven)
    {
        saturate<Layout, decltype (driven)::value> (record, count, s, removed);
        aim<Layout, decltype (driven)::value> (record, count, k, s);
        followGainThumpAndLowpass (count, k, colourState, s);
        makeNoise (count, k.noise, colourState, s);
        aimShaper<Layout, decltype (driven)::value> (record, count, s);
        shapeAndMix<Layout, decltype (driven)::value> (count, s);
        blockDcAndClip (count, k.dcPole, colourState, s, wet);
    };
    if (anyDrive (record, count))
        run (std::true_type {});
    else
        run (std::false_type {});
}

template void TarnwickDSP::applyModel2ColourStretch<1> (const ColourStretchRecord&, int, PairedOversampler::Frame*,
                                                        PairedOversampler::Frame*);
template void TarnwickDSP::applyModel2ColourStretch<TarnwickDSP::maxColourStretch> (const ColourStretchRecord&, int,
                                                                                    PairedOversampler::Frame*,
                                                                                    PairedOversampler::Frame*);
