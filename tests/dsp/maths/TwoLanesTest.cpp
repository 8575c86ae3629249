#include "dsp/maths/TwoLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
std::uint64_t bitsOf (double x)
{
    std::uint64_t bits = 0;
    std::memcpy (&bits, &x, sizeof (x));
    return bits;
}

// Arithmetic may pick another NaN than the scalar code (ARM and x86 differ there); every other
// result must carry the same bits, signed zeros included.
bool sameResult (double paired, double scalar)
{
    if (std::isnan (scalar))
        return std::isnan (paired);
    return bitsOf (paired) == bitsOf (scalar);
}

// Values where lane-wise code most easily parts from the scalar formula: signed zeros, NaN,
// infinities, a denormal, ties.
const std::vector<double>& edgeValues()
{
    static const std::vector<double> values { 0.0,
                                              -0.0,
                                              1.0,
                                              -1.0,
                                              0.1,
                                              -2.5,
                                              1.0e300,
                                              std::numeric_limits<double>::denorm_min(),
                                              std::numeric_limits<double>::infinity(),
                                              -std::numeric_limits<double>::infinity(),
                                              std::numeric_limits<double>::quiet_NaN() };
    return values;
}

// Every operation, in each lane, gives what the scalar expression beside it gives. The second lane
// holds the operands swapped, so a lane mix-up shows.
TEST (TwoLanes, EachLaneComputesTheScalarExpression)
{
    struct Case
    {
        const char* name;
        TwoLanes (*paired) (TwoLanes, TwoLanes);
        double (*scalar) (double, double);
    };
    const Case cases[] = {
        { "a + b", [] (TwoLanes a, TwoLanes b) { return a + b; }, [] (double a, double b) { return a + b; } },
        { "a - b", [] (TwoLanes a, TwoLanes b) { return a - b; }, [] (double a, double b) { return a - b; } },
        { "a * b", [] (TwoLanes a, TwoLanes b) { return a * b; }, [] (double a, double b) { return a * b; } },
        { "a / b", [] (TwoLanes a, TwoLanes b) { return a / b; }, [] (double a, double b) { return a / b; } },
        { "max", [] (TwoLanes a, TwoLanes b) { return max (a, b); },
          [] (double a, double b) { return a > b ? a : b; } },
        { "min", [] (TwoLanes a, TwoLanes b) { return min (a, b); },
          [] (double a, double b) { return a < b ? a : b; } },
        { "sqrt", [] (TwoLanes a, TwoLanes) { return sqrt (a); }, [] (double a, double) { return std::sqrt (a); } },
        { "magnitude", [] (TwoLanes a, TwoLanes) { return magnitude (a); },
          [] (double a, double) { return std::fabs (a); } },
        { "withSignOf", [] (TwoLanes a, TwoLanes b) { return withSignOf (a, magnitude (b)); },
          [] (double a, double b) { return std::copysign (std::fabs (b), a); } },
        { "select on a > b", [] (TwoLanes a, TwoLanes b) { return select (a > b, a - b, b); },
          [] (double a, double b) { return a > b ? a - b : b; } },
        { "select on a < b", [] (TwoLanes a, TwoLanes b) { return select (a < b, a, b * b); },
          [] (double a, double b) { return a < b ? a : b * b; } },
        { "select on a >= b", [] (TwoLanes a, TwoLanes b) { return select (a >= b, a, b - a); },
          [] (double a, double b) { return a >= b ? a : b - a; } },
        { "select on a <= b", [] (TwoLanes a, TwoLanes b) { return select (a <= b, TwoLanes(), a); },
          [] (double a, double b) { return a <= b ? 0.0 : a; } },
        { "select on a == b", [] (TwoLanes a, TwoLanes b) { return select (a == b, TwoLanes (1.0), TwoLanes (2.0)); },
          [] (double a, double b) { return a == b ? 1.0 : 2.0; } },
        { "select on NaN", [] (TwoLanes a, TwoLanes) { return select (isNaN (a), TwoLanes (3.0), a); },
          [] (double a, double) { return std::isnan (a) ? 3.0 : a; } },
    };

    for (const auto& c : cases)
        for (const double a : edgeValues())
            for (const double b : edgeValues())
            {
                const TwoLanes result = c.paired (TwoLanes (a, b), TwoLanes (b, a));
                EXPECT_TRUE (sameResult (result.first(), c.scalar (a, b))) << c.name << " of " << a << ", " << b;
                EXPECT_TRUE (sameResult (result.second(), c.scalar (b, a))) << c.name << " of " << b << ", " << a;
            }
}

// Both forms of clamp give std::clamp (x, low, high) in each lane, to the bit, for every value and
// every pair of bounds (low <= high) among the edge values: NaN comes out as itself, and a value on a
// bound, a signed zero against the other zero included, as the value.
TEST (TwoLanes, ClampIsTheStandardClampInEachLane)
{
    struct Operands
    {
        double x, low, high;
    };
    std::vector<double> values = edgeValues();
    values.push_back (-std::numeric_limits<double>::quiet_NaN());
    std::vector<Operands> operands;
    for (const double low : values)
        for (const double high : values)
            if (low <= high)
                for (const double x : values)
                    operands.push_back ({ x, low, high });

    const auto expectClamped = [] (double result, const Operands& o, const char* form)
    {
        EXPECT_EQ (bitsOf (result), bitsOf (std::clamp (o.x, o.low, o.high)))
            << form << " clamp of " << o.x << " to [" << o.low << ", " << o.high << "] gave " << result;
    };
    // The second lane runs through the table backwards, so each lane meets other neighbours.
    for (size_t i = 0; i < operands.size(); ++i)
    {
        const Operands& a = operands[i];
        const Operands& b = operands[operands.size() - 1 - i];
        const TwoLanes perLane = clamp (TwoLanes (a.x, b.x), TwoLanes (a.low, b.low), TwoLanes (a.high, b.high));
        expectClamped (perLane.first(), a, "per-lane");
        expectClamped (perLane.second(), b, "per-lane");

        const TwoLanes shared = clamp (TwoLanes (a.x, b.x), a.low, a.high);
        expectClamped (shared.first(), a, "shared");
        expectClamped (shared.second(), { b.x, a.low, a.high }, "shared");
    }
}

TEST (TwoLanes, MasksAnswerForBothLanes)
{
    const TwoLanes x (1.0, 2.0);
    EXPECT_TRUE ((x > TwoLanes (0.5)).all());
    EXPECT_FALSE ((x > TwoLanes (1.5)).all());
    EXPECT_TRUE ((x > TwoLanes (1.5)).any());
    EXPECT_FALSE ((x > TwoLanes (2.5)).any());
    EXPECT_FALSE (((x > TwoLanes (0.5)) & (x < TwoLanes (1.5))).all());
    EXPECT_TRUE (((x > TwoLanes (0.5)) & (x < TwoLanes (2.5))).all());
    EXPECT_FALSE ((TwoLanes (std::numeric_limits<double>::quiet_NaN(), 1.0) == TwoLanes (1.0)).all());

    // The paired logarithm marks NaN input with this exact NaN on every processor.
    const TwoLanes marked = allBitsSetWhere (x > TwoLanes (1.5), TwoLanes (-0.0, 2.0));
    EXPECT_EQ (bitsOf (marked.first()), bitsOf (-0.0));
    EXPECT_EQ (bitsOf (marked.second()), ~std::uint64_t { 0 });
}

TEST (TwoLanes, MovesValuesAndBitsBetweenLanesAndMemory)
{
    alignas (16) double memory[3] = { 1.5, -2.5, 4.0 };
    const TwoLanes aligned = TwoLanes::load (memory);
    const TwoLanes unaligned = TwoLanes::loadUnaligned (memory + 1);
    EXPECT_EQ (aligned.first(), 1.5);
    EXPECT_EQ (aligned.second(), -2.5);
    EXPECT_EQ (unaligned.first(), -2.5);
    EXPECT_EQ (unaligned.second(), 4.0);

    const TwoLanes lows = firsts (aligned, unaligned);
    const TwoLanes highs = seconds (aligned, unaligned);
    EXPECT_EQ (lows.first(), 1.5);
    EXPECT_EQ (lows.second(), -2.5);
    EXPECT_EQ (highs.first(), -2.5);
    EXPECT_EQ (highs.second(), 4.0);

    (aligned * TwoLanes (2.0)).storeUnaligned (memory + 1);
    EXPECT_EQ (memory[1], 3.0);
    EXPECT_EQ (memory[2], -5.0);
    TwoLanes (7.0, 8.0).store (memory);
    EXPECT_EQ (memory[0], 7.0);
    EXPECT_EQ (memory[1], 8.0);

    // The exponent field as an integer, and a power of two built from one.
    const TwoLanes powers (0.25, 1024.0);
    const TwoLanes exponents = TwoLanes::fromSmallIntegers (powers.bits().shiftedRight<52>());
    EXPECT_EQ (exponents.first(), 1021.0);
    EXPECT_EQ (exponents.second(), 1033.0);
    const TwoLanes rebuilt = TwoLanes::fromBits ((powers.bits() + TwoBitLanes::both (1) - TwoBitLanes::both (1)) &
                                                 TwoBitLanes::both (0xfff0000000000000ULL));
    EXPECT_EQ (rebuilt.first(), 0.25);
    EXPECT_EQ (rebuilt.second(), 1024.0);
    const TwoLanes eight =
        TwoLanes::fromBits ((TwoBitLanes::both (1023 + 3).shiftedLeft<52>()) | TwoBitLanes::both (0));
    EXPECT_EQ (eight.first(), 8.0);
    EXPECT_EQ (eight.second(), 8.0);
}
} // namespace
