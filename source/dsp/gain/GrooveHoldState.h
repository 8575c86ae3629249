#pragma once

#include <array>

// The groove hold's own state: its followers of how transient, bass-heavy and busy the programme
// is, the hold it drives, and the clock since the last transient that restarted it.
struct GrooveHoldState
{
    static constexpr double clockAtRestMs = 999.0;

    double grooveLowCrestEnv = 0.0;
    double grooveTransientEnv = 0.0;
    double grooveCalmEnv = 0.0;
    double grooveHoldTarget = 0.0;
    double grooveActivityEnv = 0.0;
    double grooveTransientHold = 0.0;
    double grooveMotionEnv = 0.0;
    bool grooveFollowersAtRest = false; // all seven followers above sit at zero
    double grooveHoldElapsedMs = clockAtRestMs;

    // Followers at zero and the clock long past any hold.
    void reset() noexcept { *this = GrooveHoldState {}; }

    // Every value the stability guard tests.
    std::array<double, 8> values() const noexcept
    {
        return { grooveLowCrestEnv, grooveTransientEnv,  grooveCalmEnv,   grooveHoldTarget,
                 grooveActivityEnv, grooveTransientHold, grooveMotionEnv, grooveHoldElapsedMs };
    }
};
