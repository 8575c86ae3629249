#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

// An opaque picture at device resolution of one part of the panel: the cached backdrop with transparent
// layers over it, blended with the software renderer's own arithmetic, so the pixels are the ones that
// drawing the backdrop and then each layer would give. A paint copies this one image instead of copying
// the backdrop and blending every layer over it, and only the columns that changed are blended again.
class GraphPanelComposite
{
public:
    // A layer over the backdrop and the device position at which its pixel (0, 0) shows; a null image
    // is a layer not shown.
    struct Layer
    {
        const juce::Image* image = nullptr;
        juce::Point<int> origin;

        bool operator== (const Layer& other) const;
    };
    using Layers = std::array<Layer, 2>;

    // Brings the picture of `shown` (device pixels of the backdrop, which must be an RGB image) up to
    // date. While the backdrop, the area and the layers with their positions are those of the last
    // update, only the columns from device x `changedFrom` on are blended again; otherwise all of it.
    void update (const juce::Image& backdrop, juce::Rectangle<int> shown, const Layers& layers, int changedFrom);

    // The device pixels the picture shows in.
    juce::Rectangle<int> area() const { return shownArea; }

    // Draws the picture at its place into a context scaled by the device scale.
    void drawAt (juce::Graphics& g, float deviceScale) const;

    // Forgets the picture; the next update composes it whole.
    void reset();

private:
    void takeBackdrop (const juce::Image& backdrop, juce::Rectangle<int> area);
    void composeColumns (int first);

    juce::Image image; // RGB, so drawing it copies rather than blends
    // The backdrop under the area as 32-bit pixels, the layout the blending works in.
    std::vector<std::uint32_t> base;
    // Rows of a layer that does not reach across the picture, padded with transparent pixels.
    std::array<std::vector<std::uint32_t>, std::tuple_size<Layers>::value> paddedRows;
    // What shows, and what is composed: a margin more, so that a context which resamples the picture
    // (at a fractional device position) finds the pixels beyond its edges that the layers have there.
    juce::Rectangle<int> shownArea, composedArea;
    // Held, so a new backdrop can never take the old one's place in memory and pass for it.
    juce::Image composedBackdrop;
    Layers composedLayers;
};
