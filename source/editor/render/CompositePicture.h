#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

// An opaque picture at device resolution of one part of the panel: the cached backdrop with transparent
// layers over it, blended with the software renderer's own arithmetic, so the pixels are the ones that
// drawing the backdrop and then each layer would give. A paint copies this one image instead of copying
// the backdrop and blending every layer over it, and only the columns that changed are blended again.
// Measured with callgrind over 20 s of the drum loop at real rates (tarnwick_bench's
// RealRate/editor_drums), the graph panel's paints cost 3.19 G instructions this way against 8.41 G
// drawing the backdrop and the layers over it on every paint, both through WindowRenderer.
class CompositePicture
{
public:
    // How the pixels are blended: four at a time with the processor's vector instructions where the
    // build has them (elsewhere as `plain`), or one at a time. The pixels are the same either way.
    enum class Blending
    {
        vector,
        plain
    };

    explicit CompositePicture (Blending blendingToUse = Blending::vector) : blending (blendingToUse) {}

    // A layer over the backdrop and the device position at which its pixel (0, 0) shows; a null image
    // is a layer not shown. `scroll` is how far, in device pixels, the layer's content has moved left on
    // screen: a change of origin that it does not account for is the image's pixels moving instead.
    struct Layer
    {
        const juce::Image* image = nullptr;
        juce::Point<int> origin;
        std::int64_t scroll = 0;
    };
    using Layers = std::array<Layer, 2>;

    // Brings the picture of `shown` (device pixels of the backdrop, which must be an RGB image) up to
    // date. The layers' content left of device x `changedFrom` must be what it was at the last update,
    // moved by the scroll; only pixels where a layer then shows something else are blended again, and
    // all from `changedFrom` on. A new backdrop or area, or a layer shown, hidden, replaced, moved up or
    // down, scrolled back, scrolled far or scrolled by another amount than the others, has all of it
    // blended again.
    void update (const juce::Image& backdrop, juce::Rectangle<int> shown, const Layers& layers, int changedFrom);

    // The device pixels the picture shows in.
    juce::Rectangle<int> area() const { return shownArea; }

    // Draws the picture at its place into a context scaled by the device scale.
    void drawAt (juce::Graphics& g, float deviceScale) const;

    // Forgets the picture; the next update composes it whole.
    void reset();

private:
    static constexpr auto layerCount = std::tuple_size<Layers>::value;

    Blending blending;

    void takeBackdrop (const juce::Image& backdrop, juce::Rectangle<int> area);
    // After the layers moved `pixels` to the left, blends again the pixels that now show another layer
    // pixel: those with an edge within `pixels` columns to their right.
    void composeMoved (int pixels);
    // Moves the edges `pixels` columns to the left, as the layers moved.
    void shiftEdges (int pixels);
    // Blends the columns from `first` up to `end` again, and finds the edges from just left of `first`.
    void composeColumns (int first, int end);

    // Opaque ARGB, the window's own layout, so the window's renderer copies it as it stands.
    juce::Image image;
    // The backdrop under the area as 32-bit pixels, the layout the blending works in.
    std::vector<std::uint32_t> base;
    // A bit for each pixel, `edgeWords` words a row, set where some layer's pixel differs from the one
    // to its right as the layers showed at the last update. Only across an edge can a scroll change
    // what a pixel shows, so the layers need not be read again where they did not change.
    std::vector<std::uint64_t> edges;
    int edgeWords = 0;
    // Rows of a layer that does not reach across the picture, padded with transparent pixels.
    std::array<std::vector<std::uint32_t>, layerCount> paddedRows;
    // What shows, and what is composed: a margin more, so that a context which resamples the picture
    // (at a fractional device position) finds the pixels beyond its edges that the layers have there.
    juce::Rectangle<int> shownArea, composedArea;
    // Held, so a new backdrop can never take the old one's place in memory and pass for it.
    juce::Image composedBackdrop;
    Layers composedLayers;
};
