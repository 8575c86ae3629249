#pragma once

#include "dsp/maths/Biquad.h"

#include <array>
#include <cstddef>

// Two second-order sections side by side, one in each of two lanes: the left and right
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

    // The run form below does the same; this one stays whole so the compiler still inlines it
    // everywhere a single sample is filtered.
    TwoLanes process (TwoLanes x) noexcept
    {
        const TwoLanes s1 = load (state1);
        const TwoLanes s2 = load (state2);
        const TwoLanes w = (x - load (a1) * s1) - load (a2) * s2;
        const TwoLanes y = (load (b0) * w + load (b1) * s1) + load (b2) * s2;
        store (state2, s1);
        store (state1, w);
        return y;
    }

    // The section's memories apart from it, so that over a run of samples they can stay in registers.
    struct Memory
    {
        TwoLanes state1, state2;
    };

    Memory memory() const noexcept { return { load (state1), load (state2) }; }
    void keep (const Memory& m) noexcept
    {
        store (state1, m.state1);
        store (state2, m.state2);
    }

    // process() with the memories held apart.
    TwoLanes process (TwoLanes x, Memory& m) const noexcept
    {
        const TwoLanes w = (x - load (a1) * m.state1) - load (a2) * m.state2;
        const TwoLanes y = (load (b0) * w + load (b1) * m.state1) + load (b2) * m.state2;
        m.state2 = m.state1;
        m.state1 = w;
        return y;
    }

    // Both lanes' memories at zero, where filtering silence changes nothing.
    bool atRest() const noexcept
    {
        const TwoLanes zero;
        return ((load (state1) == zero) & (load (state2) == zero)).all();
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

    static TwoLanes load (const Lanes& lanes) noexcept { return TwoLanes::load (lanes.value.data()); }
    static void store (Lanes& lanes, TwoLanes x) noexcept { x.store (lanes.value.data()); }
};
