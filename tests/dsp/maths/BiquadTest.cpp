/*
 * Checks two filter paths bit for bit against plain references. Biquad::processGliding, which may
 * skip coefficient steps once settled, is compared with glideEverySample, and each BiquadPair lane
 * is compared with a scalar Biquad. sameBits compares raw bytes, so any difference in the last
 * bit, or between +0 and −0, counts as a mismatch. Designs come from FilterDesign and are written
 * either as glide targets or straight into the current coefficients.
 */
#include "dsp/maths/BiquadPair.h"
#include "dsp/maths/FilterDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace
{
bool sameBits (double a, double b)
{
    // Unlike ==, a byte comparison tells −0 from +0 and treats two identical NaNs as equal.
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

// The glide as first written: every sample moves all five coefficients.
double glideEverySample (Biquad& filter, double x, double glide)
{
    // Each coefficient moves the clamped fraction of its remaining distance before the sample is
    // filtered.
    const double g = std::clamp (glide, 1.0e-5, 1.0);
    filter.b0 += (filter.targetB0 - filter.b0) * g;
    filter.b1 += (filter.targetB1 - filter.b1) * g;
    filter.b2 += (filter.targetB2 - filter.b2) * g;
    filter.a1 += (filter.targetA1 - filter.a1) * g;
    filter.a2 += (filter.targetA2 - filter.a2) * g;
    return filter.process (x);
}

// A settled glide skips its steps; each kind of change must start them again, so the output stays
// that of a glide that never skips, bit for bit.
TEST (Biquad, SettledGlideResumesAfterEveryChange)
{
    Biquad skipping;
    Biquad reference;
    // Both filters get the same design in the same way, so they can differ only in how they glide.
    const auto designBoth = [&] (auto write, const BiquadCoefficients& design)
    {
        write (skipping, design);
        write (reference, design);
    };
    const auto setTargets = [] (Biquad& f, const BiquadCoefficients& d) { FilterDesign::setTargets (f, d); };
    const auto setCurrent = [] (Biquad& f, const BiquadCoefficients& d) { FilterDesign::setCurrent (f, d); };
    designBoth (setTargets, FilterDesign::lowShelf (91.0, 44100.0, 1.15, 4.0));

    std::mt19937_64 random (11);
    std::uniform_real_distribution<double> signal (-1.0, 1.0);
    double glide = 0.0187;
    int mismatches = 0;
    int settledSamples = 0;
    for (int i = 0; i < 60000; ++i)
    {
        // Each case is one kind of change, 10000 samples apart so the glide can settle in between:
        // a new target, a smaller glide, coefficients set directly, default coefficients as the
        // target, and a full reset.
        switch (i)
        {
            case 10000:
                designBoth (setTargets, FilterDesign::lowShelf (91.0, 44100.0, 1.15, -2.0));
                break;
            case 20000:
                glide = 0.004;
                break;
            case 30000:
                designBoth (setCurrent, FilterDesign::peaking (724.0, 44100.0, 0.75, -1.8));
                break;
            case 40000:
                designBoth (setTargets, BiquadCoefficients {});
                break;
            case 50000:
                skipping = reference = Biquad {};
                break;
            default:
                break;
        }
        const double x = signal (random);
        // Negating the comparison adds 1 for each mismatching sample.
        mismatches += ! sameBits (skipping.processGliding (x, glide), glideEverySample (reference, x, glide));
        // Counts the samples on which settledGlide holds a number rather than NaN.
        settledSamples += ! std::isnan (skipping.settledGlide);
    }
    EXPECT_EQ (mismatches, 0);
    EXPECT_GT (settledSamples, 30000) << "the glide settles, so the skipping is what was tested";
}

// Each lane must be a scalar section exactly, whatever the other lane holds: a different design,
// a different signal, and after its memories are cleared.
TEST (BiquadPair, EachLaneIsTheScalarSectionBitForBit)
{
    const auto first = FilterDesign::highPass (120.0, 44100.0, 0.707);
    const auto second = FilterDesign::peaking (3000.0, 96000.0, 0.82, 5.0);
    BiquadPair pair;
    FilterDesign::setCurrent (pair, 0, first);
    FilterDesign::setCurrent (pair, 1, second);
    Biquad scalarFirst;
    Biquad scalarSecond;
    FilterDesign::setCurrent (scalarFirst, first);
    FilterDesign::setCurrent (scalarSecond, second);

    std::mt19937_64 random (7);
    std::uniform_real_distribution<double> signal (-1.0, 1.0);
    int mismatches = 0;
    for (int i = 0; i < 20000; ++i)
    {
        if (i == 10000)
        {
            // Memories are cleared halfway through on both sides, so the check also covers
            // restarting from rest.
            pair.clearState();
            scalarFirst.clearState();
            scalarSecond.clearState();
        }
        const double x0 = signal (random);
        // The second lane gets a different, much smaller signal and a design at another rate, so
        // any leak between lanes would show.
        const double x1 = 1.0e-3 * signal (random);
        const TwoLanes y = pair.process (TwoLanes (x0, x1));
        const double expected0 = scalarFirst.process (x0);
        const double expected1 = scalarSecond.process (x1);
        mismatches += ! sameBits (y.first(), expected0);
        mismatches += ! sameBits (y.second(), expected1);
    }
    EXPECT_EQ (mismatches, 0);

    // The copied lane must match the scalar section in coefficients and both memories.
    const auto lane = pair.lane (1);
    EXPECT_TRUE (sameBits (lane.a1, scalarSecond.a1) && sameBits (lane.state1, scalarSecond.state1) &&
                 sameBits (lane.state2, scalarSecond.state2));
    // After nonzero input the pair is not at rest; clearState puts it back.
    EXPECT_FALSE (pair.atRest());
    pair.clearState();
    EXPECT_TRUE (pair.atRest());
}
} // namespace
