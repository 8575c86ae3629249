#include "editor/GraphPanelComposite.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <emmintrin.h>

namespace
{
constexpr int resamplingMargin = 2;

// One pixel of a layer over one composed pixel, as the renderer blends a premultiplied pixel:
// each channel becomes min (source + destination x (256 - source alpha) / 256, 255).
void blendPixel (std::uint32_t& destination, const std::uint32_t& source)
{
    reinterpret_cast<juce::PixelARGB&> (destination).blend (reinterpret_cast<const juce::PixelARGB&> (source));
}

// Two pixels widened to 16 bits a channel, blended as blendPixel does.
__m128i blendWidened (__m128i source, __m128i destination)
{
    const auto alpha =
        _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (source, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
    const auto keep = _mm_sub_epi16 (_mm_set1_epi16 (256), alpha);
    return _mm_add_epi16 (source, _mm_srli_epi16 (_mm_mullo_epi16 (destination, keep), 8));
}

// Blends a run of layer pixels over the composed row, four at a time; runs of four wholly transparent
// pixels, most of a curve layer, are skipped.
void blendRun (std::uint32_t* destination, const std::uint32_t* source, int count)
{
    const auto zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const auto over = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + i));
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (over, zero)) == 0xffff)
            continue;
        auto* target = reinterpret_cast<__m128i*> (destination + i);
        const auto under = _mm_loadu_si128 (target);
        const auto low = blendWidened (_mm_unpacklo_epi8 (over, zero), _mm_unpacklo_epi8 (under, zero));
        const auto high = blendWidened (_mm_unpackhi_epi8 (over, zero), _mm_unpackhi_epi8 (under, zero));
        _mm_storeu_si128 (target, _mm_packus_epi16 (low, high));
    }
    for (; i < count; ++i)
        if (source[i] != 0)
            blendPixel (destination[i], source[i]);
}

// 32-bit pixels to the RGB image's three bytes a pixel. Where those are blue, green, red, as in the
// 32-bit layout, two go at a time through one 8-byte store whose last two bytes the next pair overwrites.
void packRow (std::uint8_t* destination, const std::uint32_t* source, int count)
{
    int i = 0;
#if JUCE_MAC
    for (; i < count; ++i)
        reinterpret_cast<juce::PixelRGB*> (destination + 3 * i)
            ->set (reinterpret_cast<const juce::PixelARGB&> (source[i]));
#else
    for (; i + 3 <= count; i += 2)
    {
        std::uint64_t pair;
        std::memcpy (&pair, source + i, sizeof (pair));
        pair = (pair & 0xffffffULL) | ((pair >> 8) & 0xffffff000000ULL);
        std::memcpy (destination + 3 * i, &pair, sizeof (pair));
    }
    for (; i < count; ++i)
        std::memcpy (destination + 3 * i, source + i, 3);
#endif
}
} // namespace

bool GraphPanelComposite::Layer::operator== (const Layer& other) const
{
    return image == other.image && (image == nullptr || origin == other.origin);
}

void GraphPanelComposite::reset()
{
    image = {};
    shownArea = composedArea = {};
    composedBackdrop = {};
}

void GraphPanelComposite::update (const juce::Image& backdrop, juce::Rectangle<int> shown, const Layers& layers,
                                  int changedFrom)
{
    const auto area = shown.expanded (resamplingMargin).getIntersection (backdrop.getBounds());
    if (area.isEmpty() || backdrop.getFormat() != juce::Image::RGB)
    {
        reset();
        return;
    }
    shownArea = shown.getIntersection (area);
    if (! image.isValid() || area != composedArea || backdrop.getPixelData() != composedBackdrop.getPixelData())
    {
        takeBackdrop (backdrop, area);
        changedFrom = area.getX();
    }
    else if (layers != composedLayers)
        changedFrom = area.getX();
    composedLayers = layers;
    if (changedFrom < area.getRight())
        composeColumns (std::max (changedFrom, area.getX()));
}

void GraphPanelComposite::takeBackdrop (const juce::Image& backdrop, juce::Rectangle<int> area)
{
    composedArea = area;
    composedBackdrop = backdrop;
    if (image.getWidth() != area.getWidth() || image.getHeight() != area.getHeight())
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    base.resize ((size_t)area.getWidth() * (size_t)area.getHeight());
    row.resize ((size_t)area.getWidth());

    const juce::Image::BitmapData pixels (backdrop, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    auto* out = base.data();
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            juce::PixelARGB pixel;
            pixel.set (*reinterpret_cast<const juce::PixelRGB*> (pixels.getPixelPointer (x, y)));
            *out++ = pixel.getNativeARGB();
        }
}

void GraphPanelComposite::composeColumns (int first)
{
    const auto area = composedArea;
    const auto width = area.getRight() - first;
    const auto offset = first - area.getX();
    const juce::Image::BitmapData out (image, offset, 0, width, area.getHeight(), juce::Image::BitmapData::writeOnly);

    struct Source
    {
        std::optional<juce::Image::BitmapData> pixels;
        int firstColumn = 0, count = 0, into = 0, top = 0;
    };
    std::array<Source, std::tuple_size<Layers>::value> sources;
    for (size_t i = 0; i < sources.size(); ++i)
    {
        const auto& layer = composedLayers[i];
        if (layer.image == nullptr || ! layer.image->isValid() || layer.image->getFormat() != juce::Image::ARGB)
            continue;
        // The layer's columns under device columns first .. right, clipped to the layer.
        const auto from = std::max (first - layer.origin.x, 0);
        const auto to = std::min (area.getRight() - layer.origin.x, layer.image->getWidth());
        if (to <= from)
            continue;
        auto& source = sources[i];
        source.pixels.emplace (*layer.image, juce::Image::BitmapData::readOnly);
        source.firstColumn = from;
        source.count = to - from;
        source.into = from + layer.origin.x - first;
        source.top = layer.origin.y;
    }

    for (int y = 0; y < area.getHeight(); ++y)
    {
        std::memcpy (row.data(), base.data() + (size_t)y * (size_t)area.getWidth() + (size_t)offset,
                     (size_t)width * sizeof (std::uint32_t));
        for (const auto& source : sources)
        {
            const auto layerY = area.getY() + y - source.top;
            if (! source.pixels.has_value() || layerY < 0 || layerY >= source.pixels->height)
                continue;
            blendRun (
                row.data() + source.into,
                reinterpret_cast<const std::uint32_t*> (source.pixels->getPixelPointer (source.firstColumn, layerY)),
                source.count);
        }
        packRow (out.getLinePointer (y), row.data(), width);
    }
}

void GraphPanelComposite::drawAt (juce::Graphics& g, float deviceScale) const
{
    if (! image.isValid())
        return;
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / deviceScale));
    g.reduceClipRegion (shownArea);
    g.setOpacity (1.0f);
    g.drawImageAt (image, composedArea.getX(), composedArea.getY());
}
