/*
 * Tests the editor's theme helpers one at a time. It covers loading embedded typefaces by exact
 * resource name with a logged fallback, the UI and mono font makers and their shared face, alpha
 * scaling of colours, pixel snapping through SurfaceMapping, how forDesignSurface picks a display
 * and scale for a component, and the one-decimal and signed-decibel text formatters. The tests
 * share no state; displayAt only builds fake displays so that display choice can be tested without
 * real screens.
 */
#include "editor/Theme.h"

#include <gtest/gtest.h>

using corvane::pixel::SurfaceMapping;

namespace
{
// Builds a display whose usable area equals its whole area, with the physical top-left scaled by
// the display scale. For example, an area at x 1920 with scale 1.5 gives a physical left of 2880.
juce::Displays::Display displayAt (juce::Rectangle<int> area, double scale)
{
    juce::Displays::Display display;
    display.totalArea = area;
    display.userArea = area;
    display.scale = scale;
    display.topLeftPhysical = (area.getTopLeft().toDouble() * scale).roundToInt();
    return display;
}
} // namespace

TEST (EmbeddedTypefaces, NamesSelectTheirFaceAndAnythingElseFallsBack)
{
    // A valid name must give a face reporting both the expected family and the Bold style.
    const auto monoBold = loadRequiredEmbeddedTypeface ("SpaceMono-Bold.ttf");
    ASSERT_NE (monoBold, nullptr);
    EXPECT_TRUE (monoBold->getName().containsIgnoreCase ("Space Mono"));
    EXPECT_TRUE (monoBold->getStyle().containsIgnoreCase ("Bold"));

    const auto uiRegular = loadRequiredEmbeddedTypeface ("GoogleSansFlex_24pt-Regular.ttf");
    EXPECT_TRUE (uiRegular->getName().containsIgnoreCase ("Google Sans Flex"));

    // Each wrong name differs from a real one only by case or by extension, so names are matched
    // exactly. Each must still return a non-null default face, and the warning on stderr is
    // compared word for word.
    for (const char* wrong : { "spacemono-bold.ttf", "SpaceMono-Bold.otf" })
    {
        testing::internal::CaptureStderr();
        const auto fallback = loadRequiredEmbeddedTypeface (wrong);
        const auto message = testing::internal::GetCapturedStderr();
        ASSERT_NE (fallback, nullptr);
        EXPECT_FALSE (fallback->getName().containsIgnoreCase ("Space Mono"));
        EXPECT_EQ (message, "Tarnwick: embedded font \"" + std::string (wrong) +
                                "\" failed to load - falling back to system default typeface.\n");
    }
}

TEST (FontMakers, HeightKerningAndFaceFollowTheRequest)
{
    // The requested height is scaled by 1.12, so 10 becomes 11.2 and 8 becomes 8.96. Kerning
    // passes through unchanged, and the bool selects the bold style.
    const auto ui = makeUIFont (10.0f, true, 0.05f);
    EXPECT_FLOAT_EQ (ui.getHeight(), 11.2f);
    EXPECT_FLOAT_EQ (ui.getExtraKerningFactor(), 0.05f);
    EXPECT_TRUE (ui.getTypefacePtr()->getName().containsIgnoreCase ("Google Sans Flex"));
    EXPECT_TRUE (ui.getTypefacePtr()->getStyle().containsIgnoreCase ("Bold"));

    const auto mono = makeMonoFont (8.0f, false, 0.0f);
    EXPECT_FLOAT_EQ (mono.getHeight(), 8.0f * 1.12f);
    EXPECT_TRUE (mono.getTypefacePtr()->getName().containsIgnoreCase ("Space Mono"));
    EXPECT_FALSE (mono.getTypefacePtr()->getStyle().containsIgnoreCase ("Bold"));

    // Every call shares the cached face.
    EXPECT_EQ (makeUIFont (12.0f, true, 0.0f).getTypefacePtr().get(), ui.getTypefacePtr().get());
}

// Factors multiply the alpha, round to the nearest byte and clamp at 255. For an opaque base, 255
// × 0.78 = 198.9 reads 199, 255 × 0.95 = 242.25 reads 242, and a factor of 3 saturates. brighter()
// leaves alpha at 255.
TEST (PanelColours, AlphaFactorsRoundToTheNearestByte)
{
    EXPECT_EQ (Theme::withAlphaScaled (Theme::panelSoft, 0.78f).getAlpha(), 199);
    EXPECT_EQ (Theme::withAlphaScaled (Theme::panelBorder, 0.95f).getAlpha(), 242);
    EXPECT_EQ (Theme::withAlphaScaled (Theme::amber, 3.0f).getAlpha(), 255);
    EXPECT_EQ (Theme::cyan.brighter (0.18f).getAlpha(), 255);
}

// With one device pixel per unit and no origin, a coordinate moves to the centre of the pixel
// containing it. 11.6 goes to 11.5, 12.0 goes to 12.5 and -0.4 (in pixel -1) goes to -0.5. A float
// a hair below 12 is still treated as 12, so rounding error cannot drop it into the previous
// pixel.
TEST (PixelSnapping, PointsLandOnPixelCentres)
{
    SurfaceMapping m;
    m.pixelsPerUnitX = m.pixelsPerUnitY = 1.0;
    m.originX = m.originY = 0.0;

    struct Case
    {
        float design;
        float snapped;
    };
    for (const auto c :
         { Case { 11.9999995f, 12.5f }, Case { 11.6f, 11.5f }, Case { 12.0f, 12.5f }, Case { -0.4f, -0.5f } })
        EXPECT_FLOAT_EQ (m.snapPoint ({ c.design, c.design }).x, c.snapped) << c.design;

    // At 2.5 pixels per unit with device origin 3, design x 4 is device 3 + 10 = 13. Its pixel
    // centre 13.5 maps back to (13.5 - 3) / 2.5 = 4.2. A hairline of one device pixel is 1 / 2.5 =
    // 0.4 units.
    m.pixelsPerUnitX = m.pixelsPerUnitY = 2.5;
    m.originX = 3.0;
    m.originY = 0.0;
    EXPECT_FLOAT_EQ (m.snapPoint ({ 4.0f, 0.0f }).x, (13.5f - 3.0f) / 2.5f);
    EXPECT_FLOAT_EQ (m.hairline(), 0.4f);

    // Both edges are snapped: the right edge 14 is device 3 + 35 = 38, whose centre is 38.5.
    const auto r = m.snapRect ({ 4.0f, 0.0f, 10.0f, 5.0f });
    EXPECT_FLOAT_EQ (r.getX(), (13.5f - 3.0f) / 2.5f);
    EXPECT_FLOAT_EQ (r.getRight(), (38.5f - 3.0f) / 2.5f);
}

// At the fractional scale 1.25, strokeRect insets the rectangle so that a 1- or 2-hairline stroke
// centred on its edges fills whole device pixels inside it. The left edge 293 is device 366.25, so
// the outer stroke edge must be 367. The right edge 319 is device 398.75, so it must be 398.
TEST (PixelSnapping, StrokesStayInsideTheirRectangle)
{
    SurfaceMapping m;
    m.pixelsPerUnitX = m.pixelsPerUnitY = 1.25;
    m.originX = m.originY = 0.0;
    const juce::Rectangle<float> area { 293.0f, 31.0f, 26.0f, 18.0f };

    for (const int stroke : { 1, 2 })
    {
        const auto q = m.strokeRect (area, stroke);
        // One hairline is one device pixel, so this is half the stroke width in design units.
        const auto halfStroke = (float)stroke / 2.0f * m.hairline();
        // The outer edge of the stroke covers whole device pixels inside the rectangle.
        const auto outerLeft = (q.getX() - halfStroke) * 1.25f;
        const auto outerRight = (q.getRight() + halfStroke) * 1.25f;
        EXPECT_NEAR (outerLeft, std::ceil (area.getX() * 1.25f), 1.0e-3f) << stroke;
        EXPECT_NEAR (outerRight, std::floor (area.getRight() * 1.25f), 1.0e-3f) << stroke;
        EXPECT_GE (outerLeft, area.getX() * 1.25f - 1.0e-3f);
        EXPECT_LE (outerRight, area.getRight() * 1.25f + 1.0e-3f);
    }
}

TEST (DesignSurfaceMapping, DisplayScaleAndChoiceOfDisplay)
{
    juce::Component component;
    component.setBounds (0, 0, 1125, 650);
    const juce::Array<juce::Displays::Display> retina { displayAt ({ 0, 0, 1920, 1080 }, 2.0) };

    // The 2x display times the caller's 1.25 gives 2.5 device pixels per unit, hence a 0.4-unit
    // hairline.
    const auto m = corvane::pixel::forDesignSurface (component, 1.25f, {}, retina);
    EXPECT_DOUBLE_EQ (m.pixelsPerUnitX, 2.5);
    EXPECT_DOUBLE_EQ (m.pixelsPerUnitY, 2.5);
    EXPECT_FLOAT_EQ (m.hairline(), 0.4f);

    // Outside every display: the display whose centre is nearest counts.
    component.setTopLeftPosition (5000, 100);
    // At x 5000 the second display's centre (2880) is nearer than the first's (960), so its 1.5
    // scale applies. The origin is the offset from that display times 1.5 plus its physical left
    // 2880, which is 5000 × 1.5 = 7500.
    const juce::Array<juce::Displays::Display> two { displayAt ({ 0, 0, 1920, 1080 }, 1.0),
                                                     displayAt ({ 1920, 0, 1920, 1080 }, 1.5) };
    const auto far = corvane::pixel::forDesignSurface (component, 1.0f, {}, two);
    EXPECT_DOUBLE_EQ (far.pixelsPerUnitX, 1.5);
    EXPECT_DOUBLE_EQ (far.originX, (5000.0 - 1920.0) * 1.5 + 1920.0 * 1.5);

    // A rotated component has no horizontal unit and falls back to the plain scale.
    component.setTopLeftPosition (0, 0);
    component.setTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi));
    // After a quarter turn both axes get the caller's 1.25 alone; the display's 2x is not applied.
    const auto rotated = corvane::pixel::forDesignSurface (component, 1.25f, {}, retina);
    EXPECT_DOUBLE_EQ (rotated.pixelsPerUnitX, rotated.pixelsPerUnitY);
    EXPECT_NEAR (rotated.pixelsPerUnitX, 1.25, 1.0e-6);

    // A negative or zero scale is taken by magnitude and floored.
    component.setTransform ({});
    // Zero still yields at least 0.01 pixels per unit, so hairline(), the reciprocal seen above,
    // stays finite.
    EXPECT_GE (corvane::pixel::forDesignSurface (component, 0.0f, {}, retina).pixelsPerUnitX, 0.01);
}

// Halves round away from zero: 2.25 reads 2.3 and -1.25 reads -1.3. A result rounding to zero
// prints without a minus, so -0.04 reads 0.0. -0.05f widens to a double slightly beyond -0.05 and
// reads -0.1.
TEST (ValueText, OneDecimalRoundsHalvesAwayFromZeroAndNeverReadsMinusZero)
{
    const std::pair<double, const char*> oneDecimal[] = {
        { 2.25, "2.3" }, { 0.25, "0.3" }, { -1.25, "-1.3" }, { -0.04, "0.0" }, { -0.05f, "-0.1" }, { 12.0, "12.0" },
    };
    for (const auto& [value, text] : oneDecimal)
        EXPECT_EQ (formatOneDecimal (value), juce::String (text)) << value;

    struct Signed
    {
        double value;
        bool plusAtZero;
        const char* text;
    };
    // Positive results get a plus sign; a zero result gets one only when plusAtZero is set. So
    // -0.04 reads 0.0 dB or +0.0 dB depending on that flag, while 0.06 reads +0.1 dB.
    const Signed signedCases[] = {
        { 0.04, false, "0.0 dB" }, { 0.06, false, "+0.1 dB" }, { -0.04, false, "0.0 dB" },
        { 0.0, true, "+0.0 dB" },  { -0.04, true, "+0.0 dB" }, { -0.25, true, "-0.3 dB" },
    };
    for (const auto& c : signedCases)
        EXPECT_EQ (formatSignedDecibels (c.value, c.plusAtZero), juce::String (c.text)) << c.value;
}
