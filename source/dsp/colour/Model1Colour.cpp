#include "dsp/colour/ColourLanes.h"
#include "dsp/TarnwickDSP.h"

// Type 2's saturation, colour and output clip over a stretch of internal samples: a polynomial ahead
// of a normalised tanh whose even and odd parts follow the programme, and a high-frequency lift on
// the gain's motion. As for Type 1, the work of a sample that carries nothing to the next runs two
// samples at a time in plain loops and the followers run between them as short scans; every value
// takes the operations it would take one sample at a time, in the same order.
namespace
{
using namespace colourlanes;

// What one pass hands the next, a value per sample.
template <int Capacity>
struct Model1Stretch
{
    using Values = LaneArray<Capacity>;
    Values outL, outR, depth, reduction, compensation, evenTarget, oddTarget, amountCoeff;
    Values evenAmount, oddAmount;
    Values mixedL, mixedR, highBoost;
};

struct Model1Coeffs
{
    double amountSlow, amountFast, previous, dcPole;
};

// Saturation, the final gain and what it removed, the drive compensation (given drive in the
// stretch), and what the even and odd amounts move toward and how fast.
template <typename Layout, bool Driven, int Capacity>
void saturateAndAim (const Record& record, int count, const Model1Coeffs& k, Model1Stretch<Capacity>& s,
                     PairedOversampler::Frame* removed)
{
    for (int i = 0; i < count; i += Layout::step)
    {
        const auto sample = Layout::sample (record, i);
        saturateAndApplyGain<1, Layout, Driven> (sample, i, count, s.outL, s.outR, removed);
        const TwoLanes d = driveOf<Driven> (sample);

        const TwoLanes grDb = sample (&Record::finalReductionDb);
        const TwoLanes G = clamp (grDb / 10.0, 0.0, 1.0);
        const TwoLanes D = clamp (grDb / 7.0, 0.0, 1.0);
        Layout::setValue (s.depth, i, G);
        Layout::setValue (s.reduction, i, D);
        if constexpr (Driven)
            Layout::setValue (s.compensation, i, Layout::perSample (compensationDb<1> (G, d), libraryCompensationGain));

        const TwoLanes gk = smoothstep (d);
        const TwoLanes p = sample (&Record::punch);
        const TwoLanes crest = sample (&Record::crest);
        const TwoLanes aV = choose (sample.externalKey(), 0.75, 1.0);
        Layout::setValue (s.evenTarget, i, maxOf (minOf ((0.2 + 0.62 * aV * D + 0.16 * G + 0.1 * p) * gk, 1.0), 0.0));
        Layout::setValue (s.oddTarget, i,
                          maxOf (minOf ((0.42 * d + 0.44 * crest + 0.48 * aV * D + 0.18 * p) * gk, 1.0), 0.0));
        Layout::setValue (s.amountCoeff, i,
                          blendCoeff (k.amountSlow, k.amountFast, 0.22 * gk * crest + 0.55 * gk * D * aV + 0.23 * d));
    }
}

// The even and odd amounts.
template <int Capacity>
void followEvenAndOdd (int count, ColourState& state, Model1Stretch<Capacity>& s)
{
    double even = state.model1ColourEvenAmt;
    double odd = state.model1ColourOddAmt;
    for (int i = 0; i < count; ++i)
    {
        even = std::clamp (even + (s.evenTarget[i] - even) * s.amountCoeff[i], 0.0, 1.0);
        odd = std::clamp (odd + (s.oddTarget[i] - odd) * s.amountCoeff[i], 0.0, 1.0);
        s.evenAmount[i] = even;
        s.oddAmount[i] = odd;
    }
    padOddStretch (count, s.evenAmount, s.oddAmount);
    state.model1ColourEvenAmt = even;
    state.model1ColourOddAmt = odd;
}

// The polynomial and the normalised tanh, clipped and mixed into the output; and the lift on the
// difference from the previous output, which the next scan adds.
template <typename Layout, bool Driven, int Capacity>
void shapeAndMix (const Record& record, int count, Model1Stretch<Capacity>& s)
{
    for (int i = 0; i < count; i += Layout::step)
    {
        const auto sample = Layout::sample (record, i);
        const LaneMask external = sample.externalKey();
        const TwoLanes d = driveOf<Driven> (sample);
        const TwoLanes G = Layout::value (s.depth, i);
        const TwoLanes D = Layout::value (s.reduction, i);
        const TwoLanes gk = smoothstep (d);
        const TwoLanes p = sample (&Record::punch);
        const TwoLanes crest = sample (&Record::crest);
        const TwoLanes motion = sample (&Record::gainMotion);
        const TwoLanes amount = select (external, 0.62 * motion, clamp (0.2 * p + motion, 0.0, 1.0));
        const TwoLanes aV = choose (external, 0.75, 1.0);

        const TwoLanes I = min (choose (external, 0.22, 0.34), max (TwoLanes (0.0), 0.42 * p + 0.16 * gk * crest));
        const TwoLanes I2 = 1.0 - 0.28 * I;
        const TwoLanes aT = choose (external, 18.0, 32.0);
        const TwoLanes aU = select (external, TwoLanes (0.0048), 0.0072 + 0.003 * p + 0.002 * I);
        Layout::setValue (s.highBoost, i, clamp (aT * amount, 0.0, 1.0) * d * aU);
        const TwoLanes mix = smoothstep ((0.046 + 0.365 * d * I2 + 0.112 * D * aV) * gk);

        // Without drive the colour mixes none of the shaper in, whose output the soft clip keeps
        // finite: samples the blend keeps skip the shaper and its two exponentials.
        const auto out = Layout::channels (s.outL, s.outR, i);
        if constexpr (! Driven)
            if ((mix == TwoLanes()).all() && Layout::allOf (out, keptByBlendOfNone))
            {
                Layout::setChannels (s.mixedL, s.mixedR, i, out);
                continue;
            }

        const TwoLanes pre = 1.0 + (0.6 - 0.18 * I) * d + 0.065 * G * gk + 0.12 * gk * D * aV;
        const TwoLanes arg = maxOf (1.0 + (0.36 - 0.1 * I) * d + 0.12 * D, 1.0);
        const TwoLanes norm = Layout::perSample (arg, coremath::tanhViaExp);
        const TwoLanes square =
            (0.008 + 0.06 * d * I2 + 0.02 * D * aV) * gk * (0.36 + 0.88 * Layout::value (s.evenAmount, i));
        const TwoLanes cube =
            (0.01 + 0.138 * d * I2 + 0.052 * D * aV) * gk * (0.34 + 0.94 * Layout::value (s.oddAmount, i));

        const auto colour = [&] (TwoLanes x)
        {
            TwoLanes y = pre * x;
            y = y + square * y * y;
            y = y - cube * y * y * y;
            return x + mix * (softClip (normalisedTanh (y, arg, norm), 1.08, 1.36) - x);
        };
        Layout::setChannels (s.mixedL, s.mixedR, i, Layout::each (colour, out));
    }
}

// The lift on the difference from the previous output, the compensation (given drive in the
// stretch), the follower of the output the lift reads, the DC blocker and the output clip.
template <bool Driven, int Capacity>
void liftCompensateAndClip (int count, const Model1Coeffs& k, ColourState& state, const Model1Stretch<Capacity>& s,
                            PairedOversampler::Frame* wet)
{
    TwoLanes previous (state.colourPrevL, state.colourPrevR);
    DcBlocker dc (state);
    for (int i = 0; i < count; ++i)
    {
        const TwoLanes x (s.outL[i], s.outR[i]);
        const TwoLanes mixed (s.mixedL[i], s.mixedR[i]);
        TwoLanes out = mixed + (x - previous) * s.highBoost[i];
        if constexpr (Driven)
            out = out * s.compensation[i];
        previous = previous + (out - previous) * k.previous;
        outputClip (dc (out, k.dcPole)).store (&wet[i].left);
    }
    state.colourPrevL = previous.first();
    state.colourPrevR = previous.second();
    dc.storeTo (state);
}
} // namespace

template <int Capacity>
void TarnwickDSP::applyModel1ColourStretch (const ColourStretchRecord& record, int count, PairedOversampler::Frame* wet,
                                            PairedOversampler::Frame* removed)
{
    jassert (count >= 1 && count <= Capacity);
    const Model1Coeffs k { coeff90ms, coeff5p5ms, coeff90ms, dcPole };
    using Layout = LayoutFor<Capacity>;
    Model1Stretch<Capacity> s;
    const auto run = [&] (auto driven)
    {
        saturateAndAim<Layout, decltype (driven)::value> (record, count, k, s, removed);
        followEvenAndOdd (count, colourState, s);
        shapeAndMix<Layout, decltype (driven)::value> (record, count, s);
        liftCompensateAndClip<decltype (driven)::value> (count, k, colourState, s, wet);
    };
    if (anyDrive (record, count))
        run (std::true_type {});
    else
        run (std::false_type {});
}

template void TarnwickDSP::applyModel1ColourStretch<1> (const ColourStretchRecord&, int, PairedOversampler::Frame*,
                                                        PairedOversampler::Frame*);
template void TarnwickDSP::applyModel1ColourStretch<TarnwickDSP::maxColourStretch> (const ColourStretchRecord&, int,
                                                                                    PairedOversampler::Frame*,
                                                                                    PairedOversampler::Frame*);
