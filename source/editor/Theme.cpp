/*
 * Supplies the editor's shared look: fonts loaded once from embedded data, one-decimal number
 * formatting, the gradient panel fill, and pixel snapping. forDesignSurface measures how one
 * design unit maps onto the device pixels of the display a component sits on. The SurfaceMapping
 * it returns snaps points, rectangles and stroke spans onto that pixel grid and gives the design
 * width of one device pixel.
 */
#include "editor/Theme.h"

#include "BinaryData.h"

#include <cmath>
#include <cstring>
#include <iostream>

namespace
{
struct EmbeddedFont
{
    const char* resourceName;
    const char* data;
    int size;
};

const EmbeddedFont embeddedFonts[] = {
    { "GoogleSansFlex_24pt-Regular.ttf", BinaryData::GoogleSansFlex_24ptRegular_ttf,
      BinaryData::GoogleSansFlex_24ptRegular_ttfSize },
    { "GoogleSansFlex_24pt-Bold.ttf", BinaryData::GoogleSansFlex_24ptBold_ttf,
      BinaryData::GoogleSansFlex_24ptBold_ttfSize },
    { "SpaceMono-Regular.ttf", BinaryData::SpaceMonoRegular_ttf, BinaryData::SpaceMonoRegular_ttfSize },
    { "SpaceMono-Bold.ttf", BinaryData::SpaceMonoBold_ttf, BinaryData::SpaceMonoBold_ttfSize },
};

juce::Typeface::Ptr uiTypefaceRegular()
{
    // Loaded on the first call and shared by every later font.
    static juce::Typeface::Ptr typeface = loadRequiredEmbeddedTypeface ("GoogleSansFlex_24pt-Regular.ttf");
    return typeface;
}

juce::Typeface::Ptr uiTypefaceBold()
{
    static juce::Typeface::Ptr typeface = loadRequiredEmbeddedTypeface ("GoogleSansFlex_24pt-Bold.ttf");
    return typeface;
}

juce::Typeface::Ptr monoTypefaceRegular()
{
    static juce::Typeface::Ptr typeface = loadRequiredEmbeddedTypeface ("SpaceMono-Regular.ttf");
    return typeface;
}

juce::Typeface::Ptr monoTypefaceBold()
{
    static juce::Typeface::Ptr typeface = loadRequiredEmbeddedTypeface ("SpaceMono-Bold.ttf");
    return typeface;
}

// The weight comes from the typeface file alone; the font carries the face as it is.
juce::Font fontFrom (const juce::Typeface::Ptr& typeface, float size, float tracking)
{
    // Height is 1.12 times the requested size, so size 10 gives 11.2.
    auto font = juce::Font (typeface).withHeight (size * 1.12f);
    font.setExtraKerningFactor (tracking);
    return font;
}

double nearestAwayFromZero (double value)
{
    // Halves round away from zero, 2.5 to 3 and -2.5 to -3, unlike the editor's layout rounding.
    return std::round (value);
}

bool isNear (double value, double integer)
{
    // Absorbs floating-point error, so 14.9999999 counts as the whole number 15.
    return std::abs (value - integer) <= 1.0e-6;
}

double snapToWhole (double value)
{
    const auto nearest = nearestAwayFromZero (value);
    return isNear (value, nearest) ? nearest : value;
}

// Per-axis stroke alignment: the near edge moves inward by half the stroke, rounding up onto a
// pixel (or pixel centre for odd strokes); the far edge likewise rounding down.
std::pair<double, double> strokeSpan (double nearEdge, double farEdge, double unit, double origin, int strokePixels)
{
    // Take 1.5 pixels per unit, origin 0 and edges 10 and 20. For a 1-pixel stroke the near edge
    // maps to 15, q stays 15 and the result is 15.5/1.5, about 10.33, a pixel centre. The far edge
    // maps to 30, farQ is 29 and the result 29.5/1.5, about 19.67. A 2-pixel stroke gives q = 16,
    // so 16/1.5, about 10.67.
    const double halfStroke = strokePixels / 2.0;
    const double centreShift = strokePixels == 1 ? 0.5 : 0.0;

    const auto p = snapToWhole (nearEdge * unit + origin);
    auto q = p + halfStroke - centreShift;
    const auto nearQ = nearestAwayFromZero (q);
    q = isNear (q, nearQ) ? nearQ : std::ceil (q);

    const auto farP = snapToWhole (farEdge * unit + origin);
    auto farQ = farP - halfStroke - centreShift;
    const auto nearFarQ = nearestAwayFromZero (farQ);
    farQ = isNear (farQ, nearFarQ) ? nearFarQ : std::floor (farQ);

    return { (q + centreShift - origin) / unit, (farQ + centreShift - origin) / unit };
}

double snapAxis (double value, double unit, double origin)
{
    const auto p = value * unit + origin;
    const auto nearest = nearestAwayFromZero (p);
    // Floors to a whole device pixel and returns that pixel's centre: at 1.5 pixels per unit, 10.2
    // maps to 15.3, floors to 15 and returns 15.5/1.5, about 10.33.
    const auto snapped = isNear (p, nearest) ? nearest : std::floor (p);
    return (snapped + 0.5 - origin) / unit;
}
} // namespace

juce::Colour Theme::withAlphaScaled (juce::Colour colour, float factor)
{
    // Clamped to 0..255 so a factor above 1 or below 0 cannot wrap the byte.
    const auto alpha = juce::jmin (255L, std::lround (colour.getAlpha() * factor));
    return colour.withAlpha ((juce::uint8)juce::jmax (0L, alpha));
}

juce::Typeface::Ptr loadRequiredEmbeddedTypeface (const char* resourceName)
{
    for (const auto& font : embeddedFonts)
    {
        // Skips a null name, a different name and an entry with no data.
        if (resourceName == nullptr || std::strcmp (resourceName, font.resourceName) != 0 || font.size == 0)
            continue;

        if (auto typeface = juce::Typeface::createSystemTypefaceFor (font.data, (size_t)font.size))
            return typeface;
    }

    // Reached when no entry matches or every matching one fails to load; callers then get the
    // default typeface.
    std::cerr << "Tarnwick: embedded font \"" << (resourceName != nullptr ? resourceName : "")
              << "\" failed to load - falling back to system default typeface." << std::endl;
    return juce::Font (14.0f).getTypefacePtr();
}

juce::Font makeUIFont (float size, bool bold, float tracking)
{
    return fontFrom (bold ? uiTypefaceBold() : uiTypefaceRegular(), size, tracking);
}

juce::Font makeMonoFont (float size, bool bold, float tracking)
{
    return fontFrom (bold ? monoTypefaceBold() : monoTypefaceRegular(), size, tracking);
}

juce::String formatOneDecimal (double value)
{
    // Whole tenths are split into integer parts: 2.25 gives 23 and prints 2.3, while -0.04 rounds
    // to 0 tenths and prints 0.0 with no minus sign.
    const auto tenths = std::lround (value * 10.0);
    const auto magnitude = std::abs (tenths);
    return juce::String (tenths < 0 ? "-" : "") + juce::String (magnitude / 10) + "." + juce::String (magnitude % 10);
}

juce::String formatSignedDecibels (double value, bool plusAtZero)
{
    const auto number = formatOneDecimal (value);
    // With plusAtZero any non-negative text gets a plus, so 0.0 prints as +0.0 dB; otherwise only
    // values above 0.05 get one.
    const bool plus = plusAtZero ? ! number.startsWithChar ('-') : value > 0.05;
    return (plus ? "+" : "") + number + " dB";
}

void fillPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, float alpha)
{
    g.setGradientFill (juce::ColourGradient (Theme::withAlphaScaled (Theme::panelSoft, alpha), area.getX(), area.getY(),
                                             Theme::withAlphaScaled (Theme::panel, alpha), area.getRight(),
                                             area.getBottom(), false));
    g.fillRoundedRectangle (area, cornerRadius);

    g.setColour (Theme::withAlphaScaled (Theme::panelBorder, 0.95f));
    // Inset by half a pixel so the 1-pixel line lies inside the area; width and height never go
    // below zero.
    const auto border =
        juce::Rectangle<float> (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (0.0f, area.getWidth() - 1.0f),
                                juce::jmax (0.0f, area.getHeight() - 1.0f));
    g.drawRoundedRectangle (border, cornerRadius, 1.0f);
}

namespace corvane::pixel
{
juce::Point<float> SurfaceMapping::snapPoint (juce::Point<float> designPoint) const
{
    return { (float)snapAxis (designPoint.x, pixelsPerUnitX, originX),
             (float)snapAxis (designPoint.y, pixelsPerUnitY, originY) };
}

juce::Rectangle<float> SurfaceMapping::snapRect (juce::Rectangle<float> designRect) const
{
    const auto nearCorner = snapPoint (designRect.getTopLeft());
    const auto farCorner = snapPoint (designRect.getBottomRight());
    // Both corners snap separately, so the size is the gap between two pixel centres, never
    // negative.
    return { nearCorner.x, nearCorner.y, juce::jmax (farCorner.x - nearCorner.x, 0.0f),
             juce::jmax (farCorner.y - nearCorner.y, 0.0f) };
}

juce::Rectangle<float> SurfaceMapping::strokeRect (juce::Rectangle<float> designRect, int strokePixels) const
{
    const auto [left, right] =
        strokeSpan (designRect.getX(), designRect.getRight(), pixelsPerUnitX, originX, strokePixels);
    const auto [top, bottom] =
        strokeSpan (designRect.getY(), designRect.getBottom(), pixelsPerUnitY, originY, strokePixels);
    return { (float)left, (float)top, (float)juce::jmax (right - left, 0.0), (float)juce::jmax (bottom - top, 0.0) };
}

float SurfaceMapping::hairline() const
{
    // The design-unit width of one device pixel, averaged over both axes: 2 pixels per unit gives
    // 0.5.
    return (float)(1.0 / juce::jmax ((pixelsPerUnitX + pixelsPerUnitY) / 2.0, 0.01));
}

SurfaceMapping forDesignSurface (const juce::Component& component, float scale, juce::Point<float> origin)
{
    return forDesignSurface (component, scale, origin, juce::Desktop::getInstance().getDisplays().displays);
}

SurfaceMapping forDesignSurface (const juce::Component& component, float scale, juce::Point<float> origin,
                                 const juce::Array<juce::Displays::Display>& displays)
{
    const auto s = juce::jmax (std::abs (scale), 0.01f);
    const auto g0 = component.localPointToGlobal (origin);
    // g1 and g2 lie one design unit right of and below the origin in global coordinates. Their
    // device-mapped distances from g0 give the pixels per unit on each axis.
    const auto g1 = component.localPointToGlobal (origin + juce::Point<float> (s, 0.0f));
    const auto g2 = component.localPointToGlobal (origin + juce::Point<float> (0.0f, s));
    const auto fallbackFactor =
        (double)s * juce::jmax ((double)juce::Component::getApproximateScaleFactorForComponent (&component), 0.1);

    SurfaceMapping mapping;
    const juce::Displays::Display* chosen = nullptr;

    // The display whose area holds the origin wins. If none does, the one with the nearest centre
    // is used, and `<=` lets a later display win a tie.
    for (const auto& display : displays)
    {
        const auto area = display.totalArea.toFloat();
        if (g0.x >= area.getX() && g0.x < area.getRight() && g0.y >= area.getY() && g0.y < area.getBottom())
        {
            chosen = &display;
            break;
        }
    }

    if (chosen == nullptr)
    {
        auto nearest = std::numeric_limits<float>::max();
        for (const auto& display : displays)
        {
            const auto distance = display.totalArea.toFloat().getCentre().getDistanceFrom (g0);
            if (distance <= nearest)
            {
                nearest = distance;
                chosen = &display;
            }
        }
    }

    if (chosen != nullptr)
    {
        const auto toDevice = [chosen] (juce::Point<float> global)
        {
            // Global coordinates are taken relative to the display's top-left, scaled by its scale
            // factor and moved to its physical top-left.
            const auto displayScale = (float)chosen->scale;
            return (global - chosen->totalArea.getTopLeft().toFloat()) * displayScale +
                   chosen->topLeftPhysical.toFloat();
        };
        const auto p0 = toDevice (g0);
        mapping.pixelsPerUnitX = std::abs (toDevice (g1).x - p0.x);
        mapping.pixelsPerUnitY = std::abs (toDevice (g2).y - p0.y);
        // A vanishing device distance falls back to the scale times the component's approximate
        // scale factor.
        if (mapping.pixelsPerUnitX < 1.0e-4 || mapping.pixelsPerUnitY < 1.0e-4)
            mapping.pixelsPerUnitX = mapping.pixelsPerUnitY = fallbackFactor;
        mapping.originX = p0.x;
        mapping.originY = p0.y;
    }
    else
    {
        // Reached only when the display list is empty.
        const auto factor =
            juce::jmax ((double)juce::Component::getApproximateScaleFactorForComponent (&component), 0.1);
        mapping.pixelsPerUnitX = mapping.pixelsPerUnitY = fallbackFactor;
        mapping.originX = g0.x * factor;
        mapping.originY = g0.y * factor;
    }

    // Keeps both factors at least 0.01 so the divisions in snapAxis, strokeSpan and hairline stay
    // finite.
    mapping.pixelsPerUnitX = juce::jmax (mapping.pixelsPerUnitX, 0.01);
    mapping.pixelsPerUnitY = juce::jmax (mapping.pixelsPerUnitY, 0.01);
    return mapping;
}
} // namespace corvane::pixel
