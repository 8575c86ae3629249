#pragma once

#include "dsp/Biquad.h"

#include <emmintrin.h>

#include <array>
#include <cstddef>

// Two second-order sections side by side, one in each lane of an SSE2 register: the left and right
// channel of one filter, or two filters of the same signal. Each lane does the scalar section's
// operations in the scalar order, so it gives a Biquad's output bit for bit. Paired sections take
// their designs at once and never glide.
struct BiquadPair
{
    // Lane 0, then lane 1, aligned so each field loads as one register.
    struct alignas (16) Lanes
    {
        std::array<double, 2> value {};

        double& operator[] (std::size_t lane) noexcept { return value[lane]; }
        double operator[] (std::size_t lane) const noexcept { return value[lane]; }
    };

    Lanes b0 { { 1.0, 1.0 } };
    Lanes b1;
    Lanes b2;
    Lanes a1;
    Lanes a2;
    Lanes state1;
    Lanes state2;

    __m128d process (__m128d x) noexcept
    {
        const __m128d s1 = load (state1);
        const __m128d s2 = load (state2);
        const __m128d w = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (load (a1), s1)), _mm_mul_pd (load (a2), s2));
        const __m128d y =
            _mm_add_pd (_mm_add_pd (_mm_mul_pd (load (b0), w), _mm_mul_pd (load (b1), s1)), _mm_mul_pd (load (b2), s2));
        store (state2, s1);
        store (state1, w);
        return y;
    }

    // Both lanes' memories at zero, where filtering silence changes nothing.
    bool atRest() const noexcept
    {
        const __m128d zero = _mm_setzero_pd();
        const __m128d equal = _mm_and_pd (_mm_cmpeq_pd (load (state1), zero), _mm_cmpeq_pd (load (state2), zero));
        return _mm_movemask_pd (equal) == 3;
    }

    void clearState() noexcept
    {
        state1 = {};
        state2 = {};
    }

    // One lane as a plain section, its targets at rest.
    Biquad lane (std::size_t index) const noexcept
    {
        Biquad section;
        section.b0 = b0[index];
        section.b1 = b1[index];
        section.b2 = b2[index];
        section.a1 = a1[index];
        section.a2 = a2[index];
        section.state1 = state1[index];
        section.state2 = state2[index];
        return section;
    }

    static __m128d load (const Lanes& lanes) noexcept { return _mm_load_pd (lanes.value.data()); }
    static void store (Lanes& lanes, __m128d x) noexcept { _mm_store_pd (lanes.value.data(), x); }
};
