#pragma once

#include <atomic>
#include <optional>

// The editor size kept with the project: any size the user can drag to maps onto the design
// aspect ratio, scaled between 80 % and 120 % of the default window.
namespace tarnwick::editorsize
{
inline constexpr int defaultWidth = 1125;
inline constexpr int defaultHeight = 650;
inline constexpr int minimumWidth = 900;
inline constexpr int minimumHeight = 520;

struct Size
{
    int width = defaultWidth;
    int height = defaultHeight;

    bool operator== (const Size& other) const { return width == other.width && height == other.height; }
};

// The size to store for a candidate window size, or nothing when the candidate is below the minimum.
std::optional<Size> storedSizeFor (int width, int height);

// Applies the rule to the stored size; true when the candidate was accepted and the stored size moved.
bool store (std::atomic<int>& storedWidth, std::atomic<int>& storedHeight, int width, int height);
} // namespace tarnwick::editorsize
