#pragma once

#include <array>
#include <cstdint>

// The saturation and colour stage's own state: each model's colour followers, model 2's noise and
// drift, the DC blocker ahead of the output clip, and the removed signal of the latest sample.
struct ColourState
{
    static constexpr std::uint32_t noiseSeed = 0x6d2b79f5u;

    double model0ColourDrive = 0.0;
    double model0ColourLowpassL = 0.0;
    double model0ColourLowpassR = 0.0;
    double model0ColourStateL = 0.0;
    double model0ColourStateR = 0.0;
    double model1ColourEvenAmt = 0.0;
    double model1ColourOddAmt = 0.0;
    double colourPrevL = 0.0;
    double colourPrevR = 0.0;
    double model2GainFollower = 1.0;
    double model2Thump = 0.0;
    double model2LowpassL = 0.0;
    double model2LowpassR = 0.0;
    double noiseLowpassL = 0.0;
    double noiseLowpassR = 0.0;
    double driftInput = 0.0;
    double driftState = 0.0;
    double dcInputL = 0.0;
    double dcOutputL = 0.0;
    double dcInputR = 0.0;
    double dcOutputR = 0.0;
    std::uint32_t prngState = noiseSeed;
    double deltaL = 0.0;
    double deltaR = 0.0;

    // Back to silence, the noise generator at its seed.
    void reset() noexcept { *this = ColourState {}; }

    // Every value the stability guard tests.
    std::array<double, 23> values() const noexcept
    {
        return { model0ColourDrive,
                 model0ColourLowpassL,
                 model0ColourLowpassR,
                 model0ColourStateL,
                 model0ColourStateR,
                 model1ColourEvenAmt,
                 model1ColourOddAmt,
                 colourPrevL,
                 colourPrevR,
                 model2GainFollower,
                 model2Thump,
                 model2LowpassL,
                 model2LowpassR,
                 noiseLowpassL,
                 noiseLowpassR,
                 driftInput,
                 driftState,
                 dcInputL,
                 dcOutputL,
                 dcInputR,
                 dcOutputR,
                 deltaL,
                 deltaR };
    }
};
