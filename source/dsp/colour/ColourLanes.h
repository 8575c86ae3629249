#pragma once

#include "dsp/colour/ColourRecord.h"
#include "dsp/maths/PairedMath.h"
#include "dsp/maths/TwoLanes.h"
#include "dsp/TarnwickDSP.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

// The colour stage's formulas in two lanes: two samples of a stretch, or the left and right of one
// sample. Every helper takes, lane by lane, the operations its scalar namesake takes, in the same
// order, so a formula written with them gives the scalar bits.
namespace colourlanes
{
inline const double nepersPerDecibel = std::log (10.0) / 20.0;

// std::max (a, b) and std::min (a, b): the first argument on ties and where either is NaN.
inline TwoLanes maxOf (TwoLanes a, TwoLanes b) noexcept
{
    return max (b, a);
}
inline TwoLanes maxOf (TwoLanes a, double b) noexcept
{
    return max (TwoLanes (b), a);
}
inline TwoLanes minOf (TwoLanes a, TwoLanes b) noexcept
{
    return min (b, a);
}
inline TwoLanes minOf (TwoLanes a, double b) noexcept
{
    return min (TwoLanes (b), a);
}

inline TwoLanes smoothstep (TwoLanes x) noexcept
{
    const TwoLanes t = clamp (x, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// A one-pole coefficient between two, by an amount clamped to 0..1.
inline TwoLanes blendCoeff (double from, double to, TwoLanes amount) noexcept
{
    return from + clamp (amount, 0.0, 1.0) * (to - from);
}

// tanh(x * arg) / tanh(arg), given tanh(arg) as `norm`; x itself where the norm is too small to
// divide by.
inline TwoLanes normalisedTanh (TwoLanes x, TwoLanes arg, TwoLanes norm) noexcept
{
    return select (norm > TwoLanes (1.0e-8), paired::tanh (x * arg) / norm, x);
}

using Record = TarnwickDSP::ColourStretchRecord;
using RecordValues = Record::Values;

// A recorded value in two lanes: two samples' side by side, or one sample's in both lanes.
template <bool TwoOfThem>
struct RecordedSample
{
    TwoLanes operator() (RecordValues Record::*field) const noexcept
    {
        if constexpr (TwoOfThem)
            return (record.*field).pair (index);
        else
            return TwoLanes ((record.*field)[index]);
    }

    // Set in the lanes whose sample is keyed from the external input.
    LaneMask externalKey() const noexcept { return (*this) (&Record::externalKey) > TwoLanes (0.5); }

    const Record& record;
    int index;
};

// How a pass lays samples into lanes. Over a stretch, two samples side by side, each channel in a
// pair of lanes of its own; past the stretch's end the second lane repeats the first (the record is
// padded), whose results are then not stored.
struct TwoSamples
{
    static constexpr int step = 2;
    using Sample = RecordedSample<true>;

    struct Channels
    {
        TwoLanes left, right;
    };

    static Sample sample (const Record& record, int index) noexcept { return { record, index }; }

    template <int Capacity>
    static TwoLanes value (const LaneArray<Capacity>& values, int index) noexcept
    {
        return values.pair (index);
    }

    template <int Capacity>
    static void setValue (LaneArray<Capacity>& values, int index, TwoLanes x) noexcept
    {
        values.setPair (index, x);
    }

    template <int Capacity>
    static Channels channels (const LaneArray<Capacity>& left, const LaneArray<Capacity>& right, int index) noexcept
    {
        return { left.pair (index), right.pair (index) };
    }

    template <int Capacity>
    static void setChannels (LaneArray<Capacity>& left, LaneArray<Capacity>& right, int index,
                             const Channels& x) noexcept
    {
        left.setPair (index, x.left);
        right.setPair (index, x.right);
    }

    // A function of one channel's values, for each channel.
    template <typename Function, typename... More>
    static Channels each (Function&& function, const Channels& x, const More&... more)
    {
        return { function (x.left, more.left...), function (x.right, more.right...) };
    }

    static Channels audio (const Sample& sample) noexcept
    {
        return { sample (&Record::audioL), sample (&Record::audioR) };
    }

    // A scalar function of each sample's value, where the lanes must keep the scalar function's bits.
    template <typename Function>
    static TwoLanes perSample (TwoLanes x, Function&& function)
    {
        return { function (x.first()), function (x.second()) };
    }

    static TwoLanes meanMagnitude (const Channels& x) noexcept
    {
        return (magnitude (x.left) + magnitude (x.right)) / 2.0;
    }

    // Whether a lane test holds in every lane of both channels.
    template <typename Test>
    static bool allOf (const Channels& x, Test&& test)
    {
        return (test (x.left) & test (x.right)).all();
    }

    static void storeFrames (PairedOversampler::Frame* frames, int index, int count, const Channels& x) noexcept
    {
        firsts (x.left, x.right).store (&frames[index].left);
        if (index + 1 < count)
            seconds (x.left, x.right).store (&frames[index + 1].left);
    }
};

// One sample alone: its left and right side by side, its other values the same in both lanes.
struct OneSample
{
    static constexpr int step = 1;
    using Sample = RecordedSample<false>;

    struct Channels
    {
        TwoLanes both;
    };

    static Sample sample (const Record& record, int index) noexcept { return { record, index }; }

    template <int Capacity>
    static TwoLanes value (const LaneArray<Capacity>& values, int index) noexcept
    {
        return TwoLanes (values[index]);
    }

    template <int Capacity>
    static void setValue (LaneArray<Capacity>& values, int index, TwoLanes x) noexcept
    {
        values[index] = x.first();
    }

    template <int Capacity>
    static Channels channels (const LaneArray<Capacity>& left, const LaneArray<Capacity>& right, int index) noexcept
    {
        return { TwoLanes (left[index], right[index]) };
    }

    template <int Capacity>
    static void setChannels (LaneArray<Capacity>& left, LaneArray<Capacity>& right, int index,
                             const Channels& x) noexcept
    {
        left[index] = x.both.first();
        right[index] = x.both.second();
    }

    template <typename Function, typename... More>
    static Channels each (Function&& function, const Channels& x, const More&... more)
    {
        return { function (x.both, more.both...) };
    }

    static Channels audio (const Sample& sample) noexcept
    {
        return { TwoLanes (sample.record.audioL[sample.index], sample.record.audioR[sample.index]) };
    }

    template <typename Function>
    static TwoLanes perSample (TwoLanes x, Function&& function)
    {
        return TwoLanes (function (x.first()));
    }

    static TwoLanes meanMagnitude (const Channels& x) noexcept
    {
        return TwoLanes ((std::abs (x.both.first()) + std::abs (x.both.second())) / 2.0);
    }

    template <typename Test>
    static bool allOf (const Channels& x, Test&& test)
    {
        return test (x.both).all();
    }

    static void storeFrames (PairedOversampler::Frame* frames, int index, int, const Channels& x) noexcept
    {
        x.both.store (&frames[index].left);
    }
};

// Two samples side by side over a stretch; a stretch of one sample, its left and right.
template <int Capacity>
using LayoutFor = std::conditional_t<Capacity == 1, OneSample, TwoSamples>;
} // namespace colourlanes

namespace colourlanes
{
// The drive terms of the host samples two lanes belong to.
struct DriveLanes
{
    TwoLanes drive, tanhArg, tanhNorm;
};

// The saturation ahead of the gain: a blend toward a normalised tanh, by an amount that grows with
// the drive. Type 1 adds a little of the square before the curve.
template <int Model>
TwoLanes saturate (TwoLanes x, const DriveLanes& d) noexcept
{
    const auto towardShape = [x] (TwoLanes amount, TwoLanes shaped) { return x + amount * (shaped - x); };
    if constexpr (Model == 0)
    {
        const TwoLanes j = 0.014 + 0.052 * d.drive;
        return towardShape (smoothstep (0.04 + 0.21 * d.drive), normalisedTanh (x + j * x * x, d.tanhArg, d.tanhNorm));
    }
    else if constexpr (Model == 1)
        return towardShape (smoothstep (0.055 * d.drive), normalisedTanh (x, d.tanhArg, d.tanhNorm));
    else
        return towardShape (smoothstep (0.04 * d.drive), normalisedTanh (x, d.tanhArg, d.tanhNorm));
}

// Set where x + 0 (y - x) is x itself for every y a finite distance from x: where x is finite and
// not zero, as the product is then a zero of either sign. At a zero the sum may turn -0 into +0; at
// an infinity it gives NaN.
inline LaneMask keptByBlendOfNone (TwoLanes x) noexcept
{
    const TwoLanes size = magnitude (x);
    return (size > TwoLanes()) & (size < TwoLanes (std::numeric_limits<double>::infinity()));
}

// Without drive, Types 2 and 3 blend none of the saturation in (smoothstep (0) is zero), and the
// normalised tanh is bounded wherever its argument is not NaN: samples the blend keeps pass
// unchanged, without the tanh.
template <int Model, bool Driven, typename Layout>
bool saturationKeeps (const typename Layout::Channels& audio, const DriveLanes& d) noexcept
{
    if constexpr (Model == 0 || Driven)
        return false;
    else
        return (d.tanhArg == d.tanhArg).all() && Layout::allOf (audio, keptByBlendOfNone);
}

// The dB the output comes down by so that the drive shapes the sound without making it louder;
// never negative, as drive and depth are not.
template <int Model>
TwoLanes compensationDb (TwoLanes depth, TwoLanes drive) noexcept
{
    constexpr double perDepth[] = { 0.28, 0.34, 0.32 };
    constexpr double perDrive[] = { 2.35, 1.45, 1.85 };
    return perDepth[Model] * depth * drive + perDrive[Model] * drive * drive;
}

// `whenSet` in the lanes where `mask` is set, `otherwise` in the others.
inline TwoLanes choose (LaneMask mask, double whenSet, double otherwise) noexcept
{
    return select (mask, TwoLanes (whenSet), TwoLanes (otherwise));
}

// Whether any sample of the stretch has drive. Without drive every sample's drive is exactly +0, so
// the formulas may take it as the constant, and the compensation's gain is exactly one, which leaves
// every bit as it is. A drive counts by any bit set, so that -0 and NaN take the driven path.
inline bool anyDrive (const Record& record, int count) noexcept
{
    TwoBitLanes bits = record.drive.pair (0).bits();
    for (int i = 2; i < count; i += 2)
        bits = bits | record.drive.pair (i).bits();
    double lanes[2];
    TwoLanes::fromBits (bits).storeUnaligned (lanes);
    std::uint64_t set[2];
    std::memcpy (set, lanes, sizeof set);
    return (set[0] | set[1]) != 0;
}

// A sample's drive: in a stretch without drive, the constant zero it holds.
template <bool Driven, typename Sample>
TwoLanes driveOf (const Sample& sample) noexcept
{
    if constexpr (Driven)
        return sample (&Record::drive);
    else
        return TwoLanes();
}

// The compensation's gain through the C library's exponential, as Types 2 and 3 take it; exactly one
// without drive.
inline double libraryCompensationGain (double db) noexcept
{
    return db != 0.0 ? std::exp (-db * nepersPerDecibel) : 1.0;
}

// The DC blocker ahead of the output clip, left and right in two lanes, taken from the colour state
// and put back after a stretch.
struct DcBlocker
{
    explicit DcBlocker (const ColourState& state) noexcept
        : input (state.dcInputL, state.dcInputR), output (state.dcOutputL, state.dcOutputR)
    {
    }

    TwoLanes operator() (TwoLanes x, double pole) noexcept
    {
        const TwoLanes y = x - input + pole * output;
        input = x;
        output = y;
        return y;
    }

    void storeTo (ColourState& state) const noexcept
    {
        state.dcInputL = input.first();
        state.dcInputR = input.second();
        state.dcOutputL = output.first();
        state.dcOutputR = output.second();
    }

    TwoLanes input, output;
};

// TarnwickDSP::softClip in each lane: below the knee, where nearly every sample is, one comparison.
inline TwoLanes softClip (TwoLanes x, double knee, double ceiling) noexcept
{
    if ((magnitude (x) < TwoLanes (std::max (std::abs (knee), TarnwickDSP::softClipMinimumKnee))).all())
        return x;
    return { TarnwickDSP::softClip (x.first(), knee, ceiling), TarnwickDSP::softClip (x.second(), knee, ceiling) };
}

// The output clip every model ends with.
inline TwoLanes outputClip (TwoLanes x) noexcept
{
    return softClip (x, 1.18, 1.58);
}

// The saturation and the final gain of two lanes' samples: stores each channel's output and the
// signal the gain removed, and returns the output.
template <int Model, typename Layout, bool Driven, int Capacity>
typename Layout::Channels saturateAndApplyGain (const typename Layout::Sample& sample, int index, int count,
                                                LaneArray<Capacity>& outL, LaneArray<Capacity>& outR,
                                                PairedOversampler::Frame* removed)
{
    const DriveLanes drive { driveOf<Driven> (sample), sample (&Record::driveTanhArg),
                             sample (&Record::driveTanhNorm) };
    const TwoLanes gain = sample (&Record::gain);
    const auto audio = Layout::audio (sample);
    const auto saturated = saturationKeeps<Model, Driven, Layout> (audio, drive)
                               ? audio
                               : Layout::each ([&drive] (TwoLanes x) { return saturate<Model> (x, drive); }, audio);
    const auto out = Layout::each ([gain] (TwoLanes x) { return x * gain; }, saturated);
    Layout::setChannels (outL, outR, index, out);
    Layout::storeFrames (removed, index, count,
                         Layout::each ([] (TwoLanes x, TwoLanes y) { return x - y; }, saturated, out));
    return out;
}
} // namespace colourlanes
