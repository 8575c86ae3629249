#include "editor/GraphPanelComposite.h"
#include "editor/ClippedImage.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <emmintrin.h>

namespace
{
constexpr int resamplingMargin = 2;

// One row of each layer shown, as 32-bit premultiplied pixels.
using LayerRows = std::array<const std::uint32_t*, std::tuple_size<GraphPanelComposite::Layers>::value>;

// `width` pixels of a layer's line from column `from`; where the layer does not reach that far, what it
// has is set in a transparent row.
const std::uint32_t* layerSpan (const std::uint32_t* line, int lineWidth, int from, int width,
                                std::vector<std::uint32_t>& padded)
{
    if (from >= 0 && from + width <= lineWidth)
        return line + from;
    std::fill (padded.begin(), padded.begin() + width, 0u);
    const auto start = std::max (from, 0), stop = std::min (from + width, lineWidth);
    if (stop > start)
        std::copy (line + start, line + stop, padded.begin() + (start - from));
    return padded.data();
}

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

// Four composed pixels: the backdrop's with each layer's blended over them; groups of four wholly
// transparent layer pixels, most of a curve layer, are skipped.
__m128i composeQuad (const std::uint32_t* base, const LayerRows& layers, size_t count, int x)
{
    const auto zero = _mm_setzero_si128();
    auto pixels = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (base + x));
    for (size_t i = 0; i < count; ++i)
    {
        const auto over = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (layers[i] + x));
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (over, zero)) != 0xffff)
            pixels = blendQuad (over, pixels);
    }
    return pixels;
}

std::uint32_t composePixel (const std::uint32_t* base, const LayerRows& layers, size_t count, int x)
{
    auto pixel = base[x];
    for (size_t i = 0; i < count; ++i)
        if (layers[i][x] != 0)
            blendPixel (pixel, layers[i][x]);
    return pixel;
}

// One row of the picture in a single pass, four pixels at a time.
void composeRow (std::uint8_t* destination, const std::uint32_t* base, const LayerRows& layers, size_t count, int width)
{
    int x = 0;
    for (; x + 4 <= width; x += 4)
        storeQuad (destination + 3 * x, composeQuad (base, layers, count, x), x + 8 <= width);
    for (; x < width; ++x)
        storePixel (destination + 3 * x, composePixel (base, layers, count, x));
}

// One row of the picture where the layers moved: only groups of four in which some layer now shows
// other pixels than before (`previous`) are blended again. Inside a fill the layers' pixels repeat
// along the row, so most of a scrolled curve layer stays as it was.
void composeChangedPixels (std::uint8_t* destination, const std::uint32_t* base, const LayerRows& layers,
                           const LayerRows& previous, size_t count, int width)
{
    int x = 0;
    for (; x + 4 <= width; x += 4)
    {
        bool changed = false;
        for (size_t i = 0; i < count && ! changed; ++i)
        {
            const auto now = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (layers[i] + x));
            const auto before = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (previous[i] + x));
            changed = _mm_movemask_epi8 (_mm_cmpeq_epi32 (now, before)) != 0xffff;
        }
        // Written exactly, as the pixels after these may be left as they are.
        if (changed)
            storeQuad (destination + 3 * x, composeQuad (base, layers, count, x), false);
    }
    for (; x < width; ++x)
    {
        bool changed = false;
        for (size_t i = 0; i < count; ++i)
            changed = changed || layers[i][x] != previous[i][x];
        if (changed)
            storePixel (destination + 3 * x, composePixel (base, layers, count, x));
    }
}
} // namespace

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

    bool whole =
        ! image.isValid() || area != composedArea || backdrop.getPixelData() != composedBackdrop.getPixelData();
    if (whole)
        takeBackdrop (backdrop, area);
    Moves moved {};
    bool scrolled = false;
    for (size_t i = 0; i < layerCount && ! whole; ++i)
    {
        const auto& layer = layers[i];
        const auto& before = composedLayers[i];
        const auto movedBy = layer.scroll - before.scroll;
        whole =
            layer.image != before.image ||
            (layer.image != nullptr && (layer.origin.y != before.origin.y || movedBy < 0 || movedBy > area.getWidth()));
        moved[i] = layer.image != nullptr ? (int)movedBy : 0;
        scrolled = scrolled || moved[i] != 0;
    }
    composedLayers = layers;

    const auto from = whole ? area.getX() : std::clamp (changedFrom, area.getX(), area.getRight());
    if (scrolled && ! whole)
        composeColumns (area.getX(), from, &moved);
    composeColumns (from, area.getRight(), nullptr);
}

void GraphPanelComposite::takeBackdrop (const juce::Image& backdrop, juce::Rectangle<int> area)
{
    composedArea = area;
    composedBackdrop = backdrop;
    if (image.getWidth() != area.getWidth() || image.getHeight() != area.getHeight())
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    base.resize ((size_t)area.getWidth() * (size_t)area.getHeight());
    for (auto& pair : paddedRows)
        for (auto& padded : pair)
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

void GraphPanelComposite::composeColumns (int first, int end, const Moves* moved)
{
    const auto area = composedArea;
    const auto width = end - first;
    if (width <= 0)
        return;
    const auto offset = first - area.getX();
    const juce::Image::BitmapData out (image, offset, 0, width, area.getHeight(), juce::Image::BitmapData::readWrite);

    std::array<std::optional<juce::Image::BitmapData>, layerCount> sources;
    for (size_t i = 0; i < sources.size(); ++i)
        if (const auto* layer = composedLayers[i].image;
            layer != nullptr && layer->isValid() && layer->getFormat() == juce::Image::ARGB)
            sources[i].emplace (*layer, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < area.getHeight(); ++y)
    {
        LayerRows rows, previous;
        size_t count = 0;
        for (size_t i = 0; i < sources.size(); ++i)
        {
            const auto& source = sources[i];
            const auto origin = composedLayers[i].origin;
            const auto layerY = area.getY() + y - origin.y;
            if (! source.has_value() || layerY < 0 || layerY >= source->height)
                continue;
            const auto* line = reinterpret_cast<const std::uint32_t*> (source->getLinePointer (layerY));
            // The layer's columns under this stretch of the picture, and where they were before it moved.
            const auto from = first - origin.x;
            rows[count] = layerSpan (line, source->width, from, width, paddedRows[i][0]);
            if (moved != nullptr)
                previous[count] = layerSpan (line, source->width, from - (*moved)[i], width, paddedRows[i][1]);
            ++count;
        }
        auto* destination = out.getLinePointer (y);
        const auto* under = base.data() + (size_t)y * (size_t)area.getWidth() + (size_t)offset;
        if (moved == nullptr)
            composeRow (destination, under, rows, count, width);
        else if (count > 0)
            composeChangedPixels (destination, under, rows, previous, count, width);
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
