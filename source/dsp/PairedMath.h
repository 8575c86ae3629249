#pragma once

#include <emmintrin.h>

// tanh of a left/right pair through one two-lane exponential in SSE2. The exponential stays within
// one unit in the last place of the C library's; two library calls cost more, and each forces the
// live floating-point values around it out to memory.
namespace paired
{
struct Pair
{
    double first = 0.0;
    double second = 0.0;
};

// e^x for x <= 0 down to the smallest normal result; below it gives 0, and NaN stays NaN.
inline __m128d expOfNonPositive (__m128d x) noexcept
{
    const __m128d log2e = _mm_set1_pd (1.4426950408889634074);
    const __m128d ln2High = _mm_set1_pd (0x1.62e42fefa3800p-1); // k ln2High is exact for |k| < 2^11
    const __m128d ln2Low = _mm_set1_pd (0x1.ef35793c7673p-45);
    const __m128d roundingShift = _mm_set1_pd (0x1.8p52);
    const __m128d lowest = _mm_set1_pd (-708.0);

    const __m128d underflows = _mm_cmplt_pd (x, lowest);
    // maxpd returns its second operand when either is NaN, so NaN passes through.
    const __m128d v = _mm_max_pd (lowest, x);

    // x = k ln2 + r with k rounded to nearest and |r| <= ln2 / 2.
    const __m128d shifted = _mm_add_pd (_mm_mul_pd (v, log2e), roundingShift);
    const __m128d k = _mm_sub_pd (shifted, roundingShift);
    const __m128i kBits = _mm_sub_epi64 (_mm_castpd_si128 (shifted), _mm_castpd_si128 (roundingShift));
    const __m128d r = _mm_sub_pd (_mm_sub_pd (v, _mm_mul_pd (k, ln2High)), _mm_mul_pd (k, ln2Low));

    // e^r = 1 + r + r^2 q(r), q the Taylor series through r^11 / 13!, in Estrin's scheme.
    const auto linear = [r] (double c0, double c1)
    { return _mm_add_pd (_mm_set1_pd (c0), _mm_mul_pd (r, _mm_set1_pd (c1))); };
    const __m128d r2 = _mm_mul_pd (r, r);
    const __m128d r4 = _mm_mul_pd (r2, r2);
    const __m128d r8 = _mm_mul_pd (r4, r4);
    const __m128d q0 = _mm_add_pd (linear (1.0 / 2.0, 1.0 / 6.0), _mm_mul_pd (r2, linear (1.0 / 24.0, 1.0 / 120.0)));
    const __m128d q1 =
        _mm_add_pd (linear (1.0 / 720.0, 1.0 / 5040.0), _mm_mul_pd (r2, linear (1.0 / 40320.0, 1.0 / 362880.0)));
    const __m128d q2 = _mm_add_pd (linear (1.0 / 3628800.0, 1.0 / 39916800.0),
                                   _mm_mul_pd (r2, linear (1.0 / 479001600.0, 1.0 / 6227020800.0)));
    const __m128d q = _mm_add_pd (_mm_add_pd (q0, _mm_mul_pd (r4, q1)), _mm_mul_pd (r8, q2));
    const __m128d p = _mm_add_pd (_mm_set1_pd (1.0), _mm_add_pd (r, _mm_mul_pd (r2, q)));

    // 2^k from its exponent bits; k >= -1022 after the clamp.
    const __m128i exponent = _mm_slli_epi64 (_mm_add_epi64 (kBits, _mm_set1_epi64x (1023)), 52);
    return _mm_andnot_pd (underflows, _mm_mul_pd (p, _mm_castsi128_pd (exponent)));
}

// tanh(x) = sign(x) (1 - e^-2|x|) / (1 + e^-2|x|), as coremath::tanhViaExp.
inline Pair tanh (double first, double second) noexcept
{
    const __m128d x = _mm_set_pd (second, first);
    const __m128d signBit = _mm_set1_pd (-0.0);
    const __m128d e = expOfNonPositive (_mm_mul_pd (_mm_set1_pd (-2.0), _mm_andnot_pd (signBit, x)));
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d t = _mm_or_pd (_mm_div_pd (_mm_sub_pd (one, e), _mm_add_pd (one, e)), _mm_and_pd (signBit, x));
    Pair result;
    _mm_storel_pd (&result.first, t);
    _mm_storeh_pd (&result.second, t);
    return result;
}
} // namespace paired
