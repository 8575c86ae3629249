#include "editor/GraphPanelComposite.h"
#include "editor/ClippedImage.h"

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

// Two pixels widened to 16 bits a channel, the composed ones shifted up by 8 bits, blended as
// blendPixel does: the high half of (destination << 8) x (256 - alpha) is destination x (256 - alpha) >> 8.
__m128i blendWidened (__m128i source, __m128i shiftedDestination)
{
    const auto alpha =
        _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (source, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
    const auto keep = _mm_sub_epi16 (_mm_set1_epi16 (256), alpha);
    return _mm_add_epi16 (source, _mm_mulhi_epu16 (shiftedDestination, keep));
}

// Four layer pixels over four composed pixels.
__m128i blendQuad (__m128i over, __m128i under)
{
    const auto zero = _mm_setzero_si128();
    const auto low = blendWidened (_mm_unpacklo_epi8 (over, zero), _mm_unpacklo_epi8 (zero, under));
    const auto high = blendWidened (_mm_unpackhi_epi8 (over, zero), _mm_unpackhi_epi8 (zero, under));
    return _mm_packus_epi16 (low, high);
}

// One 32-bit pixel as the RGB image's three bytes.
void storePixel (std::uint8_t* destination, std::uint32_t pixel)
{
#if JUCE_MAC
    reinterpret_cast<juce::PixelRGB*> (destination)->set (reinterpret_cast<const juce::PixelARGB&> (pixel));
#else
    // Blue, green, red in memory, as in the 32-bit layout.
    std::memcpy (destination, &pixel, 3);
#endif
}

// Four 32-bit pixels as the RGB image's twelve bytes, in the low twelve bytes of the result.
__m128i packQuad (__m128i pixels)
{
    // Blue, green, red in memory, as in the 32-bit layout: each pair's second pixel moves down over
    // its first's alpha byte, then the upper pair's six bytes follow the lower pair's.
    const auto pairs = _mm_or_si128 (_mm_and_si128 (pixels, _mm_set1_epi64x (0xffffff)),
                                     _mm_srli_epi64 (_mm_and_si128 (pixels, _mm_set1_epi64x (0xffffff00000000)), 8));
    return _mm_or_si128 (_mm_and_si128 (pairs, _mm_set_epi64x (0, 0xffffffffffff)),
                         _mm_slli_si128 (_mm_srli_si128 (pairs, 8), 6));
}

// Four 32-bit pixels as the RGB image's twelve bytes; `room` tells whether four more bytes after them
// may be written over, to be written again later.
void storeQuad (std::uint8_t* destination, __m128i pixels, bool room)
{
#if JUCE_MAC
    std::uint32_t quad[4];
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (quad), pixels);
    for (int i = 0; i < 4; ++i)
        storePixel (destination + 3 * i, quad[i]);
    juce::ignoreUnused (room);
#else
    const auto packed = packQuad (pixels);
    if (room)
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (destination), packed);
    else
    {
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (destination), packed);
        const auto last = (std::uint32_t)_mm_cvtsi128_si32 (_mm_srli_si128 (packed, 8));
        std::memcpy (destination + 8, &last, 4);
    }
#endif
}

// One row of the picture in a single pass: the backdrop's pixels with each layer's blended over them,
// four at a time; groups of four wholly transparent layer pixels, most of a curve layer, are skipped.
void composeRow (std::uint8_t* destination, const std::uint32_t* base,
                 const std::array<const std::uint32_t*, 2>& layers, size_t layerCount, int width)
{
    const auto zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= width; x += 4)
    {
        auto pixels = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (base + x));
        for (size_t i = 0; i < layerCount; ++i)
        {
            const auto over = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (layers[i] + x));
            if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (over, zero)) != 0xffff)
                pixels = blendQuad (over, pixels);
        }
        storeQuad (destination + 3 * x, pixels, x + 8 <= width);
    }
    for (; x < width; ++x)
    {
        auto pixel = base[x];
        for (size_t i = 0; i < layerCount; ++i)
            if (layers[i][x] != 0)
                blendPixel (pixel, layers[i][x]);
        storePixel (destination + 3 * x, pixel);
    }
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
    for (auto& padded : paddedRows)
        padded.resize ((size_t)area.getWidth());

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

    std::array<std::optional<juce::Image::BitmapData>, std::tuple_size<Layers>::value> sources;
    for (size_t i = 0; i < sources.size(); ++i)
        if (const auto* layer = composedLayers[i].image;
            layer != nullptr && layer->isValid() && layer->getFormat() == juce::Image::ARGB)
            sources[i].emplace (*layer, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < area.getHeight(); ++y)
    {
        std::array<const std::uint32_t*, std::tuple_size<Layers>::value> rows {};
        size_t count = 0;
        for (size_t i = 0; i < sources.size(); ++i)
        {
            const auto& source = sources[i];
            const auto origin = composedLayers[i].origin;
            const auto layerY = area.getY() + y - origin.y;
            if (! source.has_value() || layerY < 0 || layerY >= source->height)
                continue;
            const auto* line = reinterpret_cast<const std::uint32_t*> (source->getLinePointer (layerY));
            // The layer's columns under this stretch of the picture; where it does not reach that far,
            // what it has is set in a transparent row.
            const auto from = first - origin.x;
            if (from >= 0 && from + width <= source->width)
                rows[count++] = line + from;
            else
            {
                auto& padded = paddedRows[i];
                std::fill (padded.begin(), padded.begin() + width, 0u);
                const auto start = std::max (from, 0), end = std::min (from + width, source->width);
                if (end > start)
                    std::copy (line + start, line + end, padded.begin() + (start - from));
                rows[count++] = padded.data();
            }
        }
        composeRow (out.getLinePointer (y), base.data() + (size_t)y * (size_t)area.getWidth() + (size_t)offset, rows,
                    count, width);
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
    drawImageWithinClip (g, image,
                         juce::AffineTransform::translation ((float)composedArea.getX(), (float)composedArea.getY()),
                         deviceScale);
}
