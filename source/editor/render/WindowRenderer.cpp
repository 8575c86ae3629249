#include "editor/render/WindowRenderer.h"

#include "editor/render/Sse2.h"

#include <cmath>
#include <map>

#if TARNWICK_WINDOW_RENDERER_SHORTCUT
namespace
{
using RectangleListClip =
    juce::RenderingHelpers::ClipRegions<juce::RenderingHelpers::SoftwareRendererSavedState>::RectangleListRegion;

// Whether an RGB pixel's three bytes are an ARGB pixel's three low bytes, in the same order.
constexpr bool rgbInsideArgb = juce::PixelRGB::indexB == 0 && juce::PixelRGB::indexG == 1 &&
                               juce::PixelRGB::indexR == 2 && juce::PixelARGB::indexB == 0 &&
                               juce::PixelARGB::indexG == 1 && juce::PixelARGB::indexR == 2 &&
                               juce::PixelARGB::indexA == 3;

// `width` RGB pixels as opaque ARGB ones, as PixelARGB::set makes them.
void copyRow (juce::PixelARGB* destination, const juce::uint8* source, int width)
{
    int x = 0;
#if TARNWICK_SSE2
    if constexpr (rgbInsideArgb)
    {
        const auto colour = _mm_set1_epi32 (0x00ffffff);
        const auto opaque = _mm_set1_epi32 ((int)0xff000000u);
        // Sixteen bytes read for four pixels' twelve, so the last pixels of a row are left to the loop below.
        for (; x + 6 <= width; x += 4)
        {
            const auto in = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + 3 * x));
            const auto first = _mm_unpacklo_epi32 (in, _mm_srli_si128 (in, 3));
            const auto second = _mm_unpacklo_epi32 (_mm_srli_si128 (in, 6), _mm_srli_si128 (in, 9));
            const auto pixels = _mm_or_si128 (_mm_and_si128 (_mm_unpacklo_epi64 (first, second), colour), opaque);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (destination + x), pixels);
        }
    }
#endif
    for (; x < width; ++x)
        destination[x].set (*reinterpret_cast<const juce::PixelRGB*> (source + 3 * x));
}

// `width` ARGB pixels over the window's, as PixelARGB::blend makes them: an opaque pixel takes the
// window's place and a wholly transparent one leaves it, so only pixels in between need the blend.
void blendRow (juce::PixelARGB* destination, const juce::PixelARGB* source, int width)
{
    int x = 0;
#if TARNWICK_SSE2
    if constexpr (juce::PixelARGB::indexA == 3)
    {
        const auto alpha = _mm_set1_epi32 ((int)0xff000000u);
        const auto zero = _mm_setzero_si128();
        for (; x + 4 <= width; x += 4)
        {
            const auto in = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + x));
            if ((_mm_movemask_epi8 (_mm_cmpeq_epi8 (_mm_and_si128 (in, alpha), alpha)) & 0x8888) == 0x8888)
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (destination + x), in);
            else if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (in, zero)) != 0xffff)
                for (int i = x; i < x + 4; ++i)
                    destination[i].blend (source[i]);
        }
    }
#endif
    for (; x < width; ++x)
        destination[x].blend (source[x]);
}
} // namespace

void WindowRenderer::drawImage (const juce::Image& image, const juce::AffineTransform& transform)
{
    if (drawAtWholePixels (image, transform))
        ++shortcutDraws;
    else
        LowLevelGraphicsSoftwareRenderer::drawImage (image, transform);
}

bool WindowRenderer::drawAtWholePixels (const juce::Image& image, const juce::AffineTransform& transform)
{
    auto& state = *stack;
    // Fully opaque drawing through a clip of rectangles: the renderer would take each pixel as it is.
    const auto* clip = dynamic_cast<const RectangleListClip*> (state.clip.get());
    const auto format = image.getFormat();
    if ((format != juce::Image::RGB && format != juce::Image::ARGB) || state.image.getFormat() != juce::Image::ARGB ||
        state.fillType.colour.getAlpha() != 0xff || clip == nullptr)
        return false;

    // Where the renderer would place the image without resampling it, found as it finds it.
    const auto t = state.transform.getTransformWith (transform);
    constexpr auto tolerance = 0.002f;
    if (std::abs (t.mat01) >= tolerance || std::abs (t.mat10) >= tolerance || std::abs (t.mat00 - 1.0f) >= tolerance ||
        std::abs (t.mat11 - 1.0f) >= tolerance)
        return false;
    auto x = (int)(t.getTranslationX() * 256.0f);
    auto y = (int)(t.getTranslationY() * 256.0f);
    if (state.interpolationQuality != juce::Graphics::lowResamplingQuality && ((x | y) & 224) != 0)
        return false;
    x = (x + 128) >> 8;
    y = (y + 128) >> 8;

    const auto area =
        juce::Rectangle<int> (x, y, image.getWidth(), image.getHeight()).getIntersection (state.image.getBounds());
    if (area.isEmpty())
        return true;
    const juce::Image::BitmapData destination (state.image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    // Packed pixels only, as the rows below are read and written.
    if (destination.pixelStride != 4 || source.pixelStride != (format == juce::Image::RGB ? 3 : 4))
        return false;
    for (const auto& rectangle : clip->clip)
    {
        const auto part = rectangle.getIntersection (area);
        for (int row = part.getY(); row < part.getBottom(); ++row)
        {
            auto* to = reinterpret_cast<juce::PixelARGB*> (destination.getPixelPointer (part.getX(), row));
            const auto* from = source.getPixelPointer (part.getX() - x, row - y);
            if (format == juce::Image::RGB)
                copyRow (to, from, part.getWidth());
            else
                blendRow (to, reinterpret_cast<const juce::PixelARGB*> (from), part.getWidth());
        }
    }
    return true;
}
#else
void WindowRenderer::drawImage (const juce::Image& image, const juce::AffineTransform& transform)
{
    LowLevelGraphicsSoftwareRenderer::drawImage (image, transform);
}
#endif

std::unique_ptr<juce::LowLevelGraphicsContext>
WindowLookAndFeel::createGraphicsContext (const juce::Image& imageToRenderOn, juce::Point<int> origin,
                                          const juce::RectangleList<int>& initialClip)
{
    return std::make_unique<WindowRenderer> (imageToRenderOn, origin, initialClip);
}

namespace
{
// What a top-level component had before the window look was set on it, and how many attachments use it.
struct Lease
{
    juce::Component::SafePointer<juce::Component> component;
    // The look it had set, or none. A component that has none shows the default look, so a component
    // that had the default look set is handed back none, which shows the same.
    juce::WeakReference<juce::LookAndFeel> previous;
    int users = 0;
};

std::map<juce::Component*, Lease>& leases()
{
    static std::map<juce::Component*, Lease> byComponent;
    return byComponent;
}
} // namespace

WindowLookAndFeel::Attachment::~Attachment()
{
    release();
}

void WindowLookAndFeel::Attachment::follow (juce::Component& component)
{
    auto* topLevel = component.getTopLevelComponent();
    if (topLevel == top.getComponent())
        return;
    release();

    auto& lease = leases()[topLevel];
    // A component gone and another made at its address since.
    if (lease.component == nullptr)
        lease = { topLevel, nullptr, 0 };
    if (lease.users++ == 0)
    {
        auto& current = topLevel->getLookAndFeel();
        lease.previous = &current == &juce::LookAndFeel::getDefaultLookAndFeel() ? nullptr : &current;
        topLevel->setLookAndFeel (&look.get());
    }
    top = topLevel;
}

void WindowLookAndFeel::Attachment::release()
{
    auto* topLevel = top.getComponent();
    top = nullptr;
    if (topLevel == nullptr)
        return;
    const auto found = leases().find (topLevel);
    if (found == leases().end() || --found->second.users > 0)
        return;
    const auto previous = found->second.previous;
    leases().erase (found);
    // Unless someone else has set a look there since.
    if (&topLevel->getLookAndFeel() == &look.get())
        topLevel->setLookAndFeel (previous.get());
}
