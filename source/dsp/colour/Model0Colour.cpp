#include "dsp/colour/ColourLanes.h"
#include "dsp/TarnwickDSP.h"

// Type 1's saturation, colour and output clip over a stretch of internal samples. The work of a
// sample that carries nothing to the next runs two samples at a time in plain loops, whose samples
// the processor overlaps; the followers and the DC blocker run between them as short scans. Every
// value takes the operations it would take one sample at a time, in the same order.
namespace
{
using namespace colourlanes;

// What one pass hands the next, a value per sample.
template <int Capacity>
struct Model0Stretch
{
    using Values = LaneArray<Capacity>;
    Values outL, outR, depth, compensation, driveTarget, lowpassCoeff, stateCoeff;
    Values colourDrive, lowpassL, lowpassR;
    Values shaperArg, shaperNorm, square, feedback, keep, amount;
    Values curvedL, curvedR, shapedL, shapedR;
};

// The compensation's gain. The dB are never negative, so the exponential is at most one; without
// drive they are zero, where e^0 is exactly one and the exponential is skipped.
TwoLanes compensationGain (TwoLanes db)
{
    if ((db == TwoLanes()).all())
        return TwoLanes (1.0);
    return paired::expOfNonPositive (db * -nepersPerDecibel);
}

struct Model0Coeffs
{
    double lowpassSlow, lowpassFast, stateSlow, stateFast, drive, dcPole;
};

// Saturation, the final gain and what it removed, the depth of reduction, the drive compensation
// (given drive in the stretch), and what the colour followers move toward and how fast.
template <typename Layout, bool Driven, int Capacity>
void saturateAndAim (const Record& record, int count, const Model0Coeffs& k, Model0Stretch<Capacity>& s,
                     PairedOversampler::Frame* removed)
{
    for (int i = 0; i < count; i += Layout::step)
    {
        const auto sample = Layout::sample (record, i);
        const auto out = saturateAndApplyGain<0, Layout, Driven> (sample, i, count, s.outL, s.outR, removed);
        const TwoLanes d = driveOf<Driven> (sample);

        const TwoLanes G = clamp (sample (&Record::finalReductionDb) / 10.0, 0.0, 1.0);
        Layout::setValue (s.depth, i, G);
        if constexpr (Driven)
            Layout::setValue (s.compensation, i, compensationGain (compensationDb<0> (G, d)));

        const TwoLanes lowRms = sample (&Record::lowRms);
        const TwoLanes lowPeak = sample (&Record::lowPeak);
        const TwoLanes level = minOf (Layout::meanMagnitude (out), 2.0);
        const TwoLanes lowWeight =
            minOf ((0.74 * lowRms + 0.26 * lowPeak) /
                       maxOf (0.08 * sample (&Record::bandLevel) + sample (&Record::totalRms), 1.0e-6),
                   1.55);
        const TwoLanes low = minOf (1.55 * lowRms + 0.45 * lowPeak, 1.0);
        Layout::setValue (s.driveTarget, i,
                          (maxOf (low, 0.0) * maxOf (lowWeight, 0.0) * 0.38 + maxOf (level, 0.0) * 0.22) *
                              (0.18 + 0.52 * G) * (0.22 + 0.78 * d));
        Layout::setValue (s.lowpassCoeff, i, blendCoeff (k.lowpassSlow, k.lowpassFast, 0.4 * G + 0.36 * d));
        Layout::setValue (s.stateCoeff, i, blendCoeff (k.stateSlow, k.stateFast, 0.26 * G + 0.72 * d));
    }
}

// The colour drive and the shaper's low-pass followers.
template <int Capacity>
void followDriveAndLowpass (int count, double driveCoeff, ColourState& state, Model0Stretch<Capacity>& s)
{
    double drive = state.model0ColourDrive;
    // Left and right in two lanes.
    TwoLanes lowpass (state.model0ColourLowpassL, state.model0ColourLowpassR);
    for (int i = 0; i < count; ++i)
    {
        drive = std::clamp (drive + (s.driveTarget[i] - drive) * driveCoeff, 0.0, 1.55);
        lowpass = clamp (lowpass + (TwoLanes (s.outL[i], s.outR[i]) - lowpass) * s.lowpassCoeff[i], -1.5, 1.5);
        s.colourDrive[i] = drive;
        s.lowpassL[i] = lowpass.first();
        s.lowpassR[i] = lowpass.second();
    }
    padOddStretch (count, s.colourDrive, s.lowpassL, s.lowpassR);
    state.model0ColourDrive = drive;
    state.model0ColourLowpassL = lowpass.first();
    state.model0ColourLowpassR = lowpass.second();
}

// The shaper is a normalised tanh whose argument follows the depth, the drive and the colour drive,
// with a tanh feedback loop around the low-passed signal. Each sample's exponentials and divides
// form one long chain: split into three short passes, the chains of successive samples overlap.

// The shaper's terms, and how much of the shaped signal the colour mixes in.
template <typename Layout, bool Driven, int Capacity>
void aimShaper (const Record& record, int count, Model0Stretch<Capacity>& s)
{
    for (int i = 0; i < count; i += Layout::step)
    {
        const TwoLanes d = driveOf<Driven> (Layout::sample (record, i));
        const TwoLanes G = Layout::value (s.depth, i);
        const TwoLanes q = Layout::value (s.colourDrive, i);
        // The shaper's argument is at least one, so its exponential is at most one.
        const TwoLanes arg = maxOf (1.0 + (0.1 * G + 0.28 * d + 0.055 * q), 1.0);
        const TwoLanes e = paired::expOfNonPositive (-2.0 * arg);
        Layout::setValue (s.shaperArg, i, arg);
        Layout::setValue (s.shaperNorm, i, (1.0 - e) / (1.0 + e));
        Layout::setValue (s.feedback, i, 0.018 + 0.05 * d + 0.022 * G + 0.01 * q);
        Layout::setValue (s.square, i, 0.03 + 0.085 * d + 0.035 * G + 0.018 * q);
        Layout::setValue (s.keep, i, 1.0 - d * d * (0.1 + 0.08 * G));
        Layout::setValue (s.amount, i, smoothstep (0.045 + 0.14 * d + 0.04 * G));
    }
}

// The normalised tanh of the output with a little of its square.
template <typename Layout, int Capacity>
void curve (int count, Model0Stretch<Capacity>& s)
{
    for (int i = 0; i < count; i += Layout::step)
    {
        const TwoLanes G = Layout::value (s.depth, i);
        const TwoLanes square = Layout::value (s.square, i);
        const TwoLanes arg = Layout::value (s.shaperArg, i);
        const TwoLanes norm = Layout::value (s.shaperNorm, i);
        const auto shape = [&] (TwoLanes x)
        { return normalisedTanh (x + x * x * square * (0.5 + 0.5 * G), arg, norm); };
        Layout::setChannels (s.curvedL, s.curvedR, i, Layout::each (shape, Layout::channels (s.outL, s.outR, i)));
    }
}

// The feedback loop: the curve less a tanh of its distance from the low-passed output.
template <typename Layout, int Capacity>
void feedBack (int count, Model0Stretch<Capacity>& s)
{
    for (int i = 0; i < count; i += Layout::step)
    {
        const TwoLanes feedback = Layout::value (s.feedback, i);
        const auto shape = [feedback] (TwoLanes y, TwoLanes lowpass)
        { return y - paired::tanh (y - 0.22 * lowpass) * feedback; };
        Layout::setChannels (s.shapedL, s.shapedR, i,
                             Layout::each (shape, Layout::channels (s.curvedL, s.curvedR, i),
                                           Layout::channels (s.lowpassL, s.lowpassR, i)));
    }
}

// The colour state follows the shaped signal; the colour mixes its transient and its state into the
// output, which the compensation brings down (given drive in the stretch), the DC blocker centres and
// the output clip bounds.
template <bool Driven, int Capacity>
void mixColourAndClip (int count, double dcPole, ColourState& state, const Model0Stretch<Capacity>& s,
                       PairedOversampler::Frame* wet)
{
    TwoLanes colour (state.model0ColourStateL, state.model0ColourStateR);
    DcBlocker dc (state);
    TwoLanes out;
    for (int i = 0; i < count; ++i)
    {
        const TwoLanes x (s.outL[i], s.outR[i]);
        const TwoLanes shaped (s.shapedL[i], s.shapedR[i]);
        colour = colour + (shaped - colour) * s.stateCoeff[i];
        out = x + s.amount[i] * ((shaped - colour) * s.keep[i] + colour - x);
        // e^0 is exactly one: with no compensation the output keeps its bits.
        if constexpr (Driven)
            out = out * s.compensation[i];
        outputClip (dc (out, dcPole)).store (&wet[i].left);
    }
    state.model0ColourStateL = colour.first();
    state.model0ColourStateR = colour.second();
    state.colourPrevL = out.first();
    state.colourPrevR = out.second();
    dc.storeTo (state);
}
} // namespace

template <int Capacity>
void TarnwickDSP::applyModel0ColourStretch (const ColourStretchRecord& record, int count, PairedOversampler::Frame* wet,
                                            PairedOversampler::Frame* removed)
{
    jassert (count >= 1 && count <= Capacity);
    const Model0Coeffs k { coeff260ms, coeff90ms, coeff0p08ms, coeff0p18ms, coeff220ms, dcPole };
    using Layout = LayoutFor<Capacity>;
    Model0Stretch<Capacity> s;
    const auto run = [&] (auto driven)
    {
        saturateAndAim<Layout, decltype (driven)::value> (record, count, k, s, removed);
        followDriveAndLowpass (count, k.drive, colourState, s);
        aimShaper<Layout, decltype (driven)::value> (record, count, s);
        curve<Layout> (count, s);
        feedBack<Layout> (count, s);
        mixColourAndClip<decltype (driven)::value> (count, k.dcPole, colourState, s, wet);
    };
    if (anyDrive (record, count))
        run (std::true_type {});
    else
        run (std::false_type {});
}

template void TarnwickDSP::applyModel0ColourStretch<1> (const ColourStretchRecord&, int, PairedOversampler::Frame*,
                                                        PairedOversampler::Frame*);
template void TarnwickDSP::applyModel0ColourStretch<TarnwickDSP::maxColourStretch> (const ColourStretchRecord&, int,
                                                                                    PairedOversampler::Frame*,
                                                                                    PairedOversampler::Frame*);
