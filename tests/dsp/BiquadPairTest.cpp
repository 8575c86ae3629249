/*
 * Checks that both lanes of the two-lane BiquadPair give exactly the same bits as two separate
 * scalar Biquad sections. Each lane gets its own design, rate and signal, and all state is cleared
 * halfway through. It then checks that lane() reads back one lane's coefficient and state, and
 * that atRest turns true only after clearState.
 */
#include "dsp/BiquadPair.h"
#include "dsp/FilterDesign.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
// Compares the raw bytes rather than using ==, so +0 and -0 count as different and identical NaNs
// count as equal.
bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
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
            pair.clearState();
            scalarFirst.clearState();
            scalarSecond.clearState();
        }
        const double x0 = signal (random);
        // The second lane runs a thousand times quieter, so an error that crosses between lanes
        // would show.
        const double x1 = 1.0e-3 * signal (random);
        // _mm_set_pd takes its high lane first: x0 goes to lane 0 and x1 to lane 1.
        const __m128d y = pair.process (_mm_set_pd (x1, x0));
        const double expected0 = scalarFirst.process (x0);
        const double expected1 = scalarSecond.process (x1);
        mismatches += ! sameBits (_mm_cvtsd_f64 (y), expected0);
        // unpackhi moves the high lane down so that _mm_cvtsd_f64 can read lane 1.
        mismatches += ! sameBits (_mm_cvtsd_f64 (_mm_unpackhi_pd (y, y)), expected1);
    }
    EXPECT_EQ (mismatches, 0);

    const auto lane = pair.lane (1);
    EXPECT_TRUE (sameBits (lane.a1, scalarSecond.a1) && sameBits (lane.state1, scalarSecond.state1) &&
                 sameBits (lane.state2, scalarSecond.state2));
    // After 20000 samples the state is not zero; clearState alone must bring the pair back to
    // rest.
    EXPECT_FALSE (pair.atRest());
    pair.clearState();
    EXPECT_TRUE (pair.atRest());
}
} // namespace
