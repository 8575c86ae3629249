#include "editor/render/CompositePicture.h"
#include "editor/render/ClippedImage.h"

#include "editor/render/Sse2.h"

#include <algorithm>
#include <cstring>
#include <optional>
#if JUCE_MSVC
#include <intrin.h>
#endif

namespace
{
// A scroll further than this is blended whole: finding what it changed would cost as much.
constexpr int largestTrackedScroll = 16;

constexpr auto layerCount = std::tuple_size<CompositePicture::Layers>::value;

// One row of each layer shown, as 32-bit premultiplied pixels.
using LayerRows = std::array<const std::uint32_t*, layerCount>;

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
// each channel becomes min (source + destination x (256 - source alpha) / 256, 255). The pixels are
// copied rather than reached through a cast: the compiler may assume a PixelARGB and a 32-bit integer
// never share memory, and did, once this was inlined into a loop.
void blendPixel (std::uint32_t& destination, std::uint32_t source)
{
    juce::PixelARGB under, over;
    std::memcpy (static_cast<void*> (&under), &destination, sizeof (destination));
    std::memcpy (static_cast<void*> (&over), &source, sizeof (source));
    under.blend (over);
    std::memcpy (&destination, static_cast<const void*> (&under), sizeof (destination));
}

// Four neighbouring 32-bit pixels, one at a time.
struct PlainQuad
{
    std::array<std::uint32_t, 4> pixels;

    static PlainQuad load (const std::uint32_t* source)
    {
        PlainQuad quad;
        std::copy (source, source + 4, quad.pixels.begin());
        return quad;
    }

    void store (std::uint32_t* destination) const { std::copy (pixels.begin(), pixels.end(), destination); }

    bool clear() const { return (pixels[0] | pixels[1] | pixels[2] | pixels[3]) == 0; }

    // These pixels blended over `under`.
    PlainQuad over (PlainQuad under) const
    {
        for (size_t k = 0; k < 4; ++k)
            blendPixel (under.pixels[k], pixels[k]);
        return under;
    }

    // A bit for each of the four pixels from `row` that differs from the one to its right.
    static int edges (const std::uint32_t* row)
    {
        int differing = 0;
        for (int k = 0; k < 4; ++k)
            differing |= (row[k] != row[k + 1] ? 1 : 0) << k;
        return differing;
    }
};

#if TARNWICK_SSE2
// Four neighbouring 32-bit pixels in one SSE2 register.
struct Sse2Quad
{
    __m128i pixels;

    static Sse2Quad load (const std::uint32_t* source)
    {
        return { _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source)) };
    }

    void store (std::uint32_t* destination) const
    {
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (destination), pixels);
    }

    bool clear() const { return _mm_movemask_epi8 (_mm_cmpeq_epi32 (pixels, _mm_setzero_si128())) == 0xffff; }

    Sse2Quad over (Sse2Quad under) const
    {
        const auto zero = _mm_setzero_si128();
        const auto low = blendWidened (_mm_unpacklo_epi8 (pixels, zero), _mm_unpacklo_epi8 (zero, under.pixels));
        const auto high = blendWidened (_mm_unpackhi_epi8 (pixels, zero), _mm_unpackhi_epi8 (zero, under.pixels));
        return { _mm_packus_epi16 (low, high) };
    }

    static int edges (const std::uint32_t* row)
    {
        const auto same = _mm_cmpeq_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (row)),
                                           _mm_loadu_si128 (reinterpret_cast<const __m128i*> (row + 1)));
        return ~_mm_movemask_ps (_mm_castsi128_ps (same)) & 0xf;
    }

private:
    // Two pixels widened to 16 bits a channel, the composed ones shifted up by 8 bits, blended as
    // blendPixel does: the high half of (destination << 8) x (256 - alpha) is destination x (256 - alpha) >> 8.
    static __m128i blendWidened (__m128i source, __m128i shiftedDestination)
    {
        const auto alpha =
            _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (source, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
        const auto keep = _mm_sub_epi16 (_mm_set1_epi16 (256), alpha);
        return _mm_add_epi16 (source, _mm_mulhi_epu16 (shiftedDestination, keep));
    }
};
using VectorQuad = Sse2Quad;
#else
using VectorQuad = PlainQuad;
#endif

// Four composed pixels: the backdrop's with each layer's blended over them; groups of four wholly
// transparent layer pixels, most of a curve layer, are skipped.
template <typename Quad>
Quad composeQuad (const std::uint32_t* base, const LayerRows& layers, size_t count, int x)
{
    auto pixels = Quad::load (base + x);
    for (size_t i = 0; i < count; ++i)
        if (const auto over = Quad::load (layers[i] + x); ! over.clear())
            pixels = over.over (pixels);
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
template <typename Quad>
void composeRow (std::uint32_t* destination, const std::uint32_t* base, const LayerRows& layers, size_t count,
                 int width)
{
    int x = 0;
    for (; x + 4 <= width; x += 4)
        composeQuad<Quad> (base, layers, count, x).store (destination + x);
    for (; x < width; ++x)
        destination[x] = composePixel (base, layers, count, x);
}

// Sets the four bits of a row's edge words for columns x to x + 3 (x a multiple of four).
void setEdgeNibble (std::uint64_t* words, int x, int bits)
{
    auto& word = words[x >> 6];
    const auto shift = x & 63;
    word = (word & ~(std::uint64_t (0xf) << shift)) | (std::uint64_t ((unsigned)bits) << shift);
}

// Finds a row's edges from column `from` (a multiple of four) up to the next to last column: where some
// layer's pixel differs from the next. `layers` hold the layers' pixels from `from` to the row's end.
template <typename Quad>
void findEdges (std::uint64_t* words, int from, int width, const LayerRows& layers, size_t count)
{
    int x = from;
    for (; x + 5 <= width; x += 4)
    {
        int differing = 0;
        for (size_t i = 0; i < count; ++i)
            differing |= Quad::edges (layers[i] + (x - from));
        setEdgeNibble (words, x, differing);
    }
    for (; x < width; x += 4)
    {
        int differing = 0;
        for (int k = 0; k < 4 && x + k + 1 < width; ++k)
            for (size_t i = 0; i < count; ++i)
                if (layers[i][x - from + k] != layers[i][x - from + k + 1])
                    differing |= 1 << k;
        setEdgeNibble (words, x, differing);
    }
}

// Of a word that is not zero.
int lowestSetBit (std::uint64_t word)
{
#if JUCE_MSVC
    unsigned long index = 0;
    _BitScanForward64 (&index, word);
    return (int)index;
#elif defined(__GNUC__)
    return __builtin_ctzll (word);
#else
    int index = 0;
    for (; (word & 1u) == 0; word >>= 1)
        ++index;
    return index;
#endif
}

// Word `index` of a row's edges widened to a bit for each column with an edge within `pixels` columns
// from it.
std::uint64_t edgesWithin (const std::uint64_t* words, int count, int index, int pixels)
{
    auto widened = words[index];
    const auto next = index + 1 < count ? words[index + 1] : 0;
    for (int k = 1; k < pixels; ++k)
        widened |= (words[index] >> k) | (next << (64 - k));
    return widened;
}

// Blends the four pixels from column x of a row `width` wide again, or those of them inside it.
template <typename Quad>
void recomposeQuad (std::uint32_t* destination, const std::uint32_t* base, const LayerRows& layers, size_t count, int x,
                    int width)
{
    if (x + 4 <= width)
    {
        composeQuad<Quad> (base, layers, count, x).store (destination + x);
        return;
    }
    for (; x < width; ++x)
        destination[x] = composePixel (base, layers, count, x);
}

// The layers shown, read row by row under a picture of `area`.
class LayerSources
{
public:
    LayerSources (const CompositePicture::Layers& layersIn, juce::Rectangle<int> areaIn)
        : layers (layersIn), area (areaIn)
    {
        for (size_t i = 0; i < layerCount; ++i)
            if (const auto* layer = layers[i].image;
                layer != nullptr && layer->isValid() && layer->getFormat() == juce::Image::ARGB)
                sources[i].emplace (*layer, juce::Image::BitmapData::readOnly);
    }

    // The pixels of the layers that reach picture row `row`, from device x `first` for `width` columns;
    // returns how many layers there are.
    size_t rowsAt (int row, int first, int width, LayerRows& rows,
                   std::array<std::vector<std::uint32_t>, layerCount>& padded) const
    {
        size_t count = 0;
        for (size_t i = 0; i < layerCount; ++i)
        {
            const auto& source = sources[i];
            const auto origin = layers[i].origin;
            const auto layerY = area.getY() + row - origin.y;
            if (! source.has_value() || layerY < 0 || layerY >= source->height)
                continue;
            const auto* line = reinterpret_cast<const std::uint32_t*> (source->getLinePointer (layerY));
            rows[count++] = layerSpan (line, source->width, first - origin.x, width, padded[i]);
        }
        return count;
    }

private:
    const CompositePicture::Layers& layers;
    juce::Rectangle<int> area;
    std::array<std::optional<juce::Image::BitmapData>, layerCount> sources;
};
} // namespace

void CompositePicture::reset()
{
    image = {};
    shownArea = composedArea = {};
    composedBackdrop = {};
}

void CompositePicture::update (const juce::Image& backdrop, juce::Rectangle<int> shown, const Layers& layers,
                               int changedFrom)
{
    const auto area = shown.expanded (resamplingReach).getIntersection (backdrop.getBounds());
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
    // How far the layers shown moved left, together.
    std::optional<std::int64_t> moved;
    for (size_t i = 0; i < layerCount && ! whole; ++i)
    {
        const auto& layer = layers[i];
        const auto& before = composedLayers[i];
        whole = layer.image != before.image || (layer.image != nullptr && layer.origin.y != before.origin.y);
        if (layer.image == nullptr || whole)
            continue;
        const auto movedBy = layer.scroll - before.scroll;
        whole = movedBy < 0 || movedBy > largestTrackedScroll || (moved.has_value() && *moved != movedBy);
        moved = movedBy;
    }
    composedLayers = layers;

    if (whole)
    {
        composeColumns (area.getX(), area.getRight());
        return;
    }
    const auto scrolled = (int)moved.value_or (0);
    if (scrolled > 0)
    {
        composeMoved (scrolled);
        shiftEdges (scrolled);
    }
    // The columns that came in on the right have no picture yet.
    const auto from = std::min (changedFrom, area.getRight() - scrolled);
    composeColumns (std::clamp (from, area.getX(), area.getRight()), area.getRight());
}

void CompositePicture::takeBackdrop (const juce::Image& backdrop, juce::Rectangle<int> area)
{
    composedArea = area;
    composedBackdrop = backdrop;
    if (image.getWidth() != area.getWidth() || image.getHeight() != area.getHeight())
        image = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
    base.resize ((size_t)area.getWidth() * (size_t)area.getHeight());
    edgeWords = (area.getWidth() + 63) / 64;
    edges.assign ((size_t)edgeWords * (size_t)area.getHeight(), 0);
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

void CompositePicture::composeMoved (int pixels)
{
    const auto area = composedArea;
    const auto width = area.getWidth();
    // The columns that came in on the right are blended afterwards.
    const auto kept = width - pixels;
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::readWrite);
    const LayerSources sources (composedLayers, area);
    for (int y = 0; y < area.getHeight(); ++y)
    {
        const auto* rowEdges = edges.data() + (size_t)y * (size_t)edgeWords;
        LayerRows rows;
        size_t count = 0;
        bool read = false;
        for (int index = 0; index < edgeWords && index * 64 < kept; ++index)
        {
            auto changed = edgesWithin (rowEdges, edgeWords, index, pixels);
            if (kept - index * 64 < 64)
                changed &= (std::uint64_t (1) << (kept - index * 64)) - 1;
            if (changed != 0 && ! read)
            {
                count = sources.rowsAt (y, area.getX(), width, rows, paddedRows);
                read = true;
            }
            const auto* under = base.data() + (size_t)y * (size_t)width;
            while (changed != 0)
            {
                const auto bit = lowestSetBit (changed) & ~3;
                auto* line = reinterpret_cast<std::uint32_t*> (out.getLinePointer (y));
                if (blending == Blending::vector)
                    recomposeQuad<VectorQuad> (line, under, rows, count, index * 64 + bit, width);
                else
                    recomposeQuad<PlainQuad> (line, under, rows, count, index * 64 + bit, width);
                changed &= ~(std::uint64_t (0xf) << bit);
            }
        }
    }
}

void CompositePicture::shiftEdges (int pixels)
{
    for (int y = 0; y < composedArea.getHeight(); ++y)
    {
        auto* words = edges.data() + (size_t)y * (size_t)edgeWords;
        for (int index = 0; index < edgeWords; ++index)
        {
            const auto next = index + 1 < edgeWords ? words[index + 1] : 0;
            words[index] = (words[index] >> pixels) | (next << (64 - pixels));
        }
    }
}

void CompositePicture::composeColumns (int first, int end)
{
    const auto area = composedArea;
    if (end <= first)
        return;
    const auto width = area.getWidth();
    // Edges from the column left of the first, in groups of four.
    const auto edgesFrom = std::max (first - area.getX() - 1, 0) & ~3;
    const auto composedFrom = first - area.getX() - edgesFrom;
    const juce::Image::BitmapData out (image, first - area.getX(), 0, end - first, area.getHeight(),
                                       juce::Image::BitmapData::readWrite);
    const LayerSources sources (composedLayers, area);
    for (int y = 0; y < area.getHeight(); ++y)
    {
        LayerRows rows, composed;
        const auto count = sources.rowsAt (y, area.getX() + edgesFrom, width - edgesFrom, rows, paddedRows);
        for (size_t i = 0; i < count; ++i)
            composed[i] = rows[i] + composedFrom;
        auto* line = reinterpret_cast<std::uint32_t*> (out.getLinePointer (y));
        const auto* under = base.data() + (size_t)y * (size_t)width + (size_t)(first - area.getX());
        auto* rowEdges = edges.data() + (size_t)y * (size_t)edgeWords;
        if (blending == Blending::vector)
        {
            composeRow<VectorQuad> (line, under, composed, count, end - first);
            findEdges<VectorQuad> (rowEdges, edgesFrom, width, rows, count);
        }
        else
        {
            composeRow<PlainQuad> (line, under, composed, count, end - first);
            findEdges<PlainQuad> (rowEdges, edgesFrom, width, rows, count);
        }
    }
}

void CompositePicture::drawAt (juce::Graphics& g, float deviceScale) const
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
