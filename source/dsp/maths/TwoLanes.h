/*
 * Wraps a pair of doubles, their 64-bit bit patterns and lane-wise comparison masks behind one
 * interface, with the backend picked by the preprocessor: SSE2 intrinsics, NEON intrinsics, or
 * plain structs. TwoLanes carries the arithmetic, and its comparisons yield a LaneMask that
 * select, max, min and allBitsSetWhere consume. bits() and fromBits() move a value to and from
 * TwoBitLanes, so integer arithmetic can be done on exponent fields, as the paired exponential and
 * logarithm do. Across lanes only first(), second(), firsts and seconds reach; the other
 * operations keep each lane to itself.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Two doubles side by side, each lane taking the scalar operations in the scalar order, so paired
// code gives the bits two scalar evaluations would. One SIMD register where the processor has
// one (SSE2, NEON), two plain doubles elsewhere; the choice is made at compile time, never at run
// time, so the output never depends on the processor a build runs on.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define TARNWICK_TWO_LANES_SSE2 1
#include <emmintrin.h>
#elif defined(__aarch64__) || defined(_M_ARM64)
#define TARNWICK_TWO_LANES_NEON 1
#include <arm_neon.h>
#endif

namespace twolanes
{
#if TARNWICK_TWO_LANES_SSE2
using Doubles = __m128d;
using Bits = __m128i;
using Flags = __m128d;
#elif TARNWICK_TWO_LANES_NEON
using Doubles = float64x2_t;
using Bits = uint64x2_t;
using Flags = uint64x2_t;
#else
// The fallback, used when neither macro above is defined: the preprocessor reads an undefined name
// as 0, so each #if below reaches its #else.
struct Doubles
{
    double lane[2];
};
struct Bits
{
    std::uint64_t lane[2];
};
struct Flags
{
    // Flags are bools here, not all-ones lanes, so the plain select and allBitsSetWhere pick per
    // lane instead of masking bits.
    bool lane[2];
};
#endif
} // namespace twolanes

// The outcome of a lane-wise comparison: set or clear in each lane.
class LaneMask
{
public:
    explicit LaneMask (twolanes::Flags f) noexcept : flags (f) {}

    bool all() const noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        // movemask gathers the sign bit of each lane into bits 0 and 1, so 3 means both lanes are
        // set.
        return _mm_movemask_pd (flags) == 3;
#elif TARNWICK_TWO_LANES_NEON
        // A NEON comparison lane is all ones or all zeros, so the and of the two lanes is nonzero
        // only when both are set.
        return (vgetq_lane_u64 (flags, 0) & vgetq_lane_u64 (flags, 1)) != 0;
#else
        return flags.lane[0] && flags.lane[1];
#endif
    }

    bool any() const noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return _mm_movemask_pd (flags) != 0;
#elif TARNWICK_TWO_LANES_NEON
        return (vgetq_lane_u64 (flags, 0) | vgetq_lane_u64 (flags, 1)) != 0;
#else
        return flags.lane[0] || flags.lane[1];
#endif
    }

    // Anding masks that are all ones or all zeros per lane keeps that form, so the result still
    // works as a select mask.
    friend LaneMask operator& (LaneMask a, LaneMask b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return LaneMask (_mm_and_pd (a.flags, b.flags));
#elif TARNWICK_TWO_LANES_NEON
        return LaneMask (vandq_u64 (a.flags, b.flags));
#else
        return LaneMask (
            twolanes::Flags { { a.flags.lane[0] && b.flags.lane[0], a.flags.lane[1] && b.flags.lane[1] } });
#endif
    }

    twolanes::Flags flags;
};

// Two unsigned 64-bit integers: the bit patterns of a TwoLanes, for the exponent arithmetic of the
// paired exponential and logarithm.
class TwoBitLanes
{
public:
    explicit TwoBitLanes (twolanes::Bits b) noexcept : bits (b) {}

    static TwoBitLanes both (std::uint64_t x) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return TwoBitLanes (_mm_set1_epi64x (static_cast<long long> (x)));
#elif TARNWICK_TWO_LANES_NEON
        return TwoBitLanes (vdupq_n_u64 (x));
#else
        return TwoBitLanes (twolanes::Bits { { x, x } });
#endif
    }

    friend TwoBitLanes operator+ (TwoBitLanes a, TwoBitLanes b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return TwoBitLanes (_mm_add_epi64 (a.bits, b.bits));
#elif TARNWICK_TWO_LANES_NEON
        return TwoBitLanes (vaddq_u64 (a.bits, b.bits));
#else
        return TwoBitLanes (twolanes::Bits { { a.bits.lane[0] + b.bits.lane[0], a.bits.lane[1] + b.bits.lane[1] } });
#endif
    }

    // Wraps modulo 2^64 like unsigned subtraction. The paired exponential relies on this for a
    // negative k: for k = -3 the shifted value's bits minus the rounding shift's bits give 2^64 -
    // 3, k's two's-complement pattern.
    friend TwoBitLanes operator- (TwoBitLanes a, TwoBitLanes b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return TwoBitLanes (_mm_sub_epi64 (a.bits, b.bits));
#elif TARNWICK_TWO_LANES_NEON
        return TwoBitLanes (vsubq_u64 (a.bits, b.bits));
#else
        return TwoBitLanes (twolanes::Bits { { a.bits.lane[0] - b.bits.lane[0], a.bits.lane[1] - b.bits.lane[1] } });
#endif
    }

    friend TwoBitLanes operator& (TwoBitLanes a, TwoBitLanes b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return TwoBitLanes (_mm_and_si128 (a.bits, b.bits));
#elif TARNWICK_TWO_LANES_NEON
        return TwoBitLanes (vandq_u64 (a.bits, b.bits));
#else
        return TwoBitLanes (twolanes::Bits { { a.bits.lane[0] & b.bits.lane[0], a.bits.lane[1] & b.bits.lane[1] } });
#endif
    }

    friend TwoBitLanes operator| (TwoBitLanes a, TwoBitLanes b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return TwoBitLanes (_mm_or_si128 (a.bits, b.bits));
#elif TARNWICK_TWO_LANES_NEON
        return TwoBitLanes (vorrq_u64 (a.bits, b.bits));
#else
        return TwoBitLanes (twolanes::Bits { { a.bits.lane[0] | b.bits.lane[0], a.bits.lane[1] | b.bits.lane[1] } });
#endif
    }

    // Bits pushed past bit 63 are dropped. For k = -3, (k + 1023) wraps to 1020, and shifting it
    // left 52 puts 1020 in the exponent field: the pattern of 2^-3. The plain shift is defined
    // only for counts below 64.
    template <int count>
    TwoBitLanes shiftedLeft() const noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return TwoBitLanes (_mm_slli_epi64 (bits, count));
#elif TARNWICK_TWO_LANES_NEON
        return TwoBitLanes (vshlq_n_u64 (bits, count));
#else
        return TwoBitLanes (twolanes::Bits { { bits.lane[0] << count, bits.lane[1] << count } });
#endif
    }

    // A logical shift, zero-filled: bits of 1.0 shifted right 52 leave its biased exponent, 1023,
    // as the sign bit is clear.
    template <int count>
    TwoBitLanes shiftedRight() const noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return TwoBitLanes (_mm_srli_epi64 (bits, count));
#elif TARNWICK_TWO_LANES_NEON
        return TwoBitLanes (vshrq_n_u64 (bits, count));
#else
        return TwoBitLanes (twolanes::Bits { { bits.lane[0] >> count, bits.lane[1] >> count } });
#endif
    }

    twolanes::Bits bits;
};

class TwoLanes
{
public:
    // Both lanes zero.
    TwoLanes() noexcept
#if TARNWICK_TWO_LANES_SSE2
        : value (_mm_setzero_pd())
#elif TARNWICK_TWO_LANES_NEON
        : value (vdupq_n_f64 (0.0))
#else
        : value { { 0.0, 0.0 } }
#endif
    {
    }

    // The same value in both lanes.
    explicit TwoLanes (double both) noexcept
#if TARNWICK_TWO_LANES_SSE2
        : value (_mm_set1_pd (both))
#elif TARNWICK_TWO_LANES_NEON
        : value (vdupq_n_f64 (both))
#else
        : value { { both, both } }
#endif
    {
    }

    // _mm_set_pd takes the high lane first, so `second` is passed first; `first` lands in lane 0,
    // the lane that load and store map to the lower address.
    TwoLanes (double first, double second) noexcept
#if TARNWICK_TWO_LANES_SSE2
        : value (_mm_set_pd (second, first))
#elif TARNWICK_TWO_LANES_NEON
        : value (vcombine_f64 (vdup_n_f64 (first), vdup_n_f64 (second)))
#else
        : value { { first, second } }
#endif
    {
    }

    explicit TwoLanes (twolanes::Doubles v) noexcept : value (v) {}

    // From and to two consecutive doubles, 16-byte aligned.
    static TwoLanes load (const double* aligned) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        // _mm_load_pd faults on an address that is not 16-byte aligned, which is why the frames
        // and constant tables fed to it are declared alignas (16).
        return TwoLanes (_mm_load_pd (aligned));
#elif TARNWICK_TWO_LANES_NEON
        return TwoLanes (vld1q_f64 (aligned));
#else
        return TwoLanes (aligned[0], aligned[1]);
#endif
    }

    void store (double* aligned) const noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        _mm_store_pd (aligned, value);
#elif TARNWICK_TWO_LANES_NEON
        vst1q_f64 (aligned, value);
#else
        aligned[0] = value.lane[0];
        aligned[1] = value.lane[1];
#endif
    }

    // From and to two consecutive doubles anywhere.
    static TwoLanes loadUnaligned (const double* address) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        // Only SSE2 has a separate unaligned load; on the other builds load already takes any
        // address of a double.
        return TwoLanes (_mm_loadu_pd (address));
#else
        return load (address);
#endif
    }

    void storeUnaligned (double* address) const noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        _mm_storeu_pd (address, value);
#else
        store (address);
#endif
    }

    double first() const noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        // cvtsd reads lane 0 straight from the register, with no store.
        return _mm_cvtsd_f64 (value);
#elif TARNWICK_TWO_LANES_NEON
        return vgetq_lane_f64 (value, 0);
#else
        return value.lane[0];
#endif
    }

    double second() const noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        // unpackhi copies lane 1 into lane 0, where cvtsd can read it.
        return _mm_cvtsd_f64 (_mm_unpackhi_pd (value, value));
#elif TARNWICK_TWO_LANES_NEON
        return vgetq_lane_f64 (value, 1);
#else
        return value.lane[1];
#endif
    }

    // The lanes' bit patterns, and back.
    TwoBitLanes bits() const noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        // A reinterpretation of the same 128 bits, not a numeric conversion.
        return TwoBitLanes (_mm_castpd_si128 (value));
#elif TARNWICK_TWO_LANES_NEON
        return TwoBitLanes (vreinterpretq_u64_f64 (value));
#else
        TwoBitLanes result (twolanes::Bits {});
        // memcpy copies the 16 bytes unchanged; reading a double through an integer pointer would
        // break strict aliasing.
        std::memcpy (result.bits.lane, value.lane, sizeof (value.lane));
        return result;
#endif
    }

    static TwoLanes fromBits (TwoBitLanes b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return TwoLanes (_mm_castsi128_pd (b.bits));
#elif TARNWICK_TWO_LANES_NEON
        return TwoLanes (vreinterpretq_f64_u64 (b.bits));
#else
        TwoLanes result;
        std::memcpy (result.value.lane, b.bits.lane, sizeof (b.bits.lane));
        return result;
#endif
    }

    // Integers below 2^31 in each lane, as doubles.
    static TwoLanes fromSmallIntegers (TwoBitLanes b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        // SSE2 has no 64-bit integer to double conversion. The shuffle gathers the low 32 bits of
        // each 64-bit lane (dwords 0 and 2) into the two low positions, which cvtepi32 converts as
        // signed 32-bit integers; hence the limit of 2^31. For 1.0, bits shifted right 52 give
        // 1023, which becomes 1023.0.
        return TwoLanes (_mm_cvtepi32_pd (_mm_shuffle_epi32 (b.bits, _MM_SHUFFLE (2, 0, 2, 0))));
#elif TARNWICK_TWO_LANES_NEON
        // NEON converts the whole unsigned 64-bit lane; it agrees with SSE2 only within the stated
        // range.
        return TwoLanes (vcvtq_f64_u64 (b.bits));
#else
        return TwoLanes (static_cast<double> (b.bits.lane[0]), static_cast<double> (b.bits.lane[1]));
#endif
    }

    // A plain number stands for itself in both lanes, so a formula reads as its scalar form does.
    friend TwoLanes operator+ (double a, TwoLanes b) noexcept
    {
        // The scalar is broadcast first, so each lane takes the same operation a TwoLanes operand
        // would get.
        return TwoLanes (a) + b;
    }
    friend TwoLanes operator+ (TwoLanes a, double b) noexcept
    {
        return a + TwoLanes (b);
    }
    friend TwoLanes operator- (double a, TwoLanes b) noexcept
    {
        return TwoLanes (a) - b;
    }
    friend TwoLanes operator- (TwoLanes a, double b) noexcept
    {
        return a - TwoLanes (b);
    }
    friend TwoLanes operator* (double a, TwoLanes b) noexcept
    {
        return TwoLanes (a) * b;
    }
    friend TwoLanes operator* (TwoLanes a, double b) noexcept
    {
        return a * TwoLanes (b);
    }
    friend TwoLanes operator/ (TwoLanes a, double b) noexcept
    {
        return a / TwoLanes (b);
    }

    friend TwoLanes operator+ (TwoLanes a, TwoLanes b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return TwoLanes (_mm_add_pd (a.value, b.value));
#elif TARNWICK_TWO_LANES_NEON
        return TwoLanes (vaddq_f64 (a.value, b.value));
#else
        return TwoLanes (a.value.lane[0] + b.value.lane[0], a.value.lane[1] + b.value.lane[1]);
#endif
    }

    friend TwoLanes operator- (TwoLanes a, TwoLanes b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return TwoLanes (_mm_sub_pd (a.value, b.value));
#elif TARNWICK_TWO_LANES_NEON
        return TwoLanes (vsubq_f64 (a.value, b.value));
#else
        return TwoLanes (a.value.lane[0] - b.value.lane[0], a.value.lane[1] - b.value.lane[1]);
#endif
    }

    friend TwoLanes operator* (TwoLanes a, TwoLanes b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return TwoLanes (_mm_mul_pd (a.value, b.value));
#elif TARNWICK_TWO_LANES_NEON
        return TwoLanes (vmulq_f64 (a.value, b.value));
#else
        return TwoLanes (a.value.lane[0] * b.value.lane[0], a.value.lane[1] * b.value.lane[1]);
#endif
    }

    friend TwoLanes operator/ (TwoLanes a, TwoLanes b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return TwoLanes (_mm_div_pd (a.value, b.value));
#elif TARNWICK_TWO_LANES_NEON
        return TwoLanes (vdivq_f64 (a.value, b.value));
#else
        return TwoLanes (a.value.lane[0] / b.value.lane[0], a.value.lane[1] / b.value.lane[1]);
#endif
    }

    TwoLanes& operator+= (TwoLanes b) noexcept
    {
        return *this = *this + b;
    }
    TwoLanes& operator-= (TwoLanes b) noexcept
    {
        return *this = *this - b;
    }
    TwoLanes& operator*= (TwoLanes b) noexcept
    {
        return *this = *this * b;
    }

    // Comparisons are false in a lane where either value is NaN.
    friend LaneMask operator> (TwoLanes a, TwoLanes b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        // cmpgt sets a lane to all ones where true; as an ordered comparison it is false wherever
        // a NaN is involved.
        return LaneMask (_mm_cmpgt_pd (a.value, b.value));
#elif TARNWICK_TWO_LANES_NEON
        return LaneMask (vcgtq_f64 (a.value, b.value));
#else
        return LaneMask (twolanes::Flags { { a.value.lane[0] > b.value.lane[0], a.value.lane[1] > b.value.lane[1] } });
#endif
    }

    friend LaneMask operator<(TwoLanes a, TwoLanes b) noexcept
    {
        // Built by swapping the operands of >, so its NaN behaviour and mask form are those of >.
        return b > a;
    }

    friend LaneMask operator>= (TwoLanes a, TwoLanes b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return LaneMask (_mm_cmpge_pd (a.value, b.value));
#elif TARNWICK_TWO_LANES_NEON
        return LaneMask (vcgeq_f64 (a.value, b.value));
#else
        return LaneMask (
            twolanes::Flags { { a.value.lane[0] >= b.value.lane[0], a.value.lane[1] >= b.value.lane[1] } });
#endif
    }

    friend LaneMask operator<= (TwoLanes a, TwoLanes b) noexcept
    {
        return b >= a;
    }

    friend LaneMask operator== (TwoLanes a, TwoLanes b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        // False where either lane is NaN, so x == x also tells NaN apart; isNaN below uses the
        // unordered compare instead.
        return LaneMask (_mm_cmpeq_pd (a.value, b.value));
#elif TARNWICK_TWO_LANES_NEON
        return LaneMask (vceqq_f64 (a.value, b.value));
#else
        return LaneMask (
            twolanes::Flags { { a.value.lane[0] == b.value.lane[0], a.value.lane[1] == b.value.lane[1] } });
#endif
    }

    // Set in the lanes that hold NaN.
    friend LaneMask isNaN (TwoLanes x) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        // An unordered compare of x with itself is true exactly in the lanes where x is NaN.
        return LaneMask (_mm_cmpunord_pd (x.value, x.value));
#elif TARNWICK_TWO_LANES_NEON
        // NEON has no unordered compare: x == x is clear only at NaN, and inverting both 32-bit
        // halves inverts the whole 64-bit lane.
        return LaneMask (vreinterpretq_u64_u32 (vmvnq_u32 (vreinterpretq_u32_u64 (vceqq_f64 (x.value, x.value)))));
#else
        return LaneMask (twolanes::Flags { { std::isnan (x.value.lane[0]), std::isnan (x.value.lane[1]) } });
#endif
    }

    // The NaN with every bit set in the lanes where `mask` is set, `x` in the others: that select in
    // one bitwise or, as a set lane of a mask is all ones.
    friend TwoLanes allBitsSetWhere (LaneMask mask, TwoLanes x) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        // Or with all ones gives all ones, a NaN pattern; or with zero leaves x as it is. This
        // needs each mask lane to be all ones or all zeros.
        return TwoLanes (_mm_or_pd (mask.flags, x.value));
#elif TARNWICK_TWO_LANES_NEON
        return TwoLanes (vreinterpretq_f64_u64 (vorrq_u64 (mask.flags, vreinterpretq_u64_f64 (x.value))));
#else
        // The plain mask holds bools, so a bitwise or is not available and select does the same
        // choice.
        return select (mask, TwoLanes::fromBits (TwoBitLanes::both (~0ULL)), x);
#endif
    }

    // `ifSet` in the lanes where `mask` is set, `ifClear` in the others.
    friend TwoLanes select (LaneMask mask, TwoLanes ifSet, TwoLanes ifClear) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        // A bit select: and keeps ifSet where the mask is ones, andnot keeps ifClear where it is
        // zeros, and or joins them.
        return TwoLanes (_mm_or_pd (_mm_and_pd (mask.flags, ifSet.value), _mm_andnot_pd (mask.flags, ifClear.value)));
#elif TARNWICK_TWO_LANES_NEON
        return TwoLanes (vbslq_f64 (mask.flags, ifSet.value, ifClear.value));
#else
        return TwoLanes (mask.flags.lane[0] ? ifSet.value.lane[0] : ifClear.value.lane[0],
                         mask.flags.lane[1] ? ifSet.value.lane[1] : ifClear.value.lane[1]);
#endif
    }

    // a > b ? a : b in each lane: b where either is NaN, and b on ties (so of 0 and -0, the second).
    // std::max (x, y) is max (y, x).
    friend TwoLanes max (TwoLanes a, TwoLanes b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        // maxpd returns its second operand when either lane is NaN or the two compare equal, +0
        // and -0 included, which is a > b ? a : b.
        return TwoLanes (_mm_max_pd (a.value, b.value));
#else
        // The comparison is false on NaN or a tie, so these builds also return b in those lanes,
        // as maxpd does.
        return select (a > b, a, b);
#endif
    }

    // a < b ? a : b in each lane: b where either is NaN, and b on ties. std::min (x, y) is min (y, x).
    friend TwoLanes min (TwoLanes a, TwoLanes b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return TwoLanes (_mm_min_pd (a.value, b.value));
#else
        return select (a < b, a, b);
#endif
    }

    // std::clamp (x, low, high) in each lane, given low <= high: NaN stays NaN.
    friend TwoLanes clamp (TwoLanes x, TwoLanes low, TwoLanes high) noexcept
    {
        // For x = 5 in [0, 1]: max gives 5 and min gives 1. For x = NaN, each step returns its
        // second operand, the NaN, so NaN comes through.
        return min (high, max (low, x));
    }
    friend TwoLanes clamp (TwoLanes x, double low, double high) noexcept
    {
        return clamp (x, TwoLanes (low), TwoLanes (high));
    }

    friend TwoLanes sqrt (TwoLanes x) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return TwoLanes (_mm_sqrt_pd (x.value));
#elif TARNWICK_TWO_LANES_NEON
        return TwoLanes (vsqrtq_f64 (x.value));
#else
        return TwoLanes (std::sqrt (x.value.lane[0]), std::sqrt (x.value.lane[1]));
#endif
    }

    // |x| in each lane: the sign bit cleared, NaN included.
    friend TwoLanes magnitude (TwoLanes x) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        // andnot with -0.0 clears only the sign bit, so a NaN keeps its other bits.
        return TwoLanes (_mm_andnot_pd (_mm_set1_pd (-0.0), x.value));
#elif TARNWICK_TWO_LANES_NEON
        return TwoLanes (vabsq_f64 (x.value));
#else
        return TwoLanes (std::fabs (x.value.lane[0]), std::fabs (x.value.lane[1]));
#endif
    }

    // `nonNegative`, whose sign bits are clear, with the sign bits of `sign`.
    friend TwoLanes withSignOf (TwoLanes sign, TwoLanes nonNegative) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        // Anding with -0.0 keeps only the sign bit of `sign`; or puts it onto `nonNegative`. A set
        // sign bit already in `nonNegative` would survive the or, hence the precondition.
        return TwoLanes (_mm_or_pd (_mm_and_pd (_mm_set1_pd (-0.0), sign.value), nonNegative.value));
#elif TARNWICK_TWO_LANES_NEON
        // The bit select takes the sign bit from `sign` and every other bit from `nonNegative`.
        return TwoLanes (vbslq_f64 (vdupq_n_u64 (0x8000000000000000ULL), sign.value, nonNegative.value));
#else
        return TwoLanes (std::copysign (nonNegative.value.lane[0], sign.value.lane[0]),
                         std::copysign (nonNegative.value.lane[1], sign.value.lane[1]));
#endif
    }

    // (a.first, b.first) and (a.second, b.second).
    friend TwoLanes firsts (TwoLanes a, TwoLanes b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        // unpacklo joins lane 0 of a with lane 0 of b.
        return TwoLanes (_mm_unpacklo_pd (a.value, b.value));
#elif TARNWICK_TWO_LANES_NEON
        return TwoLanes (vzip1q_f64 (a.value, b.value));
#else
        return TwoLanes (a.value.lane[0], b.value.lane[0]);
#endif
    }

    // The counterpart of firsts, joining lane 1 of each.
    friend TwoLanes seconds (TwoLanes a, TwoLanes b) noexcept
    {
#if TARNWICK_TWO_LANES_SSE2
        return TwoLanes (_mm_unpackhi_pd (a.value, b.value));
#elif TARNWICK_TWO_LANES_NEON
        return TwoLanes (vzip2q_f64 (a.value, b.value));
#else
        return TwoLanes (a.value.lane[1], b.value.lane[1]);
#endif
    }

    twolanes::Doubles value;
};
