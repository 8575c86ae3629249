#pragma once

#include <juce_graphics/juce_graphics.h>

// The value a trim handle shows while its meter column is hovered or the handle dragged: a bubble left
// of the column at the handle's height, with a leader line across to the handle. The input meter and
// the graph's output column draw it alike but for the strength of its fill, outline and text.
namespace trimbubble
{
struct Alphas
{
    juce::uint8 fill;
    juce::uint8 outline;
    juce::uint8 text;
};

// The bubble beside `column` for a handle centred at `handleY`, in units of `u` pixels: at the handle's
// height, but never above or below the column.
juce::Rectangle<float> area (juce::Rectangle<float> column, float handleY, float u);

// How far the bubble's shadows reach beyond its area, in pixels, left and right and below.
inline constexpr float shadowSide = 2.0f;
inline constexpr float shadowBelow = 4.0f;

// Draws the bubble with `text` for the handle `handle` centred at `handleY` beside `column`.
void draw (juce::Graphics& g, juce::Rectangle<float> column, juce::Rectangle<float> handle, float handleY, float u,
           const juce::String& text, Alphas alphas);
} // namespace trimbubble
