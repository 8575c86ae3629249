#pragma once

#include <array>
#include <cstddef>

// The output stage's own state beside its filters: the low-focus blend, the slow DC trackers, the
// crossfade after a switch with the last output it starts from, and the listen and bypass blends.
struct OutputStageState
{
    std::array<double, 3> lowFocusWeights { 1.0, 0.0, 0.0 };
    double outputDcL = 0.0;
    double outputDcR = 0.0;
    int crossfadeCount = 0;
    int crossfadeLength = 1;
    double crossfadeFromL = 0.0;
    double crossfadeFromR = 0.0;
    double lastOutputL = 0.0;
    double lastOutputR = 0.0;
    double listenWeight = 0.0;
    double bypassMix = 0.0;

    // Silence and no crossfade; the blends snap to their switches.
    void reset (int lowFocus, bool listenEnabled, bool bypassed) noexcept
    {
        *this = OutputStageState {};
        for (std::size_t k = 0; k < lowFocusWeights.size(); ++k)
            lowFocusWeights[k] = static_cast<int> (k) == lowFocus ? 1.0 : 0.0;
        listenWeight = listenEnabled ? 1.0 : 0.0;
        bypassMix = bypassed ? 1.0 : 0.0;
    }

    // Every value the stability guard tests.
    std::array<double, 7> values() const noexcept
    {
        return { lowFocusWeights[0], lowFocusWeights[1], lowFocusWeights[2], outputDcL,
                 outputDcR,          listenWeight,       bypassMix };
    }
};
