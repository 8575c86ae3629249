/*
 * Maps a dragged window size onto the size stored with the project. The width and height ratios to
 * the default size are averaged, clamped to 0.8–1.2, and applied to the default size with
 * half-even rounding. store writes the result into the two atomics and reports whether either one
 * moved.
 */
#include "plugin/EditorSize.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace tarnwick::editorsize
{
namespace
{
constexpr double smallestScale = 0.8;
constexpr double largestScale = 1.2;

// Layout sizes round halves to even, independent of the floating-point rounding mode in force.
int roundHalfToEven (double value)
{
    const double below = std::floor (value);
    const double fraction = value - below;
    const bool belowIsEven = std::fmod (below, 2.0) == 0.0;
    const bool roundUp = fraction > 0.5 || (fraction == 0.5 && ! belowIsEven);
    return static_cast<int> (roundUp ? below + 1.0 : below);
}
} // namespace

std::optional<Size> storedSizeFor (int width, int height)
{
    if (width < minimumWidth || height < minimumHeight)
        return std::nullopt;

    // For example, 1000×600 gives ratios 0.889 and 0.923, which average to 0.906, and the stored
    // size is 1019×589. The minimum 900×520 gives exactly 0.8, which is 900×520.
    const double scale = juce::jlimit (smallestScale, largestScale,
                                       (width / double (defaultWidth) + height / double (defaultHeight)) / 2.0);
    return Size { roundHalfToEven (defaultWidth * scale), roundHalfToEven (defaultHeight * scale) };
}

bool store (std::atomic<int>& storedWidth, std::atomic<int>& storedHeight, int width, int height)
{
    const auto size = storedSizeFor (width, height);
    if (! size.has_value())
        return false;

    // The two exchanges are separate atomic operations, so a reader between them can see the new
    // width with the old height.
    const int previousWidth = storedWidth.exchange (size->width);
    const int previousHeight = storedHeight.exchange (size->height);
    return previousWidth != size->width || previousHeight != size->height;
}
} // namespace tarnwick::editorsize
