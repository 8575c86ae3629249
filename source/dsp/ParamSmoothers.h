#pragma once

#include <array>
#include <cstddef>

// The parameter smoothers of the front end: one-pole followers of the setters' targets, stepped once
// per host sample, and whether the last step moved any of them.
template <std::size_t Count>
struct ParamSmoothers
{
    struct Smoothed
    {
        double current = 0.0;
        double target = 0.0;
    };

    std::array<Smoothed, Count> smoothers {};
    // The last step moved no value, so the next would not either; whatever writes a target, a
    // current value or the smoothing coefficient clears it.
    bool atRest = false;

    Smoothed& operator[] (int index) noexcept { return smoothers[static_cast<std::size_t> (index)]; }
    const Smoothed& operator[] (int index) const noexcept { return smoothers[static_cast<std::size_t> (index)]; }
    auto begin() noexcept { return smoothers.begin(); }
    auto end() noexcept { return smoothers.end(); }

    void setTarget (int index, double target) noexcept
    {
        (*this)[index].target = target;
        atRest = false;
    }

    void advance (double coeff) noexcept
    {
        if (atRest)
            return;
        bool moved = false;
        for (auto& smoother : smoothers)
        {
            const double before = smoother.current;
            smoother.current += (smoother.target - smoother.current) * coeff;
            moved |= smoother.current != before;
        }
        atRest = ! moved;
    }

    // Every value the stability guard tests.
    std::array<double, 2 * Count> values() const noexcept
    {
        std::array<double, 2 * Count> all {};
        for (std::size_t i = 0; i < Count; ++i)
        {
            all[2 * i] = smoothers[i].current;
            all[2 * i + 1] = smoothers[i].target;
        }
        return all;
    }
};
